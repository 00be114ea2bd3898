// One JSON object on one line, built field by field in the order given.
#ifndef BMPHOST_JSON_OBJECT_H
#define BMPHOST_JSON_OBJECT_H

#include <cstdint>
#include <string>
#include <vector>

class JsonObject {
public:
    JsonObject &add(const char *key, const std::string &text);
    JsonObject &add(const char *key, int64_t number);
    JsonObject &add(const char *key, const std::vector<uint32_t> &numbers);
    JsonObject &addNull(const char *key);
    // "{...}"
    std::string text() const { return "{" + fields_ + "}"; }

private:
    JsonObject &addRaw(const char *key, const std::string &value);
    std::string fields_;
};

// `text` as a JSON string, quotes included. Bytes of 0x80 and above pass through unchanged.
std::string jsonString(const std::string &text);

#endif
