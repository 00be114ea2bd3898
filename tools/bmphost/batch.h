// The per-file loop of the converting commands: every file is tried, on several threads at once
// when asked, and a file that fails is reported in one line naming it while the others go on.
#ifndef BMPHOST_BATCH_H
#define BMPHOST_BATCH_H

#include "command_line.h"

#include <functional>
#include <string>
#include <vector>

struct BatchOptions {
    unsigned jobs = 1;
    bool progress = false; // the progress line on a terminal
    bool summary = false;  // one line at the end: files, failures, warnings, time
};

// -j N, or one thread per processor when it is not given.
extern const OptionRule JobsOption;
unsigned jobsFrom(const Arguments &parsed);

// Runs `convert` for each input, given its index, and returns the exit code: ExitFailure when
// any file failed.
int convertFiles(const std::vector<std::string> &inputs, const BatchOptions &options,
                 const std::function<void(size_t index)> &convert);

#endif
