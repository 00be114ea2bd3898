/*
 * Builds the text of a JSON object by appending to one string. The typed adders turn their value
 * into JSON text and hand it to AddRaw, which puts the separator, the quoted key and the value at
 * the end and returns the object, so that calls chain. Keys and text values both pass through
 * JsonString, which walks the bytes one UTF-8 character at a time. A key added twice appears
 * twice.
 */
#include "commands/json_object.h"

#include <cstdio>

namespace {

// The length of the UTF-8 sequence at `text[at]`, or 0 when the bytes there are none: a
// stray or missing continuation, an overlong form, a surrogate or a code point past U+10FFFF.
size_t Utf8Length(const std::string &text, size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return 1;
    // Leads 0x80 to 0xC1 are continuation bytes or could only begin an overlong form; from 0xF5
    // on, the code point would pass U+10FFFF. 0xE2 gives 3.
    const size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80)
            return 0;
    const unsigned char second = static_cast<unsigned char>(text[at + 1]);
    // The lead alone can't rule these out: ED A0 80, for example, would be the surrogate U+D800.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

void AddEscape(std::string &quoted, unsigned code)
{
    // Codes here stay at or below 0xDCFF, so the text is six characters and a terminator.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", code);
    quoted += escape;
}

} // namespace

std::string JsonString(const std::string &text)
{
    std::string quoted("\"");
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8Length(text, i);
        if (length == 0) {
            // A byte of no UTF-8 character, as Python's "surrogateescape" holds it.
            AddEscape(quoted, 0xDC00 + c);
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            AddEscape(quoted, c);
        } else {
            quoted.append(text, i, length);
        }
        // After a bad byte the walk moves on by one, so a valid character right behind it is still
        // found.
        i += length == 0 ? 1 : length;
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

// Has its own name because, with an Add overload for bool, a string literal would convert to bool
// ahead of std::string.
JsonObject &JsonObject::AddFlag(const char *key, bool value)
{
    return AddRaw(key, value ? "true" : "false");
}

JsonObject &JsonObject::AddNull(const char *key)
{
    return AddRaw(key, "null");
}
