/*
 * bmpplug.h - host interface of the BMP codec plug-in (bmpplug.dll, libbmpplug.so).
 *
 * The plug-in reads and writes Windows bitmap files (.BMP, .RLE, .DIB) through a stream the
 * host owns, and takes all its memory from the host platform library kroPltfm.dll (a stand-in
 * ships with the plug-in; kroPltfm.h declares what a host's own must provide). Usable from C
 * (C11) and C++; the interface exists for 32-bit x86 only. Every record is declared here with
 * its exact layout; integers are little-endian.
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
 * failure with a known cause also records a status code that GetStatus returns.
 *   GetPlugInfo once, for the format descriptor.
 *   GetPlugStruct once per file: an instance whose function table PlugTableOf gives.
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
 * Host buffers. The helpers further down give the pitch and the buffer size a strip
 * of rows needs (ReadRowPitch, ReadStripBytes) and the bytes WriteRows reads (WriteRowBytes,
 * WriteStripBytes); a buffer of exactly that size is enough on every path.
 */
#ifndef BMPPLUG_H
#define BMPPLUG_H

/* Tested first, and the rest skipped, so that another target meets this error alone. */
#if !defined(__i386__) && !defined(_M_IX86)
#error "the plug-in interface is defined for 32-bit x86 only"
#else

#include <stddef.h>
#include <stdint.h>

/* The version of this header and of the plug-in it ships with (the build takes its version from
 * here). BMPPLUG_MAKE_VERSION forms one comparable number of a version whose minor and patch
 * numbers are below 256; the loaded DLL's own version is in its version resource (README). */
#define BMPPLUG_VERSION_MAJOR 1
#define BMPPLUG_VERSION_MINOR 0
#define BMPPLUG_VERSION_PATCH 0
#define BMPPLUG_MAKE_VERSION(major, minor, patch) \
    (((uint32_t)(major) << 16) | ((uint32_t)(minor) << 8) | (uint32_t)(patch))
#define BMPPLUG_VERSION \
    BMPPLUG_MAKE_VERSION(BMPPLUG_VERSION_MAJOR, BMPPLUG_VERSION_MINOR, BMPPLUG_VERSION_PATCH)

#if defined(_WIN32)
#define BMP_STDCALL __stdcall
#define BMP_CDECL __cdecl
#else
#define BMP_STDCALL __attribute__((stdcall))
#define BMP_CDECL __attribute__((cdecl))
#endif

#ifdef __cplusplus
#define BMP_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define BMP_EXTERN_C extern "C"
#else
#define BMP_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define BMP_EXTERN_C
#endif

#define BMP_CHECK_OFFSET(type, field, offset) \
    BMP_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " must lie at offset " #offset)
#define BMP_CHECK_SIZE(type, size) BMP_STATIC_ASSERT(sizeof(type) == (size), #type " must be " #size " bytes")

/* ---------------------------------------------------------------------------------------------
 * Codes
 */

/* Status codes returned by GetStatus. A failure stores its code in the instance; nothing ever
 * resets it to StatusNone, a later failure replaces it. */
enum {
    StatusNone = 0,                /* nothing recorded; GetStatus turns it into StatusUnspecified */
    StatusUnsupportedFormat = -60, /* ReadHeader or BeginWrite: a file or image it cannot handle */
    StatusWriteFailed = -71,       /* WriteHeader or WriteRows: the stream took fewer bytes */
    StatusUnspecified = -82        /* a call failed without a specific cause, or nothing failed */
};

/* Colour types of the rows exchanged with the host. */
enum {
    ColorRgb = 2,      /* 24 bits per pixel: blue, green, red */
    ColorIndexed = 8,  /* 8 bits per pixel: palette indices */
    ColorGray = 16     /* 8 bits per pixel: grey levels */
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
    RowOrderTopDown = 1,  /* ReadRows delivers the top row of the image first */
    RowOrderBottomUp = 2  /* ReadRows delivers the bottom row first */
};

/* HostStream Seek origins. */
enum {
    SeekFromStart = 0,
    SeekFromCurrent = 1
};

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

/* ---------------------------------------------------------------------------------------------
 * The host's stream. The plug-in never opens, closes or frees it; every byte of the file
 * passes through these three functions, each called with the stream record itself first.
 */

typedef struct HostStream HostStream;

/* Read: copies up to count bytes to buffer and returns how many it copied (never more than
 * count), 0 at the end, negative on failure; all count bytes unless the data ends, since a
 * short result is never retried. Uncompressed rows are read one whole file row per Read;
 * everything else in Reads of at most 8192 bytes. It does not stop on short results: the probe
 * in GetPlugStruct needs all 14 bytes, but header bytes and row bytes a Read does not deliver
 * read as 0, so a truncated file reads "successfully" with rows of 0. A host tells such a file
 * by its own Read's results during ReadRows (TruncatedRead, below). */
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
    int32_t size;             /* host: room, 1080; plug-in: 1080 */
    int32_t host4[9];         /* 1, 2, 0, 1, 1, 0, 1, 0, 0 */
    uint16_t filterName[260]; /* UTF-16 "BMP(*.BMP;*.RLE;*.DIB)" */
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
    int32_t size;         /* host: room, 1084; plug-in: 1084 */
    int32_t host4[4];     /* 0 */
    int32_t colorType;    /* ColorIndexed for files of 8 bits or less, ColorRgb above */
    int32_t bitsPerPixel; /* 8 for files of 8 bits or less, 24 above (RLE rows: 8-bit indices) */
    int32_t host28;       /* 0 */
    int32_t hasPalette;   /* 1 when the file carries a palette */
    int32_t paletteCount; /* palette entries in use */
    int32_t host40;       /* 0 */
    PaletteEntry palette[256]; /* the file's palette */
    int32_t width;        /* pixels */
    int32_t height;       /* pixels, always positive; see ReadParams.rowOrder */
    int32_t host1076;     /* 0 */
    int32_t isCompressed; /* 1 for RLE8 and RLE4 files: rows are width palette indices */
} ImageInfo;

