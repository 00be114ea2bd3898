/*
 * bmpplug_helpers.h - the helpers of the BMP codec plug-in's host interface, the second part of
 * bmpplug.h, which includes this file at its end: a host includes bmpplug.h alone.
 *
 * Each helper is static inline C (C99 and later, C++11 and later) named Bmp..., a pure function
 * of its arguments that needs no library, not even a C runtime's 64-bit division or memset, so
 * that a host built freestanding links them with nothing at all. The plug-in runs the same
 * helpers where it decides the same things: what a file's first bytes make of it, whether it is
 * refused, the layout a write request gives, the resolution conversions. They are compiled into
 * the host, and a later 1.x DLL keeps the rules they describe (CHANGELOG.md); a minor version may
 * add helpers, never change one. Helpers renamed before the first release keep their former
 * names as deprecated macros until version 2, at the end of this file.
 */
#ifndef BMPPLUG_HELPERS_H
#define BMPPLUG_HELPERS_H

#include "bmpplug.h"

/* bmpplug.h has met its "32-bit x86 only" error on any other target; nothing more is said. */
#if defined(__i386__) || defined(_M_IX86)

/* ---------------------------------------------------------------------------------------------
 * The instance's table and its status
 */

/* The function table at the head of an instance from GetPlugStruct, valid as long as the
 * instance. */
static inline const PlugTable *BmpPlugTableOf(const PlugStruct *instance)
{
    return BMP_CAST(const PlugTable *, BMP_CAST(const void *, instance));
}

/* A short constant text for a status code GetStatus returns, to show after what failed ("write
 * failed: the stream took fewer bytes than written"); "an unknown status" for a value that is
 * none of them, never null. */
static inline const char *BmpStatusText(int32_t status)
{
    switch (status) {
    case StatusNone:
        return "no status recorded";
    case StatusUnsupportedFormat:
        return "a file or image the plug-in does not handle";
    case StatusWriteFailed:
        return "the stream took fewer bytes than written";
    case StatusUnspecified:
        return "no specific cause recorded";
    default:
        return "an unknown status";
    }
}

/* ---------------------------------------------------------------------------------------------
 * The written file's layout: what BeginWrite makes of a WriteDesc and its WriteOptions (README:
 * "What it writes"), a pure function of the two that BeginWrite itself follows, so that a host
 * learns the file's layout without reading back what it wrote.
 */

/* The layouts of the 16- and 32-bit pixels BeginWrite writes, one row each: the file's depth, the
 * WriteOptions.layout value that asks for it (0: the depth's layout without bit fields, which
 * every value no row of the depth names gets, and which 32-bit files always have), the file's
 * compression (BI_BITFIELDS: the red, green and blue masks are stored behind the header; BI_RGB:
 * the file implies them) and the red, green, blue and alpha masks of its pixels. BeginWrite
 * writes no alpha: every alpha mask here is 0. A file's pixels are read through its masks,
 * whatever they are (ReadRows). */
typedef struct BmpPixelLayout {
    int32_t depth;
    int32_t layout;
    int32_t compression;
    uint32_t masks[4];
} BmpPixelLayout;

#ifdef __cplusplus
#define BMP_CONSTANT_TABLE static constexpr
#else
#define BMP_CONSTANT_TABLE static const
#endif

BMP_CONSTANT_TABLE BmpPixelLayout BmpPixelLayouts[] = {
    {16, 0, BI_RGB, {Mask555Red, Mask555Green, Mask555Blue, 0}},
    {16, Layout565, BI_BITFIELDS, {Mask565Red, Mask565Green, Mask565Blue, 0}},
    {16, Layout444, BI_BITFIELDS, {Mask444Red, Mask444Green, Mask444Blue, 0}},
    {32, 0, BI_RGB, {0xFF0000u, 0xFF00u, 0xFFu, 0}},
};

#define BmpPixelLayoutCount BMP_CAST(int, sizeof BmpPixelLayouts / sizeof BmpPixelLayouts[0])

/* The index in BmpPixelLayouts of the layout a file of depth bits is written in for the
 * WriteOptions.layout value asked (0 when the request carries none): the depth's row of that
 * value, else the depth's row of 0; -1 at the depths without one (1, 4, 8 and 24 bits). */
