// The presenting thread's inbox (deferred_work.h): any thread queues work or
// a save; the presenting thread runs it after its frame, holding no lock.
#include "frame/deferred_work.h"

#include "settings/config_file.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {
std::mutex g_mutex; // held only to add or take work, never while it runs
std::vector<std::function<void()>> g_work;
std::atomic<bool> g_pending{false};
std::atomic<bool> g_save_requested{false};
} // namespace

void DeferUntilAfterFrame(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_work.push_back(std::move(work));
    g_pending.store(true, std::memory_order_release);
}

void RequestConfigSave() {
    g_save_requested.store(true, std::memory_order_relaxed);
    g_pending.store(true, std::memory_order_release);
}

bool DeferredWorkPending() {
    return g_pending.load(std::memory_order_acquire);
}

void RunDeferredWork(bool keys_to_come) {
    g_pending.store(false, std::memory_order_relaxed);
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        work.swap(g_work);
    }
    // Work that defers more work (a command whose output asks for a save)
    // leaves it for the next Present: g_pending is set again.
    for (auto& item : work) item();
    if (keys_to_come) {
        if (g_save_requested.load(std::memory_order_relaxed)) {
            g_pending.store(true, std::memory_order_release);
        }
        return;
    }
    if (g_save_requested.exchange(false)) SaveSettingsRegistry();
}
