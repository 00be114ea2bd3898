// An output written under a temporary name in the target's folder and renamed onto the target
// only when it is complete, so that a failure or an interruption leaves no partial file behind.
// The target "-" is standard output: the file is made aside and copied out when complete.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
public:
    // Throws Failure when `target` is the input file, or is anything but a regular file (a
    // link, a device, a folder: nothing is followed), or exists and `overwrite` is false, or
    // the temporary file cannot be made.
    OutputFile(const std::string &target, const std::string &input, bool overwrite);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Open for writing, seeking and reading back.
    FILE *File() const { return file_; }
    // The target as messages name it: "standard output" for "-".
    const std::string &Name() const { return name_; }
    // Closes the file and renames it onto the target (or copies it out). Throws Failure, also
    // when --strict is set and a warning was given about this file.
    void Commit();

    // Removes the temporary files of outputs in the making, for an interruption: once
    // Interrupted() is true, no more are made.
    static void RemoveUnfinished();

private:
    void CommitToStandardOutput();
    std::string target_;
    std::string name_;
    std::string temporary_;
    bool overwrite_;
    FILE *file_ = nullptr;
};
