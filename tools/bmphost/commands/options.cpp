/*
 * Holds the one table of output formats, from which both the list for messages and the lookup by
 * name are taken, so a new row reaches both.
 */
#include "commands/options.h"

const std::vector<OutputFormat> &OutputFormats()
{
    static const std::vector<OutputFormat> formats = {{"png", false, PictureFormat::Png},
                                                      {"ppm", false, PictureFormat::Ppm},
                                                      {"pgm", false, PictureFormat::Pgm},
                                                      {"bmp", true, PictureFormat::Png}};
    return formats;
}

std::string OutputFormatsText()
{
    std::string text;
    const std::vector<OutputFormat> &formats = OutputFormats();
    for (size_t i = 0; i < formats.size(); ++i)
        text += (i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ") + std::string(formats[i].name);
    return text;
}

// The match is exact, so "PNG" gives null. The pointer leads into the static table and stays valid
// between calls.
const OutputFormat *OutputFormatNamed(const std::string &name)
{
    for (const OutputFormat &format : OutputFormats())
        if (name == format.name)
            return &format;
    return nullptr;
}
