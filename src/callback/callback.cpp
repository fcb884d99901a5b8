// Mod registry and callbacks.
#include "callback/callback.h"

#include "debug_log/debug_log.h"
#include "settings/config_file.h"

#include <cstdio>
#include <cstring>
#include <mutex>

std::vector<RegisteredMod> RegisteredMods;
std::vector<ModHandle> DrawCallbackOwners;
std::vector<ModHandle> ConfigCallbackOwners;
std::vector<ModHandle> HotkeyCallbackOwners;
std::atomic<uint32_t> PendingHotkeyRequests{0};

namespace {
// A mod may request a hotkey from any thread while the input side takes the
// requests; held only for a push or a swap.
std::mutex g_requests_lock;
std::vector<HotkeyRequest> g_requests;
} // namespace

ModHandle RegisterMod(const char* mod_name) {
    ASSERT(mod_name != NULL);
    ASSERT(*mod_name && "mod_name cannot be empty");
    ASSERT(strlen(mod_name) < 32 && "mod_name too long >= 32 characters");
    ASSERT(strlen(mod_name) >= 3 && "mod_name too short < 3 characters");
    if (ConfigNameHasOuterBlank(mod_name))
        DEBUG(" mod name '%s' begins or ends with a blank: its settings are not saved", mod_name);
    // Names label the settings' section and the hotkeys' keys: a second mod
    // of the same name shares them, and a save keeps the first one's value of
    // every key both write.
    for (const RegisteredMod& mod : RegisteredMods) {
        if (strcmp(mod.name, mod_name) == 0) {
            DEBUG(" mod name '%s' is registered again: the mods share its settings and hotkeys, "
                  "and where both write a setting the first one's is saved",
                  mod_name);
            break;
        }
    }
    RegisteredMods.push_back({mod_name, nullptr, nullptr, nullptr});
    return static_cast<ModHandle>(RegisteredMods.size() - 1);
}

// A repeated registration replaces the callback and lists the mod again.
void RegisterDrawCallback(ModHandle owner, DrawCallback callback) {
    ASSERT(owner < RegisteredMods.size());
    RegisteredMods[owner].draw_callback = callback;
    DrawCallbackOwners.push_back(owner);
}

void RegisterConfigCallback(ModHandle owner, ConfigCallback callback) {
    ASSERT(owner < RegisteredMods.size());
    RegisteredMods[owner].config_callback = callback;
    ConfigCallbackOwners.push_back(owner);
}

void RegisterHotkeyCallback(ModHandle owner, HotkeyCallback callback) {
    ASSERT(owner < RegisteredMods.size());
    RegisteredMods[owner].hotkey_callback = callback;
    HotkeyCallbackOwners.push_back(owner);
}

void RequestHotkey(ModHandle owner, const char* name, uint64_t userdata) {
    ASSERT(owner < RegisteredMods.size());
    ASSERT(name != NULL);
    ASSERT(*name && "name cannot be empty");
    ASSERT(strlen(name) < 32 && "name too long >= 32 characters");
    HotkeyRequest request = {owner, userdata, {}};
    snprintf(request.name, sizeof request.name, "%s", name);
    std::lock_guard<std::mutex> lock(g_requests_lock);
    g_requests.push_back(request);
    PendingHotkeyRequests.store(static_cast<uint32_t>(g_requests.size()),
                                std::memory_order_release);
}

void TakeHotkeyRequests(std::vector<HotkeyRequest>& out) {
    std::lock_guard<std::mutex> lock(g_requests_lock);
    out.insert(out.end(), g_requests.begin(), g_requests.end());
    g_requests.clear();
    PendingHotkeyRequests.store(0, std::memory_order_release);
}

const char* CallbackGetName(ModHandle handle) {
    ASSERT(handle < RegisteredMods.size());
    return RegisteredMods[handle].name;
}

void* CallbackGetCallback(CallbackType type, ModHandle handle) {
    ASSERT(handle < RegisteredMods.size());
    const RegisteredMod& mod = RegisteredMods[handle];
    switch (type) {
    case CallbackType_Draw:
        return reinterpret_cast<void*>(mod.draw_callback);
    case CallbackType_Config:
        return reinterpret_cast<void*>(mod.config_callback);
    case CallbackType_Hotkey:
        return reinterpret_cast<void*>(mod.hotkey_callback);
    default:
        DEBUG(" Invalid callback type %d", static_cast<int>(type));
        ASSERT(false && "Invalid callback type");
        return nullptr;
    }
}