static inline int BmpPixelLayoutIndex(int32_t depth, int32_t layout)
{
    int plain = -1;
    for (int i = 0; i < BmpPixelLayoutCount; ++i) {
        if (BmpPixelLayouts[i].depth != depth)
            continue;
        if (BmpPixelLayouts[i].layout == layout)
            return i;
        if (BmpPixelLayouts[i].layout == 0)
            plain = i;
    }
    return plain;
}

typedef struct BmpWriteLayout {
    int32_t depth;       /* bits per pixel of the file: 1, 4, 8, 16, 24 or 32 */
    int32_t compression; /* BI_RGB, BI_RLE8, BI_RLE4 or BI_BITFIELDS */
    int32_t layout16;    /* 16-bit files: the layout value of its row of BmpPixelLayouts, 0 for
                            5-5-5 without bit fields; 0 at other depths */
    int32_t topDown;     /* 1: the top row is stored first (a negative height), never compressed */
    uint32_t masks[3];   /* red, green, blue of 16- and 32-bit pixels, those of its row of
                            BmpPixelLayouts: stored behind the header for BI_BITFIELDS, implied
                            otherwise; 0 at other depths */
} BmpWriteLayout;

/* Fills *layout with the file BeginWrite makes for desc and its options, and returns 1; for rows
 * of other than 8 or 24 bits, which BeginWrite refuses, 0 with *layout all 0. topDownBefore is
 * not read: every BeginWrite takes its row order from its own options alone, whatever an earlier
 * one on the instance asked for (pass 0). BeginWrite's other refusals (widths and heights) are
 * not looked at; WriteParams.stride is BmpFileStride(layout->depth, desc->width). */
static inline int BmpWriteLayoutOf(const WriteDesc *desc, int32_t topDownBefore, BmpWriteLayout *layout)
{
    const WriteOptions *options = desc->options;
    const int tagged = options && options->tag == WriteOptionsTag;
    const int32_t depth = options ? options->depth : desc->bitsPerPixel;
    const int compress = options && options->compress != 0;
    const int32_t asked16 = tagged ? options->layout : 0;
    const int topDown = tagged && options->topDown != 0;
    (void)topDownBefore;
    const int fewColours = desc->hasPalette != 0 && desc->paletteCount <= 16;
    layout->depth = 0;
    layout->compression = BI_RGB;
    layout->layout16 = 0;
    layout->topDown = 0;
    for (int i = 0; i < 3; ++i)
        layout->masks[i] = 0;
    if (desc->bitsPerPixel != 8 && desc->bitsPerPixel != 24)
        return 0;
    layout->topDown = topDown;
    if (desc->bitsPerPixel == 24) {
        /* 16 or 32 bits in the layout of BmpPixelLayouts the request asks for, else 24; compress
         * is not looked at. */
        const int row = BmpPixelLayoutIndex(depth, asked16);
        layout->depth = row >= 0 ? depth : 24;
        if (row >= 0) {
            layout->layout16 = BmpPixelLayouts[row].layout;
            layout->compression = BmpPixelLayouts[row].compression;
            for (int i = 0; i < 3; ++i)
                layout->masks[i] = BmpPixelLayouts[row].masks[i];
        }
        return 1;
    }
    /* Indices: as few bits as the palette allows once the request asks for them (1 bit for at
     * most 2 entries, 4 for at most 16, else 8), RLE when asked, never for a top-down file. */
    layout->depth = !fewColours || depth == 8 ? 8 : desc->paletteCount <= 2 && depth != 4 ? 1 : 4;
    if (compress && !topDown && layout->depth != 1)
        layout->compression = layout->depth == 8 ? BI_RLE8 : BI_RLE4;
    return 1;
}

/* ---------------------------------------------------------------------------------------------
 * Buffer helpers: the row sizes ReadRows and WriteRows work with, in one place.
 */

/* Bytes per stored row of a file of bitsPerPixel bits: rounded up to a multiple of 4. */
static inline uint64_t BmpFileStride(int32_t bitsPerPixel, int32_t width)
{
    return width <= 0
               ? 0
               : (BMP_CAST(uint64_t, BMP_CAST(uint32_t, bitsPerPixel)) * BMP_CAST(uint32_t, width) + 31) / 32 * 4;
}

