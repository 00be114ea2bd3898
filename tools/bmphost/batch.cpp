/*
 * Runs a conversion callback over a list of inputs on worker threads and turns exceptions into one
 * reported line per failed file. The workers share an atomic index that deals out the inputs, an
 * atomic failure count and one progress line. Each exception stops at the guarded call, so a
 * worker goes on to its next file. The calling function then builds the summary and the exit code
 * from the failure count.
 */
#include "batch.h"

#include "commands.h"
#include "console.h"
#include "failure.h"
#include "system.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <stdexcept>

const OptionRule JobsOption = {"-j", true};

namespace {

// One output file in the making per thread: the interruption cleanup has room for that many.
const int32_t MaxJobs = 64;

// Converts one file; false when it failed, which has then been reported.
bool convertGuarded(const std::string &input, size_t index, const std::function<void(size_t)> &convert)
{
    // Called before the conversion starts, so it precedes whatever warnings that file gives rise
    // to.
    beginFileWarnings();
    try {
        convert(index);
        return true;
    } catch (const Failure &failure) {
        // A Failure is built with the path at fault, so its text is reported without the input
        // name that the other handlers add.
        reportError(failure.what());
    } catch (const std::bad_alloc &) {
        reportError(input + ": out of memory");
    } catch (const std::length_error &) {
        // Standard containers throw length_error for a size beyond their maximum, so it is
        // reported like a failed allocation. It derives from std::exception and must be caught
        // before it.
        reportError(input + ": out of memory");
    } catch (const std::exception &error) {
        reportError(input + ": " + error.what());
    }
    return false;
}

std::string countText(size_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string secondsText(std::chrono::steady_clock::duration elapsed)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(elapsed).count());
    return text;
}

} // namespace

unsigned jobsFrom(const Arguments &parsed)
{
    if (parsed.has(JobsOption.name))
        return static_cast<unsigned>(parseNumber(parsed.value(JobsOption.name), 1, MaxJobs, JobsOption.name));
    // Without -j the thread count is still capped: 96 processors give 64 threads.
    return std::min<unsigned>(processorCount(), MaxJobs);
}

int convertFiles(const std::vector<std::string> &inputs, const BatchOptions &options,
                 const std::function<void(size_t index)> &convert)
{
    const auto start = std::chrono::steady_clock::now();
    // The warning count may already be above zero, so the summary reports the difference from this
    // value.
    const size_t warningsBefore = warningCount();
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
    {
        // The enclosing block destroys the progress line before the summary is reported.
        ProgressLine progress(options.progress ? inputs.size() : 0);
        auto work = [&] {
            // The atomic increment gives each index to exactly one worker. A worker stops at its
            // first index past the end, so 3 files on 2 threads leave the counter at 5.
            for (size_t i = next++; i < inputs.size(); i = next++) {
                if (!convertGuarded(inputs[i], i, convert))
                    ++failed;
                if (options.progress)
                    progress.advance(inputs[i]);
            }
        };
        // No more threads are asked for than there are files. The workers use this function's
        // locals by reference, so they must all have ended when this call returns.
        runOnThreads(static_cast<unsigned>(std::min<size_t>(options.jobs, inputs.size())), work);
    }
    if (options.summary)
        reportSummary(countText(inputs.size(), "file", "files") + ", " + std::to_string(failed) + " failed, " +
                      countText(warningCount() - warningsBefore, "warning", "warnings") + ", " +
                      secondsText(std::chrono::steady_clock::now() - start));
    return failed == 0 ? ExitSuccess : ExitFailure;
}
