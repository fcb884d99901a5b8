// The table of swap chains and their command queues (swap_chain_tracking.h),
// written by the swap-chain creation hook and read at every Present.
#include "frame/swap_chain_tracking.h"

#include "debug_log/debug_log.h"

// Keeps a small fixed table that pairs swap chains with command queues. TrackSwapChain holds at
// most one entry for a queue and ages the entries it walks past; FindBestMatch uses those ages to
// choose when several queues name the same swap chain. Neither function takes a lock, so the
// caller must hold the renderer lock, also for as long as it uses the returned pointer.
TrackedSwapChain TrackedSwapChains[kTrackedSwapChainCount] = {};

namespace {

void LogFinalState() {
    for (uint32_t i = 0; i < kTrackedSwapChainCount; ++i) {
        const TrackedSwapChain& entry = TrackedSwapChains[i];
        DEBUG(" FINAL STATE [%u]: CommandQueue: '%p', SwapChain: '%p', Age: %llu", i,
              entry.command_queue, entry.swap_chain, static_cast<unsigned long long>(entry.age));
    }
}

} // namespace

void TrackSwapChain(void* command_queue, void* swap_chain) {
    for (uint32_t i = 0; i < kTrackedSwapChainCount; ++i) {
        TrackedSwapChain& entry = TrackedSwapChains[i];
        if (entry.command_queue == command_queue) {
            entry.swap_chain = swap_chain;
            DEBUG(" REPLACE [%u]: CommandQueue: '%p', SwapChain: '%p'", i, command_queue,
                  swap_chain);
            entry.age = 0;
            LogFinalState();
            return;
        }
        if (entry.command_queue != nullptr) {
            DEBUG(" UNUSED [%u]: CommandQueue: '%p', SwapChain: '%p', Age: %llu", i,
                  entry.command_queue, entry.swap_chain,
                  static_cast<unsigned long long>(entry.age));
            // Four new queues in a row leave the ages 3, 2, 1, 0; a fifth makes them 4, 3, 2, 1
            // and takes index 0.
            ++entry.age;
            continue;
        }
        // TrackSwapChain fills slots from the front and empties none, so the first empty one ends
        // the search: the queue cannot stand further on.
        entry = {command_queue, swap_chain, 0};
        DEBUG(" ADD [%u]: CommandQueue: '%p', SwapChain: '%p'", i, command_queue, swap_chain);
        LogFinalState();
        return;
    }
    // Every entry belongs to another queue: the one unused the longest goes.
    uint32_t oldest = 0;
    for (uint32_t i = 1; i < kTrackedSwapChainCount; ++i) {
        if (TrackedSwapChains[i].age > TrackedSwapChains[oldest].age) oldest = i;
    }
    TrackedSwapChains[oldest] = {command_queue, swap_chain, 0};
    DEBUG(" Overwrite[%u]: CommandQueue: '%p', SwapChain: '%p'", oldest, command_queue, swap_chain);
    LogFinalState();
}

const TrackedSwapChain* FindBestMatch(const void* swap_chain) {
    const TrackedSwapChain* best = nullptr;
    for (const TrackedSwapChain& entry : TrackedSwapChains) {
        if (entry.swap_chain != swap_chain) continue;
        if (best == nullptr || entry.age < best->age) best = &entry;
    }
    return best;
}
