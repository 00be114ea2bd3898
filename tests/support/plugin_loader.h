// The plug-in loaded at run time as a host loads it: Windows with LoadLibraryExA and the altered
// search path (which finds kroPltfm.dll beside the plug-in), Linux with dlopen by full path
// (libbmpplug.so finds libkroPltfm.so through its $ORIGIN run path). For the harnesses that
// know the plug-in only by its two exports.
#pragma once

#include <string>

#include "bmpplug.h"

class LoadedPlugin {
public:
    // Loads the library at `path`; Error() says why when it is not Loaded().
    explicit LoadedPlugin(const std::string &path);
    // Unloads the library unless Unload() did.
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin &) = delete;
    LoadedPlugin &operator=(const LoadedPlugin &) = delete;

    bool Loaded() const { return library_ != nullptr; }
    const std::string &Error() const { return error_; }

    // The export of that name, or nullptr.
    void *Export(const char *name) const;
#if defined(_WIN32)
    // The export at that ordinal, or nullptr.
    void *ExportAt(unsigned ordinal) const;
#endif
    GetPlugInfoFn GetPlugInfo() const
    {
        return reinterpret_cast<GetPlugInfoFn>(Export("GetPlugInfo"));
    }
    GetPlugStructFn GetPlugStruct() const
    {
        return reinterpret_cast<GetPlugStructFn>(Export("GetPlugStruct"));
    }

    // False when the system reports a failure.
    bool Unload();

private:
    void *library_ = nullptr;
    std::string error_;
};

// The folder of the running executable, without a separator at the end.
std::string ExecutableFolder();
