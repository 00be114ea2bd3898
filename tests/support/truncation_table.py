"""Whole and cut bitmap files, uncompressed and RLE, with whether a host that follows the header's
BmpTruncatedRead rule finds each truncated: the table the example host and bmphost are both held
to, on Linux and under Wine."""

from bmp_builder import bitmap_file


def bitmap(width, height, bpp, compression, entries, pixel_data, core=False):
    """A file of a core or a 40-byte info header with a palette of that many grey entries."""
    greys = [(i * 37 % 256,) * 3 for i in range(entries)]
    return bitmap_file(width, height, bpp, pixel_data, greys, compression, ppm=(0, 0), header_size=12 if core else 40)


INDEXED_8 = bitmap(5, 3, 8, 0, 7, bytes(range(5)) + b"\0\0\0" + bytes((6, 5, 4, 3, 2, 0, 0, 0)) * 2)
RGB_24 = bitmap(5, 2, 24, 0, 0, bytes(range(15)) + b"\0" + bytes(range(30, 45)) + b"\0")  # 15 pixel bytes a row
INDEXED_4 = bitmap(9, 2, 4, 0, 16, bytes((0x12, 0x34, 0x56, 0x78, 0x90, 0, 0, 0)) * 2)  # 5 pixel bytes a row
INDEXED_1_NARROW = bitmap(5, 2, 1, 0, 2, bytes((0xA8, 0, 0, 0)) * 2)  # 1 pixel byte, the row size of 4 bits
RLE8_ROWS = bytes((4, 1, 0, 0, 2, 2, 2, 3, 0, 0))  # two rows of 4 pixels, each closed by an end of line
RLE4_ROWS = bytes((6, 0x12, 0, 0, 0, 6, 0x12, 0x34, 0x56, 0, 0, 0))

# Name, file, and whether a host that follows BmpTruncatedRead finds it truncated.
TRUNCATION_TABLE = (
    ("indexed8-7-entries", INDEXED_8, False),
    ("core-1x1", bitmap(1, 1, 24, 0, 0, bytes((10, 20, 30, 0)), core=True), False),
    ("indexed4-3-entries", bitmap(5, 2, 4, 0, 3, bytes((0x01, 0x20, 0x10, 0, 0x22, 0x11, 0x00, 0))), False),
    ("rle8", bitmap(4, 2, 8, 1, 4, RLE8_ROWS + b"\0\1"), False),
    ("rle4", bitmap(6, 2, 4, 2, 7, RLE4_ROWS + b"\0\1"), False),
    ("rle8-without-end-of-bitmap", bitmap(4, 2, 8, 1, 4, RLE8_ROWS), False),
    # Only the padding of the last row is missing: every pixel is there.
    ("indexed8-without-last-padding", INDEXED_8[:-3], False),
    ("rgb24-without-last-padding", RGB_24[:-1], False),
    ("indexed4-without-last-padding", INDEXED_4[:-3], False),
    # At this width a 4-bit row has the same stored size and 3 pixel bytes: the rule counts those.
    ("indexed1-narrow-without-last-padding", INDEXED_1_NARROW[:-3], True),
    ("indexed8-cut-in-last-row", INDEXED_8[:-4], True),
    ("rgb24-cut-in-last-row", RGB_24[:-2], True),
    ("rgb24-cut-before-pixels", bitmap(2, 2, 24, 0, 0, b""), True),
    ("indexed1-without-last-row", bitmap(9, 3, 1, 0, 2, bytes((0xAA, 0x80, 0, 0)) * 2), True),
    ("rle8-cut-after-first-row", bitmap(4, 2, 8, 1, 4, RLE8_ROWS[:4]), True),
    ("rle4-cut-in-absolute-run", bitmap(6, 2, 4, 2, 7, RLE4_ROWS[:7]), True),
    # Every pixel is there, but nothing ends the last row: the rule cannot tell this from a cut.
    ("rle8-last-row-unended", bitmap(4, 2, 8, 1, 4, RLE8_ROWS[:8]), True),
)
