/*
 * bmpplug.h - host interface of the BMP codec plug-in (bmpplug.dll, libbmpplug.so).
 *
 * The plug-in reads and writes Windows bitmap files (.BMP, .RLE, .DIB) through a stream the
 * host owns, and takes all its memory from the host platform library kroPltfm.dll (a stand-in
 * ships with the plug-in; kroPltfm.h declares what a host's own must provide). For C99 and
 * later and C++11 and later, compiled for 32-bit x86: any other target meets one error saying
 * so. Every record is declared here with its exact layout; integers are little-endian.
 *
 * This file has two parts. The first, here, is the binary interface, which no 1.x release
 * changes (CHANGELOG.md): the codes, the host's stream, the records, the function table, the
 * exports and the checks of their layouts. The second, bmpplug_helpers.h, included at the end
 * of this one, holds the helpers a host compiles in, all named Bmp...: buffer sizes, the
 * written file's layout, the stored file and the refusal rule, truncation, resolution and
 * status texts. A host includes bmpplug.h alone. The docs/ folder beside include/ gives the
 * edge cases of each call in full (docs/reading.md, docs/writing.md, docs/stored-file.md,
 * docs/resolution.md); what a host must know to call it is said here.
 *
 * Loading. Windows: the plug-in imports kroPltfm.dll, so load it with
 * LoadLibraryExA(full path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH), which finds kroPltfm.dll beside
 * the plug-in (LoadLibraryExA(path, NULL, 0) fails with error 126 unless kroPltfm.dll is beside
 * the host or on the search path). On Windows 8 and later (Windows 7 with update KB2533623),
 * LoadLibraryExA(full path, NULL, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
 * LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) finds it there too, searching then only the application's
 * folder, System32 and folders added with AddDllDirectory, never the current folder or PATH.
 * Linux: libbmpplug.so carries the run path $ORIGIN and finds libkroPltfm.so in its own folder.
 * Then look up GetPlugInfo and GetPlugStruct (undecorated).
 * Or link the plug-in (Windows): the import libraries libbmpplug.dll.a (MinGW) and bmpplug.lib
 * (MSVC style) map the decorated names the declarations below reference onto those exports.
 *
 * Calls, in order. Results are 1 for success and 0 for failure unless said otherwise; a
 * failure with a known cause also records a status code that GetStatus returns
 * (BmpStatusText words it).
 *   GetPlugInfo once, for the format descriptor.
 *   GetPlugStruct once per file: an instance whose function table BmpPlugTableOf gives.
 *   Reading:  ReadHeader, then GetReadParams and EnumProperties in any order, ReadRows until
 *             all rows are in (any number per call), Release.
 *   Writing:  BeginWrite, SetProperty for the resolution, WriteHeader, WriteRows until all
 *             rows are out, Release, which finishes the file.
 * Out of that order nothing is written where it does not belong: an instance made for reading
 * never writes to its stream (BeginWrite, WriteHeader and WriteRows return 0), one made for
 * writing never reads it (ReadHeader and ReadRows return 0), and those calls record no status
 * and change nothing. WriteHeader needs a successful BeginWrite, WriteRows the header of the
 * latest one. GetReadParams, EnumProperties, SetProperty, GetStatus and GetPixelFormats answer
 * on either kind at any time (see each).
 * An instance serves one thread at a time; instances are independent of each other.
 *
 * Calling conventions: the exports, every table slot and the host's PropertyCallback use the
 * standard Windows convention (BMP_STDCALL, callee removes the arguments); the HostStream
 * functions use the C convention (BMP_CDECL).
 *
 * Host buffers. The helpers give the pitch and the buffer size a strip of rows needs
 * (BmpReadRowPitch, BmpReadStripBytes) and the bytes WriteRows reads (BmpWriteRowBytes,
 * BmpWriteStripBytes); a buffer of exactly that size is enough on every path.
 */
#ifndef BMPPLUG_H
#define BMPPLUG_H

/* Tested first, and the rest skipped, so that another target meets this error alone. */
#if !defined(__i386__) && !defined(_M_IX86)
#error "the plug-in interface is defined for 32-bit x86 only"
#else

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define BMP_STDCALL __stdcall
#define BMP_CDECL __cdecl
#else
#define BMP_STDCALL __attribute__((stdcall))
#define BMP_CDECL __attribute__((cdecl))
#endif

/* The language's own forms: C++11 or C99 and later (C11's _Static_assert where there is one). A
 * C99 check that fails declares an array of negative size. */
#ifdef __cplusplus
#define BMP_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define BMP_EXTERN_C extern "C"
#define BMP_CAST(type, value) static_cast<type>(value)
#else
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define BMP_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define BMP_STATIC_ASSERT(cond, msg) extern char BmpLayoutCheck[(cond) ? 1 : -1]
#endif
#define BMP_EXTERN_C
#define BMP_CAST(type, value) ((type)(value))
#endif

