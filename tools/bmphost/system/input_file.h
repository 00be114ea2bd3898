// Opening an input: a file by name, or standard input ("-"). The plug-in seeks in its stream
// and a pipe cannot, so standard input is first copied to a file without a name, which every
// open then reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

inline const char *const kStandardStreamName = "-";

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Opens an existing file for reading, or "-" for standard input; throws Failure with the
// system's reason.
FileHandle OpenInputFile(const std::string &path);

// The file's size in bytes, the position left at 0; -1 when unknown.
int64_t FileSize(FILE *file);
