// The bound every path is held against: memcpy of the file's bytes between the file in memory
// and the host's reused strip buffer, a strip at a time, under the same host work as our runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "images.h"

// Reading: the file's bytes into the strip buffer, stripBytes at a time.
double CopyFileOutSeconds(const std::vector<uint8_t> &file, std::vector<uint8_t> &strip, size_t stripBytes);

// Writing: fileBytes bytes from the strip buffer into the output buffer, fileStripBytes per strip
// of the image; between the copies the host fills the strip from the image as it does for our
// writes, which is not timed.
double CopyFileInSeconds(const Image &image, size_t fileBytes, size_t fileStripBytes, std::vector<uint8_t> &strip,
                         std::vector<uint8_t> &output);
