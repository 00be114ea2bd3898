#include "commands/output_folder.h"

#include "system/failure.h"
#include "system/input_file.h"
#include "system/system.h"

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

void MakeFolder(const std::string &folder)
{
    std::error_code error;
    if (fs::is_directory(PathOf(folder), error))
        return;
    if (KindOfName(folder) != NameKind::Missing)
        throw Failure(folder, "not a directory");
    fs::create_directories(PathOf(folder), error);
    if (error)
        throw Failure(folder, "cannot make the folder: " + error.message());
}

std::string OutputInFolder(const std::string &folder, const std::string &input, const char *extension)
{
    fs::path name = PathOf(input).filename();
    name.replace_extension(PathOf(extension));
    // A backslash separates only on Windows; elsewhere it is a character of the folder's name.
    const bool windows = fs::path::preferred_separator == '\\';
    bool endsInSeparator = !folder.empty() && (folder.back() == '/' || (windows && folder.back() == '\\'));
    return folder + (endsInSeparator ? "" : "/") + NameOf(name);
}

// The file `path` names, links followed, as one text for every spelling of it (but for case,
// which SystemNameOrder leaves aside where the system does); empty when the system cannot tell.
std::string FileNamed(const std::string &path)
{
    // From the absolute path: the existing part of a relative one that names a missing file
    // may be empty, which would leave it relative ("a.png" beside "./a.png").
    std::error_code error;
    const fs::path absolute = fs::absolute(PathOf(path), error);
    fs::path file = error ? fs::path() : fs::weakly_canonical(absolute, error);
    return error ? std::string() : NameOf(file);
}

} // namespace

OutputFolder::OutputFolder(const std::string &folder, const std::vector<std::string> &inputs, const char *extension)
    : inputs_(inputs)
{
    for (const std::string &input : inputs)
        if (input == kStandardStreamName)
            throw UsageError("standard input (-) has no name for -o; give IN and OUT instead");
    MakeFolder(folder);
    std::map<std::string, size_t, SystemNameOrder> inputOfFile;
    for (size_t i = 0; i < inputs.size(); ++i)
        inputOfFile.emplace(FileNamed(inputs[i]), i);
    inputOfFile.erase(std::string());
    std::map<std::string, size_t, SystemNameOrder> firstInput;
    for (size_t i = 0; i < inputs.size(); ++i) {
        outputs_.push_back(OutputInFolder(folder, inputs[i], extension));
        firstWithOutput_.push_back(firstInput.emplace(outputs_.back(), i).first->second);
        auto input = inputOfFile.find(FileNamed(outputs_.back()));
        overwrittenInput_.push_back(input == inputOfFile.end() ? i : input->second);
    }
}

const std::string &OutputFolder::OutputFor(size_t index) const
{
    // The input that does not get its output is the file reported, with the output it lost.
    size_t first = firstWithOutput_[index];
    if (first != index)
        throw Failure(inputs_[index], outputs_[index] + " is already the output of " + inputs_[first]);
    // An input's own output is refused by OutputFile, as for a single file.
    size_t input = overwrittenInput_[index];
    if (input != index)
        throw Failure(inputs_[index],
                      outputs_[index] + " is the input " + inputs_[input] + "; an input is never overwritten");
    return outputs_[index];
}
