/*
 * Wraps the system's dynamic loader twice, once for Windows and once for Linux, behind one class.
 * In both versions a null library_ means that nothing is loaded. Unload() sets it back to null,
 * and the shared destructor relies on that to close the library only once.
 */
#include "plugin_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

LoadedPlugin::LoadedPlugin(const std::string &path)
    : library_(reinterpret_cast<void *>(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)))
{
    if (library_ == nullptr)
        error_ = "error " + std::to_string(GetLastError());
}

void *LoadedPlugin::Export(const char *name) const
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library_), name));
}

void *LoadedPlugin::ExportAt(unsigned ordinal) const
{
    // The ordinal travels in the low word of the name pointer, so it must fit in 16 bits.
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library_), MAKEINTRESOURCEA(ordinal)));
}

bool LoadedPlugin::Unload()
{
    const bool unloaded = FreeLibrary(static_cast<HMODULE>(library_)) != 0;
    // Cleared even when FreeLibrary fails, so the destructor does not try again.
    library_ = nullptr;
    return unloaded;
}

std::string ExecutableFolder()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string full(path, length);
    return full.substr(0, full.find_last_of("\\/"));
}

#else

LoadedPlugin::LoadedPlugin(const std::string &path) : library_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (library_ == nullptr)
        error_ = dlerror();
}

void *LoadedPlugin::Export(const char *name) const
{
    return dlsym(library_, name);
}

bool LoadedPlugin::Unload()
{
    const bool unloaded = dlclose(library_) == 0;
    library_ = nullptr;
    return unloaded;
}

std::string ExecutableFolder()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminator and returns -1 on failure, which gives an empty folder here.
    const std::string full(path, length > 0 ? static_cast<size_t>(length) : 0);
    return full.substr(0, full.find_last_of('/'));
}

#endif

LoadedPlugin::~LoadedPlugin()
{
    if (library_ != nullptr)
        Unload();
}
