"""Files written through the plug-in, one for every row of the write decision table and every
awkward width, read back by the plug-in itself, by Pillow and by ImageMagick, and compared with
what the host handed over.

16-bit files keep only the top bits of each channel: the plug-in's own reader must give exactly
those bits (and zeros below them), the peers must agree on the top bits.
"""
import os
import unittest
from collections import namedtuple

import interop_support as s

TAG = s.WRITE_OPTIONS_TAG


def opts(depth, compress=0, top_down=0, layout=0, tag=TAG):
    return (tag, depth, compress, top_down, layout)


# input: 24 (RGB), "grey" (8-bit without palette) or the palette count of 8-bit indexed input.
# Expected: the file's depth and compression, whether it is stored top row first, and the bits
# each channel keeps (red, green, blue).
Case = namedtuple("Case", "name input options file_bpp compression top_down bits")
FULL, C565, C555, C444 = (8, 8, 8), (5, 6, 5), (5, 5, 5), (4, 4, 4)

CASES = [
    # 24-bit input
    Case("rgb_no_options", 24, None, 24, 0, False, FULL),
    Case("rgb_depth24", 24, opts(24), 24, 0, False, FULL),
    Case("rgb_depth24_top_down", 24, opts(24, top_down=1), 24, 0, True, FULL),
    Case("rgb_depth32", 24, opts(32), 32, 0, False, FULL),
    Case("rgb_depth32_top_down", 24, opts(32, top_down=1), 32, 0, True, FULL),
    Case("rgb_depth16_layout565", 24, opts(16, layout=1), 16, 3, False, C565),
    Case("rgb_depth16_layout565_top_down", 24, opts(16, top_down=1, layout=1), 16, 3, True, C565),
    Case("rgb_depth16_layout444", 24, opts(16, layout=2), 16, 3, False, C444),
    Case("rgb_depth16_layout444_top_down", 24, opts(16, top_down=1, layout=2), 16, 3, True, C444),
    Case("rgb_depth16_no_layout", 24, opts(16), 16, 0, False, C555),
    Case("rgb_depth16_other_layout", 24, opts(16, layout=7), 16, 0, False, C555),
    Case("rgb_depth16_untagged_layout565", 24, opts(16, top_down=1, layout=1, tag=0), 16, 0, False, C555),
    Case("rgb_depth8_compress", 24, opts(8, compress=1), 24, 0, False, FULL),
    # 8-bit input without a palette: grey levels, always an 8-bit file with a grey ramp
    Case("grey_no_options", "grey", None, 8, 0, False, FULL),
    Case("grey_depth8_rle8", "grey", opts(8, compress=1), 8, 1, False, FULL),
    Case("grey_depth1", "grey", opts(1), 8, 0, False, FULL),
    Case("grey_depth4_compress", "grey", opts(4, compress=1), 8, 1, False, FULL),
    Case("grey_depth8_compress_top_down", "grey", opts(8, compress=1, top_down=1), 8, 0, True, FULL),
    # palettes of 2 entries or fewer
    Case("pal2_no_options", 2, None, 8, 0, False, FULL),
    Case("pal2_depth1", 2, opts(1), 1, 0, False, FULL),
    Case("pal2_depth1_compress", 2, opts(1, compress=1), 1, 0, False, FULL),
    Case("pal2_depth1_top_down", 2, opts(1, top_down=1), 1, 0, True, FULL),
    Case("pal2_depth24", 2, opts(24), 1, 0, False, FULL),
    Case("pal2_depth4", 2, opts(4), 4, 0, False, FULL),
    Case("pal2_depth4_rle4", 2, opts(4, compress=1), 4, 2, False, FULL),
    Case("pal2_depth4_compress_top_down", 2, opts(4, compress=1, top_down=1), 4, 0, True, FULL),
    Case("pal2_depth8", 2, opts(8), 8, 0, False, FULL),
    Case("pal2_depth8_rle8", 2, opts(8, compress=1), 8, 1, False, FULL),
    Case("pal1_depth1", 1, opts(1), 1, 0, False, FULL),
    Case("pal1_depth4_rle4", 1, opts(4, compress=1), 4, 2, False, FULL),
    # palettes of 3 to 16 entries
    Case("pal3_depth24_rle4", 3, opts(24, compress=1), 4, 2, False, FULL),
    Case("pal3_depth1_rle4", 3, opts(1, compress=1), 4, 2, False, FULL),
    Case("pal9_depth1", 9, opts(1), 4, 0, False, FULL),
    Case("pal9_depth8", 9, opts(8), 8, 0, False, FULL),
    Case("pal16_no_options", 16, None, 8, 0, False, FULL),
    Case("pal16_depth4", 16, opts(4), 4, 0, False, FULL),
    Case("pal16_depth4_rle4", 16, opts(4, compress=1), 4, 2, False, FULL),
    Case("pal16_depth4_top_down", 16, opts(4, top_down=1), 4, 0, True, FULL),
    Case("pal5_depth4_compress_top_down", 5, opts(4, compress=1, top_down=1), 4, 0, True, FULL),
    Case("pal16_depth8_rle8", 16, opts(8, compress=1), 8, 1, False, FULL),
    # palettes above 16 entries: always 8 bits
    Case("pal17_depth1", 17, opts(1), 8, 0, False, FULL),
    Case("pal17_depth4_compress", 17, opts(4, compress=1), 8, 1, False, FULL),
    Case("pal100_depth24_rle8", 100, opts(24, compress=1), 8, 1, False, FULL),
    Case("pal256_no_options", 256, None, 8, 0, False, FULL),
    Case("pal256_depth8_rle8", 256, opts(8, compress=1), 8, 1, False, FULL),
    Case("pal256_depth8", 256, opts(8), 8, 0, False, FULL),
    Case("pal200_depth8_compress_top_down", 200, opts(8, compress=1, top_down=1), 8, 0, True, FULL),
    Case("pal256_depth8_top_down", 256, opts(8, top_down=1), 8, 0, True, FULL),
]