/* How far apart ReadRows lays the rows of a 16- or 32-bit file at pitch: it converts
 * (pitch + 2) / 3 pixels of 3 bytes a row and starts the next row right after them, so rows
 * land pitch apart only when pitch is a multiple of 3. */
static inline uint32_t BmpReadMaskedRowSpacing(uint32_t pitch)
{
    return 3 * (pitch / 3 + (pitch % 3 != 0 ? 1u : 0u));
}

/* The smallest pitch at which ReadRows lays rows exactly pitch apart and stays inside them on
 * every path: the stored row of the exchanged depth, widened for 24-bit rows to a multiple of
 * 3. 0 when the image is too wide for a 32-bit pitch. */
static inline uint32_t BmpReadRowPitch(const ImageInfo *info)
{
    const uint64_t stride = BmpFileStride(info->bitsPerPixel == 24 ? 24 : 8, info->width);
    if (stride > UINT32_MAX)
        return 0;
    return info->bitsPerPixel == 24 ? BmpReadMaskedRowSpacing(BMP_CAST(uint32_t, stride)) : BMP_CAST(uint32_t, stride);
}

/* The bytes ReadRows writes from *rowsOut for rowCount rows at pitch: the most any path this
 * image may take writes (for a pitch from BmpReadRowPitch, rowCount x pitch). */
static inline uint64_t BmpReadStripBytes(const ImageInfo *info, uint32_t pitch, uint32_t rowCount)
{
    if (rowCount == 0)
        return 0;
    const uint64_t before = BMP_CAST(uint64_t, rowCount - 1) * pitch;
    const uint64_t width = info->width <= 0 ? 0 : BMP_CAST(uint64_t, info->width);
    uint64_t last = pitch > width ? pitch : width; /* 1- and 4-bit rows; RLE rows */
    if (info->bitsPerPixel == 24) {
        const uint64_t masked = BMP_CAST(uint64_t, rowCount) * BmpReadMaskedRowSpacing(pitch);
        const uint64_t stored = BmpFileStride(24, info->width);
        const uint64_t direct = before + (stored > width ? stored : width);
        return masked > direct ? masked : direct;
    }
    const uint64_t stored = BmpFileStride(8, info->width);
    return before + (stored > last ? stored : last);
}

/* The bytes WriteRows reads of each host row for the layout BeginWrite chose (BmpWriteLayoutOf)
 * and answered with params: the smallest pitch the host may pass. 0 when params cannot come
 * from BeginWrite with this desc. */
static inline uint32_t BmpWriteRowBytes(const WriteDesc *desc, const WriteParams *params)
{
    BmpWriteLayout layout;
    const uint64_t width = desc->width <= 0 ? 0 : BMP_CAST(uint64_t, desc->width);
    if (!BmpWriteLayoutOf(desc, 0, &layout))
        return 0;
    const uint64_t stride = BmpFileStride(layout.depth, desc->width);
    if (stride == 0 || params->stride <= 0 || stride != BMP_CAST(uint64_t, params->stride))
        return 0;
    /* Packing reads 8 pixels a byte at 1 bit, 2 at 4 bits, converted pixels 3 bytes each; 8-
     * and 24-bit rows are taken as the stored row. */
    const uint64_t bytes = layout.depth == 1                          ? 8 * stride
                           : layout.depth == 4                        ? 2 * stride
                           : layout.depth == 16 || layout.depth == 32 ? 3 * width
                                                                      : stride;
    return bytes > INT32_MAX ? 0 : BMP_CAST(uint32_t, bytes);
}

/* The bytes WriteRows reads for rowCount rows at pitch: from *rowsIn on, or for a negative
 * pitch from (rowCount - 1) x -pitch bytes before *rowsIn on. */
static inline uint64_t BmpWriteStripBytes(const WriteDesc *desc, const WriteParams *params, int32_t pitch,
                                          int32_t rowCount)
{
    if (rowCount <= 0)
        return 0;
    const uint32_t step = pitch < 0 ? 0u - BMP_CAST(uint32_t, pitch) : BMP_CAST(uint32_t, pitch);
    return BMP_CAST(uint64_t, rowCount - 1) * step + BmpWriteRowBytes(desc, params);
}

