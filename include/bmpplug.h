/*
 * bmpplug.h - host interface of the BMP codec plug-in (bmpplug.dll, libbmpplug.so).
 *
 * The plug-in reads and writes Windows bitmap files (.BMP, .RLE, .DIB) through a stream the
 * host owns. A host:
 *   1. calls GetPlugInfo once to learn the format descriptor;
 *   2. calls GetPlugStruct once per file, with its HostStream, to obtain a codec instance;
 *   3. drives the instance through the function table at its head (PlugTable below):
 *      reading:  ReadHeader, GetReadParams / EnumProperties, ReadRows ..., Release;
 *      writing:  BeginWrite, SetProperty ..., WriteHeader, WriteRows ..., Release.
 *
 * Every record that crosses the interface is declared here with its exact 32-bit layout.
 * All integers are little-endian. The exported functions, every table slot and the host's
 * PropertyCallback use the standard Windows calling convention (callee removes the arguments);
 * the HostStream functions use the C calling convention.
 *
 * Usable from C (C11) and C++. The interface exists for 32-bit x86 only.
 */
#ifndef BMPPLUG_H
#define BMPPLUG_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define BMP_STDCALL __stdcall
#define BMP_CDECL __cdecl
#elif defined(__i386__)
#define BMP_STDCALL __attribute__((stdcall))
#define BMP_CDECL __attribute__((cdecl))
#else
#error "the plug-in interface is defined for 32-bit x86 only"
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

