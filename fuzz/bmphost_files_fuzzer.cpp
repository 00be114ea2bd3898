// bmphost's command line and its file handling on hostile argument vectors and file-system
// states, through the commands' real code and the real plug-in.
//
// An input is text, one item a line. The lines before a line "=" make the state of a private
// folder the run takes place in:
//   fN NAME         a regular file with sample N (a PNG, a PPM, a bitmap, a truncated bitmap,
//                   text, an empty file)
//   dNAME           a folder (with its parents)
//   lNAME>TARGET    a symbolic link, dangling when TARGET is missing
// and every other line is one argument (an empty line, an empty argument). "plugin.so" in the
// folder links to the real plug-in. Arguments are kept inside the folder: an input with an
// absolute path, a ".." step or a NUL byte is skipped, and the value of --plugin is made a path
// ("./NAME"), so that dlopen never searches the system for it.
//
// Each input runs twice from a fresh folder, and aborts when:
// - anything but the commands' own errors escapes, or the exit code is not 0, 1 or 2;
// - a report is empty or holds a control character, or a usage error is not one line of its own;
// - a usage error changes anything, a single file's failure leaves anything, or info writes;
// - an entry that was there goes away, a link or folder changes, a regular file changes
//   without -f, or a file an input named changes;
// - a temporary file is left, or a new file is not an output the command line names: OUT, or
//   one of the files -o DIR derives, which lie in DIR, one per name, the first input's, and
//   none another input's file;
// - the second run's exit code, reports or folder differ from the first's.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/command_dispatch.h"
#include "commands/command_line.h"
#include "commands/commands.h"
#include "commands/console.h"
#include "commands/conversion.h"
#include "commands/options.h"
#include "commands/output_folder.h"
#include "pictures/png_writer.h"
#include "plugin/plugin_library.h"
#include "system/failure.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMostArguments = 48;
constexpr size_t kMostEntries = 24;
const char *const kPluginLink = "plugin.so";

fs::path runFolder; // in a private folder the process makes and removes
int startFolder = -1;

void RemoveBaseFolder()
{
    std::error_code error;
    if (startFolder >= 0 && fchdir(startFolder) == 0)
        fs::remove_all(runFolder.parent_path(), error);
}

[[noreturn]] void Fault(const std::string &what)
{
    std::fprintf(stderr, "bmphost files fuzzer: %s\n", what.c_str());
    RemoveBaseFolder(); // the input reproduces the run; the folder would only be left over
    std::abort();
}

// ---------------------------------------------------------------- the input

struct Entry {
    char kind; // 'f', 'd', 'l'
    size_t sample = 0;
    std::string name;
    std::string target;
};

struct Program {
    std::vector<Entry> entries;
    std::vector<std::string> arguments;
};

std::vector<std::string> Lines(const uint8_t *data, size_t size)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<char>(data[i]));
    }
    return lines;
}

// No absolute path and no step up, in the text or in an option's value: every path the
// command line can name stays in the run's folder.
bool StaysInFolder(const std::string &text)
{
    if (text.find('\0') != std::string::npos || text.rfind('/', 0) == 0 || text.find("=/") != std::string::npos)
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '=') {
            if (text.compare(start, i - start, "..") == 0)
                return false;
            start = i + 1;
        }
    }
    return true;
}

std::string AsPluginPath(const std::string &value)
{
    return value.find('/') == std::string::npos ? "./" + value : value;
}

