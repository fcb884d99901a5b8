#include "support/overlay_font.h"

#include "main_window/overlay_font.h"

#include <algorithm>
#include <cmath>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Where the overlay looks for its font: the system's fonts folder; none
// natively, where the overlay draws with its built-in font.
std::string SystemFontsFolder() {
#ifdef _WIN32
    char windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    return std::string(windows, length) + "\\Fonts\\";
#else
    return std::string();
#endif
}

} // namespace

ImFont* AddOverlayFont(ImFontAtlas* atlas, float scale) {
    // The overlay's choice, made the same way: the first of its candidates
    // that loads, rasterised at the whole pixel size the scale asks for
    // (within the overlay's bounds); else the built-in 13-pixel font, which
    // the reader scales itself.
    const std::string folder = SystemFontsFolder();
    if (!folder.empty()) {
        const float pixels = std::clamp(kOverlayFontBaseSize * scale, 6.0f, 96.0f);
        for (const char* name : kOverlayFontFiles) {
            const std::string path = folder + name;
            if (FILE* file = fopen(path.c_str(), "rb")) {
                fclose(file);
            } else {
                continue;
            }
            ImFontConfig config;
            config.PixelSnapH = true;
            if (ImFont* font = atlas->AddFontFromFileTTF(path.c_str(), pixels, &config)) return font;
        }
    }
    ImFontConfig config;
    config.SizePixels = kOverlayFontBaseSize;
    return atlas->AddFontDefault(&config);
}