/* ---------------------------------------------------------------------------------------------
 * Truncation. What a file that ends early does not hold reads as 0 (palette index 0, or black)
 * and no call fails; a host tells from its own Read's results while ReadRows delivers the
 * image's height rows, Read by Read, with BmpTruncatedRead. Reads made by GetPlugStruct and
 * ReadHeader do not count (they come back short on complete files), nor do Reads for rows asked
 * for past the height. Complete files never meet the rule but for an RLE file whose last row
 * has neither an end of line nor the end of bitmap after it; at widths of 8 pixels or fewer
 * (8-bit rows) and 3 or fewer (24-bit rows) a file that lacks only its last row's padding may
 * be called truncated. docs/reading.md ("Truncated files") gives the rule in full.
 */

/* 1 when a Read made during ReadRows that was asked for requested bytes and returned delivered
 * shows that the file ends early, else 0: for an RLE file (isCompressed) a Read that delivers 0
 * bytes or less; for an uncompressed one a Read of a stored row's size that delivers fewer bytes
 * than the row's pixels take at the deepest depth of that row size, or any other Read that
 * delivers fewer than it asked for. */
static inline int BmpTruncatedRead(const ImageInfo *info, int32_t requested, int32_t delivered)
{
    const int rgb = info->bitsPerPixel == 24;
    const int32_t depths[3] = {rgb ? 32 : 8, rgb ? 24 : 4, rgb ? 16 : 1}; /* deepest first */
    int64_t pixelBytes = requested; /* a Read that is no row of this image: all of it */
    if (info->isCompressed)
        return delivered <= 0;
    for (int i = 0; i < 3 && info->width > 0; ++i) {
        if (BmpFileStride(depths[i], info->width) == BMP_CAST(uint64_t, BMP_CAST(uint32_t, requested))) {
            pixelBytes = (BMP_CAST(int64_t, depths[i]) * info->width + 7) / 8;
            break;
        }
    }
    return delivered < pixelBytes;
}

/* ---------------------------------------------------------------------------------------------
 * Resolution: the file stores pixels per metre, the plug-in exchanges dots per inch
 * (EnumProperties, SetProperty), 39.37 inches to the metre. A host that converts between the
 * two (a PNG's physical-size chunk, say) gets the plug-in's own figures with these. They work in
 * 32-bit arithmetic, so that a host built without a C runtime needs no 64-bit division helper.
 * docs/resolution.md gives the figures they lead to.
 */

/* Pixels per metre to dots per inch: (ppm x 100 + 1969) / 3937, the quotient truncated toward
 * zero (1437 gives 37), as ReadHeader converts each of the two values of a file that stores
 * both. A file storing 0 in either reads as 72 x 72 dpi: ReadHeader converts neither then (0 x
 * 5669 pixels per metre gives 72 x 72, where this gives 0 and 144). */
static inline int32_t BmpDpiFromPelsPerMeter(int32_t pelsPerMeter)
{
    /* With ppm = 3937 q + r, 0 <= r < 3937: ppm x 100 + 1969 = 3937 (100 q) + (100 r + 1969), so
     * the quotient rounded down is 100 q + (100 r + 1969) / 3937; truncated toward zero, one
     * more when the sum is negative (ppm of -20 or less) and no multiple of 3937. */
    int32_t q = pelsPerMeter / 3937, r = pelsPerMeter % 3937;
    if (r < 0) {
        q -= 1;
        r += 3937;
    }
    const int32_t rest = 100 * r + 1969;
    return 100 * q + rest / 3937 + (pelsPerMeter <= -20 && rest % 3937 != 0 ? 1 : 0);
}

/* Dots per inch to the nearest whole pixels per metre as WriteHeader stores them,
 * (|dpi| x 3937 + 50) / 100 rounded down, so halves away from zero (a negative resolution gives
 * the negative of its magnitude's value), clamped to the int32 range (beyond 54,546,193 dots per
 * inch either way). */
static inline int32_t BmpPelsPerMeterFromDpi(int32_t dpi)
{
    const uint32_t magnitude = dpi < 0 ? 0u - BMP_CAST(uint32_t, dpi) : BMP_CAST(uint32_t, dpi);
    if (magnitude > 54546193u)
        return dpi < 0 ? INT32_MIN : INT32_MAX;
    /* |dpi| = 100 q + r: the product is 3937 x 100 q + 3937 r. */
    const uint32_t pelsPerMeter = magnitude / 100 * 3937 + (magnitude % 100 * 3937 + 50) / 100;
    return dpi < 0 ? -BMP_CAST(int32_t, pelsPerMeter) : BMP_CAST(int32_t, pelsPerMeter);
}