#define BMP_CHECK_OFFSET(type, field, offset)                                                                          \
    BMP_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " must lie at offset " #offset)
#define BMP_CHECK_SIZE(type, size) BMP_STATIC_ASSERT(sizeof(type) == (size), #type " must be " #size " bytes")

/* The version of this header and of the plug-in it ships with (the build takes its version from
 * here). BMPPLUG_MAKE_VERSION forms one comparable number of a version whose minor and patch
 * numbers are below 256; the loaded DLL's own version is in its version resource (README). */
#define BMPPLUG_VERSION_MAJOR 1
#define BMPPLUG_VERSION_MINOR 0
#define BMPPLUG_VERSION_PATCH 0
#define BMPPLUG_MAKE_VERSION(major, minor, patch)                                                                      \
    ((BMP_CAST(uint32_t, major) << 16) | (BMP_CAST(uint32_t, minor) << 8) | BMP_CAST(uint32_t, patch))
#define BMPPLUG_VERSION BMPPLUG_MAKE_VERSION(BMPPLUG_VERSION_MAJOR, BMPPLUG_VERSION_MINOR, BMPPLUG_VERSION_PATCH)

/* ---------------------------------------------------------------------------------------------
 * Codes
 */

/* Status codes returned by GetStatus. A failure stores its code in the instance; nothing ever
 * resets it to StatusNone, a later failure replaces it. BmpStatusText words each. */
enum {
    StatusNone = 0,                /* nothing recorded; GetStatus turns it into StatusUnspecified */
    StatusUnsupportedFormat = -60, /* ReadHeader or BeginWrite: a file or image it cannot handle */
    StatusWriteFailed = -71,       /* WriteHeader or WriteRows: the stream took fewer bytes */
    StatusUnspecified = -82        /* a call failed without a specific cause, or nothing failed */
};

/* Colour types of the rows exchanged with the host. */
enum {
    ColorRgb = 2,     /* 24 bits per pixel: blue, green, red */
    ColorIndexed = 8, /* 8 bits per pixel: palette indices */
    ColorGray = 16    /* 8 bits per pixel: grey levels */
};

/* Property ids of EnumProperties and SetProperty; every value is an int32. */
enum {
    PropertyXResolution = 14001, /* dots per inch, settable */
    PropertyYResolution = 14002, /* dots per inch, settable */
    PropertyWidth = 14003,       /* width stored in the file's header, reported only */
    PropertyHeight = 14004       /* absolute height stored in the file's header, reported only */
};

/* ReadParams.rowOrder */
enum {
    RowOrderTopDown = 1, /* ReadRows delivers the top row of the image first */
    RowOrderBottomUp = 2 /* ReadRows delivers the bottom row first */
};

/* HostStream Seek origins. */
enum { SeekFromStart = 0, SeekFromCurrent = 1 };

/* WriteOptions.tag: the characters "DIB1". */
#define WriteOptionsTag 0x31424944u

/* WriteOptions.layout for 16-bit files. Any other value selects 5-5-5 without bit fields. */
enum {
    Layout565 = 1, /* BI_BITFIELDS, masks Mask565Red, Mask565Green, Mask565Blue */
    Layout444 = 2  /* BI_BITFIELDS, masks Mask444Red, Mask444Green, Mask444Blue */
};

/* The red, green and blue masks of the 16-bit layouts: those the file stores behind its info
 * header for Layout565 and Layout444, and those a 16-bit file without bit fields implies (5-5-5,
 * bit 15 unused). ReadRows converts these three, and every other set of masks, alike. */
enum {
    Mask565Red = 0xF800,
    Mask565Green = 0x07E0,
    Mask565Blue = 0x001F,
    Mask444Red = 0x0F00,
    Mask444Green = 0x00F0,
    Mask444Blue = 0x000F,
    Mask555Red = 0x7C00,
    Mask555Green = 0x03E0,
    Mask555Blue = 0x001F
};

/* Function-table slots; the odd slots below 16 hold no operation and are null. */
enum {
    SlotReadHeader = 0,
    SlotEnumProperties = 2,
    SlotGetReadParams = 4,
    SlotReadRows = 6,
    SlotBeginWrite = 8,
    SlotSetProperty = 10,
    SlotWriteHeader = 12,
    SlotWriteRows = 14,
    SlotRelease = 16,
    SlotGetStatus = 17,
    SlotGetPixelFormats = 18,
    SlotCount = 19
};

/* The bitmap file's compression codes, biCompression. <windows.h> (wingdi.h) defines the same
 * six as macros, so that a host may include the two headers in either order: after <windows.h>
 * this header keeps its macros and defines only those it lacks; before it, the names declared
 * here give way to its macros, which stand for the same values. */
