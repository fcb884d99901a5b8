// PNG files for the tests' screenshots: 8-bit RGBA, compressed, written and
// read back by Debian's stb (stb_image_write, stb_image), pixel for pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
              size_t row_pitch);

struct PngPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba; // width * 4 bytes a row, top row first
};
// False (and picture left empty) when the file is missing or not a PNG.
bool ReadPng(const std::string& path, PngPicture* picture);