/* ---------------------------------------------------------------------------------------------
 * The stored file: what a bitmap file's first bytes state, taken by ReadHeader's own rules, for
 * a host that wants what ImageInfo does not carry (the stored depth, compression, masks and
 * header kind) or to know a file before it reads it. A pure function of the bytes given.
 * docs/stored-file.md gives each field's rule in full.
 */

/* BmpStoredFile.headerKind: ReadHeader tells the two by the stored header size alone. */
enum {
    BmpHeaderCore = 1, /* a size of 12 or less: 16-bit width and height, no compression, no
                          resolution, 2^depth palette entries of 3 bytes each */
    BmpHeaderInfo = 2  /* a size above 12: the 40-byte info header's fields (a longer header's
                          first 40 bytes; a shorter one's followed by the bytes after it), palette
                          entries of 4 bytes */
};

/* Results of BmpDescribeStoredFile. */
enum {
    BmpStoredNotBitmap = 0, /* the bytes do not begin with "BM" (fewer than 2 bytes among them) */
    BmpStoredWhole = 1,     /* every byte the description is made of lay within the bytes given */
    BmpStoredCut = 2        /* the bytes end inside the headers or the masks: the fields they lack
                               read as 0, as ReadHeader reads a file that ends there */
};

/* The most bytes from the start of a file BmpDescribeStoredFile looks at. */
#define BmpStoredFileBytes 70

/* 96 bytes, laid out alike on every target. */
typedef struct BmpStoredFile {
    uint64_t paletteOffset;   /* 14 + headerSize: where the palette starts */
    uint64_t headersEnd;      /* where the pixel data can start at the earliest: behind the file
                                 header, the bitmap header, the masks of BI_BITFIELDS and the
                                 palette entries the header declares (or any palette, when
                                 pixelOffset lies before the headers and masks end) */
    uint64_t pixelDataOffset; /* where ReadHeader takes the pixel data from: pixelOffset, or
                                 headersEnd when pixelOffset lies before it */
    int32_t headerKind;       /* BmpHeaderCore or BmpHeaderInfo */
    uint32_t headerSize;      /* biSize (bcSize) as stored */
    int32_t width;            /* biWidth as stored (bcWidth: 0 to 65535) */
    uint32_t height;          /* the stored height's magnitude (2147483648 for -2^31) */
    int32_t rowOrder;         /* RowOrderTopDown for a negative stored height, else
                                 RowOrderBottomUp: ReadParams.rowOrder */
    uint16_t planes;          /* biPlanes (bcPlanes), not examined by ReadHeader */
    uint16_t bitCount;        /* the stored depth, biBitCount (bcBitCount) */
    uint32_t compression;     /* biCompression; BI_RGB for a core header */
    uint32_t colorsUsed;      /* biClrUsed as stored; 0 for a core header, which has none */
    uint32_t paletteEntries;  /* the palette entries in use, ImageInfo.paletteCount; 0 above 8
                                 bits */
    uint32_t masks[4];        /* red, green, blue, alpha of a 16- or 32-bit file, stored or
                                 implied; 0 where it has none */
    int32_t masksStored;      /* 1 when masks come from the file, 0 when implied or none */
    int32_t xPelsPerMeter;    /* resolution as stored; 0 for a core header (BmpDpiFromPelsPerMeter) */
    int32_t yPelsPerMeter;
    uint32_t pixelOffset;    /* bfOffBits as stored */
    uint32_t bytesDescribed; /* the bytes from offset 0 the description is made of: 26 for a core
                                header, 54 for an info header, 66 with the three stored masks of
                                a 16- or 32-bit file, 70 with an alpha mask too */
} BmpStoredFile;

/* The little-endian fields BmpDescribeStoredFile reads, of 2 or 4 bytes at offset at among the n
 * bytes at b: bytes at or beyond n read as 0. Defined for it alone, and undefined after it. */
#define BMP_STORED_BYTE_(b, n, at) ((at) < (n) ? BMP_CAST(uint32_t, (b)[at]) : 0u)
#define BMP_STORED16_(b, n, at) (BMP_STORED_BYTE_(b, n, at) | BMP_STORED_BYTE_(b, n, (at) + 1) << 8)
#define BMP_STORED32_(b, n, at) (BMP_STORED16_(b, n, at) | BMP_STORED16_(b, n, (at) + 2) << 16)

