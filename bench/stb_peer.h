// stb_image as a peer: stbi_load_from_memory for reading, stbi_write_bmp for 24-bit writing.
#pragma once

#include <cstdint>
#include <vector>

#include "images.h"

// Decodes the file to red, green, blue, top row first; empty when stb refuses it.
std::vector<uint8_t> StbDecode(const std::vector<uint8_t> &file);
// The same into stb's own buffer, freed at once: what a run times.
void StbDecodeAndFree(const std::vector<uint8_t> &file);

// stb writes from red, green, blue rows, top row first: its input is prepared once.
std::vector<uint8_t> RgbTopDown(const Image &photo);
// Writes a 24-bit file into out (kept from run to run).
void StbEncode(const std::vector<uint8_t> &rgb, int32_t width, int32_t height, std::vector<uint8_t> &out);