/* Status codes returned by GetStatus. A recorded code is never cleared. */
enum {
    StatusNone = 0,                /* nothing recorded; GetStatus turns it into StatusUnspecified */
    StatusUnsupportedFormat = -60, /* a file or an image description the codec cannot handle */
    StatusWriteFailed = -71,       /* the stream accepted fewer bytes than a header or row holds */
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
    Layout565 = 1, /* BI_BITFIELDS, masks 0xF800 0x07E0 0x001F */
    Layout444 = 2  /* BI_BITFIELDS, masks 0x0F00 0x00F0 0x000F */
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
 * The host's stream
 */

typedef struct HostStream HostStream;

/* Each returns the number of bytes moved, or the new position for Seek. */
typedef int32_t(BMP_CDECL *HostReadFn)(HostStream *stream, void *buffer, int32_t count);
typedef int32_t(BMP_CDECL *HostWriteFn)(HostStream *stream, const void *buffer, int32_t count);
typedef int32_t(BMP_CDECL *HostSeekFn)(HostStream *stream, int32_t offset, int32_t origin);

/* Host-owned; the host may keep its own fields after the three function pointers. */
struct HostStream {
    HostReadFn Read;
    HostWriteFn Write;
    HostSeekFn Seek;
};

/* ---------------------------------------------------------------------------------------------
 * Records. Fields named hostNN belong to the host at byte offset NN; the codec stores or
 * carries the values documented beside them and never interprets them.
 */

/* The format descriptor, constant, 1080 bytes. */
typedef struct PlugInfo {
    int32_t size;             /* 1080 */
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

/* The image record, 1084 bytes: filled by ReadHeader and copied to the host. */
typedef struct ImageInfo {
    int32_t size;         /* 1084 */
    int32_t host4[4];     /* 0 */
    int32_t colorType;    /* ColorIndexed for files of 8 bits or less, ColorRgb above */
    int32_t bitsPerPixel; /* of the exchanged rows: 8 or 24 */
    int32_t host28;       /* 0 on reading; WriteDesc.host1064 on writing */
    int32_t hasPalette;   /* 1 when the file carries a palette */
    int32_t paletteCount; /* palette entries in use */
    int32_t host40;       /* 0 on reading; WriteDesc.host28 on writing */
    PaletteEntry palette[256];
    int32_t width;        /* pixels */
    int32_t height;       /* pixels, always positive; see ReadParams.rowOrder */
    int32_t host1076;     /* 0 */
    int32_t isCompressed; /* 1 for RLE8 and RLE4 files */
} ImageInfo;

/* The read parameters, 1604 bytes, from GetReadParams. */
typedef struct ReadParams {
    int32_t size;           /* 1604 */
    int32_t host4;          /* 1 */
    int32_t host8;          /* 1 */
    int32_t host12;         /* 0 */
    int32_t host16;         /* 0 */
    uint8_t host20[1032];   /* 0 */
    int32_t host1052;       /* 0 */
    int32_t host1056;       /* 0 */
    int32_t width;
    int32_t height;
    int32_t rowSize;        /* bytes per exchanged row rounded up to 4, plus 32 */
    int32_t rowOrder;       /* RowOrderTopDown or RowOrderBottomUp */
    int32_t host1076;       /* 1 */
    int32_t host1080;       /* 255 */
    uint16_t host1084[260]; /* empty UTF-16 text */
} ReadParams;

typedef struct WriteOptions WriteOptions;

/* The host's description of an image to write; at least 1072 bytes are read. */
typedef struct WriteDesc {
    int32_t host0[3];     /* not read */
    int32_t colorType;    /* carried into ImageInfo, not examined */
    int32_t bitsPerPixel; /* of the rows the host hands over: 8 or 24 */
    int32_t hasPalette;   /* non-zero for palette indices; 0 for grey levels */
    int32_t paletteCount; /* palette entries in use */
    int32_t host28;
    PaletteEntry palette[256];
    int32_t width;
    int32_t height;
    int32_t host1064;
    const WriteOptions *options; /* null for the default layout */
} WriteDesc;

/* Optional write options, 20 bytes. */
struct WriteOptions {
    uint32_t tag;     /* WriteOptionsTag; without it topDown and layout are not read */
    int32_t depth;    /* requested file depth in bits per pixel */
    int32_t compress; /* non-zero asks for RLE8 or RLE4 */
    int32_t topDown;  /* non-zero asks for the top row first (never compressed) */
    int32_t layout;   /* Layout565, Layout444, or anything else for 5-5-5 */
};

/* What BeginWrite answers, 32 bytes. */
typedef struct WriteParams {
    int32_t host0;  /* left as the host set it */
    int32_t host4;  /* 0 */
    int32_t host8;  /* 0 */
    int32_t host12; /* 0 */
    int32_t host16; /* 1 */
    int32_t host20; /* 2 */
    int32_t host24; /* 1 */
    int32_t stride; /* bytes per file row */
} WriteParams;

/* One entry of the pixel-format list. */
typedef struct PixelFormat {
    int32_t colorType;
    int32_t bitsPerPixel;
} PixelFormat;

/* ---------------------------------------------------------------------------------------------
 * The instance and its function table
 */

typedef struct PlugStruct PlugStruct; /* opaque; begins with a PlugTable */

/* Called once per property; value points to the property's int32 for the call's duration. */
typedef int32_t(BMP_STDCALL *PropertyCallback)(int32_t id, int32_t size, const int32_t *value,
                                               void *userData);

typedef int32_t(BMP_STDCALL *ReadHeaderFn)(PlugStruct *instance, ImageInfo *hostInfo);
typedef void(BMP_STDCALL *EnumPropertiesFn)(PlugStruct *instance, PropertyCallback callback,
                                            void *userData);
typedef int32_t(BMP_STDCALL *GetReadParamsFn)(PlugStruct *instance, ReadParams *params);
/* Delivers rowCount rows, the first at *rowsOut, each pitch bytes after the previous one. */
typedef uint32_t(BMP_STDCALL *ReadRowsFn)(PlugStruct *instance, uint32_t rowCount,
                                          uint8_t *const *rowsOut, uint32_t pitch);
typedef int32_t(BMP_STDCALL *BeginWriteFn)(PlugStruct *instance, const WriteDesc *desc,
                                           WriteParams *params);
typedef int32_t(BMP_STDCALL *SetPropertyFn)(PlugStruct *instance, int32_t id,
                                            const int32_t *value, int32_t unused);
typedef int32_t(BMP_STDCALL *WriteHeaderFn)(PlugStruct *instance);
/* Writes rowCount rows, the first at *rowsIn, each pitch bytes after the previous one. Each row
   must be readable up to the next multiple of 8 pixels for a 1-bit file and up to an even number
   of pixels for 4-bit and RLE4 files; nothing read beyond the last pixel reaches the file: row
   padding, padding bits and the extra pixel of an odd-width RLE4 row are always 0. */
typedef int32_t(BMP_STDCALL *WriteRowsFn)(PlugStruct *instance, int32_t rowCount,
                                          const uint8_t *const *rowsIn, int32_t pitch);
typedef void(BMP_STDCALL *ReleaseFn)(PlugStruct *instance);
typedef int32_t(BMP_STDCALL *GetStatusFn)(PlugStruct *instance);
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

/* Copies min(hostPlugInfo->size, 1080) bytes of the descriptor; 0 only for a null record. */
typedef int32_t(BMP_STDCALL *GetPlugInfoFn)(PlugInfo *hostPlugInfo);
/* A new instance, or null. forWriting 0 probes the stream for "BM"; mode must be 0 or 2. */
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

#endif /* BMPPLUG_H */
