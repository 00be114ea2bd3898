/*
 * Loads the plug-in library, looks up its two exports and keeps the library loaded for as long as
 * the object lives. Function pointers and codec instances taken from it must not be used after
 * that. The path comes from the caller, else from the environment, else from the executable's
 * folder.
 */
#include "plugin/plugin_library.h"

#include "system/failure.h"
#include "system/system.h"

namespace {

// The library beside the executable, named with the separator the folder's name has.
#if defined(_WIN32)
const char *const kLibraryInFolder = "\\bmpplug.dll";
#else
const char *const kLibraryInFolder = "/libbmpplug.so";
#endif

std::string AsciiFromUtf16(const uint16_t *text, size_t capacity)
{
    std::string result;
    // Ends at a zero unit or at the capacity, so an unterminated array is not read past. A
    // surrogate pair becomes two question marks.
    for (size_t i = 0; i < capacity && text[i] != 0; ++i)
        result += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return result;
}

} // namespace

std::string PluginLibrary::DefaultPath()
{
    const std::string fromEnvironment = EnvironmentValue("BMPHOST_PLUGIN");
    if (!fromEnvironment.empty())
        return fromEnvironment;
    return ExecutableFolder() + kLibraryInFolder;
}

PluginLibrary::PluginLibrary(const std::string &path) : path_(path.empty() ? DefaultPath() : path)
{
    std::string error;
    handle_ = LoadLibraryFile(path_, error);
    if (handle_ == nullptr)
        throw Failure(path_, error);
    getPlugInfo_ = reinterpret_cast<GetPlugInfoFn>(LibraryFunction(handle_, "GetPlugInfo"));
    getPlugStruct_ = reinterpret_cast<GetPlugStructFn>(LibraryFunction(handle_, "GetPlugStruct"));
    if (getPlugInfo_ == nullptr || getPlugStruct_ == nullptr) {
        // No destructor runs when a constructor throws, so the library is unloaded here.
        UnloadLibrary(handle_);
        throw Failure(path_, "not a plug-in: GetPlugInfo or GetPlugStruct is not exported");
    }
}

PluginLibrary::~PluginLibrary()
{
    UnloadLibrary(handle_);
}

std::string PluginLibrary::FilterName() const
{
    PlugInfo info = {};
    info.size = sizeof info;
    if (!getPlugInfo_(&info))
        return {};
    return AsciiFromUtf16(info.filterName, sizeof info.filterName / sizeof info.filterName[0]);
}