#if !defined(BI_RGB) && !defined(BI_RLE8) && !defined(BI_RLE4) && !defined(BI_BITFIELDS) && !defined(BI_JPEG) &&       \
    !defined(BI_PNG)
enum {
    BI_RGB = 0,       /* uncompressed rows */
    BI_RLE8 = 1,      /* run-length encoded 8-bit indices */
    BI_RLE4 = 2,      /* run-length encoded 4-bit indices */
    BI_BITFIELDS = 3, /* 16- or 32-bit pixels of the masks behind the header's first 40 bytes */
    BI_JPEG = 4,      /* a JPEG image (RLE24 after an OS/2 2.x header); refused */
    BI_PNG = 5        /* a PNG image; refused */
};
#else
#ifndef BI_RGB
#define BI_RGB 0
#endif
#ifndef BI_RLE8
#define BI_RLE8 1
#endif
#ifndef BI_RLE4
#define BI_RLE4 2
#endif
#ifndef BI_BITFIELDS
#define BI_BITFIELDS 3
#endif
#ifndef BI_JPEG
#define BI_JPEG 4
#endif
#ifndef BI_PNG
#define BI_PNG 5
#endif
#endif
/* The size of the file header (BITMAPFILEHEADER: "BM", bfSize, two reserved words, bfOffBits)
 * in front of the bitmap header. */
enum { BmpFileHeaderBytes = 14 };

/* ---------------------------------------------------------------------------------------------
 * The host's stream. The plug-in never opens, closes or frees it; every byte of the file
 * passes through these three functions, each called with the stream record itself first.
 */

typedef struct HostStream HostStream;

/* Read: copies up to count bytes to buffer and returns how many it copied (never more than
 * count), 0 at the end, negative on failure; all count bytes unless the data ends, since a
 * short result is never retried. Uncompressed rows are read one whole file row per Read;
 * everything else in Reads of at most 8192 bytes. Only the probe in GetPlugStruct needs all it
 * asks for (14 bytes): header and row bytes a Read does not deliver read as 0, so a truncated
 * file reads "successfully" with rows of 0, which a host tells by its own Read's results
 * during ReadRows (BmpTruncatedRead; docs/reading.md, "Truncated files"). */
typedef int32_t(BMP_CDECL *HostReadFn)(HostStream *stream, void *buffer, int32_t count);
/* Write: writes count bytes from buffer and returns how many it wrote. The result of every
 * header and row Write is compared with count: a short one fails that call with
 * StatusWriteFailed. */
typedef int32_t(BMP_CDECL *HostWriteFn)(HostStream *stream, const void *buffer, int32_t count);
/* Seek: moves to offset from the start (SeekFromStart) or from the current position
 * (SeekFromCurrent) and returns the new position counted from the start, negative on
 * failure. Reading seeks to 0, to the palette and to the pixel data, and fails ReadHeader when
 * one of them returns anything but the offset asked for. Finishing a written file takes the
 * position Seek(0, SeekFromCurrent) returns as the file's size and seeks back to offsets 2 and
 * 34 (Seek(28, SeekFromCurrent) after the 4 bytes at 2) to store the sizes; a negative size or
 * a Seek that does not land there ends the finish with nothing more written. */
typedef int32_t(BMP_CDECL *HostSeekFn)(HostStream *stream, int32_t offset, int32_t origin);

/* Host-owned; the host may keep its own fields after the three function pointers. */
struct HostStream {
    HostReadFn Read;
    HostWriteFn Write;
    HostSeekFn Seek;
};

/* ---------------------------------------------------------------------------------------------
 * Records. Their layouts are those of the host application's plug-in framework, which gives the
 * fields named hostNN (NN: their byte offset) their meaning; nothing this plug-in does depends on
 * one. It never reads a hostNN field, and in a record it fills it stores the fixed value given
 * beside each, the same for every file. A host of its own may ignore them all, and leave 0 in
 * those of the records it fills itself (WriteDesc, WriteParams). A record the plug-in fills for
 * the host (PlugInfo, ImageInfo, ReadParams) begins with a size the HOST sets to the bytes it has
 * room for: min(size, full size) bytes are copied from the record's start, a size of 0 or less
 * receives nothing, and the copy begins with the size field itself, which a size of 4 or more
 * therefore holds the full size in afterwards (a size of 1 to 3 gets only that many of its
 * bytes).
 */

/* The format descriptor, constant, 1080 bytes; from GetPlugInfo. */
typedef struct PlugInfo {
    int32_t size;                /* host: room, 1080; plug-in: 1080 */
    int32_t host4[9];            /* 1, 2, 0, 1, 1, 0, 1, 0, 0 */
    uint16_t filterName[260];    /* UTF-16 "BMP(*.BMP;*.RLE;*.DIB)" */
    uint16_t filterPattern[260]; /* UTF-16 "*.BMP;*.RLE;*.DIB" */
} PlugInfo;

