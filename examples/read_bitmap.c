/* read_bitmap: reads any bitmap the plug-in reads into one RGB buffer, top row first, palette
 * applied, and saves it as a binary PPM.
 *
 *     read_bitmap IN.bmp OUT.ppm
 *
 * The plug-in (bmpplug.dll or libbmpplug.so) is loaded from the program's own folder, as a host
 * loads its plug-ins. Copy freely. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L /* readlink */
#endif
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bmpplug.h"

#if defined(_WIN32)
#include <windows.h>
#define PLUGIN_NAME "bmpplug.dll"
#else
#include <dlfcn.h>
#include <unistd.h>
#define PLUGIN_NAME "libbmpplug.so"
#endif

/* ---- Loading: the plug-in and its kroPltfm library live in one folder. ---- */

static GetPlugStructFn LoadPlugin(void)
{
    char path[4096];
#if defined(_WIN32)
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    char *slash = length > 0 && length < sizeof path ? strrchr(path, '\\') : NULL;
    if (slash == NULL || (size_t)(slash + 1 - path) + sizeof PLUGIN_NAME > sizeof path)
        return NULL;
    strcpy(slash + 1, PLUGIN_NAME);
    /* The altered search path makes Windows look for kroPltfm.dll beside the plug-in. */
    HMODULE library = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    return library == NULL ? NULL : (GetPlugStructFn)(void *)GetProcAddress(library, "GetPlugStruct");
#else
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    char *slash = length > 0 ? (path[length] = '\0', strrchr(path, '/')) : NULL;
    if (slash == NULL || (size_t)(slash + 1 - path) + sizeof PLUGIN_NAME > sizeof path)
        return NULL;
    strcpy(slash + 1, PLUGIN_NAME);
    /* libbmpplug.so finds libkroPltfm.so through its run path, $ORIGIN. */
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return library == NULL ? NULL : (GetPlugStructFn)dlsym(library, "GetPlugStruct");
#endif
}

/* ---- The host's stream over a C file. ---- */

typedef struct FileStream {
    HostStream host; /* first, so that the plug-in's HostStream pointer is the FileStream's */
    FILE *file;
    const ImageInfo *rowsOf; /* set while ReadRows reads the image's rows */
    int truncated;           /* a Read for them showed that the file ends early */
} FileStream;

static int32_t BMP_CDECL FileRead(HostStream *stream, void *buffer, int32_t count)
{
    FileStream *s = (FileStream *)stream;
    const int32_t got = count > 0 ? (int32_t)fread(buffer, 1, (size_t)count, s->file) : 0;
    if (s->rowsOf != NULL && BmpTruncatedRead(s->rowsOf, count, got))
        s->truncated = 1;
    return got;
}

static int32_t BMP_CDECL FileWrite(HostStream *stream, const void *buffer, int32_t count)
{
    return (int32_t)fwrite(buffer, 1, count > 0 ? (size_t)count : 0, ((FileStream *)stream)->file);
}

static int32_t BMP_CDECL FileSeek(HostStream *stream, int32_t offset, int32_t origin)
{
    FILE *file = ((FileStream *)stream)->file;
    if (fseek(file, offset, origin == SeekFromStart ? SEEK_SET : SEEK_CUR) != 0)
        return -1;
    return (int32_t)ftell(file);
}

/* ---- Reading. ---- */

enum { StripRows = 16 };

/* One row as the plug-in delivered it, to RGB: palette indices (8-bit and RLE rows) through the
 * palette, 24-bit rows from blue, green, red. */
static void RowToRgb(const ImageInfo *info, const uint8_t *row, uint8_t *rgb)
{
    const int indexed = info->bitsPerPixel == 8 || info->isCompressed;
    for (int32_t x = 0; x < info->width; ++x, rgb += 3) {
        if (indexed) {
            const PaletteEntry *entry = &info->palette[row[x]];
            rgb[0] = entry->red, rgb[1] = entry->green, rgb[2] = entry->blue;
        } else {
            rgb[0] = row[3 * x + 2], rgb[1] = row[3 * x + 1], rgb[2] = row[3 * x];
        }
    }
}

/* Every row, in strips of StripRows rows, into one RGB buffer, top row first; NULL when the
 * image does not fit in memory. */
