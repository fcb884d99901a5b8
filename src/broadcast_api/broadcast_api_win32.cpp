#include "broadcast_api/broadcast_api.h"

#include "callback/mod_calls.h"
#include "debug_log/debug_log.h"
#include "main/orvel_api.h"

#include <windows.h>
#include <psapi.h>

#include <cstdlib>
#include <cstring>

void BroadcastOrvelAPIMessage() {
    const HANDLE process = GetCurrentProcess();
    DWORD needed = 0;
    K32EnumProcessModules(process, nullptr, 0, &needed);
    const DWORD size = BroadcastBufferSize(needed);
    auto* handles = static_cast<HMODULE*>(malloc(size));
    ASSERT(handles != NULL);
    DWORD filled = 0;
    K32EnumProcessModules(process, handles, size, &filled);
    // Modules loaded between the two calls make the count larger than the
    // buffer; only the handles that fit were written.
    const DWORD count = (filled < size ? filled : size) / sizeof(HMODULE);
    for (DWORD i = 0; i < count; ++i) {
        if (handles[i] == nullptr) continue;
        char path[MAX_PATH] = {};
        GetModuleFileNameA(handles[i], path, sizeof path);
        if (_strnicmp(path, "C:\\WINDOWS\\", 11) == 0) continue; // system modules are never asked
        auto receiver = reinterpret_cast<OrvelReceiver>(
            reinterpret_cast<void*>(GetProcAddress(handles[i], "OrvelConsoleReceiver")));
        if (receiver == nullptr) continue;
        DEBUG(" Sending API pointer to module: %s", path);
        CallReceiver(receiver, &API, path);
    }
    free(handles);
}
