// The plug-in as a host sees it: a dynamic library with two exports, loaded at run time.
#pragma once

#include <string>

#include "bmpplug.h"

class PluginLibrary {
public:
    // Loads the library at `path`; an empty path means the default library beside the
    // executable, unless the environment variable BMPHOST_PLUGIN names another. Throws Failure.
    explicit PluginLibrary(const std::string &path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary &) = delete;
    PluginLibrary &operator=(const PluginLibrary &) = delete;

    const std::string &Path() const { return path_; }
    GetPlugStructFn GetPlugStruct() const { return getPlugStruct_; }
    // The format descriptor's display text, for --version.
    std::string FilterName() const;

    static std::string DefaultPath();

private:
    std::string path_;
    void *handle_ = nullptr;
    GetPlugInfoFn getPlugInfo_ = nullptr;
    GetPlugStructFn getPlugStruct_ = nullptr;
};
