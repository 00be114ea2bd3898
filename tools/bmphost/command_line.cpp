/*
 * Sorts a command's arguments into options and operands by a list of rules, and parses bounded
 * numbers. parseArguments makes one pass from left to right, finds each option's rule and stores
 * its value under the rule's name, where Arguments::value finds it later. Bad input of either kind
 * throws UsageError.
 */
#include "command_line.h"

#include "failure.h"

#include <cstdint>

// Constant-initialised, so they are ready before start-up code in other files can copy them.
const OptionRule PluginOption = {"--plugin", true};
const OptionRule HelpOption = {"--help", false};
const OptionRule StrictOption = {"--strict", false};

namespace {

const OptionRule *findRule(const std::vector<OptionRule> &rules, const std::string &name)
{
    for (const OptionRule &rule : rules)
        if (name == rule.name || (name == "-h" && std::string(rule.name) == "--help"))
            return &rule;
    return nullptr;
}

} // namespace

std::string Arguments::value(const std::string &option, const std::string &fallback) const
{
    auto found = values_.find(option);
    return found == values_.end() ? fallback : found->second;
}

Arguments parseArguments(const std::vector<std::string> &arguments, const std::vector<OptionRule> &rules)
{
    Arguments parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // A lone "-" and an empty string count as operands.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.operands_.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Only the first '=' splits: "--name=a=b" gives the value "a=b"; without one, substr takes
        // the whole argument.
        std::string::size_type equals = argument.find('=');
        std::string name = argument.substr(0, equals);
        const OptionRule *rule = findRule(rules, name);
        if (rule == nullptr)
            throw UsageError("unknown option " + name);
        std::string value;
        if (rule->takesValue && equals != std::string::npos)
            value = argument.substr(equals + 1);
        else if (rule->takesValue && i + 1 < arguments.size())
            value = arguments[++i];
        else if (rule->takesValue)
            throw UsageError(name + " needs a value");
        else if (equals != std::string::npos)
            throw UsageError(name + " takes no value");
        // Keyed by the rule's name, so "-h" is stored as "--help"; a repeated option keeps its
        // last value.
        parsed.values_[rule->name] = value;
    }
    return parsed;
}

int32_t parseNumber(const std::string &text, int32_t low, int32_t high, const std::string &option)
{
    int64_t number = 0;
    // At most 10 digits: the number stays far inside 64 bits.
    bool valid = !text.empty() && text.size() <= 10;
    for (size_t i = 0; valid && i < text.size(); ++i) {
        valid = text[i] >= '0' && text[i] <= '9';
        number = number * 10 + (text[i] - '0');
    }
    // Compared in 64 bits, as ten digits such as 9999999999 exceed int32_t; a sign has already
    // made the text invalid.
    if (!valid || number < low || number > high)
        throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + text + "\"");
    return static_cast<int32_t>(number);
}
