// One codec instance of the plug-in, bound to one file's stream, released when it goes away.
#ifndef BMPHOST_CODEC_H
#define BMPHOST_CODEC_H

#include "bmpplug.h"
#include "file_stream.h"
#include "plugin_library.h"

#include <string>

enum class CodecDirection { Read, Write };

class Codec {
public:
    // Throws Failure naming `fileName` when the plug-in gives no instance; for reading that
    // means the stream does not begin with "BM".
    Codec(const PluginLibrary &library, FileStream &stream, CodecDirection direction,
          const std::string &fileName);
    ~Codec();
    Codec(const Codec &) = delete;
    Codec &operator=(const Codec &) = delete;

    PlugStruct *instance() const { return instance_; }
    const PlugTable &call() const { return *PlugTableOf(instance_); }
    // The status the plug-in recorded, as "name (number)".
    std::string statusText() const;
    // Releases the instance now; for a writing instance this completes the file.
    void release();

private:
    PlugStruct *instance_;
};

// "unsupported format (-60)" and the like.
std::string statusText(int32_t status);

#endif