typedef struct PaletteEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
} PaletteEntry;

/* The image record, 1084 bytes. The host sets size; ReadHeader fills everything else. */
typedef struct ImageInfo {
    int32_t size;              /* host: room, 1084; plug-in: 1084 */
    int32_t host4[4];          /* 0 */
    int32_t colorType;         /* ColorIndexed for files of 8 bits or less, ColorRgb above */
    int32_t bitsPerPixel;      /* 8 for files of 8 bits or less, 24 above (RLE rows: 8-bit indices) */
    int32_t host28;            /* 0 */
    int32_t hasPalette;        /* 1 when the file carries a palette */
    int32_t paletteCount;      /* palette entries in use */
    int32_t host40;            /* 0 */
    PaletteEntry palette[256]; /* the file's palette */
    int32_t width;             /* pixels */
    int32_t height;            /* pixels, always positive; see ReadParams.rowOrder */
    int32_t host1076;          /* 0 */
    int32_t isCompressed;      /* 1 for RLE8 and RLE4 files: rows are width palette indices */
} ImageInfo;

/* The read parameters, 1604 bytes. The host sets size; GetReadParams fills everything else. */
typedef struct ReadParams {
    int32_t size;         /* host: room, 1604; plug-in: 1604 */
    int32_t host4;        /* 1 */
    int32_t host8;        /* 1 */
    int32_t host12;       /* 0 */
    int32_t host16;       /* 0 */
    uint8_t host20[1032]; /* 0 */
    int32_t host1052;     /* 0 */
    int32_t host1056;     /* 0 */
    int32_t width;
    int32_t height;
    int32_t rowSize;        /* width x bitsPerPixel / 8 rounded up to 4, plus 32: NOT a safe
                               pitch for 24-bit rows (see ReadRows); use BmpReadRowPitch */
    int32_t rowOrder;       /* RowOrderTopDown or RowOrderBottomUp */
    int32_t host1076;       /* 1 */
    int32_t host1080;       /* 255 */
    uint16_t host1084[260]; /* empty UTF-16 text */
} ReadParams;

typedef struct WriteOptions WriteOptions;

/* The host's description of an image to write, filled by the host and only read by BeginWrite
 * (1072 bytes, nothing beyond). */
typedef struct WriteDesc {
    int32_t host0[3];     /* not read */
    int32_t colorType;    /* carried into the instance, not examined */
    int32_t bitsPerPixel; /* of the rows the host hands over: 8 or 24, else StatusUnsupportedFormat */
    int32_t hasPalette;   /* non-zero for palette indices; 0 for grey levels (grey ramp palette) */
    int32_t paletteCount; /* palette entries in use, 1 to 256: decides 1, 4 or 8 bits (BmpWriteLayoutOf) */
    int32_t host28;
    PaletteEntry palette[256]; /* read when hasPalette is non-zero */
    int32_t width;             /* pixels, 1 or more */
    int32_t height;            /* pixels, 1 or more; WriteRows takes no more rows than this */
    int32_t host1064;
    const WriteOptions *options; /* null for the default layout: the depth of the host rows */
} WriteDesc;

/* Optional write options, 20 bytes, filled by the host and read during BeginWrite only. */
struct WriteOptions {
    uint32_t tag;     /* WriteOptionsTag; without it topDown and layout are not read */
    int32_t depth;    /* requested file depth in bits per pixel, read with or without the tag */
    int32_t compress; /* non-zero asks for RLE8 or RLE4, read with or without the tag */
    int32_t topDown;  /* non-zero asks for the top row first (never compressed) */
    int32_t layout;   /* Layout565, Layout444, or anything else for 5-5-5 */
};

/* What BeginWrite answers, 32 bytes: filled by BeginWrite but for host0. */
typedef struct WriteParams {
    int32_t host0;  /* left as the host set it */
    int32_t host4;  /* 0 */
    int32_t host8;  /* 0 */
    int32_t host12; /* 0 */
    int32_t host16; /* 1 */
    int32_t host20; /* 2 */
    int32_t host24; /* 1 */
    int32_t stride; /* bytes per file row, a multiple of 4; BmpWriteLayoutOf gives the layout */
} WriteParams;

/* One entry of the pixel-format list. */
typedef struct PixelFormat {
    int32_t colorType;
    int32_t bitsPerPixel;
} PixelFormat;

/* ---------------------------------------------------------------------------------------------
 * The instance and its function table. Every function taking an instance needs a live one
 * from GetPlugStruct (ReadHeader, GetReadParams, EnumProperties, SetProperty and Release also
 * accept null and do nothing); record pointers must not be null unless said otherwise. The
 * function table lives inside each instance, in the instance's own memory: a table pointer
 * from BmpPlugTableOf is valid exactly as long as its instance, and one kept past that
 * instance's Release points to freed memory (GetPixelFormats included, though it takes no
 * instance). docs/reading.md and docs/writing.md follow each call through its edge cases.
 */

