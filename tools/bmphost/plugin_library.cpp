/*
 * Loads the plug-in through three small functions, written once for Windows and once for dlfcn,
 * with the class on top the same for both. The constructor opens the library and finds both
 * exports or throws, so a finished object has no null function pointer. Those pointers hold until
 * the destructor closes the library.
 */
#include "plugin_library.h"

#include "failure.h"
#include "system.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)

// Backslashed: the altered search path needs a Windows path.
const char *const LibraryInFolder = "\\bmpplug.dll";

void *openLibrary(const std::string &path, std::string &error)
{
    // The altered search path finds kroPltfm.dll beside the plug-in wherever the plug-in is.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        error = "cannot load the plug-in (Windows error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void *>(module);
}

// Gives null when the library has no such export, which the constructor tests for.
void *findSymbol(void *library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void *library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}

#else

const char *const LibraryInFolder = "/libbmpplug.so";

void *openLibrary(const std::string &path, std::string &error)
{
    // RTLD_NOW resolves the symbols here, so an unresolved one fails the load and not a later
    // call. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded afterwards.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        error = dlerror();
    return library;
}

void *findSymbol(void *library, const char *name)
{
    return dlsym(library, name);
}

void closeLibrary(void *library)
{
    dlclose(library);
}

#endif

std::string asciiFromUtf16(const uint16_t *text, size_t capacity)
{
    std::string result;
    // The capacity bounds the loop when the text fills the array and has no closing zero.
    for (size_t i = 0; i < capacity && text[i] != 0; ++i)
        result += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return result;
}

} // namespace

std::string PluginLibrary::defaultPath()
{
    const char *fromEnvironment = std::getenv("BMPHOST_PLUGIN");
    // A variable that is set but empty counts as not set.
    if (fromEnvironment != nullptr && *fromEnvironment != '\0')
        return fromEnvironment;
    return executableFolder() + LibraryInFolder;
}

PluginLibrary::PluginLibrary(const std::string &path) : path_(path.empty() ? defaultPath() : path)
{
    std::string error;
    handle_ = openLibrary(path_, error);
    if (handle_ == nullptr)
        throw Failure(path_, error);
    getPlugInfo_ = reinterpret_cast<GetPlugInfoFn>(findSymbol(handle_, "GetPlugInfo"));
    getPlugStruct_ = reinterpret_cast<GetPlugStructFn>(findSymbol(handle_, "GetPlugStruct"));
    if (getPlugInfo_ == nullptr || getPlugStruct_ == nullptr) {
        // The handle has to be closed before the throw, as the destructor does not run for an
        // object whose constructor failed.
        closeLibrary(handle_);
        throw Failure(path_, "not a plug-in: GetPlugInfo or GetPlugStruct is not exported");
    }
}

PluginLibrary::~PluginLibrary()
{
    closeLibrary(handle_);
}

std::string PluginLibrary::filterName() const
{
    PlugInfo info = {};
    info.size = sizeof info;
    // A refused query gives an empty name, not a Failure.
    if (!getPlugInfo_(&info))
        return {};
    return asciiFromUtf16(info.filterName, sizeof info.filterName / sizeof info.filterName[0]);
}
