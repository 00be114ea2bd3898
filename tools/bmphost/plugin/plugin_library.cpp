#include "plugin/plugin_library.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "system/failure.h"
#include "system/system.h"

namespace {

#if defined(_WIN32)

// Backslashed: the altered search path needs a Windows path.
const char *const kLibraryInFolder = "\\bmpplug.dll";

void *OpenLibrary(const std::string &path, std::string &error)
{
    // The altered search path finds kroPltfm.dll beside the plug-in wherever the plug-in is.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        error = "cannot load the plug-in (Windows error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void *>(module);
}

void *FindSymbol(void *library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void *library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}

#else

const char *const kLibraryInFolder = "/libbmpplug.so";

void *OpenLibrary(const std::string &path, std::string &error)
{
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        error = dlerror();
    return library;
}

void *FindSymbol(void *library, const char *name)
{
    return dlsym(library, name);
}

void CloseLibrary(void *library)
{
    dlclose(library);
}

#endif

std::string AsciiFromUtf16(const uint16_t *text, size_t capacity)
{
    std::string result;
    for (size_t i = 0; i < capacity && text[i] != 0; ++i)
        result += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return result;
}

} // namespace

std::string PluginLibrary::DefaultPath()
{
    const char *fromEnvironment = std::getenv("BMPHOST_PLUGIN");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0')
        return fromEnvironment;
    return ExecutableFolder() + kLibraryInFolder;
}

PluginLibrary::PluginLibrary(const std::string &path) : path_(path.empty() ? DefaultPath() : path)
{
    std::string error;
    handle_ = OpenLibrary(path_, error);
    if (handle_ == nullptr)
        throw Failure(path_, error);
    getPlugInfo_ = reinterpret_cast<GetPlugInfoFn>(FindSymbol(handle_, "GetPlugInfo"));
    getPlugStruct_ = reinterpret_cast<GetPlugStructFn>(FindSymbol(handle_, "GetPlugStruct"));
    if (getPlugInfo_ == nullptr || getPlugStruct_ == nullptr) {
        CloseLibrary(handle_);
        throw Failure(path_, "not a plug-in: GetPlugInfo or GetPlugStruct is not exported");
    }
}

PluginLibrary::~PluginLibrary()
{
    CloseLibrary(handle_);
}

std::string PluginLibrary::FilterName() const
{
    PlugInfo info = {};
    info.size = sizeof info;
    if (!getPlugInfo_(&info))
        return {};
    return AsciiFromUtf16(info.filterName, sizeof info.filterName / sizeof info.filterName[0]);
}
