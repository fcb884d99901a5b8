#include "support/overlay_font.h"

ImFont* AddOverlayFont(ImFontAtlas* atlas, float scale) {
    // Dear ImGui's built-in font at its own 13 pixels; the overlay scales it
    // with the frame's global font scale, which the reader applies itself.
    (void)scale;
    ImFontConfig config;
    config.SizePixels = 13.0f;
    return atlas->AddFontDefault(&config);
}
