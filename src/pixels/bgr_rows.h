// Rows of converted pixels stored as blue, green, red bytes.
#pragma once

#include <cstdint>
#include <cstring>

// Every pixel but the last is stored as 4 bytes, the fourth overwritten by the next pixel; the
// last stores exactly its 3, so nothing is written past the row. bgrOf(pixel) gives
// blue | green << 8 | red << 16 of the pixel at a source address.
template <int32_t BytesPerPixel, typename PixelToBgr>
void StorePixels(uint8_t *out, const uint8_t *source, uint32_t count, PixelToBgr bgrOf)
{
    if (count == 0)
        return;
    const uint8_t *last = source + BytesPerPixel * (count - 1);
    for (; source < last; source += BytesPerPixel, out += 3) {
        const uint32_t bgr = bgrOf(source);
        std::memcpy(out, &bgr, 4);
    }
    const uint32_t bgr = bgrOf(source);
    std::memcpy(out, &bgr, 3);
}