std::optional<Program> ProgramFrom(const uint8_t *data, size_t size)
{
    std::vector<std::string> lines = Lines(data, size);
    if (lines.size() > 1 && lines.back().empty())
        lines.pop_back(); // the final newline ends the last line
    Program program;
    auto separator = std::find(lines.begin(), lines.end(), "=");
    auto arguments = lines.begin();
    if (separator != lines.end()) {
        for (auto line = lines.begin(); line != separator && program.entries.size() < kMostEntries; ++line) {
            Entry entry{(*line + " ")[0]};
            std::string rest = line->size() > 1 ? line->substr(1) : std::string();
            if (entry.kind == 'f' && !rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
                entry.sample = static_cast<size_t>(rest[0] - '0');
                entry.name = rest.substr(rest.size() > 1 && rest[1] == ' ' ? 2 : 1);
            } else if (entry.kind == 'l' && rest.find('>') != std::string::npos) {
                entry.name = rest.substr(0, rest.find('>'));
                entry.target = rest.substr(rest.find('>') + 1);
            } else if (entry.kind == 'd') {
                entry.name = rest;
            } else {
                continue;
            }
            if (entry.name.empty() || !StaysInFolder(entry.name) || !StaysInFolder(entry.target))
                return std::nullopt;
            program.entries.push_back(entry);
        }
        arguments = separator + 1;
    }
    for (; arguments != lines.end(); ++arguments) {
        if (!StaysInFolder(*arguments) || program.arguments.size() == kMostArguments)
            return std::nullopt;
        program.arguments.push_back(*arguments);
    }
    // Whatever --plugin's value ends up as, it names a file by its path.
    for (size_t i = 0; i < program.arguments.size(); ++i) {
        std::string &argument = program.arguments[i];
        if (argument == kPluginOption.name && i + 1 < program.arguments.size())
            program.arguments[i + 1] = AsPluginPath(program.arguments[i + 1]);
        else if (argument.rfind("--plugin=", 0) == 0)
            argument = "--plugin=" + AsPluginPath(argument.substr(9));
    }
    return program;
}

// ---------------------------------------------------------------- the folder

std::vector<std::string> samples;

std::string SamplePng()
{
    char *bytes = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&bytes, &size);
    {
        PngWriter png(file, "sample.png", 2, 2, PngLayout{}, PngOptions{Resolution{300, 300}, {}, -1});
        const uint8_t rows[2][6] = {{255, 0, 0, 0, 255, 0}, {0, 0, 255, 255, 255, 255}};
        png.WriteRow(rows[0]);
        png.WriteRow(rows[1]);
        png.Finish();
    }
    std::fclose(file);
    std::string png(bytes, size);
    std::free(bytes);
    return png;
}

// A 2 x 2 24-bit bitmap, bottom row first, each row padded to 8 bytes.
std::string SampleBitmap()
{
    std::string file = std::string("BM") + std::string(52, '\0');
    auto put32 = [&](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            file[offset + i] = static_cast<char>(value >> (8 * i));
    };
    put32(2, 70);  // file size
    put32(10, 54); // pixel data offset
    put32(14, 40); // header size
    put32(18, 2);  // width
    put32(22, 2);  // height
    file[26] = 1;  // planes
    file[28] = 24; // bits a pixel
    put32(34, 16); // image size
    put32(38, 2835);
    put32(42, 2835);
    file += std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8) + std::string("\xff\x00\x00\xff\xff\xff\x00\x00", 8);
    return file;
}

void MakeSamples()
{
    const std::string bitmap = SampleBitmap();
    samples = {SamplePng(),
               std::string("P6\n2 2\n255\n") + std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12),
               bitmap,
               bitmap.substr(0, 60),
               "P2\n2 1\n3\n0 3\n",
               "not a picture\n",
               ""};
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    FILE *file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void MakeEntries(const std::vector<Entry> &entries)
{
    std::error_code error;
    fs::create_symlink(PluginLibrary::DefaultPath(), kPluginLink, error);
    for (const Entry &entry : entries) {
        if (entry.kind == 'f')
            WriteFile(entry.name, samples[entry.sample % samples.size()]);
        else if (entry.kind == 'd')
            fs::create_directories(entry.name, error);
        else
            fs::create_symlink(entry.target, entry.name, error);
    }
}

struct Node {
    char kind; // 'f' file, 'd' folder, 'l' link, 'o' other
    std::string data;
    bool operator==(const Node &) const = default;
};
using Tree = std::map<std::string, Node>;

std::string ReadAll(const fs::path &path)
{
    std::string bytes;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        Fault("cannot read back " + path.string());
    char buffer[4096];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) != 0;)
        bytes.append(buffer, count);
    std::fclose(file);
    return bytes;
}

