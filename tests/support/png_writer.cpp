// The stb implementations are compiled here, once, with their own warnings
// silenced: the library is Debian's, not ours to change.
#include "support/png_writer.h"

#include <cstdio>
#include <cstring>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wunknown-warning-option"
#endif
#endif
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

struct Sink {
    FILE* file;
    bool ok;
};

void WriteToFile(void* context, void* data, int size) {
    auto* sink = static_cast<Sink*>(context);
    if (sink->ok &&
        fwrite(data, 1, static_cast<size_t>(size), sink->file) != static_cast<size_t>(size)) {
        sink->ok = false;
    }
}

} // namespace

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
              size_t row_pitch) {
    // The file is opened here, not by stb, so paths mean what they mean to
    // every other file of the tests.
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    Sink sink = {file, true};
    // Level 8 is stb's default: a 1280 x 720 screenshot of the stand-in
    // shrinks to a small part of its 3.6 MB uncompressed size.
    stbi_write_png_compression_level = 8;
    const int written =
        stbi_write_png_to_func(WriteToFile, &sink, static_cast<int>(width),
                               static_cast<int>(height), 4, rgba, static_cast<int>(row_pitch));
    return fclose(file) == 0 && written != 0 && sink.ok;
}

bool ReadPng(const std::string& path, PngPicture* picture) {
    *picture = PngPicture();
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(file);
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                            &height, &channels, 4);
    if (pixels == nullptr) return false;
    picture->width = static_cast<uint32_t>(width);
    picture->height = static_cast<uint32_t>(height);
    picture->rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return true;
}
