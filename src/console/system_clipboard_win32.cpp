// The system's clipboard, given its text in steps (see system_clipboard.h).
#include "console/system_clipboard.h"

#include "debug_log/debug_log.h"

#include <windows.h>

#include <algorithm>

namespace {

// The hand-off under way: the text, how much of it is converted, and the
// clipboard's memory (null once handed over, or when there was none).
const std::string* g_text = nullptr;
size_t g_done = 0;
size_t g_units = 0; // UTF-16 units written
bool g_converted = false; // the whole text, terminated
HGLOBAL g_memory = nullptr;
// How many frames the hand-over tries to open the clipboard, which another
// program (a clipboard manager, say) may hold open for a moment.
constexpr int kOpenTries = 120;
int g_open_tries = 0;

void Drop() {
    if (g_memory) GlobalFree(g_memory);
    g_memory = nullptr;
    g_text = nullptr;
}

void Begin(const std::string& text) {
    Drop();
    g_text = &text;
    g_done = 0;
    g_units = 0;
    g_converted = false;
    g_open_tries = 0;
    // UTF-8 never takes fewer bytes than UTF-16 units: room for the text and
    // its terminator. The pages are first touched as the steps fill them.
    g_memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (!g_memory) {
        DEBUG(" a copy of %llu bytes got no memory for the clipboard",
              static_cast<unsigned long long>(text.size()));
    }
}

// Gives the filled memory to the clipboard; false while it is held open
// elsewhere (the next frame tries again).
bool HandOver() {
    if (!OpenClipboard(nullptr)) {
        if (++g_open_tries < kOpenTries) return false;
        DEBUG(" the clipboard could not be opened for a copy (error %lu)", GetLastError());
        return true;
    }
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, g_memory)) {
        g_memory = nullptr; // the system's now
    } else {
        DEBUG(" the clipboard did not take a copy (error %lu)", GetLastError());
    }
    CloseClipboard();
    return true;
}

bool Step(size_t budget_bytes) {
    if (!g_memory || !g_text) {
        Drop();
        return true;
    }
    const std::string& text = *g_text;
    if (g_converted) {
        // Converted and terminated already: the clipboard was held open.
        if (!HandOver()) return false;
        Drop();
        return true;
    }
    auto* wide = static_cast<wchar_t*>(GlobalLock(g_memory));
    if (!wide) {
        DEBUG(" the clipboard's memory for a copy could not be locked");
        Drop();
        return true;
    }
    // Up to the budget, ending before a character's first byte: the pieces
    // convert to what the whole text would.
    size_t end = text.size() - g_done > budget_bytes ? g_done + std::max<size_t>(budget_bytes, 1)
                                                     : text.size();
    while (end < text.size() && end > g_done && (text[end] & 0xC0) == 0x80) --end;
    while (end < text.size() && end == g_done) {
        ++end;
        while (end < text.size() && (text[end] & 0xC0) == 0x80) ++end;
    }
    if (end > g_done) {
        const size_t room = text.size() - g_units; // the units still free before the terminator
        const int written =
            MultiByteToWideChar(CP_UTF8, 0, text.data() + g_done, static_cast<int>(end - g_done),
                                wide + g_units, static_cast<int>(room));
        g_units += written > 0 ? static_cast<size_t>(written) : 0;
        g_done = end;
    }
    const bool done = g_done >= text.size();
    if (done) wide[g_units] = L'\0';
    g_converted = done;
    GlobalUnlock(g_memory);
    if (!done) return false;
    if (!HandOver()) return false;
    Drop();
    return true;
}

} // namespace

const ClipboardHandOff kSystemClipboard = {Begin, Step, Drop};
