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

// `text` as a JSON string, quotes included. Bytes of 0x80 and above pass through unchanged.
std::string JsonString(const std::string &text);
