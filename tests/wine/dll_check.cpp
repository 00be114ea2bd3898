// A host's-eye check of the built plug-in: loads the shipped library (bmpplug.dll with
// LoadLibraryExA on Windows, libbmpplug.so with dlopen on Linux), finds its two exports, and
// drives instances through the function table only, with the calling conventions a host uses:
// reads bitmaps of many layouts built here, writes bitmaps of many layouts into memory and reads
// them back. Everything it learns goes into the output directory named on the command line (the
// written files and a text dump of every row read), so the Windows and Linux runs can be
// compared byte for byte. Exits with 1 on any failed call or inconsistency.
#include <cstdio>
#include <string>

#include "dll_check.h"
#include "plugin_loader.h"

namespace {

#if defined(_WIN32)

const char *const kLibraryInFolder = "\\bmpplug.dll";

// Exported by name and, the same function, at its ordinal.
template <typename Fn>
Fn ExportOf(const LoadedPlugin &library, const char *name, unsigned ordinal)
{
    void *const byName = library.Export(name);
    void *const byOrdinal = library.ExportAt(ordinal);
    Check(byName != nullptr, Format("%s not exported by name", name));
    Check(byOrdinal != nullptr, Format("nothing exported at ordinal %u", ordinal));
    Check(byName == byOrdinal, Format("%s by name and ordinal %u differ", name, ordinal));
    return reinterpret_cast<Fn>(byName);
}

bool FindExports(const LoadedPlugin &library, PlugIn *plugIn)
{
    plugIn->getPlugInfo = ExportOf<GetPlugInfoFn>(library, "GetPlugInfo", 1);
    plugIn->getPlugStruct = ExportOf<GetPlugStructFn>(library, "GetPlugStruct", 2);
    Check(library.ExportAt(3) == nullptr, "an export at ordinal 3");
    return plugIn->getPlugInfo != nullptr && plugIn->getPlugStruct != nullptr;
}

#else

// The plug-in finds the stand-in platform library beside it through its $ORIGIN run path.
const char *const kLibraryInFolder = "/libbmpplug.so";

bool FindExports(const LoadedPlugin &library, PlugIn *plugIn)
{
    plugIn->getPlugInfo = library.GetPlugInfo();
    plugIn->getPlugStruct = library.GetPlugStruct();
    Check(plugIn->getPlugInfo != nullptr, "GetPlugInfo not exported");
    Check(plugIn->getPlugStruct != nullptr, "GetPlugStruct not exported");
    return plugIn->getPlugInfo != nullptr && plugIn->getPlugStruct != nullptr;
}

#endif

void RunChecks(const PlugIn &plugIn)
{
    TextFile frame;
    CheckPlugInfo(plugIn, frame);
    CheckInstances(plugIn, frame);
    CheckRefusedFile(plugIn, frame);
    CheckRleEndingAfterADelta(plugIn, frame);
    CheckUnreachableOffsets(plugIn, frame);
    CheckRefusedDescription(plugIn, frame);
    CheckShortWrite(plugIn, frame);
    CheckShortHeaderWrites(plugIn, frame);
    CheckCrossKindCalls(plugIn, frame);
    CheckWriteOrders(plugIn, frame);
    CheckRowOrderPerBeginWrite(plugIn, frame);
    CheckOddWidthRle4(plugIn, frame);
    MeasureReadingCalls(plugIn);
    MeasureWritingCalls(plugIn, frame);
    SaveText("frame.txt", frame);
    CheckReads(plugIn);
    CheckWrites(plugIn);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    SetOutputDirectory(argv[1]);
    // The plug-in's own import, kroPltfm.dll, lies beside it in the executable's folder.
    const std::string path = ExecutableFolder() + kLibraryInFolder;
    LoadedPlugin library(path);
    PlugIn plugIn;
    if (Check(library.Loaded(), "loading " + path + ": " + library.Error()) && FindExports(library, &plugIn)) {
        RunChecks(plugIn);
        Check(library.Unload(), "unloading the plug-in failed");
    }
    if (Failures() != 0) {
        std::fprintf(stderr, "%d check(s) failed\n", Failures());
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}