/* Describes the file whose first count bytes are at bytes (BmpStoredFileBytes are enough) into
 * *file, by the rules ReadHeader follows, and returns BmpStoredWhole, BmpStoredCut or
 * BmpStoredNotBitmap. Reads no byte at or beyond count. Whether ReadHeader accepts the file
 * is BmpRefusalOf's. For bytes that are not a bitmap *file describes a file of zeros. */
static inline int BmpDescribeStoredFile(const void *bytes, size_t count, BmpStoredFile *file)
{
    const uint8_t *b = BMP_CAST(const uint8_t *, bytes);
    const int bitmap = b && count >= 2 && b[0] == 'B' && b[1] == 'M';
    const size_t n = bitmap ? count : 0;
    const uint32_t headerSize = BMP_STORED32_(b, n, 14u);
    const int core = headerSize <= 12;
    const int32_t storedHeight =
        core ? BMP_CAST(int32_t, BMP_STORED16_(b, n, 20u)) : BMP_CAST(int32_t, BMP_STORED32_(b, n, 22u));
    uint32_t entries = 0;
    file->headerKind = core ? BmpHeaderCore : BmpHeaderInfo;
    file->headerSize = headerSize;
    file->width = core ? BMP_CAST(int32_t, BMP_STORED16_(b, n, 18u)) : BMP_CAST(int32_t, BMP_STORED32_(b, n, 18u));
    file->height = storedHeight < 0 ? 0u - BMP_CAST(uint32_t, storedHeight) : BMP_CAST(uint32_t, storedHeight);
    file->rowOrder = storedHeight < 0 ? RowOrderTopDown : RowOrderBottomUp;
    file->planes = BMP_CAST(uint16_t, BMP_STORED16_(b, n, core ? 22u : 26u));
    file->bitCount = BMP_CAST(uint16_t, BMP_STORED16_(b, n, core ? 24u : 28u));
    file->compression = core ? BMP_CAST(uint32_t, BI_RGB) : BMP_STORED32_(b, n, 30u);
    file->colorsUsed = core ? 0 : BMP_STORED32_(b, n, 46u);
    file->xPelsPerMeter = core ? 0 : BMP_CAST(int32_t, BMP_STORED32_(b, n, 38u));
    file->yPelsPerMeter = core ? 0 : BMP_CAST(int32_t, BMP_STORED32_(b, n, 42u));
    file->pixelOffset = BMP_STORED32_(b, n, 10u);
    file->bytesDescribed = core ? 26 : 54;

    /* Masks are stored behind the first 40 header bytes for BI_BITFIELDS and for 6 (alpha bit
     * fields), an alpha mask among them for 6 or a header of 56 bytes or more. */
    file->masksStored = !core && (file->bitCount == 16 || file->bitCount == 32) &&
                        (file->compression == BI_BITFIELDS || file->compression == 6);
    for (int i = 0; i < 4; ++i)
        file->masks[i] = 0;
    if (file->masksStored) {
        for (size_t i = 0; i < 3; ++i)
            file->masks[i] = BMP_STORED32_(b, n, 54 + 4 * i);
        file->bytesDescribed = 66;
        if (file->compression == 6 || headerSize >= 56) {
            file->masks[3] = BMP_STORED32_(b, n, 66u);
            file->bytesDescribed = 70;
        }
    } else if (file->compression == BI_RGB) {
        /* Those of the depth's layout without bit fields (BmpPixelLayouts): 16 and 32 bits. */
        const int implied = BmpPixelLayoutIndex(file->bitCount, 0);
        for (int i = 0; implied >= 0 && i < 3; ++i)
            file->masks[i] = BmpPixelLayouts[implied].masks[i];
    }

    if (file->bitCount <= 8) {
        entries = 1u << file->bitCount;
        if (!core && file->colorsUsed >= 1 && file->colorsUsed <= entries)
            entries = file->colorsUsed;
    }
    file->paletteEntries = entries;
    file->paletteOffset = 14 + BMP_CAST(uint64_t, headerSize);
    file->headersEnd = file->paletteOffset;
    if ((file->bitCount == 16 || file->bitCount == 32) && file->compression == BI_BITFIELDS && file->headersEnd < 66)
        file->headersEnd = 66;
    /* entries is biClrUsed exactly when the header declares its palette's length. */
    if ((!core && file->colorsUsed == entries) || file->pixelOffset < file->headersEnd)
        file->headersEnd += BMP_CAST(uint64_t, entries) * (core ? 3 : 4);
    file->pixelDataOffset = file->pixelOffset < file->headersEnd ? file->headersEnd : file->pixelOffset;
    if (!bitmap)
        return BmpStoredNotBitmap;
    return count >= file->bytesDescribed ? BmpStoredWhole : BmpStoredCut;
}

