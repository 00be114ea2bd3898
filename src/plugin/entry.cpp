// The library's two exports: the format descriptor and the creation of codec instances.
#include <cstddef>
#include <cstdint>

#include "bmp/bitmap_file.h"
#include "host/host_stream.h"
#include "host/platform.h"
#include "plugin/instance.h"
#include "plugin/interface_rules.h"
#include "plugin/lifecycle.h"
#include "plugin/plug_info.h"
#include "plugin/properties.h"
#include "plugin/read_params.h"
#include "plugin/read_slots.h"
#include "plugin/write_slots.h"

namespace {

constexpr int32_t kModeRead = 0;
constexpr int32_t kModeAlternate = 2;

bool ProbeBitmap(HostStream *stream)
{
    if (stream == nullptr)
        return false;
    StreamSeek(stream, 0, SeekFromStart);
    // Zeroed: a Read that claims the 14 bytes without delivering them all finds no signature.
    uint8_t fileHeader[BmpFileHeaderBytes] = {};
    if (StreamRead(stream, fileHeader, BmpFileHeaderBytes) != BmpFileHeaderBytes)
        return false;
    return fileHeader[0] == 'B' && fileHeader[1] == 'M';
}

// Every field starts at 0 but the RLE read-ahead (or the mask tables in its place), 8 KB most
// files never use: it is zeroed when an RLE file's header resets it, and the tables are built
// whole before they are read.
void ZeroFields(PlugStruct *instance)
{
    auto *bytes = reinterpret_cast<uint8_t *>(instance);
    constexpr int32_t kReadAheadStart = offsetof(PlugStruct, rleBuffer);
    constexpr int32_t kReadAheadEnd = kReadAheadStart + kRleBufferSize;
    kroMemZero(bytes, kReadAheadStart);
    kroMemZero(bytes + kReadAheadEnd, static_cast<int32_t>(sizeof(PlugStruct)) - kReadAheadEnd);
}

void InstallFunctionTable(PlugTable *table)
{
    table->ReadHeader = ReadHeader;
    table->EnumProperties = EnumProperties;
    table->GetReadParams = GetReadParams;
    table->ReadRows = ReadRows;
    table->BeginWrite = BeginWrite;
    table->SetProperty = SetProperty;
    table->WriteHeader = WriteHeader;
    table->WriteRows = WriteRows;
    table->Release = Release;
    table->GetStatus = GetStatus;
    table->GetPixelFormats = GetPixelFormats;
}

} // namespace

BMPPLUG_API int32_t BMP_STDCALL GetPlugInfo(PlugInfo *hostPlugInfo)
{
    if (hostPlugInfo == nullptr)
        return 0;
    CopyToHost(hostPlugInfo, kPlugInfo);
    return 1;
}

BMPPLUG_API PlugStruct *BMP_STDCALL GetPlugStruct(HostStream *stream, int32_t forWriting, int32_t mode)
{
    if (mode != kModeRead && mode != kModeAlternate)
        return nullptr;
    if (forWriting == 0 && !ProbeBitmap(stream))
        return nullptr;
    const KroHandle handle = kroHeapAlloc(0, sizeof(PlugStruct), 0);
    if (handle == 0)
        return nullptr;
    auto *instance = static_cast<PlugStruct *>(kroHeapLock(0, handle, 0));
    if (instance == nullptr) {
        kroHeapUnlock(0, handle, 0);
        kroHeapFree(0, handle);
        return nullptr;
    }
    ZeroFields(instance);
    InstallFunctionTable(&instance->functions);
    instance->allocHandle = handle;
    instance->readMode = forWriting == 0 ? 1 : 0;
    instance->info.size = sizeof(ImageInfo);
    instance->stream = stream;
    return instance;
}