DEFAULT_PPM = (72 * 3937 + 50) // 100

MASKS = {C565: (0xF800, 0x07E0, 0x001F), C444: (0x0F00, 0x00F0, 0x000F)}

# Rows per WriteRows call, varied so that calls continue one another in different ways.
ROWS_PER_CALL = (1, 2, 3, 1000)


def stride_of(bpp, width):
    return (bpp * width + 31) // 32 * 4


# Pitch 0: the driver lays rows exactly as far apart as the header's helper says WriteRows reads,
# in an area of exactly that size, so that reading past them is seen by a sanitizer.
HELPER_PITCH = 0


Image = namedtuple("Image", "width height palette palette_count has_palette rows_top_down rgb indices")


def make_image(case, width, height):
    """A seeded image: rows top row first, as the host hands them (BGR for 24 bits), the RGB the
    file must show, and the indices of 8-bit input."""
    rng = s.rng_for("write", case.name, width, height)
    if case.input == 24:
        rgb = s.random_rgb(rng, width, height)
        rows = []
        for y in range(height):
            line = bytearray(rgb[3 * width * y:3 * width * (y + 1)])
            line[0::3], line[2::3] = line[2::3], line[0::3]
            rows.append(bytes(line))
        return Image(width, height, b"", 0, 0, rows, rgb, b"")
    if case.input == "grey":
        rows = [bytes(s.runny_indices(rng, width, 256)) for _ in range(height)]
        indices = b"".join(rows)
        return Image(width, height, b"", 0, 0, rows, bytes(v for i in indices for v in (i, i, i)), indices)
    count = case.input
    colors = s.random_palette(rng, count)
    rows = [bytes(s.runny_indices(rng, width, count)) for _ in range(height)]
    indices = b"".join(rows)
    rgb = bytes(c for i in indices for c in colors[i])
    return Image(width, height, s.palette_bytes(colors), count, 1, rows, rgb, indices)


def expected_clr_used(case, image):
    full = 1 << case.file_bpp
    if case.file_bpp <= 8 and image.has_palette == 1 and 1 <= image.palette_count <= full:
        return image.palette_count
    return 0