typedef struct PlugStruct PlugStruct; /* opaque; begins with a PlugTable */

/* The host's callback for EnumProperties: id, size 4, value points to the int32 for the
 * call's duration, userData as given. Its result is not examined. */
typedef int32_t(BMP_STDCALL *PropertyCallback)(int32_t id, int32_t size, const int32_t *value, void *userData);

/* Reads the headers from offset 0 and fills *hostInfo (see the records above); leaves the
 * stream at the pixel data: at bfOffBits, or right after the headers, masks and palette when
 * bfOffBits lies inside them (BmpDescribeStoredFile gives the offset from the file's first
 * bytes; docs/reading.md, "Where the pixel data starts"). Refuses the files BmpRefusalOf
 * refuses, with StatusUnsupportedFormat (README: "What it reads"), before any Seek but the
 * first; StatusUnspecified when one of its Seeks fails or lands elsewhere (no stream call
 * follows it); 0 without a status when the platform gives no memory. After a failure only
 * Release, GetStatus and EnumProperties are useful (docs/reading.md, "After a failure");
 * ReadRows delivers nothing. Called again (on another file in the same stream), it derives
 * everything afresh, as a new instance would. 0, with no stream call and no status, on an
 * instance made for writing.
 * Memory: for files of 1, 4, 16 and 32 bits per pixel it makes the row work buffer, one stored
 * row plus 4 bytes, from the width the header declares, before the host sees the dimensions: a
 * header of a few dozen bytes may ask for up to 2,147,483,644 bytes at 32 bits (1,431,655,744
 * at 16 bits, 1,073,741,812 at 4 bits, 268,435,456 at 1 bit; a width of 268,435,456 at 32 bits
 * asks for 1 GiB). Files of 8 and 24 bits need none (RLE8 files among them). The host's
 * platform library is its only limit: a block it refuses fails ReadHeader as above. */
typedef int32_t(BMP_STDCALL *ReadHeaderFn)(PlugStruct *instance, ImageInfo *hostInfo);
/* Calls callback for PropertyXResolution and PropertyYResolution, then PropertyWidth and
 * PropertyHeight when the header read stored a width and a height that are both non-zero
 * (neither of them when either is 0; never on a writing instance). The resolution: after
 * ReadHeader the file's, converted to dots per inch as BmpDpiFromPelsPerMeter converts it, and
 * 72 by 72 when the file stores none or 0 in either field; after BeginWrite 72 or what
 * SetProperty set; 0 before either (docs/resolution.md). */
typedef void(BMP_STDCALL *EnumPropertiesFn)(PlugStruct *instance, PropertyCallback callback, void *userData);
/* Fills *params (after ReadHeader); 1, or 0 for a null argument. It also returns 1 before
 * ReadHeader, after ReadHeader failed and on a writing instance, with fields that describe no
 * image to read (width and height 0 before ReadHeader, BeginWrite's description on a writer):
 * test ReadHeader's result instead. */
typedef int32_t(BMP_STDCALL *GetReadParamsFn)(PlugStruct *instance, ReadParams *params);
/* Delivers the next rowCount rows in file order (ReadParams.rowOrder) into the host's memory:
 * *rowsOut is the address of the first row, and only that one pointer is read. The argument is
 * an array of row pointers as the host framework's table declares it, but this plug-in finds
 * every later row by the pitch, so the rows of one call lie in one strip and a host passes the
 * address of a single pointer: uint8_t *first = strip; ReadRows(codec, n, &first, pitch).
 * Returns rowCount, or 0 (writing nothing) when rowCount is 0, the last ReadHeader did not
 * succeed, or the instance was made for writing. Short streams do not fail: missing bytes read
 * as 0 (BmpTruncatedRead tells the host). Rows asked for past the last one are delivered and
 * counted all the same; RLE records place their pixels by the rule of docs/reading.md ("RLE
 * records"), which never lets a run or a delta pass its row's end.
 * What it writes per row, by file layout (ImageInfo tells 8 from 24 bits and RLE, not the
 * layouts within each):
 *   RLE8 and RLE4:        width bytes; rows pitch apart.
 *   1 and 4 bits:         exactly pitch bytes (indices past the width 0); rows pitch apart.
 *   8 and 24 bits:        the file row as stored, its padding included:
 *                         (width x 1 or 3, rounded up to 4) bytes; rows pitch apart.
 *   16 and 32 bits:       BmpReadMaskedRowSpacing(pitch) bytes (pixels past the width 0), and
 *                         rows land that far apart, not pitch apart.
 * Only RLE rows never go past the width: 8- and 24-bit rows carry the file's padding, and 1-,
 * 4-, 16- and 32-bit rows fill the whole pitch, so rows cannot be decoded into a narrower part
 * of a wider canvas; decode into a strip and copy. A pitch from BmpReadRowPitch keeps rows
 * exactly pitch apart on every path; BmpReadStripBytes is the buffer size. Ask for height rows
 * in all. */