/* The read parameters, 1604 bytes. The host sets size; GetReadParams fills everything else. */
typedef struct ReadParams {
    int32_t size;           /* host: room, 1604; plug-in: 1604 */
    int32_t host4;          /* 1 */
    int32_t host8;          /* 1 */
    int32_t host12;         /* 0 */
    int32_t host16;         /* 0 */
    uint8_t host20[1032];   /* 0 */
    int32_t host1052;       /* 0 */
    int32_t host1056;       /* 0 */
    int32_t width;
    int32_t height;
    int32_t rowSize;        /* width x bitsPerPixel / 8 rounded up to 4, plus 32: NOT a safe
                               pitch for 24-bit rows (see ReadRows); use ReadRowPitch */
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
    int32_t paletteCount; /* palette entries in use, 1 to 256: decides 1, 4 or 8 bits (README) */
    int32_t host28;
    PaletteEntry palette[256]; /* read when hasPalette is non-zero */
    int32_t width;        /* pixels, 1 or more */
    int32_t height;       /* pixels, 1 or more; WriteRows takes no more rows than this */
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
 * from PlugTableOf is valid exactly as long as its instance, and one kept past that instance's
 * Release points to freed memory (GetPixelFormats included, though it takes no instance).
 */

typedef struct PlugStruct PlugStruct; /* opaque; begins with a PlugTable */

/* The host's callback for EnumProperties: id, size 4, value points to the int32 for the
 * call's duration, userData as given. Its result is not examined. */
typedef int32_t(BMP_STDCALL *PropertyCallback)(int32_t id, int32_t size, const int32_t *value,
                                               void *userData);

/* Reads the headers from offset 0 and fills *hostInfo (see the records above); leaves the
 * stream at the pixel data: at bfOffBits, or, when bfOffBits lies inside the 14-byte file
 * header, the biSize bytes of header, the 12 mask bytes of BI_BITFIELDS behind the first 40
 * or a palette whose length biClrUsed declares, right after those and the palette entries in
 * use (BmpDescribeStoredFile gives the offset from the file's first bytes). A palette of
 * 2^depth entries that the header only implies (a core header's, or biClrUsed 0) is read whole
 * but does not move a bfOffBits behind the headers and masks: files store shorter ones.
 * Refuses the files BmpRefusalOf refuses, with StatusUnsupportedFormat (README: "What it
 * reads"), before any Seek but the first; StatusUnspecified when one of its Seeks fails or
 * lands elsewhere (no stream call follows it); 0 without a status when the platform gives no
 * memory. After a failure only Release and GetStatus are useful, and EnumProperties for the
 * size the header declares (and the file's resolution when it was refused for its compression
 * or its pixel offset; 0 x 0 when refused for its depth or size); ReadRows delivers nothing. Called again (on another file in the same stream), it derives everything afresh, as
 * a new instance would. 0, with no stream call and no status, on an instance made for
 * writing.
 * Memory: for files of 1, 4, 16 and 32 bits per pixel it makes the row work buffer, one stored
 * row plus 4 bytes, from the width the header declares, before the host sees the dimensions: a
 * header of a few dozen bytes may ask for up to 2,147,483,644 bytes at 32 bits (1,431,655,744
 * at 16 bits, 1,073,741,812 at 4 bits, 268,435,456 at 1 bit; a width of 268,435,456 at 32 bits
 * asks for 1 GiB). Files of 8 and 24 bits need none (RLE8 files among them). The host's
 * platform library is its only limit: a block it refuses fails ReadHeader as above. */
typedef int32_t(BMP_STDCALL *ReadHeaderFn)(PlugStruct *instance, ImageInfo *hostInfo);
/* Calls callback for PropertyXResolution and PropertyYResolution (after ReadHeader: the
 * file's, 72 when it stores none; after BeginWrite: 72 or what SetProperty set; 0 before
 * either), then PropertyWidth and PropertyHeight when the header read stored a width and a
 * height that are both non-zero (neither of them when either is 0; never on a writing
 * instance). The file's pixels per metre p become dots per inch as
 * (p x 100 + 1969) / 3937, the quotient truncated toward 0: the nearest whole number to
 * p / 39.37 for positive values (2835 gives 72), one nearer to 0 than that for most negative
 * ones (-2835 gives -71; -59 to -1 give 0). A file storing 0 in either field reads as 72 and
 * 72. */
typedef void(BMP_STDCALL *EnumPropertiesFn)(PlugStruct *instance, PropertyCallback callback,
                                            void *userData);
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
 * succeed, or the instance was made for writing. Short streams do not fail: missing bytes read as 0
 * (TruncatedRead tells the host). Rows asked for past the last one are delivered and counted
 * all the same: uncompressed ones from whatever the stream holds after the pixel data (0 at its
 * end), RLE ones from the records after the last row (index 0 once the end of bitmap is met).
 * RLE records place pixels from the left of each row, rows in file order: an end of line goes on
 * at the start of the next row, a delta (dx, dy) dx pixels to the right and exactly dy rows on,
 * the end of bitmap ends the image; every pixel the records skip or never reach is index 0. The
 * position never passes the row's end: pixels a run gives beyond it are dropped, and a delta
 * from there, or one whose dx reaches beyond it, lands at the end of its row (the records after
 * it give no pixel until the next end of line or delta), never further down.
 * What it writes per row, by file layout (ImageInfo tells 8 from 24 bits and RLE, not the
 * layouts within each):
 *   RLE8 and RLE4:        width bytes; rows pitch apart.
 *   1 and 4 bits:         exactly pitch bytes (indices past the width 0); rows pitch apart.
 *   8 and 24 bits:        the file row as stored, its padding included:
 *                         (width x 1 or 3, rounded up to 4) bytes; rows pitch apart.
 *   16 and 32 bits:       ReadMaskedRowSpacing(pitch) bytes (pixels past the width 0), and
 *                         rows land that far apart, not pitch apart.
 * Only RLE rows never go past the width: 8- and 24-bit rows carry the file's padding, and 1-,
 * 4-, 16- and 32-bit rows fill the whole pitch, so rows cannot be decoded into a narrower part
 * of a wider canvas; decode into a strip and copy. A pitch from ReadRowPitch keeps rows exactly
 * pitch apart on every path; ReadStripBytes is the buffer size. Ask for height rows in all. */
typedef uint32_t(BMP_STDCALL *ReadRowsFn)(PlugStruct *instance, uint32_t rowCount,
                                          uint8_t *const *rowsOut, uint32_t pitch);
/* Settles the file layout from *desc and desc->options (README: "What it writes"; the layout is
 * BmpWriteLayoutOf's), resets the resolution to 72 dpi and fills *params. No stream call.
 * StatusUnsupportedFormat for rows other than 8 or 24 bits, widths of 0 or less or too large,
 * and heights of 0 or less (top-down files come from WriteOptions.topDown). A refused call
 * changes nothing else, so an earlier configuration holds. A successful one replaces any
 * earlier configuration, the row order included (bottom-up unless its own options ask for
 * topDown): its header must be written (again) before rows. 0, with no status, on an instance
 * made for reading. */
typedef int32_t(BMP_STDCALL *BeginWriteFn)(PlugStruct *instance, const WriteDesc *desc,
                                           WriteParams *params);
/* Sets PropertyXResolution or PropertyYResolution (dots per inch) to *value for the header
 * WriteHeader writes, so call it after BeginWrite and before WriteHeader. Returns 1 when set,
 * 0 for other ids (no status). The fourth argument is not read. On a reading instance it
 * changes only what EnumProperties reports, until the next ReadHeader. The file stores d dots
 * per inch as d x 39.37 pixels per metre, rounded to the nearest whole number (halves away from
 * 0), clamped to the int32 range, a negative d as the negative of its magnitude's value. An
 * inch being 39.3700787 per metre, from 177 dpi on many values come out 1 below the nearest
 * whole pixels per metre (177 gives 6968 where 6969 is nearest), from 12,877 dpi on some 2 and
 * more below, never above; 72 to 4800 dpi in the usual steps are exact. Files and peers rely on
 * these values. */
typedef int32_t(BMP_STDCALL *SetPropertyFn)(PlugStruct *instance, int32_t id,
                                            const int32_t *value, int32_t unused);
/* Writes the file header, the info header and the palette or masks at the stream's current
 * position, which must be the start of the file, then makes its row buffer. Every Write is
 * checked (the file header, the info header, the masks, the palette or each of the grey ramp's
 * 256): the first that comes back short records StatusWriteFailed and ends the call, with
 * nothing more written and no row buffer made. 0 without a status when the platform gives no
 * memory for the row buffer: the whole header is then in the stream, bfOffBits bytes (54, and
 * the masks or the palette: BmpWriteLayoutOf gives the layout), and the stream stands after it,
 * so a host that calls again (the configuration holds) first seeks back to where the header
 * began, or the file gets two headers. A palette entry's fourth byte is written as 0, whatever
 * WriteDesc holds there. 0 with no stream call and no status without a successful BeginWrite,
 * on a writing instance made without a stream, and on a reading instance. Only a successful
 * call lets WriteRows and the finish in Release follow.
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
 * A Write that comes back short records StatusWriteFailed and ends the call with 0. The rows
 * that went out are those whose Write took the whole row: of this call, those before the short
 * Write (the call's Writes, as the host's stream counts them, less one). The failing row does
 * not count, so the next call begins with it; but the stream holds what the short Write took of
 * it, so a host that goes on first seeks its stream back to where that Write began, or the rows
 * after it land shifted. A file released with fewer rows than its height keeps biHeight as
 * declared, with bfSize and biSizeImage of what the stream holds; readers find the missing rows
 * absent (this plug-in delivers them as 0).
 * A negative pitch puts each row below the previous one in memory.
 * Reads at most these bytes of each host row (WriteRowBytes gives the figure for a write):
 *   1-bit file 8 x stride;  4-bit file 2 x stride;  8- and 24-bit files stride;
 *   16- and 32-bit files 3 x width;  RLE8 width;  RLE4 2 x ((width + 1) / 2).
 * Nothing read beyond a row's last pixel reaches the file: row padding, padding bits and the
 * unused nibble that ends an odd-width RLE4 row are always 0, and the records of an RLE4 row
 * describe exactly width pixels. */
typedef int32_t(BMP_STDCALL *WriteRowsFn)(PlugStruct *instance, int32_t rowCount,
                                          const uint8_t *const *rowsIn, int32_t pitch);
/* Frees the instance (instance is invalid afterwards). A writing instance whose last
 * WriteHeader succeeded after its last successful BeginWrite first finishes the file: RLE end
 * marker, then Seek and Write to store the file and image sizes (see HostSeekFn for a Seek
 * that fails), both measured from the stream: bfSize is the position Seek(0, SeekFromCurrent)
 * returns, biSizeImage that less bfOffBits (0 when it is less), so they describe what the file
 * holds, part of a row a short Write left included. Any other instance makes no stream call.
 * Nothing is returned or recorded: a host learns of a failed finish from its own stream's
 * results.
 * The stream stays open where Release leaves it: a reading instance does not touch it (after
 * RLE rows it may be up to 8192 bytes past the data decoded); a finished file's stream is left
 * at offset 38, behind the image size stored, not at the file's end. */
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
    ReadHeaderFn ReadHeader;         /* slot 0 */
    NullSlotFn slot1;
    EnumPropertiesFn EnumProperties; /* slot 2 */
    NullSlotFn slot3;
    GetReadParamsFn GetReadParams;   /* slot 4 */
    NullSlotFn slot5;
    ReadRowsFn ReadRows;             /* slot 6 */
    NullSlotFn slot7;
    BeginWriteFn BeginWrite;         /* slot 8 */
    NullSlotFn slot9;
    SetPropertyFn SetProperty;       /* slot 10 */
    NullSlotFn slot11;
    WriteHeaderFn WriteHeader;       /* slot 12 */
    NullSlotFn slot13;
    WriteRowsFn WriteRows;           /* slot 14 */
    NullSlotFn slot15;
    ReleaseFn Release;               /* slot 16 */
    GetStatusFn GetStatus;           /* slot 17 */
    GetPixelFormatsFn GetPixelFormats; /* slot 18, takes no instance */
} PlugTable;