static uint8_t *ReadPixels(const PlugTable *fn, PlugStruct *codec, const ImageInfo *info, const ReadParams *params)
{
    const uint64_t imageBytes = 3ull * (uint32_t)info->width * (uint32_t)info->height;
    const uint32_t pitch = BmpReadRowPitch(info); /* not params->rowSize: see bmpplug.h */
    const uint64_t stripBytes = BmpReadStripBytes(info, pitch, StripRows);
    if (pitch == 0 || imageBytes > SIZE_MAX || stripBytes > SIZE_MAX)
        return NULL;
    uint8_t *image = malloc((size_t)imageBytes), *strip = malloc((size_t)stripBytes);
    for (int32_t row = 0; image != NULL && strip != NULL && row < info->height;) {
        const uint32_t n = info->height - row < StripRows ? (uint32_t)(info->height - row) : StripRows;
        fn->ReadRows(codec, n, &strip, pitch); /* rows in file order, pitch bytes apart */
        for (uint32_t r = 0; r < n; ++r, ++row) {
            const int32_t y = params->rowOrder == RowOrderTopDown ? row : info->height - 1 - row;
            RowToRgb(info, strip + (size_t)r * pitch, image + (size_t)y * info->width * 3);
        }
    }
    if (strip == NULL) {
        free(image);
        image = NULL;
    }
    free(strip);
    return image;
}

/* Why the plug-in refuses the file: its own rule over the file's first bytes. */
static const char *RefusalText(FILE *file)
{
    uint8_t bytes[BmpStoredFileBytes];
    BmpStoredFile stored;
    rewind(file);
    const size_t count = fread(bytes, 1, sizeof bytes, file);
    return BmpRefusalText(BmpRefusalOf(&stored, BmpDescribeStoredFile(bytes, count, &stored)));
}

/* The whole image as RGB, top row first, or NULL (with the reason printed). */
static uint8_t *ReadBitmap(GetPlugStructFn getPlugStruct, FileStream *in, ImageInfo *info)
{
    PlugStruct *codec = getPlugStruct(&in->host, 0 /* reading */, 0);
    if (codec == NULL) {
        fprintf(stderr, "not a bitmap\n");
        return NULL;
    }
    const PlugTable *fn = BmpPlugTableOf(codec);
    ReadParams params;
    memset(info, 0, sizeof *info);
    memset(&params, 0, sizeof params);
    info->size = sizeof *info; /* the room the plug-in may fill */
    params.size = sizeof params;
    uint8_t *image = NULL;
    if (!fn->ReadHeader(codec, info) || !fn->GetReadParams(codec, &params)) {
        const int32_t status = fn->GetStatus(codec);
        if (status == StatusUnsupportedFormat) /* the file: its header names the cause */
            fprintf(stderr, "refused: %s\n", RefusalText(in->file));
        else /* a Seek of the stream failed, or the platform gave no memory */
            fprintf(stderr, "failed: %s (status %d)\n", BmpStatusText(status), (int)status);
    } else {
        in->rowsOf = info; /* the Reads from here on tell whether the file is whole */
        if ((image = ReadPixels(fn, codec, info, &params)) == NULL)
            fprintf(stderr, "image too large\n");
    }
    fn->Release(codec);
    return image;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: read_bitmap IN.bmp OUT.ppm\n");
        return 2;
    }
    GetPlugStructFn getPlugStruct = LoadPlugin();
    if (getPlugStruct == NULL) {
        fprintf(stderr, "cannot load %s\n", PLUGIN_NAME);
        return 1;
    }
    FileStream in = {{FileRead, FileWrite, FileSeek}, fopen(argv[1], "rb"), NULL, 0};
    if (in.file == NULL) {
        perror(argv[1]);
        return 1;
    }
    ImageInfo info;
    uint8_t *rgb = ReadBitmap(getPlugStruct, &in, &info);
    /* A truncated file reads as rows of 0: the host tells by its own stream. */
    if (rgb != NULL && in.truncated)
        fprintf(stderr, "warning: %s is truncated\n", argv[1]);
    fclose(in.file);
    if (rgb == NULL)
        return 1;
    FILE *out = fopen(argv[2], "wb");
    int ok = out != NULL && fprintf(out, "P6\n%d %d\n255\n", (int)info.width, (int)info.height) > 0 &&
             fwrite(rgb, 3 * (size_t)info.width, (size_t)info.height, out) == (size_t)info.height;
    ok = out != NULL && fclose(out) == 0 && ok;
    free(rgb);
    if (!ok)
        perror(argv[2]);
    return ok ? 0 : 1;
}
