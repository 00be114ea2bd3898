// Parsing a command's arguments: options with or without a value, and operands.
#ifndef BMPHOST_COMMAND_LINE_H
#define BMPHOST_COMMAND_LINE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct OptionRule {
    const char *name; // "-f", "--depth"
    bool takesValue;
};

class Arguments {
public:
    bool has(const std::string &option) const { return values_.count(option) != 0; }
    // The option's value ("" for a flag), or `fallback` when it was not given.
    std::string value(const std::string &option, const std::string &fallback = {}) const;
    const std::vector<std::string> &operands() const { return operands_; }

private:
    friend Arguments parseArguments(const std::vector<std::string> &, const std::vector<OptionRule> &);
    std::map<std::string, std::string> values_;
    std::vector<std::string> operands_;
};

// "--name value", "--name=value" and flags; "--" ends the options. Throws UsageError.
Arguments parseArguments(const std::vector<std::string> &arguments, const std::vector<OptionRule> &rules);

// The option every command takes besides its own: the plug-in to load.
extern const OptionRule PluginOption;
extern const OptionRule HelpOption;
// Every warning about a file makes it fail (see console.h).
extern const OptionRule StrictOption;

// Parses a whole decimal number within [low, high]; throws UsageError naming `option`.
int32_t parseNumber(const std::string &text, int32_t low, int32_t high, const std::string &option);

#endif
