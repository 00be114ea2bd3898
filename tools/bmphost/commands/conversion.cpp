#include "commands/conversion.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "commands/console.h"
#include "commands/options.h"
#include "commands/output_folder.h"
#include "system/failure.h"
#include "system/system.h"

namespace {

// Beyond the processors of any machine bmphost runs on; more threads would only hold more
// images in a 32-bit address space at once.
const int32_t kMostJobs = 64;

struct BatchOptions {
    unsigned jobs = 1;
    bool batch = false; // a progress line on a terminal, and a summary line at the end
};

// Converts one file; false when it failed, which has then been reported.
bool ConvertGuarded(const std::string &input, const std::function<void()> &convert)
{
    BeginFileWarnings();
    try {
        convert();
        return true;
    } catch (const Failure &failure) {
        ReportError(failure.what());
    } catch (const std::bad_alloc &) {
        ReportError(input + ": " + kOutOfMemoryText);
    } catch (const std::length_error &) {
        ReportError(input + ": " + kOutOfMemoryText);
    } catch (const std::exception &error) {
        ReportError(input + ": " + error.what());
    }
    return false;
}

std::string SecondsText(std::chrono::steady_clock::duration elapsed)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(elapsed).count());
    return text;
}

// How far the run's files have got, for a batch's summary and for the last line of an
// interruption, which may come at any moment: one for the process, started anew by each run.
struct BatchProgress {
    std::chrono::steady_clock::time_point start;
    size_t total = 0;
    size_t warningsBefore = 0;
    std::atomic<size_t> done{0};
    std::atomic<size_t> failed{0};
    std::atomic<bool> batch{false}; // a batch is running (-o DIR)

    void Start(size_t files, bool isBatch)
    {
        start = std::chrono::steady_clock::now();
        total = files;
        warningsBefore = WarningCount();
        done = 0;
        failed = 0;
        batch = isBatch;
    }

    // "N files, K failed, W warnings, T s", with "D of " before it while files are left.
    std::string Text() const
    {
        const std::string files = CountText(total, "file", "files");
        return (done < total ? std::to_string(done) + " of " + files + " done" : files) + ", " +
               std::to_string(failed) + " failed, " +
               CountText(WarningCount() - warningsBefore, "warning", "warnings") + ", " +
               SecondsText(std::chrono::steady_clock::now() - start);
    }
};

BatchProgress progressOfRun;

int ConvertFiles(const std::vector<std::string> &inputs, const BatchOptions &options,
                 const std::function<void(size_t index)> &convert)
{
    BatchProgress &batch = progressOfRun;
    batch.Start(inputs.size(), options.batch);
    std::atomic<size_t> next{0};
    {
        ProgressLine progress(options.batch ? inputs.size() : 0);
        auto work = [&] {
            for (size_t i = next++; i < inputs.size(); i = next++) {
                if (!ConvertGuarded(inputs[i], [&] { convert(i); }))
                    ++batch.failed;
                ++batch.done;
                if (options.batch)
                    progress.Advance(inputs[i]);
            }
        };
        RunOnThreads(static_cast<unsigned>(std::min<size_t>(options.jobs, inputs.size())), work);
    }
    batch.batch = false;
    if (options.batch)
        ReportSummary(batch.Text());
    return batch.failed == 0 ? kExitSuccess : kExitFailure;
}

// -j N, or one thread per processor when it is not given.
unsigned JobsFrom(const Arguments &parsed)
{
    if (parsed.Has(kJobsOption))
        return static_cast<unsigned>(ParseNumber(parsed.Value(kJobsOption), 1, kMostJobs, kJobsOption));
    return std::min<unsigned>(ProcessorCount(), kMostJobs);
}

} // namespace

void ReportInterruptedBatch()
{
    if (progressOfRun.batch)
        ReportInterruption("interrupted: " + progressOfRun.Text());
}

bool PrintedHelp(const Arguments &parsed, const char *help)
{
    if (parsed.Has(kHelpOption))
        PrintOutput(help);
    return parsed.Has(kHelpOption);
}

int RunFileCommand(const Arguments &parsed, const std::string &pluginPath, const FileCommand &command)
{
    const std::vector<std::string> &operands = parsed.Operands();
    const std::string libraryPath = parsed.Value(kPluginOption, pluginPath);
    SetWarningsFail(parsed.Has(kStrictOption));
    if (!command.writesOutputs || parsed.Has(kFolderOption)) {
        if (operands.empty())
            throw UsageError("no FILE given");
    } else if (operands.size() != 2) {
        throw UsageError(command.operandsExpected);
    }
    BatchOptions options;
    if (!command.writesOutputs) {
        PluginLibrary library(libraryPath);
        return ConvertFiles(operands, options, [&](size_t i) { command.convert(library, operands[i], {}); });
    }
    if (parsed.Has(kFolderOption)) {
        options.jobs = JobsFrom(parsed);
        options.batch = true;
        PluginLibrary library(libraryPath);
        OutputFolder outputs(parsed.Value(kFolderOption), operands, command.folderExtension.c_str());
        return ConvertFiles(operands, options,
                            [&](size_t i) { command.convert(library, operands[i], outputs.OutputFor(i)); });
    }
    command.checkOutput(operands[1]);
    PluginLibrary library(libraryPath);
    return ConvertFiles({operands[0]}, options, [&](size_t) { command.convert(library, operands[0], operands[1]); });
}
