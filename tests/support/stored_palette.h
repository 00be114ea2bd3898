// What a file's palette holds for a host's entry, as the writer stores it.
#pragma once

#include "bmpplug.h"

// Blue, green and red as the host gave them; the fourth byte is reserved and stored as 0,
// whatever the host's entry holds there.
inline PaletteEntry StoredPaletteEntry(const PaletteEntry &host)
{
    return {host.blue, host.green, host.red, 0};
}
