// Windows side of the debug log, and the DLL's exception frame handler.
#include "debug_log/debug_log_os.h"

#include <windows.h>

#include <cstdlib>

namespace {
// Opened on the first line, then kept open until the process ends.
HANDLE g_log_file = INVALID_HANDLE_VALUE;
} // namespace

namespace debug_log_os {

bool OpenLog(const char* path) {
    // Shared for reading and writing, so the player can watch the file in an
    // editor while the game runs.
    g_log_file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return g_log_file != INVALID_HANDLE_VALUE;
}

void WriteLog(const char* text, size_t length) {
    DWORD written = 0;
    WriteFile(g_log_file, text, static_cast<DWORD>(length), &written, nullptr);
    // Every line on disk before the call returns: the lines that matter most
    // are the last ones before a crash.
    FlushFileBuffers(g_log_file);
}

void ShowMessage(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK);
}

void SleepMs(unsigned milliseconds) {
    Sleep(milliseconds);
}

} // namespace debug_log_os

// The DLL's language handler for C++ frames. It is exported under the name of
// the runtime's handler, so the DLL never imports "vcruntime140_1.dll" at load
// time: a game folder that carries its own (older) copy cannot break it. Each
// call takes the handler from the system directory and passes control on with
// the arguments unchanged.
using FrameHandler = EXCEPTION_DISPOSITION (*)(void*, void*, void*, void*);

extern "C" EXCEPTION_DISPOSITION __CxxFrameHandler4(void* record, void* frame, void* context,
                                                    void* dispatch) {
    // Not cached: the loader only raises the module's reference count.
    HMODULE runtime = LoadLibraryExW(L"vcruntime140_1.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    FARPROC entry = runtime ? GetProcAddress(runtime, "__CxxFrameHandler4") : nullptr;
    if (entry == nullptr) {
        MessageBoxA(nullptr, "__CxxFrameHandler4", "Orvelconsole Crashed!", MB_OK);
        std::abort();
    }
    return reinterpret_cast<FrameHandler>(reinterpret_cast<void*>(entry))(record, frame, context,
                                                                          dispatch);
}
