/* linked_host: a host that links the plug-in through its import library instead of loading it
 * (libbmpplug.dll.a with MinGW, bmpplug.lib with MSVC-style toolchains), so that Windows loads
 * bmpplug.dll and kroPltfm.dll from the program's folder as it starts. It reads a small bitmap
 * from memory and prints what it got, with the version of the header and the one in the loaded
 * DLL's version resource; it exits with 1 unless both agree.
 *
 *     linked_host
 *
 * It uses no C runtime, and no windows.h either, so that a build without any Windows SDK (clang
 * for i686-pc-windows-msvc, lld-link /entry:main /nodefaultlib) needs only the import libraries
 * of the few system functions it calls, declared here as windows.h declares them: GetStdHandle,
 * WriteFile, ExitProcess, GetModuleHandleA and GetModuleFileNameA of kernel32.dll, and
 * GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA of version.dll. Copy freely. */
#include "bmpplug.h"

typedef void *HANDLE;
typedef void *HMODULE;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int BOOL;
enum { MAX_PATH = 260 };
#define STD_OUTPUT_HANDLE ((DWORD)-11)

typedef struct VS_FIXEDFILEINFO {
    DWORD dwSignature, dwStrucVersion, dwFileVersionMS, dwFileVersionLS, dwProductVersionMS, dwProductVersionLS,
        dwFileFlagsMask, dwFileFlags, dwFileOS, dwFileType, dwFileSubtype, dwFileDateMS, dwFileDateLS;
} VS_FIXEDFILEINFO;

__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) BOOL
    __stdcall WriteFile(HANDLE file, const void *data, DWORD size, DWORD *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(UINT code);
__declspec(dllimport) HMODULE __stdcall GetModuleHandleA(const char *name);
__declspec(dllimport) DWORD __stdcall GetModuleFileNameA(HMODULE module, char *path, DWORD size);
__declspec(dllimport) DWORD __stdcall GetFileVersionInfoSizeA(const char *path, DWORD *ignored);
__declspec(dllimport) BOOL __stdcall GetFileVersionInfoA(const char *path, DWORD ignored, DWORD size, void *data);
__declspec(dllimport) BOOL __stdcall VerQueryValueA(const void *data, const char *block, void **value, UINT *length);

/* The version of the loaded plug-in, from its version resource, as BMPPLUG_MAKE_VERSION forms
 * it (compare it with BMPPLUG_VERSION); 0 when there is none. Links with version.dll. */
static uint32_t LoadedPluginVersion(HMODULE plugin)
{
    static uint8_t data[8192]; /* the plug-in's version resource takes about 1 KB */
    char path[MAX_PATH];
    DWORD ignored, size;
    VS_FIXEDFILEINFO *fixed;
    UINT length;
    const DWORD pathLength = GetModuleFileNameA(plugin, path, MAX_PATH);
    if (pathLength == 0 || pathLength >= MAX_PATH || (size = GetFileVersionInfoSizeA(path, &ignored)) == 0 ||
        size > sizeof data || !GetFileVersionInfoA(path, 0, size, data) ||
        !VerQueryValueA(data, "\\", (void **)&fixed, &length) || length < sizeof *fixed)
        return 0;
    return BMPPLUG_MAKE_VERSION(fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                                fixed->dwFileVersionLS >> 16);
}

/* ---- Output without a C runtime. ---- */

static char output[512];
static DWORD outputLength;

static void Put(const char *text)
{
    while (*text != '\0' && outputLength < sizeof output)
        output[outputLength++] = *text++;
}

static void PutNumber(uint32_t value)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0 && outputLength < sizeof output)
        output[outputLength++] = digits[--count];
}

static void PutVersion(uint32_t version)
{
    PutNumber(version >> 16);
    Put(".");
    PutNumber(version >> 8 & 0xFF);
    Put(".");
    PutNumber(version & 0xFF);
}

/* ---- A stream over a bitmap in memory: 3 x 2 pixels at 4 bits, 3 palette entries. ---- */