#undef BMP_STORED_BYTE_
#undef BMP_STORED16_
#undef BMP_STORED32_

/* ---------------------------------------------------------------------------------------------
 * Refusals: whether ReadHeader accepts a file, and if not why, from the description of its first
 * bytes. ReadHeader decides by BmpRefusalOf itself, over the bytes its stream delivered, so a
 * host that asks it for the same bytes gets ReadHeader's answer before reading or after a
 * refusal, and a cause to show. ReadHeader refuses exactly the files BmpRefusalOf refuses, each
 * with StatusUnsupportedFormat; docs/reading.md ("After a failure") tells its other failures
 * apart.
 */

/* Results of BmpRefusalOf: BmpAccepted, or the first of the causes below that the file meets,
 * tested in this order (a JPEG or PNG inside stores a bit count of 0, so the codes come first);
 * BmpRefusedHeaderCut stands for any of the later ones when the header is cut short. */
enum {
    BmpAccepted = 0,
    BmpRefusedNotBitmap = 1,           /* no "BM" signature: GetPlugStruct gives null */
    BmpRefusedHeaderCut = 2,           /* the bytes end inside the header (BmpStoredCut), and the zeros read
                                          in place of the missing ones meet one of the causes below */
    BmpRefusedJpeg = 3,                /* compression BI_JPEG after a Windows header: a JPEG image */
    BmpRefusedRle24 = 4,               /* compression 4 after an OS/2 2.x header (16 to 64 bytes but the
                                          Windows sizes 40, 52 and 56): RLE24, run-length encoded 24-bit
                                          pixels */
    BmpRefusedPng = 5,                 /* compression BI_PNG: a PNG image */
    BmpRefusedCompression = 6,         /* any other code above 3: 6 (alpha bit fields), the CMYK codes, ... */
    BmpRefusedDepth = 7,               /* a bit count other than 1, 4, 8, 16, 24 and 32 (0, 2, 48, 64, ...) */
    BmpRefusedHuffman1D = 8,           /* compression 3 at 1, 4 or 8 bits after an OS/2 2.x header: Huffman
                                          1D, the fax coding of 1-bit pixels */
    BmpRefusedCompressionForDepth = 9, /* BI_RLE8 or BI_RLE4 at 16 or 32 bits, or BI_BITFIELDS at 1,
                                          4 or 8 bits after a Windows header. At 24 bits code 3
                                          reads as uncompressed rows, and codes 1 and 2 read as
                                          RLE8 and RLE4 at 1, 4, 8 and 24 bits alike */
    BmpRefusedWidth = 10,              /* a width of 0 or less */
    BmpRefusedRowSize = 11,            /* a width whose rows do not fit 32-bit sizes: the stored row plus the
                                          row work buffer's 4 bytes, or ReadParams.rowSize, beyond 2^31 - 1
                                          (32 bits: 536,870,911 pixels and more) */
    BmpRefusedHeight = 12,             /* a stored height of -2^31, which has no magnitude in 32 bits */
    BmpRefusedPixelOffset = 13         /* pixel data at 2^31 or beyond (pixelDataOffset: pixelOffset, or a
                                          header and palette that end there), which no 32-bit Seek reaches */
};

/* The cause ReadHeader refuses the described file for, or BmpAccepted. file and described are
 * BmpDescribeStoredFile's description and result for the file's first bytes (BmpStoredFileBytes,
 * or as many as the file has). Whether the result is BmpAccepted depends on file alone, the
 * missing bytes of a cut header read as 0 as ReadHeader reads them; described only names a
 * refusal of a cut header BmpRefusedHeaderCut, the zeros being no cause of the file's own. */
