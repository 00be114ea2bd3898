// The plug-in as a host sees it: a dynamic library with two exports, loaded at run time.
#ifndef BMPHOST_PLUGIN_LIBRARY_H
#define BMPHOST_PLUGIN_LIBRARY_H

#include "bmpplug.h"

#include <string>

class PluginLibrary {
public:
    // Loads the library at `path`; an empty path means the default library beside the
    // executable, unless the environment variable BMPHOST_PLUGIN names another. Throws Failure.
    explicit PluginLibrary(const std::string &path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary &) = delete;
    PluginLibrary &operator=(const PluginLibrary &) = delete;

    const std::string &path() const { return path_; }
    GetPlugStructFn getPlugStruct() const { return getPlugStruct_; }
    // The format descriptor's display text, for --version.
    std::string filterName() const;

    static std::string defaultPath();

private:
    std::string path_;
    void *handle_ = nullptr;
    GetPlugInfoFn getPlugInfo_ = nullptr;
    GetPlugStructFn getPlugStruct_ = nullptr;
};

#endif
