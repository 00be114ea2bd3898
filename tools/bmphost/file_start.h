// The first bytes of a file, by which each picture format is recognised.
#ifndef BMPHOST_FILE_START_H
#define BMPHOST_FILE_START_H

#include <cstddef>
#include <cstdio>

// True when the file's first `count` bytes could be read into `bytes`. The file is left at
// offset 0 with no error or end-of-file flag, ready for the reader that recognises it.
inline bool readFileStart(FILE *file, unsigned char *bytes, size_t count)
{
    std::fseek(file, 0, SEEK_SET);
    const size_t got = std::fread(bytes, 1, count, file);
    std::clearerr(file);
    std::fseek(file, 0, SEEK_SET);
    return got == count;
}

#endif