typedef uint32_t(BMP_STDCALL *ReadRowsFn)(PlugStruct *instance, uint32_t rowCount, uint8_t *const *rowsOut,
                                          uint32_t pitch);
/* Settles the file layout from *desc and desc->options (README: "What it writes"; the layout is
 * BmpWriteLayoutOf's), resets the resolution to 72 dpi and fills *params. No stream call.
 * StatusUnsupportedFormat for rows other than 8 or 24 bits, widths of 0 or less or too large,
 * and heights of 0 or less (top-down files come from WriteOptions.topDown). A refused call
 * changes nothing else, so an earlier configuration holds. A successful one replaces any
 * earlier configuration, the row order included (bottom-up unless its own options ask for
 * topDown): its header must be written (again) before rows. 0, with no status, on an instance
 * made for reading. */
typedef int32_t(BMP_STDCALL *BeginWriteFn)(PlugStruct *instance, const WriteDesc *desc, WriteParams *params);
/* Sets PropertyXResolution or PropertyYResolution (dots per inch) to *value for the header
 * WriteHeader writes, so call it after BeginWrite and before WriteHeader. Returns 1 when set,
 * 0 for other ids (no status). The fourth argument is not read. On a reading instance it
 * changes only what EnumProperties reports, until the next ReadHeader. The file stores d dots
 * per inch as BmpPelsPerMeterFromDpi(d) pixels per metre: d x 39.37 rounded to the nearest
 * whole number, halves away from 0, clamped to the int32 range. The inch being 39.3700787 per
 * metre, that is from 177 dpi on at times below the nearest whole number to the exact figure,
 * never above; files and peers rely on these values (docs/resolution.md). */
typedef int32_t(BMP_STDCALL *SetPropertyFn)(PlugStruct *instance, int32_t id, const int32_t *value, int32_t unused);
/* Writes the file header, the info header and the palette or masks at the stream's current
 * position, which must be the start of the file, then makes its row buffer. Every Write is
 * checked (the file header, the info header, the masks, the palette or each of the grey ramp's
 * 256): the first that comes back short records StatusWriteFailed and ends the call, with
 * nothing more written and no row buffer made. 0 without a status when the platform gives no
 * memory for the row buffer: the whole header is then in the stream and the stream stands after
 * it, so a host that calls again (the configuration holds) first seeks back to where the header
 * began (docs/writing.md, "WriteHeader"). A palette entry's fourth byte is written as 0,
 * whatever WriteDesc holds there. 0 with no stream call and no status without a successful
 * BeginWrite, on a writing instance made without a stream, and on a reading instance. Only a
 * successful call lets WriteRows and the finish in Release follow.
 * Memory: once the header is out it makes the row work buffer, 3 x WriteParams.stride bytes
 * whatever the layout (12 to 2,147,483,640; BeginWrite refuses widths that would need more). */
typedef int32_t(BMP_STDCALL *WriteHeaderFn)(PlugStruct *instance);
/* Writes rowCount rows, the first at *rowsIn (only that one pointer is read: as in ReadRows, the
 * rows of one call lie in one strip), each pitch bytes after the previous one, in file order:
 * the BOTTOM row of the image first unless the options asked for topDown (a wrong order gives a
 * flipped image and no error). One Write per row, in order. Returns the rows written: rowCount,
 * but never more rows than the height in all; the rows beyond are dropped, no status is
 * recorded, and once all rows are in the result is 0. A rowCount of 0 or less writes nothing
 * and is returned. 0 with nothing written unless the last WriteHeader succeeded after the last
 * successful BeginWrite.
 * A Write that comes back short records StatusWriteFailed and ends the call with 0; the rows of
 * this call before the short Write are out, the failing one is not, and the stream holds part
 * of it, so a host that goes on first seeks back to where that Write began (docs/writing.md,
 * "WriteRows"). A file released with fewer rows than its height keeps biHeight as declared.
 * A negative pitch puts each row below the previous one in memory.
 * Reads at most these bytes of each host row (BmpWriteRowBytes gives the figure for a write):
 *   1-bit file 8 x stride;  4-bit file 2 x stride;  8- and 24-bit files stride;
 *   16- and 32-bit files 3 x width;  RLE8 width;  RLE4 2 x ((width + 1) / 2).
 * Nothing read beyond a row's last pixel reaches the file: row padding, padding bits and the
 * unused nibble that ends an odd-width RLE4 row are always 0, and the records of an RLE4 row
 * describe exactly width pixels. */
typedef int32_t(BMP_STDCALL *WriteRowsFn)(PlugStruct *instance, int32_t rowCount, const uint8_t *const *rowsIn,
                                          int32_t pitch);
