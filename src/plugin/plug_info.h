// The constant format descriptor handed to the host by GetPlugInfo.
#pragma once

#include "bmpplug.h"

extern const PlugInfo kPlugInfo;