static inline const PlugTable *PlugTableOf(const PlugStruct *instance)
{
    return (const PlugTable *)(const void *)instance;
}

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
typedef PlugStruct *(BMP_STDCALL *GetPlugStructFn)(HostStream *stream, int32_t forWriting,
                                                   int32_t mode);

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
BMPPLUG_API PlugStruct *BMP_STDCALL GetPlugStruct(HostStream *stream, int32_t forWriting,
                                                  int32_t mode);

/* ---------------------------------------------------------------------------------------------
 * The written file's layout: what BeginWrite makes of a WriteDesc and its WriteOptions (README:
 * "What it writes"), a pure function of the two that BeginWrite itself follows, so that a host
 * learns the file's layout without reading back what it wrote.
 */

typedef struct BmpWriteLayout {
    int32_t depth;       /* bits per pixel of the file: 1, 4, 8, 16, 24 or 32 */
    int32_t compression; /* 0 (BI_RGB), 1 (BI_RLE8), 2 (BI_RLE4) or 3 (BI_BITFIELDS) */
    int32_t layout16;    /* 16-bit files: Layout565 or Layout444 (BI_BITFIELDS), 0 for 5-5-5
                            without bit fields; 0 at other depths */
    int32_t topDown;     /* 1: the top row is stored first (a negative height), never compressed */
    uint32_t masks[3];   /* red, green, blue of 16- and 32-bit pixels: stored behind the header
                            for BI_BITFIELDS, implied otherwise (Mask555Red, ..., and 0xFF0000
                            0xFF00 0xFF at 32 bits); 0 at other depths */
} BmpWriteLayout;

