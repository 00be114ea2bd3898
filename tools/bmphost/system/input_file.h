// An input: a file by name, or standard input ("-"). The plug-in seeks in its stream and a
// pipe cannot, so standard input is copied to a file without a name, as far as each read
// reaches: a header that is refused, or declares more than the size limits take, ends the
// file's conversion before the rest of its bytes arrive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline const char *const kStandardStreamName = "-";

class StandardInputCopy;

class InputFile {
public:
    // Opens an existing file for reading, or "-" for standard input; throws Failure with the
    // system's reason.
    explicit InputFile(const std::string &path);
    // Reads `file`, which is open for reading at its start, and closes it at the end; `name`
    // names it in messages.
    InputFile(FILE *file, const std::string &name);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Up to `count` bytes from the position, which moves past them: fewer only at the end of
    // the input or when reading fails.
    size_t Read(void *buffer, size_t count);
    // The next byte, or EOF.
    int Getc();
    // Gives back the byte Getc returned last.
    void Ungetc(int byte);
    // Moves the position, which may lie beyond the end; false when it cannot.
    bool Seek(int64_t offset);
    int64_t Position() const { return position_; }
    // The size in bytes; -1 while it is unknown (standard input that has not ended yet).
    int64_t Size() const;
    // Throws Failure naming the input when a read failed for another cause than its end.
    void CheckReads() const;

private:
    void NoteShortRead();

    std::string name_;
    FILE *file_ = nullptr;
    StandardInputCopy *copy_ = nullptr; // standard input's copy, which file_ reads
    int64_t size_ = -1;                 // of a file by name
    int64_t position_ = 0;
    int readError_ = 0;
};
