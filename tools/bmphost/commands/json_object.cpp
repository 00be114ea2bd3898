#include "commands/json_object.h"

#include <cstdio>

std::string JsonString(const std::string &text)
{
    std::string quoted("\"");
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

JsonObject &JsonObject::AddRaw(const char *key, const std::string &value)
{
    if (!fields_.empty())
        fields_ += ", ";
    fields_ += JsonString(key) + ": " + value;
    return *this;
}

JsonObject &JsonObject::Add(const char *key, const std::string &text)
{
    return AddRaw(key, JsonString(text));
}

JsonObject &JsonObject::Add(const char *key, int64_t number)
{
    return AddRaw(key, std::to_string(number));
}

JsonObject &JsonObject::Add(const char *key, const std::vector<uint32_t> &numbers)
{
    std::string list("[");
    for (size_t i = 0; i < numbers.size(); ++i)
        list += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
    return AddRaw(key, list + "]");
}

JsonObject &JsonObject::AddFlag(const char *key, bool value)
{
    return AddRaw(key, value ? "true" : "false");
}

JsonObject &JsonObject::AddNull(const char *key)
{
    return AddRaw(key, "null");
}
