// Writes 8-bit RGBA pixels as a PNG file (stored, uncompressed deflate
// blocks: big files, no dependencies). Used for the tests' screenshots.
#pragma once

#include <cstdint>
#include <string>

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
              size_t row_pitch);
