// The services of the host platform library kroPltfm.dll: movable heap blocks by handle, and
// memory fill and copy. Their declarations and contract are public, for hosts that ship their
// own platform library; the module and the stand-in take them from there.
#pragma once

#include "kroPltfm.h"