/* Fills *layout with the file BeginWrite makes for desc and its options, and returns 1; for rows
 * of other than 8 or 24 bits, which BeginWrite refuses, 0 with *layout all 0. topDownBefore is
 * not read: every BeginWrite takes its row order from its own options alone, whatever an earlier
 * one on the instance asked for (pass 0). BeginWrite's other refusals (widths and heights) are
 * not looked at; WriteParams.stride is BmpFileStride(layout->depth, desc->width). */
static inline int BmpWriteLayoutOf(const WriteDesc *desc, int32_t topDownBefore, BmpWriteLayout *layout)
{
    const WriteOptions *options = desc->options;
    const int tagged = options != NULL && options->tag == WriteOptionsTag;
    const int32_t depth = options != NULL ? options->depth : desc->bitsPerPixel;
    const int compress = options != NULL && options->compress != 0;
    const int32_t asked16 = tagged ? options->layout : 0;
    const int topDown = tagged && options->topDown != 0;
    (void)topDownBefore;
    const int fewColours = desc->hasPalette != 0 && desc->paletteCount <= 16;
    layout->depth = 0;
    layout->compression = 0;
    layout->layout16 = 0;
    layout->topDown = 0;
    for (int i = 0; i < 3; ++i)
        layout->masks[i] = 0;
    if (desc->bitsPerPixel != 8 && desc->bitsPerPixel != 24)
        return 0;
    layout->topDown = topDown;
    if (desc->bitsPerPixel == 24) {
        /* 16 bits as the bit fields asked for or 5-5-5 without, 32 bits, else 24; compress is
         * not looked at. */
        layout->depth = depth == 16 || depth == 32 ? depth : 24;
        if (depth == 16) {
            layout->layout16 = asked16 == Layout565 || asked16 == Layout444 ? asked16 : 0;
            layout->compression = layout->layout16 != 0 ? 3 : 0;
            layout->masks[0] = asked16 == Layout565 ? Mask565Red : asked16 == Layout444 ? Mask444Red : Mask555Red;
            layout->masks[1] = asked16 == Layout565 ? Mask565Green : asked16 == Layout444 ? Mask444Green : Mask555Green;
            layout->masks[2] = asked16 == Layout565 ? Mask565Blue : asked16 == Layout444 ? Mask444Blue : Mask555Blue;
        } else if (depth == 32) {
            layout->masks[0] = 0xFF0000u;
            layout->masks[1] = 0xFF00u;
            layout->masks[2] = 0xFFu;
        }
        return 1;
    }
    /* Indices: as few bits as the palette allows once the request asks for them (1 bit for at
     * most 2 entries, 4 for at most 16, else 8), RLE when asked, never for a top-down file. */
    layout->depth = !fewColours || depth == 8 ? 8 : desc->paletteCount <= 2 && depth != 4 ? 1 : 4;
    if (compress && !topDown && layout->depth != 1)
        layout->compression = layout->depth == 8 ? 1 : 2;
    return 1;
}