class WriteRoundTrips(unittest.TestCase):
    """One test per decision-table case; each writes and checks every width."""

    @classmethod
    def setUpClass(cls):
        cls.dir = s.scratch_folder(cls.addClassCleanup, "write")
        cls.images = {}   # case name -> [(Image, bmp path)]
        commands = []
        for v, case in enumerate(CASES):
            cls.images[case.name] = []
            for w, (width, height) in enumerate(s.sizes_for(v)):
                image = make_image(case, width, height)
                raw = os.path.join(cls.dir, "%s-%dx%d.raw" % (case.name, width, height))
                bmp = os.path.join(cls.dir, "%s-%dx%d.bmp" % (case.name, width, height))
                handed = image.rows_top_down if case.top_down else image.rows_top_down[::-1]
                s.write_raw(raw, 24 if case.input == 24 else 8, image.has_palette,
                            image.palette_count, image.palette, width, image.height, case.options,
                            HELPER_PITCH, ROWS_PER_CALL[(v + w) % len(ROWS_PER_CALL)],
                            handed)
                cls.images[case.name].append((image, bmp))
                commands.append(("encode", raw, bmp))
        cls.encoded = dict(zip((c[2] for c in commands), s.run_driver(commands, cls.dir)))
        written = [bmp for bmp, line in cls.encoded.items() if line.startswith("ok") and os.path.exists(bmp)]
        decoded = s.run_driver([("decode", bmp, bmp + ".dump") for bmp in written], cls.dir)
        cls.decoded = dict(zip(written, decoded))
        cls.magick = s.imagemagick_rgb(written, cls.dir)
        cls.quirks = s.probe_peer_quirks(cls.dir)

    def check_case(self, case):
        for image, bmp in self.images[case.name]:
            with self.subTest(width=image.width, height=image.height):
                self.check_written(case, image, bmp)

    def check_written(self, case, image, bmp):
        result = s.parse_result_line(self.encoded[bmp])
        self.assertEqual((result["begin"], result["header"], result["rows"], result["stride"]),
                         (1, 1, image.height, stride_of(case.file_bpp, image.width)))
        with open(bmp, "rb") as written:
            data = written.read()
        header = s.read_bmp_header(data)
        self.check_header(case, image, header, len(data))
        expected = s.reduce_rgb(image.rgb, case.bits)
        self.check_own_reader(case, image, bmp)
        misreads = s.known_misreads(self.quirks, data, header)
        for peer, decode in (("Pillow", s.pillow_rgb_or_error), ("ImageMagick", self.magick.get)):
            if peer in misreads:
                s.skip_peer(self, peer, bmp, misreads[peer])
                continue
            theirs = decode(bmp)
            if isinstance(theirs, Exception):
                s.skip_peer(self, peer, bmp, "cannot read it: " + str(theirs)[:160])
                continue
            self.assertEqual(s.reduce_rgb(theirs, case.bits), expected, "%s: %s" % (
                peer, s.first_difference(s.reduce_rgb(theirs, case.bits), expected, image.width)))

    def check_header(self, case, image, header, file_size):
        expected = {
            "bpp": case.file_bpp, "compression": case.compression, "width": image.width,
            "height": -image.height if case.top_down else image.height,
            "clr_used": expected_clr_used(case, image), "file_size": file_size,
            "size_image": file_size - header.off_bits,
            # BeginWrite's 72 dots per inch, in pixels per metre.
            "x_ppm": DEFAULT_PPM, "y_ppm": DEFAULT_PPM,
        }
        actual = {key: getattr(header, key) for key in expected}
        if case.compression == 3:
            expected["masks"], actual["masks"] = MASKS[case.bits], header.masks
        self.assertEqual(actual, expected)

    def check_own_reader(self, case, image, bmp):
        s.parse_result_line(self.decoded[bmp])
        dump = s.read_dump(bmp + ".dump")
        self.assertEqual((dump.read_header, dump.width, dump.height), (1, image.width, image.height))
        # The plug-in's reader puts back exactly the bits the writer kept.
        self.assertEqual(dump.rgb, s.reduce_rgb(image.rgb, case.bits), "own reader: "
                         + s.first_difference(dump.rgb, s.reduce_rgb(image.rgb, case.bits), image.width))
        if case.input != 24:
            self.assertEqual(dump.indices, image.indices, "own reader: indices")


def make_case_test(case):
    return lambda self: self.check_case(case)


for table_case in CASES:
    setattr(WriteRoundTrips, "test_" + table_case.name, make_case_test(table_case))


def tearDownModule():
    s.print_limitations_seen()


if __name__ == "__main__":
    unittest.main()