// Every entry under the run's folder, links not followed.
Tree Snapshot()
{
    Tree tree;
    for (auto it = fs::recursive_directory_iterator("."); it != fs::recursive_directory_iterator(); ++it) {
        const fs::file_status status = it->symlink_status();
        const std::string path = it->path().lexically_relative(".").string();
        if (fs::is_symlink(status))
            tree[path] = {'l', fs::read_symlink(it->path()).string()};
        else if (fs::is_directory(status))
            tree[path] = {'d', {}};
        else if (fs::is_regular_file(status))
            tree[path] = {'f', ReadAll(it->path())};
        else
            tree[path] = {'o', {}};
    }
    return tree;
}

// The entry a path reaches once its links are followed, as a key of the folder's Tree; empty
// when it reaches nothing in the folder.
std::string Reached(const std::string &path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    const fs::path full = error ? fs::path() : fs::weakly_canonical(absolute, error);
    if (error)
        return {};
    const fs::path relative = full.lexically_relative(fs::current_path());
    return relative.empty() || *relative.begin() == ".." ? std::string() : relative.string();
}

// ---------------------------------------------------------------- what the command line asks

// The command line as the commands read it, when its options parse.
struct Roles {
    std::string command;
    Arguments parsed;
    std::vector<std::string> inputs;
    std::optional<std::string> output; // OUT of a single file
    std::optional<std::string> folder; // -o DIR
    bool overwrite = false;
};

const std::vector<OptionRule> *RulesOf(const std::string &command)
{
    if (command == "info")
        return &kInfoOptions;
    if (command == "decode")
        return &kDecodeOptions;
    if (command == "encode")
        return &kEncodeOptions;
    return nullptr;
}

std::optional<Roles> RolesOf(const std::vector<std::string> &arguments)
{
    size_t next = 0; // past the options before the command, as bmphost takes them
    while (next < arguments.size() && arguments[next].size() > 1 && arguments[next][0] == '-') {
        const std::string &option = arguments[next++];
        if (option == kHelpOption.name || option == "-h" || option == kVersionOption.name)
            return std::nullopt;
        if (option == kPluginOption.name)
            ++next;
    }
    if (next >= arguments.size() || RulesOf(arguments[next]) == nullptr)
        return std::nullopt;
    Roles roles;
    roles.command = arguments[next];
    try {
        roles.parsed = ParseArguments(std::vector<std::string>(arguments.begin() + next + 1, arguments.end()),
                                      *RulesOf(roles.command));
    } catch (const UsageError &) {
        return std::nullopt;
    }
    if (roles.parsed.Has(kHelpOption))
        return std::nullopt;
    const std::vector<std::string> &operands = roles.parsed.Operands();
    roles.overwrite = roles.parsed.Has(kForceOption);
    if (roles.command == "info") {
        roles.inputs = operands;
    } else if (roles.parsed.Has(kFolderOption)) {
        roles.folder = roles.parsed.Value(kFolderOption);
        roles.inputs = operands;
    } else if (operands.size() == 2) {
        roles.inputs = {operands[0]};
        roles.output = operands[1];
    }
    return roles;
}

std::string FolderExtension(const Roles &roles)
{
    if (roles.command == "encode")
        return ".bmp";
    const OutputFormat *format = OutputFormatNamed(roles.parsed.Value(kFormatOption, OutputFormats().front().name));
    return format == nullptr ? OutputFormats().front().Extension() : format->Extension();
}

