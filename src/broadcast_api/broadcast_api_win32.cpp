#include "broadcast_api/broadcast_api.h"

#include "callback/mod_calls.h"
#include "debug_log/debug_log.h"
#include "main/orvel_api.h"

#include <windows.h>
#include <psapi.h>

#include <cstdlib>
#include <cstring>

namespace {

// The first exported name of the module that holds "OrvelConsoleReceiver"
// without being it: a receiver compiled as C++ without C linkage, exported
// under its decorated name, which the broadcast never finds. Null when none.
const char* DecoratedReceiverName(HMODULE module) {
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT)
        return nullptr;
    const DWORD image_size = nt->OptionalHeader.SizeOfImage;
    const IMAGE_DATA_DIRECTORY& entry =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.VirtualAddress == 0 || entry.VirtualAddress + sizeof(IMAGE_EXPORT_DIRECTORY) > image_size)
        return nullptr;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    if (exports->AddressOfNames == 0 ||
        exports->AddressOfNames + uint64_t{exports->NumberOfNames} * sizeof(DWORD) > image_size)
        return nullptr;
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (names[i] == 0 || names[i] >= image_size) continue;
        const auto* name = reinterpret_cast<const char*>(base + names[i]);
        if (strstr(name, "OrvelConsoleReceiver") != nullptr &&
            strcmp(name, "OrvelConsoleReceiver") != 0)
            return name;
    }
    return nullptr;
}

} // namespace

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
        if (receiver == nullptr) {
            if (const char* decorated = DecoratedReceiverName(handles[i])) {
                DEBUG(" %s exports '%s' but not OrvelConsoleReceiver, so it is never called: "
                      "declare the receiver with ORVEL_RECEIVER(api) from orvel_console.h "
                      "(extern \"C\" in C++)",
                      path, decorated);
            }
            continue;
        }
        DEBUG(" Sending API pointer to module: %s", path);
        CallReceiver(receiver, &API, path);
    }
    free(handles);
}
