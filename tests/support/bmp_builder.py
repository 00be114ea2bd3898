"""Bitmap files built byte by byte for the Python suites (interop, bmphost, examples), including
files no peer writes: core headers, masks behind a 40-byte header, palette counts that lie, RLE
records made by hand. The suites add this folder to their import path; the C++ harnesses'
builder is bmp_builder.h."""

import struct


def palette_bytes(colours, entry_size=4):
    """(red, green, blue) triples as a palette stores them: blue, green, red, and a fourth byte 0
    unless `entry_size` is 3 (a core header's palette)."""
    return b"".join(bytes((b, g, r, 0)[:entry_size]) for r, g, b in colours)


def bitmap_file(width, height, bits, pixel_data, palette=(), compression=0, ppm=(2835, 2835), masks=None,
                header_size=40, colours_used=None, colour_fields=b"", trailer=b""):
    """A bitmap around `pixel_data` as stored (rows padded, or RLE records) and `palette`, (red,
    green, blue) triples. `header_size` 12 writes a core header (3-byte palette entries, neither
    compression nor resolution); 40 an info header with `masks` (red, green, blue, alpha: as many
    as given) behind it; 108 or 124 a later header that holds them, and `colour_fields` from its
    offset 56 on (colour space type, endpoints, gamma; intent and profile for 124). The header
    counts `colours_used` palette entries, by default all of them. `trailer` follows the pixel
    data (an embedded profile)."""
    if header_size == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
        extra = b""
        colours = palette_bytes(palette, 3)
    else:
        used = len(palette) if colours_used is None else colours_used
        info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression, len(pixel_data),
                           ppm[0], ppm[1], used, 0)
        extra = struct.pack("<%dI" % len(masks), *masks) if masks else b""
        if header_size > 40:
            extra = (extra.ljust(16, b"\0") + colour_fields if colour_fields else extra).ljust(header_size - 40, b"\0")
        colours = palette_bytes(palette)
    offset = 14 + len(info) + len(extra) + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixel_data) + len(trailer), 0, 0, offset)
    return header + info + extra + colours + pixel_data + trailer
