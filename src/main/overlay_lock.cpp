#include "main/overlay_lock.h"

#include <atomic>

std::recursive_mutex OverlayLock;

namespace {
// A flag rather than a mutex: a frame's own thread may come back here (a
// mod's callback or a game command that presents) and must simply be told no.
std::atomic<bool> g_frame_taken{false};
uint64_t g_renderer_generation = 0; // under OverlayLock
} // namespace

bool TryBeginOverlayFrame() {
    if (g_frame_taken.load(std::memory_order_relaxed)) return false;
    return !g_frame_taken.exchange(true, std::memory_order_acquire);
}

void EndOverlayFrame() {
    g_frame_taken.store(false, std::memory_order_release);
}

uint64_t OverlayRendererGeneration() {
    OverlayLockGuard lock(OverlayLock);
    return g_renderer_generation;
}

void AdvanceOverlayRendererGeneration() {
    OverlayLockGuard lock(OverlayLock);
    ++g_renderer_generation;
}