/* Frees the instance (instance is invalid afterwards). A writing instance whose last
 * WriteHeader succeeded after its last successful BeginWrite first finishes the file: RLE end
 * marker, then Seek and Write to store the file and image sizes, measured from the stream (see
 * HostSeekFn; docs/writing.md, "The finish"). Any other instance makes no stream call. Nothing
 * is returned or recorded: a host learns of a failed finish from its own stream's results. The
 * stream stays open where Release leaves it: a finished file's at offset 38, not at its end. */
typedef void(BMP_STDCALL *ReleaseFn)(PlugStruct *instance);
/* The code the last failure recorded, or StatusUnspecified when none did (also after
 * successes only). Read it before Release. */
typedef int32_t(BMP_STDCALL *GetStatusFn)(PlugStruct *instance);
/* Copies min(count, 3) entries of the formats in which rows are exchanged ({ColorRgb, 24},
 * {ColorGray, 8}, {ColorIndexed, 8}) to formats and returns 3. With count 0 nothing is written
 * and formats may be null. count x 8 is taken as an unsigned 32-bit byte count, so -1 asks for
 * all three. Needs no instance. */
typedef int32_t(BMP_STDCALL *GetPixelFormatsFn)(int32_t count, PixelFormat *formats);
typedef void(BMP_STDCALL *NullSlotFn)(void);

/* The 19 slots at the head of every instance. */
typedef struct PlugTable {
    ReadHeaderFn ReadHeader; /* slot 0 */
    NullSlotFn slot1;
    EnumPropertiesFn EnumProperties; /* slot 2 */
    NullSlotFn slot3;
    GetReadParamsFn GetReadParams; /* slot 4 */
    NullSlotFn slot5;
    ReadRowsFn ReadRows; /* slot 6 */
    NullSlotFn slot7;
    BeginWriteFn BeginWrite; /* slot 8 */
    NullSlotFn slot9;
    SetPropertyFn SetProperty; /* slot 10 */
    NullSlotFn slot11;
    WriteHeaderFn WriteHeader; /* slot 12 */
    NullSlotFn slot13;
    WriteRowsFn WriteRows; /* slot 14 */
    NullSlotFn slot15;
    ReleaseFn Release;                 /* slot 16 */
    GetStatusFn GetStatus;             /* slot 17 */
    GetPixelFormatsFn GetPixelFormats; /* slot 18, takes no instance */
} PlugTable;

/* ---------------------------------------------------------------------------------------------
 * Exports: GetPlugInfo at ordinal 1, GetPlugStruct at ordinal 2, undecorated.
 */

/* Copies min(hostPlugInfo->size, 1080) bytes of the descriptor; 1, or 0 for a null record. */
typedef int32_t(BMP_STDCALL *GetPlugInfoFn)(PlugInfo *hostPlugInfo);
/* A new instance, or null (no status: there is no instance to hold one). forWriting 0 makes a
 * reading instance and first probes the stream: Seek(0, SeekFromStart) and a Read of 14 bytes,
 * null unless they begin with "BM". The stream is left at offset 14 either way, so a host that
 * offers the stream to other codecs afterwards rewinds it. Any other forWriting makes a
 * writing instance without touching the stream. mode belongs to the host framework, which gives
 * its values their meaning: this plug-in accepts 0 and 2 and does the same for both, and gives
 * null for any other value before any stream call. A host of its own passes 0. Null also when
 * the platform gives no memory, the only cause left with a mode of 0 or 2 for a writing instance
 * and for a probe whose Read delivered 14 bytes beginning with "BM" (BmpRefusalOf then tells
 * which ReadHeader refuses). */
typedef PlugStruct *(BMP_STDCALL *GetPlugStructFn)(HostStream *stream, int32_t forWriting, int32_t mode);

#if defined(BMPPLUG_BUILDING)
#if defined(_WIN32)
#define BMPPLUG_API BMP_EXTERN_C
#else
#define BMPPLUG_API BMP_EXTERN_C __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
#define BMPPLUG_API BMP_EXTERN_C __declspec(dllimport)
#else
#define BMPPLUG_API BMP_EXTERN_C
#endif

BMPPLUG_API int32_t BMP_STDCALL GetPlugInfo(PlugInfo *hostPlugInfo);
BMPPLUG_API PlugStruct *BMP_STDCALL GetPlugStruct(HostStream *stream, int32_t forWriting, int32_t mode);

/* ---------------------------------------------------------------------------------------------
 * Layout checks
 */

BMP_CHECK_SIZE(HostStream, 12);
BMP_CHECK_OFFSET(HostStream, Read, 0);
BMP_CHECK_OFFSET(HostStream, Write, 4);
BMP_CHECK_OFFSET(HostStream, Seek, 8);

