// Many inputs converted into one folder (-o DIR): each output takes its input's name.
#pragma once

#include <string>
#include <vector>

class OutputFolder {
public:
    // Makes `folder`, with its parents, when it is missing. Throws Failure when it cannot be
    // made or is not a folder, UsageError when an input is standard input, which has no name.
    OutputFolder(const std::string &folder, const std::vector<std::string> &inputs, const char *extension);

    // DIR/NAME.EXT for input `index`, with the separator the person typed in DIR or else "/",
    // which both systems take: messages then name the file the same way everywhere. Throws
    // Failure naming input `index` and its output when an earlier input has the same output
    // (the same name as the system compares names: on Windows, whatever the case of its
    // letters), so that one input, the first, makes each output whatever the order the threads
    // take them in, and when the output is the file another input names, which is never
    // overwritten.
    const std::string &OutputFor(size_t index) const;

private:
    std::vector<std::string> outputs_;
    std::vector<size_t> firstWithOutput_;
    std::vector<size_t> overwrittenInput_; // the input the output is the file of, else its own index
    const std::vector<std::string> &inputs_;
};
