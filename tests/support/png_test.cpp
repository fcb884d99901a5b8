// Screenshots written and read back pixel for pixel, and compressed.
#include "support/png_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Draws pictures in memory, sends them through WritePng and ReadPng, and compares the result with
// the source row by row. FileSize measures the largest file to show that it was compressed, and
// gives -1 when a file cannot be opened. The second test covers files that cannot be read or
// created.
long FileSize(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return -1;
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    fclose(file);
    return size;
}

} // namespace

TEST(Png, PicturesComeBackPixelForPixel) {
    const std::string dir = TestDirectory();
    // A picture like a screenshot (flat fields, a few edges, transparency)
    // with a row pitch wider than its rows, and odd sizes.
    const struct {
        uint32_t width, height, pitch_extra;
    } cases[] = {{1, 1, 0}, {1280, 720, 0}, {333, 17, 12}};
    for (const auto& c : cases) {
        const size_t pitch = static_cast<size_t>(c.width) * 4 + c.pitch_extra;
        // The padding after a row keeps 0xEE: at 333 pixels, rows take 1332 bytes but start 1344
        // apart, so a writer that ignored the pitch would shift every later row.
        std::vector<uint8_t> pixels(pitch * c.height, 0xEE);
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                uint8_t* p = &pixels[y * pitch + x * 4];
                const bool field = x < c.width / 2;
                p[0] = field ? 26 : static_cast<uint8_t>(x * 7 + y);
                p[1] = field ? 40 : static_cast<uint8_t>(y * 3);
                p[2] = field ? 89 : static_cast<uint8_t>(x ^ y);
                // Every third pixel along a row is opaque and the others get an alpha of 128 to
                // 227, so a lost alpha channel shows up.
                p[3] = static_cast<uint8_t>((x + y) % 3 == 0 ? 255 : 128 + (x % 100));
            }
        }
        const std::string path = dir + "picture.png";
        ASSERT_TRUE(WritePng(path, c.width, c.height, pixels.data(), pitch));
        PngPicture back;
        ASSERT_TRUE(ReadPng(path, &back));
        ASSERT_EQ(back.width, c.width);
        ASSERT_EQ(back.height, c.height);
        for (uint32_t y = 0; y < c.height; ++y) {
            ASSERT_EQ(0, memcmp(&back.rgba[static_cast<size_t>(y) * c.width * 4],
                                &pixels[y * pitch], static_cast<size_t>(c.width) * 4))
                << "row " << y << " of " << c.width << "x" << c.height;
        }
        if (c.width == 1280) {
            // Uncompressed this is 3.6 MB.
            EXPECT_LT(FileSize(path), 1'000'000) << "compressed";
        }
    }
}

TEST(Png, MissingOrBrokenFilesAreNotPictures) {
    const std::string dir = TestDirectory();
    PngPicture picture;
    EXPECT_FALSE(ReadPng(dir + "missing.png", &picture));
    FILE* file = fopen((dir + "broken.png").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // A valid PNG signature with plain text where the first chunk belongs, so the decoder has to
    // fail after the signature.
    fputs("\x89PNG\r\n\x1a\nnot really", file);
    fclose(file);
    EXPECT_FALSE(ReadPng(dir + "broken.png", &picture));
    EXPECT_EQ(picture.width, 0u);
    EXPECT_FALSE(WritePng(dir + "no-such-folder/x.png", 1, 1, picture.rgba.data(), 4));
}
