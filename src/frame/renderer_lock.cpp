// The renderer lock and the frame's exclusivity (renderer_lock.h), for the
// presenting threads and the threads that release the renderer.
#include "frame/renderer_lock.h"

#include <atomic>

std::recursive_mutex RendererLock;

namespace {
// A flag rather than a mutex: a frame's own thread may come back here (a
// mod's callback or a game command that presents) and must simply be told no.
std::atomic<bool> g_frame_taken{false};
uint64_t g_renderer_generation = 0; // under RendererLock
} // namespace

bool TryBeginOverlayFrame() {
    if (g_frame_taken.load(std::memory_order_relaxed)) return false;
    return !g_frame_taken.exchange(true, std::memory_order_acquire);
}

void EndOverlayFrame() {
    g_frame_taken.store(false, std::memory_order_release);
}

uint64_t OverlayRendererGeneration() {
    RendererLockGuard lock(RendererLock);
    return g_renderer_generation;
}

void AdvanceOverlayRendererGeneration() {
    RendererLockGuard lock(RendererLock);
    ++g_renderer_generation;
}