/* ---------------------------------------------------------------------------------------------
 * Buffer helpers: the row sizes ReadRows and WriteRows work with, in one place.
 */

/* Bytes per stored row of a file of bitsPerPixel bits: rounded up to a multiple of 4. */
static inline uint64_t BmpFileStride(int32_t bitsPerPixel, int32_t width)
{
    return width <= 0 ? 0 : ((uint64_t)(uint32_t)bitsPerPixel * (uint32_t)width + 31) / 32 * 4;
}

/* How far apart ReadRows lays the rows of a 16- or 32-bit file at pitch: it converts
 * (pitch + 2) / 3 pixels of 3 bytes a row and starts the next row right after them, so rows
 * land pitch apart only when pitch is a multiple of 3. */
static inline uint32_t ReadMaskedRowSpacing(uint32_t pitch)
{
    return 3 * (pitch / 3 + (pitch % 3 != 0 ? 1u : 0u));
}

/* The smallest pitch at which ReadRows lays rows exactly pitch apart and stays inside them on
 * every path: the stored row of the exchanged depth, widened for 24-bit rows to a multiple of
 * 3. 0 when the image is too wide for a 32-bit pitch. */
static inline uint32_t ReadRowPitch(const ImageInfo *info)
{
    const uint64_t stride = BmpFileStride(info->bitsPerPixel == 24 ? 24 : 8, info->width);
    if (stride > UINT32_MAX)
        return 0;
    return info->bitsPerPixel == 24 ? ReadMaskedRowSpacing((uint32_t)stride) : (uint32_t)stride;
}

/* The bytes ReadRows writes from *rowsOut for rowCount rows at pitch: the most any path this
 * image may take writes (for a pitch from ReadRowPitch, rowCount x pitch). */
