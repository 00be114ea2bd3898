/*
 * Works out where each input of a batch goes in one output folder. The constructor makes the
 * folder and computes all the names up front, noting for each the first input that leads to it.
 * outputFor then returns the name, or throws for a later input that would overwrite an earlier
 * one's output.
 */
#include "output_folder.h"

#include "failure.h"
#include "standard_input.h"

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

void makeFolder(const std::string &folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error))
        return;
    // Looks at the name itself without following a link, so a link to nowhere is refused here too.
    if (fs::exists(fs::symlink_status(folder, error)))
        throw Failure(folder, "not a directory");
    fs::create_directories(folder, error);
    if (error)
        throw Failure(folder, "cannot make the folder: " + error.message());
}

std::string outputInFolder(const std::string &folder, const std::string &input, const char *extension)
{
    fs::path name = fs::path(input).filename();
    name.replace_extension(extension);
    bool endsInSeparator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    return folder + (endsInSeparator ? "" : "/") + name.string();
}

} // namespace

OutputFolder::OutputFolder(const std::string &folder, const std::vector<std::string> &inputs,
                           const char *extension)
    : inputs_(inputs)
{
    for (const std::string &input : inputs)
        if (input == StandardStreamName)
            throw UsageError("standard input (-) has no name for -o; give IN and OUT instead");
    makeFolder(folder);
    std::map<std::string, size_t> firstInput;
    for (size_t i = 0; i < inputs.size(); ++i) {
        outputs_.push_back(outputInFolder(folder, inputs[i], extension));
        // emplace keeps an existing entry and returns it: if inputs 0 and 1 are a/x.png and
        // b/x.png, both record 0.
        firstWithOutput_.push_back(firstInput.emplace(outputs_.back(), i).first->second);
    }
}

const std::string &OutputFolder::outputFor(size_t index) const
{
    size_t first = firstWithOutput_[index];
    if (first != index)
        throw Failure(outputs_[index], "is already the output of " + inputs_[first]);
    return outputs_[index];
}
