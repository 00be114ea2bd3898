// One JSON object on one line, built field by field in the order given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class JsonObject {
public:
    JsonObject &Add(const char *key, const std::string &text);
    JsonObject &Add(const char *key, int64_t number);
    JsonObject &Add(const char *key, const std::vector<uint32_t> &numbers);
    JsonObject &AddFlag(const char *key, bool value);
    JsonObject &AddNull(const char *key);
    // "{...}"
    std::string Text() const { return "{" + fields_ + "}"; }

private:
    JsonObject &AddRaw(const char *key, const std::string &value);
    std::string fields_;
};

// `text` as a JSON string, quotes included, so that any line of them is valid JSON whatever
// bytes a name holds: UTF-8 passes unchanged, control characters as "\u00XX", and each byte
// that is no part of a UTF-8 character as "\udcXX", the lone surrogate Python's
// "surrogateescape" gives it (os.fsencode turns the name back into the file's own bytes).
std::string JsonString(const std::string &text);