static const uint8_t kBitmap[74] = {
    'B',  'M',  74,   0,    0, 0, 0,   0, 0,   0,   66,  0, 0, 0,       /* file header, pixels at 66 */
    40,   0,    0,    0,    3, 0, 0,   0, 2,   0,   0,   0, 1, 0, 4, 0, /* 40-byte header, 3 x 2, 4 bits */
    0,    0,    0,    0,    8, 0, 0,   0, 0,   0,   0,   0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, /* 3 entries used */
    0,    0,    0,    0,    0, 0, 255, 0, 255, 255, 255, 0,                                     /* black, red, white */
    0x12, 0x00, 0x00, 0x00,                                                                     /* bottom row: 1 2 0 */
    0x21, 0x10, 0x00, 0x00,                                                                     /* top row: 2 1 1 */
};

typedef struct MemoryStream {
    HostStream host; /* first, so that the plug-in's HostStream pointer is the MemoryStream's */
    int32_t position;
} MemoryStream;

static int32_t BMP_CDECL MemoryRead(HostStream *stream, void *buffer, int32_t count)
{
    MemoryStream *s = (MemoryStream *)stream;
    int32_t copied = 0;
    for (; copied < count && s->position < (int32_t)sizeof kBitmap; ++copied)
        ((uint8_t *)buffer)[copied] = kBitmap[s->position++];
    return copied;
}

static int32_t BMP_CDECL MemoryWrite(HostStream *stream, const void *buffer, int32_t count)
{
    (void)stream, (void)buffer, (void)count;
    return 0;
}

static int32_t BMP_CDECL MemorySeek(HostStream *stream, int32_t offset, int32_t origin)
{
    MemoryStream *s = (MemoryStream *)stream;
    const int32_t target = origin == SeekFromCurrent ? s->position + offset : offset;
    if (target < 0 || target > (int32_t)sizeof kBitmap)
        return -1;
    return s->position = target;
}

/* ---- The host. ---- */

static PlugInfo plugInfo;
static ImageInfo image;
static uint8_t rows[2][8];

/* The format's name, the image's size and its palette indices row by row in file order. */
static int ReadTheBitmap(void)
{
    MemoryStream stream = {{MemoryRead, MemoryWrite, MemorySeek}, 0};
    plugInfo.size = sizeof plugInfo;
    if (!GetPlugInfo(&plugInfo))
        return 0;
    for (int i = 0; plugInfo.filterName[i] != 0 && plugInfo.filterName[i] < 128; ++i) {
        const char letter[2] = {(char)plugInfo.filterName[i], '\0'};
        Put(letter);
    }
    PlugStruct *codec = GetPlugStruct(&stream.host, 0, 0);
    if (codec == 0)
        return 0;
    const PlugTable *fn = BmpPlugTableOf(codec);
    image.size = sizeof image;
    uint8_t *first = rows[0];
    const int ok = fn->ReadHeader(codec, &image) && image.width == 3 && image.height == 2 &&
                   fn->ReadRows(codec, 2, &first, sizeof rows[0]) == 2;
    fn->Release(codec);
    if (!ok)
        return 0;
    Put(": 3 x 2, rows");
    for (int r = 0; r < 2; ++r) {
        Put(r == 0 ? "" : " /");
        for (int x = 0; x < 3; ++x) {
            Put(" ");
            PutNumber(rows[r][x]);
        }
    }
    Put("\n");
    return 1;
}

int main(void)
{
    int ok = ReadTheBitmap();
    const uint32_t loaded = LoadedPluginVersion(GetModuleHandleA("bmpplug.dll"));
    Put("header ");
    PutVersion(BMPPLUG_VERSION);
    Put(", bmpplug.dll ");
    PutVersion(loaded);
    Put("\n");
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), output, outputLength, &written, 0);
    ExitProcess(ok && loaded == BMPPLUG_VERSION ? 0 : 1);
    return 0;
}
