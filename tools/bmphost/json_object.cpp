/*
 * Builds a JSON object as text. The overloads of add turn their value into JSON and pass it to
 * addRaw, which appends to fields_ without braces; text() puts those on. Keys are not compared, so
 * adding one twice writes it twice.
 */
#include "json_object.h"

#include <cstdio>

std::string jsonString(const std::string &text)
{
    std::string quoted("\"");
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters.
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

JsonObject &JsonObject::addRaw(const char *key, const std::string &value)
{
    if (!fields_.empty())
        fields_ += ", ";
    fields_ += jsonString(key) + ": " + value;
    return *this;
}

JsonObject &JsonObject::add(const char *key, const std::string &text)
{
    return addRaw(key, jsonString(text));
}

JsonObject &JsonObject::add(const char *key, int64_t number)
{
    return addRaw(key, std::to_string(number));
}

JsonObject &JsonObject::add(const char *key, const std::vector<uint32_t> &numbers)
{
    std::string list("[");
    for (size_t i = 0; i < numbers.size(); ++i)
        list += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
    return addRaw(key, list + "]");
}

JsonObject &JsonObject::addNull(const char *key)
{
    return addRaw(key, "null");
}
