/* write_bitmap: writes an RGB image (a binary PPM) as a bitmap in the layout named on the
 * command line, with a resolution in dots per inch.
 *
 *     write_bitmap LAYOUT DPI IN.ppm OUT.bmp [top-down]
 *
 * LAYOUT is 24, 32, 555, 565, 444 (16-bit), 8, 4, 1, rle8 or rle4. Layouts of 8 bits and less
 * need an image of at most 256 colours, which become the palette; the plug-in picks a deeper
 * layout when the palette does not fit the one asked for. The plug-in is loaded from the
 * program's own folder, as a host loads its plug-ins. Copy freely. */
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
    int failed; /* a Write or Seek failed: the plug-in's finish in Release reports nothing */
} FileStream;

static int32_t BMP_CDECL FileRead(HostStream *stream, void *buffer, int32_t count)
{
    return (int32_t)fread(buffer, 1, count > 0 ? (size_t)count : 0, ((FileStream *)stream)->file);
}

static int32_t BMP_CDECL FileWrite(HostStream *stream, const void *buffer, int32_t count)
{
    FileStream *s = (FileStream *)stream;
    size_t put = count > 0 ? fwrite(buffer, 1, (size_t)count, s->file) : 0;
    if (put != (size_t)count)
        s->failed = 1;
    return (int32_t)put;
}

static int32_t BMP_CDECL FileSeek(HostStream *stream, int32_t offset, int32_t origin)
{
    FileStream *s = (FileStream *)stream;
    if (fseek(s->file, offset, origin == SeekFromStart ? SEEK_SET : SEEK_CUR) != 0) {
        s->failed = 1;
        return -1;
    }
    return (int32_t)ftell(s->file);
}

/* ---- The image. ---- */

typedef struct Image {
    int32_t width, height;
    uint8_t *rgb; /* top row first */
} Image;

/* A binary PPM with 255 levels and no comments. */
static int LoadPpm(const char *path, Image *image)
{
    FILE *file = fopen(path, "rb");
    int levels = 0, ok = file != NULL && fscanf(file, "P6 %d %d %d", &image->width, &image->height, &levels) == 3 &&
                         levels == 255 && fgetc(file) != EOF && image->width > 0 && image->height > 0 &&
                         (uint64_t)image->width * (uint64_t)image->height * 3 <= SIZE_MAX;
    const size_t bytes = ok ? (size_t)image->width * (size_t)image->height * 3 : 0;
    ok = ok && (image->rgb = malloc(bytes)) != NULL && fread(image->rgb, 1, bytes, file) == bytes;
    if (file != NULL)
        fclose(file);
    return ok;
}

/* The colours of the image as a palette, or 0 for more than 256. */
static int32_t MakePalette(const Image *image, PaletteEntry *palette, uint8_t *indices)
{
    int32_t count = 0;
    for (size_t i = 0; i < (size_t)image->width * (size_t)image->height; ++i) {
        const uint8_t *rgb = image->rgb + 3 * i;
        int32_t k = 0;
        while (k < count && !(palette[k].red == rgb[0] && palette[k].green == rgb[1] && palette[k].blue == rgb[2]))
            ++k;
        if (k == count) {
            if (count == 256)
                return 0;
            palette[count++] = (PaletteEntry){rgb[2], rgb[1], rgb[0], 0};
        }
        indices[i] = (uint8_t)k;
    }
    return count;
}

/* The host's row for file row y: indices, or blue, green, red. */
static void HostRow(const Image *image, const uint8_t *indices, int32_t y, uint8_t *row)
{
    const size_t first = (size_t)y * (size_t)image->width;
    if (indices != NULL) {
        memcpy(row, indices + first, (size_t)image->width);
        return;
    }
    for (int32_t x = 0; x < image->width; ++x) {
        const uint8_t *rgb = image->rgb + 3 * (first + (size_t)x);
        row[3 * x] = rgb[2], row[3 * x + 1] = rgb[1], row[3 * x + 2] = rgb[0];
    }
}

/* ---- Writing. ---- */

enum { StripRows = 16 };

static int ParseLayout(const char *name, WriteOptions *options)
{
    static const struct {
        const char *name;
        int32_t depth, compress, layout;
    } layouts[] = {
        {"24", 24, 0, 0}, {"32", 32, 0, 0}, {"555", 16, 0, 0}, {"565", 16, 0, Layout565}, {"444", 16, 0, Layout444},
        {"8", 8, 0, 0},   {"4", 4, 0, 0},   {"1", 1, 0, 0},    {"rle8", 8, 1, 0},         {"rle4", 4, 1, 0},
    };
    for (size_t i = 0; i < sizeof layouts / sizeof layouts[0]; ++i) {
        if (strcmp(name, layouts[i].name) == 0) {
            options->depth = layouts[i].depth;
            options->compress = layouts[i].compress;
            options->layout = layouts[i].layout;
            return 1;
        }
    }
    return 0;
}

