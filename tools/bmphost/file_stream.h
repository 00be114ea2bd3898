// The host's stream over an open file: every byte the plug-in reads or writes goes through the
// C library's buffered file, and seeks move the file position itself.
#ifndef BMPHOST_FILE_STREAM_H
#define BMPHOST_FILE_STREAM_H

#include "bmpplug.h"

#include <cstdio>
#include <memory>
#include <string>

struct FileStream {
    HostStream host; // first, so the plug-in's HostStream pointer is the FileStream's address
    FILE *file;
};

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Opens an existing file for reading, or "-" for standard input; throws Failure with the
// system's reason.
FileHandle openInputFile(const std::string &path);

// A stream over `file`, which stays owned by the caller.
FileStream fileStreamOver(FILE *file);

#endif
