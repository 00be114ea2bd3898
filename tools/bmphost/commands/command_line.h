// Parsing a command's arguments: options with or without a value, and operands, and the
// values the options take.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pictures/resolution.h"

struct OptionRule {
    const char *name; // "-f", "--depth"
    bool takesValue;
};

class Arguments {
public:
    bool Has(const OptionRule &option) const { return values_.count(option.name) != 0; }
    // The option's value ("" for a flag), or `fallback` when it was not given.
    std::string Value(const OptionRule &option, const std::string &fallback = {}) const;
    const std::vector<std::string> &Operands() const { return operands_; }

private:
    friend Arguments ParseArguments(const std::vector<std::string> &, const std::vector<OptionRule> &);
    std::map<std::string, std::string> values_;
    std::vector<std::string> operands_;
};

// "--name value", "--name=value" and flags; "-h" for "--help"; "--" ends the options. Throws
// UsageError.
Arguments ParseArguments(const std::vector<std::string> &arguments, const std::vector<OptionRule> &rules);

// A whole decimal number within [low, high]; throws UsageError naming `option`.
int32_t ParseNumber(const std::string &text, int32_t low, int32_t high, const OptionRule &option);
// "N" or "XxY" dots per inch, as --dpi takes it; throws UsageError.
Resolution ParseDpi(const std::string &text);
// A number of pixels from 1, as --max-pixels takes it; throws UsageError.
uint64_t ParseMaxPixels(const std::string &text);
