// The HookTable on Windows.
//
// [SECTION] Inline hooks
// [SECTION] Protected writes and virtual tables
// [SECTION] The game executable: base, imports, signatures
#include "hook_api/hook_api.h"

#include "debug_log/debug_log.h"
#include "hook_api/hook_engine.h"
#include "hook_api/signature_scanner.h"

#include <windows.h>

#include <cstring>
#include <vector>

bool hooking_initialised = false;
uintptr_t game_image_base = 0;

//-----------------------------------------------------------------------------
// [SECTION] Inline hooks
//-----------------------------------------------------------------------------

void* HookFunction(void* target, void* detour) {
    if (!hooking_initialised) {
        HookEngineInitialize();
        hooking_initialised = true;
    }
    void* trampoline = nullptr;
    void* ret = nullptr;
    HookStatus status = HookEngineCreate(target, detour, &trampoline);
    if (status == HookStatus::kOk) status = HookEngineEnable(target);
    if (status == HookStatus::kOk) ret = trampoline;
    if (status != HookStatus::kOk) DEBUG(" Hook Function: %p cannot be hooked: %s", target, HookStatusText(status));
    DEBUG(" Hook Function: old: %p, new: %p, trampoline: %p", target, detour, ret);
    ASSERT(ret != NULL && "MinHook failed to hook function!");
    return ret;
}

//-----------------------------------------------------------------------------
// [SECTION] Protected writes and virtual tables
//-----------------------------------------------------------------------------

namespace {

// Widths of 1, 2, 4 and 8 bytes are one store: a thread running through a
// patched pointer sees the old or the new value, never a mix.
void VolatileWrite(void* dest, const void* src, uint32_t length) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(dest);
    const bool is_write_unaligned = length > 1 && length <= 8 && (length & (length - 1)) == 0 &&
                                    (address % length) != 0;
    ASSERT(is_write_unaligned == false && "Unaligned write to atomic memory is not atomic!!!");
    switch (length) {
    case 1: {
        uint8_t value;
        memcpy(&value, src, 1);
        *static_cast<volatile uint8_t*>(dest) = value;
        break;
    }
    case 2: {
        uint16_t value;
        memcpy(&value, src, 2);
        *static_cast<volatile uint16_t*>(dest) = value;
        break;
    }
    case 4: {
        uint32_t value;
        memcpy(&value, src, 4);
        *static_cast<volatile uint32_t*>(dest) = value;
        break;
    }
    case 8: {
        uint64_t value;
        memcpy(&value, src, 8);
        *static_cast<volatile uint64_t*>(dest) = value;
        break;
    }
    default:
        memcpy(dest, src, length);
        break;
    }
}

} // namespace

bool SafeWriteMemory(void* dest, const void* src, uint32_t length) {
    ASSERT(dest != NULL);
    ASSERT(src != NULL);
    ASSERT(length > 0);
    DWORD old_protect = 0;
    if (!VirtualProtect(dest, length, PAGE_EXECUTE_READWRITE, &old_protect)) {
        ASSERT(false && "virtualprotect failed");
    }
    VolatileWrite(dest, src, length);
    DWORD ignored = 0;
    return VirtualProtect(dest, length, old_protect, &ignored) != 0;
}

void* HookVirtualTable(void* class_instance, uint32_t index, void* new_entry) {
    ASSERT(class_instance != NULL);
    void** vtable = *static_cast<void***>(class_instance);
    ASSERT(vtable != NULL);
    void* ret = vtable[index];
    ASSERT(ret != NULL);
    if (!SafeWriteMemory(&vtable[index], &new_entry, sizeof new_entry)) {
        ASSERT(false && "safewrite failed");
    }
    return ret;
}

//-----------------------------------------------------------------------------
// [SECTION] The game executable: base, imports, signatures
//-----------------------------------------------------------------------------

void* Relocate(uint32_t offset) {
    if (game_image_base == 0) {
        const uintptr_t imagebase = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
        ASSERT(imagebase != 0);
        game_image_base = imagebase;
    }
    return reinterpret_cast<void*>(game_image_base + offset);
}

namespace {

template <typename T>
T ReadAt(const uint8_t* base, size_t offset) {
    T value;
    memcpy(&value, base + offset, sizeof value);
    return value;
}

} // namespace

void** SearchIAT(const char* module_name, const char* func_name) {
    ASSERT(func_name != NULL);
    ASSERT(*func_name != '\0');
    const uint8_t* base = static_cast<const uint8_t*>(Relocate(0));
    const uint32_t nt = ReadAt<uint32_t>(base, 0x3C);
    const uint32_t imports = ReadAt<uint32_t>(base, nt + 0x90);
    if (imports == 0) return nullptr;
    for (size_t descriptor = imports;; descriptor += 20) {
        const uint32_t lookup = ReadAt<uint32_t>(base, descriptor);
        if (lookup == 0) break;
        const char* name = reinterpret_cast<const char*>(base + ReadAt<uint32_t>(base, descriptor + 12));
        if (module_name != nullptr && _stricmp(name, module_name) != 0) continue;
        const uint32_t address_table = ReadAt<uint32_t>(base, descriptor + 16);
        for (size_t j = 0;; ++j) {
            if (ReadAt<uint64_t>(base, address_table + 8 * j) == 0) break;
            const uint64_t entry = ReadAt<uint64_t>(base, lookup + 8 * j);
            if (entry & (1ull << 63)) continue; // imported by ordinal: no name
            const char* function = reinterpret_cast<const char*>(base + static_cast<uint32_t>(entry) + 2);
            if (_stricmp(function, func_name) == 0) {
                return reinterpret_cast<void**>(const_cast<uint8_t*>(base) + address_table + 8 * j);
            }
        }
    }
    return nullptr;
}

void* ReadIATEntry(const char* module_name, const char* func_name) {
    void** slot = SearchIAT(module_name, func_name);
    return slot ? *slot : nullptr;
}

void* HookIATEntry(const char* module_name, const char* func_name, void* new_value) {
    void** slot = SearchIAT(module_name, func_name);
    if (slot == nullptr) return nullptr;
    void* old_value = *slot;
    SafeWriteMemory(slot, &new_value, sizeof new_value);
    return old_value;
}

const uint8_t* GameImage(size_t* size) {
    const uint8_t* base = static_cast<const uint8_t*>(Relocate(0));
    const uint32_t nt = ReadAt<uint32_t>(base, 0x3C);
    *size = ReadAt<uint32_t>(base, nt + 0x50);
    return base;
}

void AOBScanEXEAll(const char* const* signatures, size_t count, void** results) {
    std::vector<SignaturePattern> patterns(count);
    for (size_t i = 0; i < count; ++i) {
        // A badly formed text is logged and matches nowhere.
        if (!ParseSignature(signatures[i], &patterns[i])) patterns[i].clear();
    }
    size_t size = 0;
    const uint8_t* image = GameImage(&size);
    std::vector<const uint8_t*> found(count, nullptr);
    if (size != 0) ScanSignatures(image, size, patterns.data(), count, found.data());
    for (size_t i = 0; i < count; ++i) results[i] = const_cast<uint8_t*>(found[i]);
}

void* AOBScanEXE(const char* signature) {
    void* result = nullptr;
    AOBScanEXEAll(&signature, 1, &result);
    return result;
}

const HookTable kHookTable = {HookFunction, HookVirtualTable, Relocate, SafeWriteMemory,
                              ReadIATEntry, HookIATEntry,     AOBScanEXE};
