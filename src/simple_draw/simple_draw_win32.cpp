// Simple draw: links open with the shell on Windows.
#include "simple_draw/simple_draw.h"

#include <windows.h>
#include <shellapi.h>

namespace simple_draw {

void OpenLinkWithShell(const char* link) {
    ShellExecuteA(nullptr, "open", link, nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace simple_draw
