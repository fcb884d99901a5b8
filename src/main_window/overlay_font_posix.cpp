// Natively there is no system fonts folder: the built-in font, unless a test
// points OverlayFontsFolder at one.
#include "main_window/overlay_font.h"

namespace overlay_font_os {

std::string FontsFolder() {
    return std::string();
}

} // namespace overlay_font_os
