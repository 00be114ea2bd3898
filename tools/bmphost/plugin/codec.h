// One codec instance of the plug-in, bound to one file's stream, released when it goes away.
#pragma once

#include <string>

#include "bmpplug.h"
#include "plugin/file_stream.h"
#include "plugin/plugin_library.h"

enum class CodecDirection { Read, Write };

class Codec {
public:
    // Throws Failure naming `fileName` when the plug-in gives no instance.
    Codec(const PluginLibrary &library, FileStream &stream, CodecDirection direction, const std::string &fileName);
    ~Codec();
    Codec(const Codec &) = delete;
    Codec &operator=(const Codec &) = delete;

    PlugStruct *Instance() const { return instance_; }
    const FileStream &Stream() const { return stream_; }
    const PlugTable &Call() const { return *BmpPlugTableOf(instance_); }
    int32_t Status() const { return Call().GetStatus(instance_); }
    // The status the plug-in recorded, as "name (number)".
    std::string StatusText() const;
    // Releases the instance now; for a writing instance this completes the file.
    void Release();

private:
    FileStream &stream_;
    PlugStruct *instance_;
};

// "unsupported format (-60)" and the like.
std::string StatusText(int32_t status);
