// Another plug-in that inline-hooks the game's print function when it is
// loaded, before OrvelConsole starts, the way hooking libraries do: a jmp
// rel32 over the function's first instructions to a relay page near the
// game, which jumps on into this module; the instructions it displaced run
// from a trampoline of its own. Every text it sees goes to PrintHookMod.txt
// beside the game.
#include "standin_game/plugin_record.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

extern "C" __declspec(dllexport) const PluginVersionRecord SFSEPlugin_Version = {
    1, 1, "PrintHookMod", "Tests", 1, 1, {kStandinGameVersion}, {0, 0, 0}};

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const void*) {
    return true;
}

namespace {

using PrintFn = void (*)(void*, const char*);
PrintFn g_original = nullptr; // the trampoline
std::mutex g_mutex;
FILE* g_file = nullptr;

void Detour(void* manager, const char* text) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_file != nullptr && text != nullptr) {
            fprintf(g_file, "%s\n", text);
            fflush(g_file);
        }
    }
    g_original(manager, text);
}

// The print function's first bytes: test rdx, rdx; jz rel32.
const uint8_t kPrologue[] = {0x48, 0x85, 0xD2, 0x0F, 0x84};

uint8_t* FindPrint() {
    auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleA(nullptr));
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS64*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        if (!(section[i].Characteristics & IMAGE_SCN_MEM_EXECUTE)) continue;
        uint8_t* begin = base + section[i].VirtualAddress;
        for (DWORD k = 0; k + 16 < section[i].Misc.VirtualSize; ++k) {
            // The stand-in's print function: the prologue, then
            // mov [rsp+8], rbx four bytes on.
            if (memcmp(begin + k, kPrologue, 5) == 0 && begin[k + 9] == 0x48 && begin[k + 10] == 0x89 &&
                begin[k + 11] == 0x5C)
                return begin + k;
        }
    }
    return nullptr;
}

// A page within 2 GiB below the game's image, for the relay.
uint8_t* AllocateNear(uint8_t* target) {
    const uintptr_t step = 0x10000;
    for (uintptr_t at = (reinterpret_cast<uintptr_t>(target) & ~(step - 1)) - step;
         at > reinterpret_cast<uintptr_t>(target) - 0x70000000; at -= step) {
        if (void* page = VirtualAlloc(reinterpret_cast<void*>(at), 4096, MEM_RESERVE | MEM_COMMIT,
                                      PAGE_EXECUTE_READWRITE))
            return static_cast<uint8_t*>(page);
    }
    return nullptr;
}

void PutAbsoluteJump(uint8_t* at, const void* to) {
    at[0] = 0xFF;
    at[1] = 0x25;
    memset(at + 2, 0, 4);
    const uint64_t address = reinterpret_cast<uintptr_t>(to);
    memcpy(at + 6, &address, 8);
}

void Install() {
    uint8_t* print = FindPrint();
    if (print == nullptr) return;
    uint8_t* relay = AllocateNear(print);
    auto* trampoline = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    if (relay == nullptr || trampoline == nullptr) return;
    int32_t jz = 0;
    memcpy(&jz, print + 5, 4);
    uint8_t* null_target = print + 9 + jz;
    // test rdx, rdx; jz +14 (to the second jump); jmp [rip] print+9; jmp [rip] null_target
    const uint8_t head[] = {0x48, 0x85, 0xD2, 0x0F, 0x84, 14, 0, 0, 0};
    memcpy(trampoline, head, sizeof head);
    PutAbsoluteJump(trampoline + 9, print + 9);
    PutAbsoluteJump(trampoline + 23, null_target);
    PutAbsoluteJump(relay, reinterpret_cast<void*>(&Detour));
    g_original = reinterpret_cast<PrintFn>(trampoline);

    DWORD old = 0;
    VirtualProtect(print, 9, PAGE_EXECUTE_READWRITE, &old);
    uint8_t patch[9] = {0xE9, 0, 0, 0, 0, 0x90, 0x90, 0x90, 0x90};
    const int32_t rel = static_cast<int32_t>(relay - (print + 5));
    memcpy(patch + 1, &rel, 4);
    memcpy(print, patch, sizeof patch);
    VirtualProtect(print, 9, old, &old);
    FlushInstructionCache(GetCurrentProcess(), print, 9);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        char exe[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        std::string path = exe;
        path = path.substr(0, path.find_last_of('\\') + 1) + "PrintHookMod.txt";
        g_file = fopen(path.c_str(), "w");
        Install();
    }
    return TRUE;
}
