// The system's fonts folder on Windows.
#include "main_window/overlay_font.h"

#include <windows.h>

namespace overlay_font_os {

std::string FontsFolder() {
    wchar_t windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    // Dear ImGui opens font files by UTF-8 names.
    char utf8[MAX_PATH * 3];
    const int size = WideCharToMultiByte(CP_UTF8, 0, windows, static_cast<int>(length), utf8,
                                         static_cast<int>(sizeof utf8), nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string folder(utf8, static_cast<size_t>(size));
    if (folder.back() != '\\') folder += '\\';
    return folder + "Fonts\\";
}

} // namespace overlay_font_os