static inline uint64_t ReadStripBytes(const ImageInfo *info, uint32_t pitch, uint32_t rowCount)
{
    if (rowCount == 0)
        return 0;
    const uint64_t before = (uint64_t)(rowCount - 1) * pitch;
    const uint64_t width = info->width <= 0 ? 0 : (uint64_t)info->width;
    uint64_t last = pitch > width ? pitch : width; /* 1- and 4-bit rows; RLE rows */
    if (info->bitsPerPixel == 24) {
        const uint64_t masked = (uint64_t)rowCount * ReadMaskedRowSpacing(pitch);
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
static inline uint32_t WriteRowBytes(const WriteDesc *desc, const WriteParams *params)
{
    BmpWriteLayout layout;
    const uint64_t width = desc->width <= 0 ? 0 : (uint64_t)desc->width;
    if (!BmpWriteLayoutOf(desc, 0, &layout))
        return 0;
    const uint64_t stride = BmpFileStride(layout.depth, desc->width);
    if (stride == 0 || params->stride <= 0 || stride != (uint64_t)params->stride)
        return 0;
    /* Packing reads 8 pixels a byte at 1 bit, 2 at 4 bits, converted pixels 3 bytes each; 8-
     * and 24-bit rows are taken as the stored row. */
    const uint64_t bytes = layout.depth == 1   ? 8 * stride
                           : layout.depth == 4 ? 2 * stride
                           : layout.depth == 16 || layout.depth == 32 ? 3 * width
                                                                      : stride;
    return bytes > INT32_MAX ? 0 : (uint32_t)bytes;
}

/* The bytes WriteRows reads for rowCount rows at pitch: from *rowsIn on, or for a negative
 * pitch from (rowCount - 1) x -pitch bytes before *rowsIn on. */
static inline uint64_t WriteStripBytes(const WriteDesc *desc, const WriteParams *params,
                                       int32_t pitch, int32_t rowCount)
{
    if (rowCount <= 0)
        return 0;
    const uint32_t step = pitch < 0 ? 0u - (uint32_t)pitch : (uint32_t)pitch;
    return (uint64_t)(rowCount - 1) * step + WriteRowBytes(desc, params);
}

/* ---------------------------------------------------------------------------------------------
 * Truncation. What a file that ends early does not hold reads as 0 (palette index 0, or black)
 * and no call fails; a host tells from its own Read's results while ReadRows delivers the
 * image's height rows. Reads made by GetPlugStruct and ReadHeader do not count: ReadHeader
 * reads 40 header bytes behind a 12-byte core header and all 2^depth palette entries where a
 * file stores fewer, so they come back short on complete files. Nor do Reads for rows asked for
 * past the height. Complete files never meet the rule:
 *   Uncompressed files: each row is one Read of its stored size; one that delivers fewer bytes
 *   than the row's pixels take (or fails) is a row the file does not hold whole, and every later
 *   row is missing too. The padding up to the stored size does not count: a file that lacks
 *   only its last row's padding is whole. ImageInfo does not tell the stored depth, so the
 *   pixels are counted at the deepest one with that row size at that width (of 1, 4 and 8 bits
 *   for 8-bit rows, of 16, 24 and 32 for 24-bit rows). Depths share row sizes only at widths of
 *   8 pixels or fewer (8-bit rows) and 3 or fewer (24-bit rows), where a file of the shallower
 *   depth that lacks only its last row's padding may still be called truncated.
 *   RLE files (isCompressed): the pixel data is read ahead in Reads of 8192 bytes, the last of
 *   which is short on every file; a Read that delivers 0 bytes or less means the data ended
 *   before the record that ends the last row (an end of line, the end of bitmap, or a delta
 *   beyond it; a delta into a row of the image, its end included, leaves that row to the records
 *   after it), and the image from there on is index 0. A file whose last row has neither an end
 *   of line nor the end of bitmap after it meets the rule too, though no pixel is missing.
 */

/* 1 when a Read made during ReadRows that was asked for requested bytes and returned delivered
 * shows that the file ends early (see above), else 0. */
static inline int TruncatedRead(const ImageInfo *info, int32_t requested, int32_t delivered)
{
    const int rgb = info->bitsPerPixel == 24;
    const int32_t depths[3] = {rgb ? 32 : 8, rgb ? 24 : 4, rgb ? 16 : 1}; /* deepest first */
    int64_t pixelBytes = requested; /* a Read that is no row of this image: all of it */
    if (info->isCompressed)
        return delivered <= 0;
    for (int i = 0; i < 3 && info->width > 0; ++i) {
        if (BmpFileStride(depths[i], info->width) == (uint64_t)(uint32_t)requested) {
            pixelBytes = ((int64_t)depths[i] * info->width + 7) / 8;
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
    const uint32_t magnitude = dpi < 0 ? 0u - (uint32_t)dpi : (uint32_t)dpi;
    if (magnitude > 54546193u)
        return dpi < 0 ? INT32_MIN : INT32_MAX;
    /* |dpi| = 100 q + r: the product is 3937 x 100 q + 3937 r. */
    const uint32_t pelsPerMeter = magnitude / 100 * 3937 + (magnitude % 100 * 3937 + 50) / 100;
    return dpi < 0 ? -(int32_t)pelsPerMeter : (int32_t)pelsPerMeter;
}

/* ---------------------------------------------------------------------------------------------
 * The stored file: what a bitmap file's first bytes state, taken by ReadHeader's own rules, for
 * a host that wants what ImageInfo does not carry (the stored depth, compression, masks and
 * header kind) or to know a file before it reads it. A pure function of the bytes given.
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
    uint64_t headersEnd;      /* where the pixel data can start at the earliest: behind the 14-byte
                                 file header, headerSize bytes of header and the 12 mask bytes
                                 behind the first 40 of a 16- or 32-bit BI_BITFIELDS file, and
                                 behind the palette entries in use when the header declares them
                                 (biClrUsed 1 to 2^depth after an info header) or when pixelOffset
                                 lies before the headers and masks end. A palette the header only
                                 implies (a core header's, or a biClrUsed of 0 or beyond 2^depth)
                                 does not hold back a pixelOffset behind the headers and masks:
                                 files store shorter palettes and tell so by pixelOffset alone */
    uint64_t pixelDataOffset; /* where ReadHeader takes the pixel data from: pixelOffset, or
                                 headersEnd when pixelOffset lies before it (ReadHeader refuses
                                 an offset above 2^31 - 1: BmpRefusalOf) */
    int32_t headerKind;       /* BmpHeaderCore or BmpHeaderInfo */
    uint32_t headerSize;      /* biSize (bcSize) as stored */
    int32_t width;            /* biWidth as stored (bcWidth: 0 to 65535) */
    uint32_t height;          /* the stored height's magnitude (2147483648 for -2^31, which
                                 ReadHeader refuses) */
    int32_t rowOrder;         /* RowOrderTopDown for a negative stored height, else
                                 RowOrderBottomUp: ReadParams.rowOrder */
    uint16_t planes;          /* biPlanes (bcPlanes), not examined by ReadHeader */
    uint16_t bitCount;        /* the stored depth, biBitCount (bcBitCount) */
    uint32_t compression;     /* biCompression; 0 (BI_RGB) for a core header */
    uint32_t colorsUsed;      /* biClrUsed as stored; 0 for a core header, which has none */
    uint32_t paletteEntries;  /* the palette entries in use, ImageInfo.paletteCount: at 8 bits or
                                 less biClrUsed when it is 1 to 2^depth, else 2^depth (always
                                 2^depth after a core header); 0 above 8 bits */
    uint32_t masks[4];        /* red, green, blue, alpha of a 16- or 32-bit file: as stored at
                                 offset 54 for compression 3 (BI_BITFIELDS) and 6 (alpha bit
                                 fields) after an info header, the alpha mask at 66 only for
                                 compression 6 or a header of 56 bytes or more (else 0); without
                                 compression the masks those rows have, Mask555Red, Mask555Green
                                 and Mask555Blue at 16 bits, 0xFF0000 0xFF00 0xFF at 32;
                                 otherwise, and at other depths, 0 */
    int32_t masksStored;      /* 1 when masks come from the file, 0 when implied or none */
    int32_t xPelsPerMeter;    /* resolution as stored; 0 for a core header (BmpDpiFromPelsPerMeter) */
    int32_t yPelsPerMeter;
    uint32_t pixelOffset;     /* bfOffBits as stored */
    uint32_t bytesDescribed;  /* the bytes from offset 0 the description is made of: 26 for a core
                                 header, 54 for an info header, 66 with the three stored masks of
                                 a 16- or 32-bit file, 70 with an alpha mask too */
} BmpStoredFile;

/* size bytes at offset, little-endian, those at or beyond count read as 0. */
static inline uint32_t BmpStoredValue(const uint8_t *bytes, size_t count, size_t offset, size_t size)
{
    uint32_t value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | (offset + i < count ? bytes[offset + i] : 0u);
    return value;
}

/* Describes the file whose first count bytes are at bytes (BmpStoredFileBytes are enough) into
 * *file, by the rules ReadHeader follows, and returns BmpStoredWhole, BmpStoredCut or
 * BmpStoredNotBitmap. Reads no byte at or beyond count. Whether ReadHeader accepts the file
 * is BmpRefusalOf's. For bytes that are not a bitmap *file describes a file of zeros. */
static inline int BmpDescribeStoredFile(const void *bytes, size_t count, BmpStoredFile *file)
{
    const uint8_t *b = (const uint8_t *)bytes;
    const int bitmap = b != NULL && count >= 2 && b[0] == 'B' && b[1] == 'M';
    const size_t n = bitmap ? count : 0;
    const uint32_t headerSize = BmpStoredValue(b, n, 14, 4);
    const int core = headerSize <= 12;
    const int32_t storedHeight = core ? (int32_t)BmpStoredValue(b, n, 20, 2) : (int32_t)BmpStoredValue(b, n, 22, 4);
    uint32_t entries = 0;
    file->headerKind = core ? BmpHeaderCore : BmpHeaderInfo;
    file->headerSize = headerSize;
    file->width = core ? (int32_t)BmpStoredValue(b, n, 18, 2) : (int32_t)BmpStoredValue(b, n, 18, 4);
    file->height = storedHeight < 0 ? 0u - (uint32_t)storedHeight : (uint32_t)storedHeight;
    file->rowOrder = storedHeight < 0 ? RowOrderTopDown : RowOrderBottomUp;
    file->planes = (uint16_t)BmpStoredValue(b, n, core ? 22 : 26, 2);
    file->bitCount = (uint16_t)BmpStoredValue(b, n, core ? 24 : 28, 2);
    file->compression = core ? 0 : BmpStoredValue(b, n, 30, 4);
    file->colorsUsed = core ? 0 : BmpStoredValue(b, n, 46, 4);
    file->xPelsPerMeter = core ? 0 : (int32_t)BmpStoredValue(b, n, 38, 4);
    file->yPelsPerMeter = core ? 0 : (int32_t)BmpStoredValue(b, n, 42, 4);
    file->pixelOffset = BmpStoredValue(b, n, 10, 4);
    file->bytesDescribed = core ? 26 : 54;

    file->masksStored = !core && (file->bitCount == 16 || file->bitCount == 32) &&
                        (file->compression == 3 || file->compression == 6);
    for (int i = 0; i < 4; ++i)
        file->masks[i] = 0;
    if (file->masksStored) {
        for (int i = 0; i < 3; ++i)
            file->masks[i] = BmpStoredValue(b, n, 54 + 4 * (size_t)i, 4);
        file->bytesDescribed = 66;
        if (file->compression == 6 || headerSize >= 56) {
            file->masks[3] = BmpStoredValue(b, n, 66, 4);
            file->bytesDescribed = 70;
        }
    } else if (file->compression == 0 && (file->bitCount == 16 || file->bitCount == 32)) {
        file->masks[0] = file->bitCount == 16 ? (uint32_t)Mask555Red : 0xFF0000u;
        file->masks[1] = file->bitCount == 16 ? (uint32_t)Mask555Green : 0xFF00u;
        file->masks[2] = file->bitCount == 16 ? (uint32_t)Mask555Blue : 0xFFu;
    }

    if (file->bitCount <= 8) {
        entries = 1u << file->bitCount;
        if (!core && file->colorsUsed >= 1 && file->colorsUsed <= entries)
            entries = file->colorsUsed;
    }
    file->paletteEntries = entries;
    file->paletteOffset = 14 + (uint64_t)headerSize;
    file->headersEnd = file->paletteOffset;
    if ((file->bitCount == 16 || file->bitCount == 32) && file->compression == 3 && file->headersEnd < 66)
        file->headersEnd = 66;
    /* entries is biClrUsed exactly when the header declares its palette's length. */
    if ((!core && file->colorsUsed == entries) || file->pixelOffset < file->headersEnd)
        file->headersEnd += (uint64_t)entries * (core ? 3 : 4);
    file->pixelDataOffset = file->pixelOffset < file->headersEnd ? file->headersEnd : file->pixelOffset;
    if (!bitmap)
        return BmpStoredNotBitmap;
    return count >= file->bytesDescribed ? BmpStoredWhole : BmpStoredCut;
}

/* ---------------------------------------------------------------------------------------------
 * Refusals: whether ReadHeader accepts a file, and if not why, from the description of its first
 * bytes. ReadHeader decides by BmpRefusalOf itself, over the bytes its stream delivered, so a
 * host that asks it for the same bytes gets ReadHeader's answer before reading or after a
 * refusal, and a cause to show.
 * Telling the other failures apart: ReadHeader refuses exactly the files BmpRefusalOf refuses,
 * each with StatusUnsupportedFormat. A file it accepts that ReadHeader fails failed for the
 * stream (a Seek that fails or lands elsewhere: StatusUnspecified recorded) or for the platform
 * (no row work buffer: nothing recorded, so GetStatus gives StatusUnspecified on an instance
 * that recorded nothing before); the host's own stream and platform library tell which. A null
 * from GetPlugStruct for reading means that the probe's Read did not deliver 14 bytes beginning
 * with "BM" (BmpDescribeStoredFile of them gives BmpStoredNotBitmap, or fewer than 14 arrived),
 * or else that the platform gave no memory.
 */

/* Results of BmpRefusalOf: BmpAccepted, or the first of the causes below that the file meets,
 * tested in this order (a JPEG or PNG inside stores a bit count of 0, so the codes come first);
 * BmpRefusedHeaderCut stands for any of the later ones when the header is cut short. */
enum {
    BmpAccepted = 0,
    BmpRefusedNotBitmap = 1,  /* no "BM" signature: GetPlugStruct gives null */
    BmpRefusedHeaderCut = 2,  /* the bytes end inside the header (BmpStoredCut), and the zeros read
                                 in place of the missing ones meet one of the causes below */
    BmpRefusedJpeg = 3,       /* compression 4 (BI_JPEG) after a Windows header: a JPEG image */
    BmpRefusedRle24 = 4,      /* compression 4 after an OS/2 2.x header (16 to 64 bytes but the
                                 Windows sizes 40, 52 and 56): RLE24, run-length encoded 24-bit
                                 pixels */
    BmpRefusedPng = 5,        /* compression 5 (BI_PNG): a PNG image */
    BmpRefusedCompression = 6, /* any other code above 3: 6 (alpha bit fields), the CMYK codes, ... */
    BmpRefusedDepth = 7,      /* a bit count other than 1, 4, 8, 16, 24 and 32 (0, 2, 48, 64, ...) */
    BmpRefusedHuffman1D = 8,  /* compression 3 at 1, 4 or 8 bits after an OS/2 2.x header: Huffman
                                 1D, the fax coding of 1-bit pixels */
    BmpRefusedCompressionForDepth = 9, /* RLE8 or RLE4 (1, 2) at 16 or 32 bits, or bit fields (3) at
                                          1, 4 or 8 bits after a Windows header. At 24 bits code 3
                                          reads as uncompressed rows, and codes 1 and 2 read as
                                          RLE8 and RLE4 at 1, 4, 8 and 24 bits alike */
    BmpRefusedWidth = 10,     /* a width of 0 or less */
    BmpRefusedRowSize = 11,   /* a width whose rows do not fit 32-bit sizes: the stored row plus the
                                 row work buffer's 4 bytes, or ReadParams.rowSize, beyond 2^31 - 1
                                 (32 bits: 536,870,911 pixels and more) */
    BmpRefusedHeight = 12,    /* a stored height of -2^31, which has no magnitude in 32 bits */
    BmpRefusedPixelOffset = 13 /* pixel data at 2^31 or beyond (pixelDataOffset: pixelOffset, or a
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
    if (code == 4)
        cause = os2 ? BmpRefusedRle24 : BmpRefusedJpeg;
    else if (code == 5)
        cause = BmpRefusedPng;
    else if (code > 3)
        cause = BmpRefusedCompression;
    else if (!indexed && !masked && bits != 24)
        cause = BmpRefusedDepth;
    else if (indexed && code == 3)
        cause = os2 ? BmpRefusedHuffman1D : BmpRefusedCompressionForDepth;
    else if (masked && (code == 1 || code == 2))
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

BMP_CHECK_SIZE(BmpWriteLayout, 28);
BMP_CHECK_SIZE(BmpStoredFile, 96);
BMP_CHECK_OFFSET(BmpStoredFile, headerKind, 24);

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

#endif /* 32-bit x86 */
#endif /* BMPPLUG_H */