static inline int32_t BmpRefusalOf(const BmpStoredFile *file, int described)
{
    const uint16_t bits = file->bitCount;
    const uint32_t code = file->compression;
    const uint32_t size = file->headerSize;
    const int os2 = size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56;
    const int indexed = bits == 1 || bits == 4 || bits == 8;
    const int masked = bits == 16 || bits == 32;
    int32_t cause = BmpAccepted;
    if (described == BmpStoredNotBitmap)
        return BmpRefusedNotBitmap;
    if (code == BI_JPEG)
        cause = os2 ? BmpRefusedRle24 : BmpRefusedJpeg;
    else if (code == BI_PNG)
        cause = BmpRefusedPng;
    else if (code > BI_BITFIELDS)
        cause = BmpRefusedCompression;
    else if (!indexed && !masked && bits != 24)
        cause = BmpRefusedDepth;
    else if (indexed && code == BI_BITFIELDS)
        cause = os2 ? BmpRefusedHuffman1D : BmpRefusedCompressionForDepth;
    else if (masked && (code == BI_RLE8 || code == BI_RLE4))
        cause = BmpRefusedCompressionForDepth;
    else if (file->width <= 0)
        cause = BmpRefusedWidth;
    else if (BmpFileStride(bits, file->width) + 4 > INT32_MAX ||
             BmpFileStride(bits <= 8 ? 8 : 24, file->width) + 32 > INT32_MAX)
        cause = BmpRefusedRowSize;
    else if (file->height > INT32_MAX)
        cause = BmpRefusedHeight;
    else if (file->pixelDataOffset > INT32_MAX)
        cause = BmpRefusedPixelOffset;
    return cause != BmpAccepted && described == BmpStoredCut ? BmpRefusedHeaderCut : cause;
}

/* A short constant text for a result of BmpRefusalOf, to show after a file's name ("2-bit.bmp:
 * an unsupported bit count"); "an unknown cause" for a value that is none of them, never null. */
static inline const char *BmpRefusalText(int32_t cause)
{
    switch (cause) {
    case BmpAccepted:
        return "accepted";
    case BmpRefusedNotBitmap:
        return "no \"BM\" signature";
    case BmpRefusedHeaderCut:
        return "the header is cut short";
    case BmpRefusedJpeg:
        return "JPEG data inside";
    case BmpRefusedPng:
        return "PNG data inside";
    case BmpRefusedRle24:
        return "OS/2 RLE24 data";
    case BmpRefusedHuffman1D:
        return "OS/2 Huffman 1D data";
    case BmpRefusedCompression:
        return "an unsupported compression";
    case BmpRefusedDepth:
        return "an unsupported bit count";
    case BmpRefusedCompressionForDepth:
        return "a compression unsupported at its depth";
    case BmpRefusedWidth:
        return "a width of 0 or less";
    case BmpRefusedRowSize:
        return "rows too large for 32-bit sizes";
    case BmpRefusedHeight:
        return "a height of -2^31";
    case BmpRefusedPixelOffset:
        return "pixel data beyond offset 2^31 - 1";
    default:
        return "an unknown cause";
    }
}

/* ---------------------------------------------------------------------------------------------
 * Former names of helpers, kept as macros until version 2 (CHANGELOG.md). Define
 * BMPPLUG_NO_DEPRECATED before including bmpplug.h to leave them out, and the compiler finds
 * every use left.
 */

#ifndef BMPPLUG_NO_DEPRECATED
#define PlugTableOf BmpPlugTableOf
#define ReadMaskedRowSpacing BmpReadMaskedRowSpacing
#define ReadRowPitch BmpReadRowPitch
#define ReadStripBytes BmpReadStripBytes
#define WriteRowBytes BmpWriteRowBytes
#define WriteStripBytes BmpWriteStripBytes
#define TruncatedRead BmpTruncatedRead
#endif

/* ---------------------------------------------------------------------------------------------
 * Layout checks
 */

BMP_CHECK_SIZE(BmpPixelLayout, 28);
BMP_CHECK_SIZE(BmpWriteLayout, 28);
BMP_CHECK_SIZE(BmpStoredFile, 96);
BMP_CHECK_OFFSET(BmpStoredFile, headerKind, 24);

#endif /* 32-bit x86 */
#endif /* BMPPLUG_HELPERS_H */
