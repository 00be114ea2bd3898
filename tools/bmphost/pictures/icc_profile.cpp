#include "pictures/icc_profile.h"

#include <lcms2.h>

#include <memory>
#include <vector>

#include "system/system.h"

namespace {

struct ContextDelete {
    void operator()(void *context) const { cmsDeleteContext(static_cast<cmsContext>(context)); }
};
struct ProfileClose {
    void operator()(void *profile) const { cmsCloseProfile(static_cast<cmsHPROFILE>(profile)); }
};

std::string SignatureText(uint32_t signature)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(signature >> shift);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text.erase(text.find_last_not_of(' ') + 1);
}

// lcms2 hands text over as wide characters holding UTF-16 code units on every system (it
// widens each unit the profile stores).
std::string Utf8FromUnits(const std::vector<wchar_t> &units, size_t count)
{
    std::u16string kept;
    size_t characters = 0;
    for (size_t i = 0; i < count && units[i] != 0; ++i) {
        const char16_t unit = static_cast<char16_t>(units[i] & 0xFFFF);
        // The second unit of a pair starts no character.
        if (unit < 0xDC00 || unit >= 0xE000)
            ++characters;
        if (characters > kProfileDescriptionLimit)
            return Utf8FromUtf16(kept) + "...";
        kept += unit;
    }
    return Utf8FromUtf16(kept);
}

std::string DescriptionOf(cmsHPROFILE profile)
{
    // Room for the longest description kept, its limit marker and the closing zero.
    std::vector<wchar_t> units(2 * kProfileDescriptionLimit + 2);
    const cmsUInt32Number bytes = cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", units.data(),
                                                    static_cast<cmsUInt32Number>(units.size() * sizeof(wchar_t)));
    return Utf8FromUnits(units, bytes / sizeof(wchar_t));
}

} // namespace

IccProfileFacts DescribeIccProfile(const uint8_t *bytes, size_t size)
{
    IccProfileFacts facts;
    // A context of its own, which threads describing other profiles do not share, and whose
    // error handler (lcms2's default) says nothing.
    std::unique_ptr<void, ContextDelete> context(cmsCreateContext(nullptr, nullptr));
    if (context == nullptr || size == 0 || size > UINT32_MAX)
        return facts;
    std::unique_ptr<void, ProfileClose> profile(
        cmsOpenProfileFromMemTHR(static_cast<cmsContext>(context.get()), bytes, static_cast<cmsUInt32Number>(size)));
    if (profile == nullptr)
        return facts;
    facts.readable = true;
    const cmsColorSpaceSignature data = cmsGetColorSpace(profile.get());
    facts.rgbData = data == cmsSigRgbData;
    facts.dataName = SignatureText(data);
    facts.description = DescriptionOf(profile.get());
    return facts;
}
