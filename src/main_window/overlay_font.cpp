// The overlay's font.
#include "main_window/overlay_font.h"

#include "debug_log/debug_log.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

std::string (*OverlayFontsFolder)() = overlay_font_os::FontsFolder;

namespace {

constexpr float kBaseSize = kOverlayFontBaseSize;
// Beyond these the atlas would be useless or huge; io.FontGlobalScale
// covers the rest, so sizes still follow the setting.
constexpr float kMinPixels = 6.0f;
constexpr float kMaxPixels = 96.0f;

uint32_t g_built_percent = 0; // 0: no atlas built by us yet
float g_built_pixels = kBaseSize;
std::string g_font_file;

uint32_t Effective(uint32_t percent) {
    return percent == 0 ? 100 : percent;
}

uint32_t Big32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A TrueType file whose table directory lies inside it. Dear ImGui's
// rasteriser trusts the file's offsets, so a damaged or foreign file must not
// reach it.
bool LooksLikeTrueType(const uint8_t* data, size_t size) {
    if (size < 12) return false;
    const uint32_t version = Big32(data);
    if (version != 0x00010000 && version != 0x74727565 /* 'true' */) return false;
    const size_t tables = (size_t{data[4]} << 8) | data[5];
    if (tables == 0 || 12 + tables * 16 > size) return false;
    for (size_t i = 0; i < tables; ++i) {
        const uint8_t* record = data + 12 + i * 16;
        const uint64_t offset = Big32(record + 8), length = Big32(record + 12);
        if (offset + length > size) return false;
    }
    return true;
}

// The file's bytes in memory Dear ImGui may own (ImGui::MemAlloc), or null.
void* LoadFontFile(const std::string& path, size_t* size) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    void* data = nullptr;
    if (fseek(file, 0, SEEK_END) == 0) {
        const long length = ftell(file);
        // A font of more than 64 MB is no font for a console.
        if (length > 0 && length < (64L << 20) && fseek(file, 0, SEEK_SET) == 0) {
            data = ImGui::MemAlloc(static_cast<size_t>(length));
            if (data != nullptr &&
                fread(data, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length) &&
                LooksLikeTrueType(static_cast<const uint8_t*>(data), static_cast<size_t>(length))) {
                *size = static_cast<size_t>(length);
            } else {
                ImGui::MemFree(data);
                data = nullptr;
            }
        }
    }
    fclose(file);
    return data;
}

} // namespace

bool OverlayFontUpdate(uint32_t percent) {
    percent = Effective(percent);
    if (percent == g_built_percent) return false;
    g_built_percent = percent;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const float wanted = kBaseSize * static_cast<float>(percent) * 0.01f;
    const float pixels = std::clamp(wanted, kMinPixels, kMaxPixels);
    const std::string folder = OverlayFontsFolder();
    g_font_file.clear();
    if (!folder.empty()) {
        for (const char* name : kOverlayFontFiles) {
            const std::string path = folder + name;
            size_t size = 0;
            void* data = LoadFontFile(path, &size);
            if (data == nullptr) {
                if (FILE* file = fopen(path.c_str(), "rb")) {
                    fclose(file);
                    DEBUG(" Overlay font %s is not a TrueType font", path.c_str());
                }
                continue;
            }
            atlas->Clear();
            ImFontConfig config;
            // Whole pixels across: a monospace grid stays crisp.
            config.PixelSnapH = true;
            // The atlas owns the bytes from here on.
            if (atlas->AddFontFromMemoryTTF(data, static_cast<int>(size), pixels, &config) !=
                    nullptr &&
                atlas->Build()) {
                g_font_file = path;
                break;
            }
            DEBUG(" Overlay font %s could not be loaded", path.c_str());
        }
    }
    if (g_font_file.empty()) {
        // The built-in bitmap font only exists at its own size.
        atlas->Clear();
        atlas->AddFontDefault();
        atlas->Build();
        g_built_pixels = kBaseSize;
        DEBUG(" Overlay font: built-in, scaled to %u%%", percent);
    } else {
        // Dear ImGui rasterises at whole pixels (19.5 becomes 19); the scale
        // makes up the fraction.
        g_built_pixels = atlas->Fonts.empty() ? pixels : atlas->Fonts[0]->FontSize;
        DEBUG(" Overlay font: %s at %.0f px", g_font_file.c_str(),
              static_cast<double>(g_built_pixels));
    }
    return true;
}

float OverlayFontGlobalScale(uint32_t percent) {
    // 0 ("not set") stays 0, as the setting has always meant until the first
    // frame sets it to 100.
    return kBaseSize * static_cast<float>(percent) * 0.01f / g_built_pixels;
}

const std::string& OverlayFontFile() {
    return g_font_file;
}

float OverlayFontPixelSize() {
    return g_built_pixels;
}

void OverlayFontReset() {
    g_built_percent = 0;
    g_built_pixels = kBaseSize;
    g_font_file.clear();
}