/* Every row in file order, in strips of StripRows rows; 0 when WriteRows fails. */
static int WriteAllRows(const PlugTable *fn, PlugStruct *codec, const WriteDesc *desc, const WriteParams *params,
                        const Image *image, const uint8_t *indices, int topDown)
{
    /* The bytes WriteRows reads of each row, padding included: zeroed once, pixels overwritten. */
    const int32_t pitch = (int32_t)BmpWriteRowBytes(desc, params);
    const uint64_t stripBytes = BmpWriteStripBytes(desc, params, pitch, StripRows);
    uint8_t *strip = pitch == 0 || stripBytes > SIZE_MAX ? NULL : calloc(1, (size_t)stripBytes);
    int ok = strip != NULL;
    /* The bottom row first unless the file is top-down. */
    for (int32_t row = 0; ok && row < image->height;) {
        const int32_t n = image->height - row < StripRows ? image->height - row : StripRows;
        for (int32_t r = 0; r < n; ++r, ++row)
            HostRow(image, indices, topDown ? row : image->height - 1 - row, strip + (size_t)r * pitch);
        ok = fn->WriteRows(codec, n, (const uint8_t *const *)&strip, pitch) == n;
    }
    free(strip);
    return ok;
}

static int WriteBitmap(GetPlugStructFn getPlugStruct, FileStream *out, const Image *image, const WriteOptions *options,
                       int32_t dpi)
{
    static WriteDesc desc; /* 1 KB of palette: not on the stack */
    uint8_t *indices = NULL;
    memset(&desc, 0, sizeof desc);
    desc.width = image->width;
    desc.height = image->height;
    desc.options = options;
    desc.colorType = ColorRgb;
    desc.bitsPerPixel = 24;
    if (options->depth <= 8) {
        indices = malloc((size_t)image->width * (size_t)image->height);
        desc.paletteCount = indices != NULL ? MakePalette(image, desc.palette, indices) : 0;
        if (desc.paletteCount == 0) {
            fprintf(stderr, "layouts of 8 bits and less need at most 256 colours\n");
            free(indices);
            return 0;
        }
        desc.colorType = ColorIndexed;
        desc.bitsPerPixel = 8;
        desc.hasPalette = 1;
    }
    PlugStruct *codec = getPlugStruct(&out->host, 1 /* writing */, 0);
    int ok = codec != NULL;
    if (ok) {
        const PlugTable *fn = BmpPlugTableOf(codec);
        WriteParams params = {0};
        ok = fn->BeginWrite(codec, &desc, &params) && fn->SetProperty(codec, PropertyXResolution, &dpi, 0) &&
             fn->SetProperty(codec, PropertyYResolution, &dpi, 0) && fn->WriteHeader(codec) &&
             WriteAllRows(fn, codec, &desc, &params, image, indices, options->topDown);
        if (!ok) {
            const int32_t status = fn->GetStatus(codec);
            fprintf(stderr, "the plug-in failed: %s (status %d)\n", BmpStatusText(status), (int)status);
        }
        fn->Release(codec); /* finishes the file: sizes and, for RLE, the end marker */
    }
    free(indices);
    return ok && !out->failed;
}

int main(int argc, char **argv)
{
    WriteOptions options = {WriteOptionsTag, 0, 0, 0, 0};
    Image image = {0, 0, NULL};
    if ((argc != 5 && !(argc == 6 && strcmp(argv[5], "top-down") == 0)) || !ParseLayout(argv[1], &options) ||
        atoi(argv[2]) <= 0) {
        fprintf(stderr, "usage: write_bitmap 24|32|555|565|444|8|4|1|rle8|rle4 DPI IN.ppm OUT.bmp [top-down]\n");
        return 2;
    }
    options.topDown = argc == 6;
    if (!LoadPpm(argv[3], &image)) {
        fprintf(stderr, "%s: not a binary PPM of 255 levels\n", argv[3]);
        free(image.rgb);
        return 1;
    }
    GetPlugStructFn getPlugStruct = LoadPlugin();
    if (getPlugStruct == NULL) {
        fprintf(stderr, "cannot load %s\n", PLUGIN_NAME);
        free(image.rgb);
        return 1;
    }
    FileStream out = {{FileRead, FileWrite, FileSeek}, fopen(argv[4], "wb"), 0};
    int ok = out.file != NULL && WriteBitmap(getPlugStruct, &out, &image, &options, atoi(argv[2]));
    ok = out.file != NULL && fclose(out.file) == 0 && ok;
    free(image.rgb);
    if (!ok) {
        fprintf(stderr, "%s: not written\n", argv[4]);
        remove(argv[4]);
    }
    return ok ? 0 : 1;
}