// The outputs -o DIR derives, checked: each lies in DIR under a name of its own, and a name
// two inputs share is the first one's, the other refused naming it. Returns them as Tree keys.
std::set<std::string> CheckedFolderOutputs(const Roles &roles)
{
    std::set<std::string> reached;
    const std::string &folder = *roles.folder;
    std::error_code error;
    if (!fs::is_directory(folder, error) ||
        std::find(roles.inputs.begin(), roles.inputs.end(), "-") != roles.inputs.end())
        return reached;
    const OutputFolder outputs(folder, roles.inputs, FolderExtension(roles).c_str());
    const fs::path inFolder = fs::weakly_canonical(folder, error);
    std::map<std::string, size_t> first; // the first input of each output, refused or not
    for (size_t i = 0; i < roles.inputs.size(); ++i) {
        try {
            // The name may be too long for the system, which then refuses the file itself.
            const std::string &output = outputs.OutputFor(i);
            const fs::path parent = fs::weakly_canonical(fs::path(output).parent_path(), error);
            const std::string name = fs::path(output).filename().string();
            if (error || parent != inFolder || name.empty() || name == "." || name == "..")
                Fault("-o " + folder + " derives " + output + " from " + roles.inputs[i] + ", outside the folder");
            const std::string path = Reached(output);
            if (!first.emplace(output, i).second || (!path.empty() && !reached.insert(path).second))
                Fault(output + " is the output of two inputs");
        } catch (const Failure &refusal) {
            // "INPUT: OUTPUT is ...", where names may hold " is " themselves
            const std::string text = refusal.what();
            const std::string input = roles.inputs[i] + ": ";
            const std::string cause = text.compare(0, input.size(), input) == 0 ? text.substr(input.size()) : "";
            bool explained = false;
            for (size_t cut = cause.find(" is "); cut != std::string::npos && !explained;
                 cut = cause.find(" is ", cut + 1)) {
                const std::string output = cause.substr(0, cut);
                auto owner = first.find(output);
                explained = owner != first.end() &&
                            cause == output + " is already the output of " + roles.inputs[owner->second];
                for (size_t j = 0; j < roles.inputs.size() && !explained && owner == first.end(); ++j)
                    explained =
                        j != i &&
                        cause == output + " is the input " + roles.inputs[j] + "; an input is never overwritten" &&
                        !Reached(output).empty() && Reached(output) == Reached(roles.inputs[j]);
                if (explained)
                    first.emplace(output, i);
            }
            if (!explained)
                Fault("input " + std::to_string(i) + " refused neither for an earlier owner nor an input: " + text);
        }
    }
    return reached;
}

// ---------------------------------------------------------------- one run

std::mutex reportsMutex;
std::vector<std::string> reports;

void CollectReport(const std::string &line)
{
    std::lock_guard<std::mutex> lock(reportsMutex);
    reports.push_back(line);
}

struct Outcome {
    int code;
    std::vector<std::string> reports; // sorted, without the batch's time
    Tree after;
    bool operator==(const Outcome &) const = default;
};