BMP_CHECK_SIZE(PlugInfo, 1080);
BMP_CHECK_OFFSET(PlugInfo, host4, 4);
BMP_CHECK_OFFSET(PlugInfo, filterName, 40);
BMP_CHECK_OFFSET(PlugInfo, filterPattern, 560);

BMP_CHECK_SIZE(PaletteEntry, 4);

BMP_CHECK_SIZE(ImageInfo, 1084);
BMP_CHECK_OFFSET(ImageInfo, host4, 4);
BMP_CHECK_OFFSET(ImageInfo, colorType, 20);
BMP_CHECK_OFFSET(ImageInfo, bitsPerPixel, 24);
BMP_CHECK_OFFSET(ImageInfo, host28, 28);
BMP_CHECK_OFFSET(ImageInfo, hasPalette, 32);
BMP_CHECK_OFFSET(ImageInfo, paletteCount, 36);
BMP_CHECK_OFFSET(ImageInfo, host40, 40);
BMP_CHECK_OFFSET(ImageInfo, palette, 44);
BMP_CHECK_OFFSET(ImageInfo, width, 1068);
BMP_CHECK_OFFSET(ImageInfo, height, 1072);
BMP_CHECK_OFFSET(ImageInfo, host1076, 1076);
BMP_CHECK_OFFSET(ImageInfo, isCompressed, 1080);

BMP_CHECK_SIZE(ReadParams, 1604);
BMP_CHECK_OFFSET(ReadParams, host4, 4);
BMP_CHECK_OFFSET(ReadParams, host20, 20);
BMP_CHECK_OFFSET(ReadParams, host1052, 1052);
BMP_CHECK_OFFSET(ReadParams, width, 1060);
BMP_CHECK_OFFSET(ReadParams, height, 1064);
BMP_CHECK_OFFSET(ReadParams, rowSize, 1068);
BMP_CHECK_OFFSET(ReadParams, rowOrder, 1072);
BMP_CHECK_OFFSET(ReadParams, host1076, 1076);
BMP_CHECK_OFFSET(ReadParams, host1080, 1080);
BMP_CHECK_OFFSET(ReadParams, host1084, 1084);

BMP_CHECK_SIZE(WriteDesc, 1072);
BMP_CHECK_OFFSET(WriteDesc, colorType, 12);
BMP_CHECK_OFFSET(WriteDesc, bitsPerPixel, 16);
BMP_CHECK_OFFSET(WriteDesc, hasPalette, 20);
BMP_CHECK_OFFSET(WriteDesc, paletteCount, 24);
BMP_CHECK_OFFSET(WriteDesc, host28, 28);
BMP_CHECK_OFFSET(WriteDesc, palette, 32);
BMP_CHECK_OFFSET(WriteDesc, width, 1056);
BMP_CHECK_OFFSET(WriteDesc, height, 1060);
BMP_CHECK_OFFSET(WriteDesc, host1064, 1064);
BMP_CHECK_OFFSET(WriteDesc, options, 1068);

BMP_CHECK_SIZE(WriteOptions, 20);
BMP_CHECK_OFFSET(WriteOptions, tag, 0);
BMP_CHECK_OFFSET(WriteOptions, depth, 4);
BMP_CHECK_OFFSET(WriteOptions, compress, 8);
BMP_CHECK_OFFSET(WriteOptions, topDown, 12);
BMP_CHECK_OFFSET(WriteOptions, layout, 16);

BMP_CHECK_SIZE(WriteParams, 32);
BMP_CHECK_OFFSET(WriteParams, host4, 4);
BMP_CHECK_OFFSET(WriteParams, stride, 28);

BMP_CHECK_SIZE(PixelFormat, 8);
BMP_CHECK_OFFSET(PixelFormat, bitsPerPixel, 4);

BMP_CHECK_SIZE(PlugTable, 76);
BMP_CHECK_OFFSET(PlugTable, ReadHeader, 0);
BMP_CHECK_OFFSET(PlugTable, EnumProperties, 8);
BMP_CHECK_OFFSET(PlugTable, GetReadParams, 16);
BMP_CHECK_OFFSET(PlugTable, ReadRows, 24);
BMP_CHECK_OFFSET(PlugTable, BeginWrite, 32);
BMP_CHECK_OFFSET(PlugTable, SetProperty, 40);
BMP_CHECK_OFFSET(PlugTable, WriteHeader, 48);
BMP_CHECK_OFFSET(PlugTable, WriteRows, 56);
BMP_CHECK_OFFSET(PlugTable, Release, 64);
BMP_CHECK_OFFSET(PlugTable, GetStatus, 68);
BMP_CHECK_OFFSET(PlugTable, GetPixelFormats, 72);

/* The second part: the helpers. */
#include "bmpplug_helpers.h"

#endif /* 32-bit x86 */
#endif /* BMPPLUG_H */
