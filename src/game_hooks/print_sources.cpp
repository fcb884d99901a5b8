#include "game_hooks/print_sources.h"

#include "callback/callback.h"

#include <atomic>
#include <mutex>

namespace {

// Entry i is source i + 1. An entry is written whole before the count that
// publishes it, and never again.
constexpr uint32_t kMaxModules = kPrintSourceOther - 1;
ModuleImage g_modules[kMaxModules];
std::atomic<uint32_t> g_module_count{0};
std::mutex g_register_lock; // held only while a new module is added

uint8_t Lookup(uintptr_t address, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (address >= g_modules[i].start && address < g_modules[i].end)
            return static_cast<uint8_t>(i + 1);
    }
    return kPrintSourceGame;
}

} // namespace

uint8_t PrintSourceOf(const void* return_address) {
    const auto address = reinterpret_cast<uintptr_t>(return_address);
    if (const uint8_t known = Lookup(address, g_module_count.load(std::memory_order_acquire)))
        return known;
    ModuleImage image{};
    if (!PrintSourceImageOf(return_address, &image)) return kPrintSourceOther;
    std::lock_guard<std::mutex> lock(g_register_lock);
    // Another thread may have added it meanwhile.
    const uint32_t count = g_module_count.load(std::memory_order_relaxed);
    if (const uint8_t known = Lookup(address, count)) return known;
    if (count == kMaxModules) return kPrintSourceOther;
    g_modules[count] = image;
    g_module_count.store(count + 1, std::memory_order_release);
    return static_cast<uint8_t>(count + 1);
}

const char* PrintSourceName(uint8_t source) {
    if (source == kPrintSourceGame) return "Game";
    const uint32_t count = g_module_count.load(std::memory_order_acquire);
    if (source == kPrintSourceOther || source > count) return "Other";
    const ModuleImage& image = g_modules[source - 1];
    // A mod's name is its own text, in its own image: the first mod whose
    // name lies there is the module's.
    for (const RegisteredMod& mod : RegisteredMods) {
        const auto name = reinterpret_cast<uintptr_t>(mod.name);
        if (name >= image.start && name < image.end) return mod.name;
    }
    return image.file_name;
}

void PrintSourcesReset() {
    std::lock_guard<std::mutex> lock(g_register_lock);
    g_module_count.store(0, std::memory_order_release);
}