// A report is one line that draws nothing on a terminal, whatever control characters the
// arguments hold (all but the line break, which ends an argument).
void CheckReports(int code, const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        if (line.empty() ||
            std::any_of(line.begin(), line.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
            Fault("a report that is not one printable line: \"" + line + "\"");
    if (code == kExitUsage && (lines.size() != 1 || !lines[0].ends_with(" --help)")))
        Fault("a usage error that is not one report pointing to the help");
}

void CheckTree(const std::optional<Roles> &roles, int code, const Tree &before, const Tree &after)
{
    const bool untouched =
        code == kExitUsage || (roles && roles->command == "info") || (roles && roles->output && code != kExitSuccess);
    if (untouched && after != before)
        Fault("the folder changed after a usage error, a description or a failed file");

    for (const auto &[path, node] : before) {
        auto now = after.find(path);
        if (now == after.end())
            Fault(path + " went away");
        if (now->second == node)
            continue;
        if (node.kind != 'f' || now->second.kind != 'f')
            Fault(path + ", not a regular file, was replaced");
        if (!roles || !roles->overwrite)
            Fault(path + " was replaced without -f");
    }

    std::set<std::string> outputs;
    if (roles && roles->output && *roles->output != "-")
        outputs.insert(Reached(*roles->output));
    // -o DIR and its parents, made when missing, as far as they could be made; named through
    // links or, when the system cannot follow DIR, as written
    std::vector<std::string> madeFolders;
    if (roles && roles->folder) {
        outputs = CheckedFolderOutputs(*roles);
        madeFolders = {Reached(*roles->folder), fs::path(*roles->folder).lexically_normal().string()};
    }
    auto isMadeFolder = [&](const std::string &path) {
        return std::any_of(madeFolders.begin(), madeFolders.end(), [&](const std::string &folder) {
            return !folder.empty() && (folder == path || folder.starts_with(path + "/"));
        });
    };
    for (const auto &[path, node] : after) {
        auto then = before.find(path);
        if (then != before.end() && then->second == node)
            continue;
        if (node.kind == 'd' && then == before.end() && isMadeFolder(path))
            continue;
        if (node.kind != 'f' || !roles || outputs.count(path) == 0)
            Fault(path + " is new or changed and no output of the command line (a temporary file left?)");
    }
}

// The files the inputs name, as Tree keys, found before the run can move any name.
std::vector<std::string> ReachedInputs(const std::optional<Roles> &roles)
{
    std::vector<std::string> reached;
    if (roles)
        for (const std::string &input : roles->inputs)
            reached.push_back(Reached(input));
    return reached;
}

void CheckInputsKept(const std::vector<std::string> &inputs, const Tree &before, const Tree &after)
{
    for (const std::string &path : inputs) {
        auto then = before.find(path);
        if (path.empty() || then == before.end() || then->second.kind != 'f')
            continue;
        if (after.at(path) != then->second)
            Fault("the input " + path + " was overwritten");
    }
}

std::string WithoutTime(std::string line)
{
    // "N files, K failed, W warnings, 1.93 s"
    if (line.ends_with(" s") && line.find(" failed, ") != std::string::npos)
        line.erase(line.rfind(", "));
    return line;
}

Outcome RunOnce(const Program &program)
{
    std::error_code error;
    fs::remove_all(runFolder, error);
    if (!fs::create_directory(runFolder, error) || chdir(runFolder.c_str()) != 0)
        Fault("cannot make the run's folder " + runFolder.string());
    MakeEntries(program.entries);
    const Tree before = Snapshot();
    const std::optional<Roles> roles = RolesOf(program.arguments);
    const std::vector<std::string> inputs = ReachedInputs(roles);
    reports.clear();
    int code = kExitFailure;
    try {
        code = RunCommandLine(program.arguments);
    } catch (const std::exception &escaped) {
        Fault(std::string("escaped the command line: ") + escaped.what());
    } catch (...) {
        Fault("something that is no exception escaped the command line");
    }
    if (code != kExitSuccess && code != kExitFailure && code != kExitUsage)
        Fault("exit code " + std::to_string(code));
    const Tree after = Snapshot();
    CheckReports(code, reports);
    CheckTree(roles, code, before, after);
    CheckInputsKept(inputs, before, after);

    Outcome outcome{code, {}, after};
    for (const std::string &line : reports)
        outcome.reports.push_back(WithoutTime(line));
    std::sort(outcome.reports.begin(), outcome.reports.end());
    if (fchdir(startFolder) != 0)
        Fault("cannot go back to the starting folder");
    fs::remove_all(runFolder, error);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A command reading "-" reads nothing; one writing "-" or its help writes nowhere.
    if (!std::freopen("/dev/null", "rb", stdin) || !std::freopen("/dev/null", "wb", stdout))
        Fault("cannot redirect the standard streams");
    const fs::path temporary = fs::temp_directory_path();
    std::string base = (temporary / "bmphost_files_fuzzer.XXXXXX").string();
    if (mkdtemp(base.data()) == nullptr)
        Fault("cannot make a private folder");
    runFolder = fs::path(base) / "run";
    std::atexit(RemoveBaseFolder);
    startFolder = open(".", O_RDONLY | O_DIRECTORY);
    if (startFolder < 0)
        Fault("cannot open the starting folder");
    // Held for the whole campaign, so that each command's load of it is only a count.
    if (dlopen(PluginLibrary::DefaultPath().c_str(), RTLD_NOW) == nullptr)
        Fault("cannot load the plug-in " + PluginLibrary::DefaultPath());
    MakeSamples();
    SendReportsTo(CollectReport);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<Program> program = ProgramFrom(data, size);
    if (!program)
        return -1;
    const Outcome first = RunOnce(*program);
    const Outcome second = RunOnce(*program);
    if (!(first == second))
        Fault("the second run differs from the first");
    return 0;
}
