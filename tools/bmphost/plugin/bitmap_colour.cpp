/*
 * Turns the colour fields of a stored bitmap header into what a PNG can carry and what info
 * prints. ReadBitmapColour runs first: it copies the fields, follows them to an embedded profile
 * or a linked name, and records in leftOut why a profile cannot be used. PngColourSpace then works
 * from that BitmapColour alone, without touching the file, and relies on leftOut to know whether
 * the profile bytes may be passed on. The text functions at the end work from single field values
 * and share no state with the rest.
 */
#include "plugin/bitmap_colour.h"

#include <algorithm>
#include <cstdio>

#include "pictures/png_reader.h"
#include "system/failure.h"
#include "system/system.h"

namespace {

// A linked profile's name is a path: no system's is longer.
const uint32_t kLinkedNameLimit = 4096;

// The bytes `input` holds from `offset` on, up to `count`; fewer where it ends. Read a piece
// at a time, so that memory follows what the file holds, not what its header says.
std::vector<uint8_t> BytesAt(InputFile &input, int64_t offset, uint32_t count)
{
    std::vector<uint8_t> bytes;
    if (!input.Seek(offset))
        return bytes;
    const size_t piece = 1 << 16;
    while (bytes.size() < count) {
        const size_t done = bytes.size();
        bytes.resize(std::min<size_t>(count, done + piece));
        const size_t got = input.Read(bytes.data() + done, bytes.size() - done);
        // A short read ends the loop with the bytes trimmed to what arrived, so callers detect a
        // cut by comparing sizes. A count of 100000 grows the buffer to 65536, then to 100000.
        if (got < bytes.size() - done) {
            bytes.resize(done + got);
            break;
        }
    }
    return bytes;
}

// Windows-1252 text, which a linked profile's name is, as UTF-8; the five codes it leaves
// unassigned stay as the C1 controls Latin-1 has there.
std::string Utf8FromWindows1252(const std::vector<uint8_t> &bytes)
{
    static const uint16_t k80to9F[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                         0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string text;
    // The name ends at its first zero byte or at the end of the bytes. Only 0x80 to 0x9F need the
    // table; elsewhere the byte is already the code point.
    for (uint8_t byte : bytes) {
        if (byte == 0)
            break;
        AppendUtf8(text, byte >= 0x80 && byte < 0xA0 ? k80to9F[byte - 0x80] : byte);
    }
    return text;
}

std::string PlacedText(uint32_t size, int64_t offset)
{
    return CountText(size, "byte", "bytes") + " at offset " + std::to_string(offset);
}

// The checks run in order, and the first that fails sets leftOut. Size and offset come before the
// read, so a refused size costs no memory. A profile cut short is cleared, but one that is
// unreadable or not RGB keeps its bytes, so a profile that is not empty may be used only while
// leftOut is empty.
void ReadEmbeddedProfile(InputFile &input, const StoredHeader &header, BitmapColour &colour)
{
    const BitmapColourFields &fields = colour.fields;
    // The stored offset counts from the bitmap header, not from the file: 1000 means byte 1014
    // behind a 14-byte file header, and byte 1000 in a headerless DIB.
    const int64_t offset = BitmapHeaderStart(header) + int64_t{fields.profileOffset};
    const std::string placed = "the embedded profile (" + PlacedText(fields.profileSize, offset) + ")";
    if (fields.profileSize == 0) {
        colour.leftOut = "the embedded profile is empty";
    } else if (fields.profileSize > kPngChunkLimit) {
        // A profile is read up to the size of the largest PNG chunk bmphost reads.
        colour.leftOut = placed + " is larger than the " + std::to_string(kPngChunkLimit >> 20) + " MB bmphost reads";
    } else if (fields.profileOffset < header.file.headerSize) {
        colour.leftOut = placed + " lies inside the bitmap header";
    } else if ((colour.profile = BytesAt(input, offset, fields.profileSize)).size() < fields.profileSize) {
        colour.leftOut = placed + " goes past the end of the file";
        colour.profile.clear();
    } else if (!(colour.profileFacts = DescribeIccProfile(colour.profile.data(), colour.profile.size())).readable) {
        colour.leftOut = placed + " is not an ICC profile";
    } else if (!colour.profileFacts.rgbData) {
        colour.leftOut = "the embedded profile describes " + colour.profileFacts.dataName +
                         " data, not the bitmap's red, green and blue";
    }
}

// Fixed point 2.30 values, x and y of X / (X + Y + Z) and Y / (X + Y + Z), times 100000 and
// rounded; false when the sum is not positive.
bool Chromaticity(uint64_t x, uint64_t y, uint64_t z, uint32_t &cx, uint32_t &cy)
{
    const uint64_t sum = x + y + z;
    if (sum == 0)
        return false;
    // Adding half the divisor rounds to nearest: equal x, y and z of 1 give 200003 / 6 = 33333.
    // Sums of nine 31-bit values times 200000 still fit in 64 bits.
    cx = static_cast<uint32_t>((x * 200000 + sum) / (2 * sum));
    cy = static_cast<uint32_t>((y * 200000 + sum) / (2 * sum));
    return true;
}

} // namespace

BitmapColour ReadBitmapColour(InputFile &input, const StoredHeader &header)
{
    BitmapColour colour;
    colour.fields = header.colour;
    // Only a header of 124 bytes or more has profile fields; a version 4 header returns here with
    // its fields copied and nothing read.
    if (!colour.fields.intentGiven)
        return colour;
    const int64_t position = input.Position();
    if (colour.fields.type == kProfileEmbedded)
        ReadEmbeddedProfile(input, header, colour);
    if (colour.fields.type == kProfileLinked)
        colour.linkedName =
            Utf8FromWindows1252(BytesAt(input, BitmapHeaderStart(header) + int64_t{colour.fields.profileOffset},
                                        std::min(colour.fields.profileSize, kLinkedNameLimit)));
    // BytesAt cannot tell the end of the file from a failed read, so this check follows both kinds
    // of read.
    input.CheckReads();
    input.Seek(position);
    return colour;
}

std::optional<Chromaticities> ChromaticitiesOf(const BitmapColourFields &fields)
{
    const int32_t *e = fields.endpoints;
    // Negative values must go before the cast in `at`, which would turn them into huge unsigned
    // ones.
    if (std::any_of(e, e + 9, [](int32_t v) { return v < 0; }))
        return std::nullopt;
    auto at = [&](int i) { return static_cast<uint64_t>(e[i]); };
    Chromaticities c;
    // The white point is the sum of the three primaries, component by component. One primary
    // summing to zero drops the whole set.
    if (!Chromaticity(at(0), at(1), at(2), c.redX, c.redY) || !Chromaticity(at(3), at(4), at(5), c.greenX, c.greenY) ||
        !Chromaticity(at(6), at(7), at(8), c.blueX, c.blueY) ||
        !Chromaticity(at(0) + at(3) + at(6), at(1) + at(4) + at(7), at(2) + at(5) + at(8), c.whiteX, c.whiteY))
        return std::nullopt;
    return c;
}

ColourSpace PngColourSpace(const BitmapColour &colour)
{
    ColourSpace space;
    const BitmapColourFields &fields = colour.fields;
    if (!fields.given)
        return space;
    if (fields.type == kLcsSrgb || fields.type == kLcsWindowsColorSpace) {
        // A version 4 header has no intent and takes 0, which ends as perceptual, as do 4 and
        // unknown codes.
        switch (fields.intentGiven ? fields.intent : 0) {
        case 1:
            space.srgb = RenderingIntent::Saturation;
            break;
        case 2:
            space.srgb = RenderingIntent::RelativeColorimetric;
            break;
        case 8:
            space.srgb = RenderingIntent::Absolute;
            break;
        default:
            space.srgb = RenderingIntent::Perceptual;
        }
    } else if (fields.type == kProfileEmbedded && colour.leftOut.empty() && !colour.profile.empty()) {
        space.rgbProfile = colour.profile;
    } else if (fields.type == kLcsCalibratedRgb) {
        space.chromaticities = ChromaticitiesOf(fields);
        const uint32_t gamma = fields.gamma[0];
        // PNG's gamma is the exponent's inverse; it takes values up to 2^31 - 1.
        const uint64_t png = gamma == 0 ? 0 : (uint64_t{100000} * 65536 * 2 + gamma) / (2 * uint64_t{gamma});
        // PNG holds a single gamma, so the three channels must agree. A stored gamma of 1 to 3
        // gives a value beyond the limit and is dropped; the chromaticities stay either way.
        if (fields.gamma[1] == gamma && fields.gamma[2] == gamma && png != 0 && png <= INT32_MAX)
            space.gamma = static_cast<uint32_t>(png);
    }
    return space;
}

std::string ColourSpaceText(uint32_t type)
{
    switch (type) {
    case kLcsCalibratedRgb:
        return "calibrated RGB (LCS_CALIBRATED_RGB)";
    case kLcsSrgb:
        return "sRGB (LCS_sRGB)";
    case kLcsWindowsColorSpace:
        return "the system's, sRGB (LCS_WINDOWS_COLOR_SPACE)";
    case kProfileLinked:
        return "linked profile (PROFILE_LINKED)";
    case kProfileEmbedded:
        return "embedded profile (PROFILE_EMBEDDED)";
    default: {
        char text[24];
        std::snprintf(text, sizeof text, "code 0x%08X", static_cast<unsigned>(type));
        return text;
    }
    }
}

std::string IntentText(uint32_t intent)
{
    switch (intent) {
    case 1:
        return "saturation (LCS_GM_BUSINESS)";
    case 2:
        return "relative colorimetric (LCS_GM_GRAPHICS)";
    case 4:
        return "perceptual (LCS_GM_IMAGES)";
    case 8:
        return "absolute colorimetric (LCS_GM_ABS_COLORIMETRIC)";
    default:
        return "code " + std::to_string(intent);
    }
}

std::string GammaText(uint32_t gamma)
{
    // The fraction is rounded to ten-thousandths within 32 bits: 144179 has a fraction of 13107,
    // which gives 2000 and prints as "2.2000".
    const uint32_t tenThousandths = static_cast<uint32_t>(((gamma & 0xFFFFu) * 20000u + 65536u) / 131072u);
    // A fraction of 0xFFFF rounds up to 10000, so the carry goes into the whole part and the
    // remainder prints as 0000.
    const uint32_t whole = (gamma >> 16) + tenThousandths / 10000;
    char text[24];
    std::snprintf(text, sizeof text, "%u.%04u", static_cast<unsigned>(whole),
                  static_cast<unsigned>(tenThousandths % 10000));
    return text;
}
