/*
 * Splits a command's arguments into options and operands, and converts the texts of numeric
 * options. ParseArguments checks only names and the presence of values; what a value means is
 * checked separately, by ParseNumber, ParseDpi or ParseMaxPixels. Each of these reports bad text
 * with a UsageError that names the option.
 */
#include "commands/command_line.h"

#include <charconv>

#include "commands/options.h"
#include "system/failure.h"

namespace {

const int32_t kMostDpi = 1000000;

const OptionRule *FindRule(const std::vector<OptionRule> &rules, const std::string &name)
{
    // Names are char pointers, so one side is made a std::string to compare the text and not the
    // addresses.
    for (const OptionRule &rule : rules)
        if (name == rule.name || (name == "-h" && rule.name == std::string(kHelpOption.name)))
            return &rule;
    return nullptr;
}

} // namespace

std::string Arguments::Value(const OptionRule &option, const std::string &fallback) const
{
    auto found = values_.find(option.name);
    return found == values_.end() ? fallback : found->second;
}

Arguments ParseArguments(const std::vector<std::string> &arguments, const std::vector<OptionRule> &rules)
{
    Arguments parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // After "--" even "-x" is an operand; before it, so are "-" and the empty string.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.operands_.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string::size_type equals = argument.find('=');
        std::string name = argument.substr(0, equals);
        const OptionRule *rule = FindRule(rules, name);
        if (rule == nullptr)
            throw UsageError("unknown option " + name);
        // A value in the next argument is taken as it is, even when it starts with '-'.
        std::string value;
        if (rule->takesValue && equals != std::string::npos)
            value = argument.substr(equals + 1);
        else if (rule->takesValue && i + 1 < arguments.size())
            value = arguments[++i];
        else if (rule->takesValue)
            throw UsageError(name + " needs a value");
        else if (equals != std::string::npos)
            throw UsageError(name + " takes no value");
        // The rule's name is the key, so Has and Value find the help option when "-h" was typed.
        parsed.values_[rule->name] = value;
    }
    return parsed;
}

int32_t ParseNumber(const std::string &text, int32_t low, int32_t high, const OptionRule &option)
{
    int64_t number = 0;
    // At most 10 digits: the number stays far inside 64 bits.
    bool valid = !text.empty() && text.size() <= 10;
    for (size_t i = 0; valid && i < text.size(); ++i) {
        valid = text[i] >= '0' && text[i] <= '9';
        number = number * 10 + (text[i] - '0');
    }
    if (!valid || number < low || number > high)
        throw UsageError(std::string(option.name) + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + text + "\"");
    return static_cast<int32_t>(number);
}

Resolution ParseDpi(const std::string &text)
{
    Resolution resolution;
    // "300x600" gives 300 and 600, "300" sets both; in "300x" the second part is empty and
    // ParseNumber refuses it.
    std::string::size_type cross = text.find_first_of("xX");
    if (cross == std::string::npos) {
        resolution.xDpi = resolution.yDpi = ParseNumber(text, 1, kMostDpi, kDpiOption);
        return resolution;
    }
    resolution.xDpi = ParseNumber(text.substr(0, cross), 1, kMostDpi, kDpiOption);
    resolution.yDpi = ParseNumber(text.substr(cross + 1), 1, kMostDpi, kDpiOption);
    return resolution;
}

uint64_t ParseMaxPixels(const std::string &text)
{
    uint64_t value = 0;
    // from_chars skips no blanks and takes no sign here; it reports overflow as an error, and for
    // "12k" end stops at the k, which the next test refuses.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0)
        throw UsageError(std::string(kMaxPixelsOption.name) + " takes a whole number of pixels from 1, not \"" + text +
                         "\"");
    return value;
}
