// An output written under a temporary name in the target's folder and renamed onto the target
// only when it is complete, so that a failure leaves no partial file behind.
#ifndef BMPHOST_OUTPUT_FILE_H
#define BMPHOST_OUTPUT_FILE_H

#include <cstdio>
#include <string>

class OutputFile {
public:
    // Throws Failure when `target` is the input file, or exists and `overwrite` is false,
    // or the temporary file cannot be made.
    OutputFile(const std::string &target, const std::string &input, bool overwrite);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Open for writing, seeking and reading back.
    FILE *file() const { return file_; }
    const std::string &target() const { return target_; }
    // Closes the file and renames it onto the target. Throws Failure.
    void commit();

private:
    std::string target_;
    std::string temporary_;
    FILE *file_ = nullptr;
};

#endif
