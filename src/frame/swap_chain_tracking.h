// Which command queue presents which swap chain: the renderer needs the
// queue to layer its Direct3D 11 device on. Written when the game creates a
// swap chain, read at every Present; both under the renderer lock.
#pragma once

#include <cstdint>

struct TrackedSwapChain {
    void* command_queue; // null: the entry is empty
    void* swap_chain;
    uint64_t age; // later creations that went past this entry
};

inline constexpr uint32_t kTrackedSwapChainCount = 4;
extern TrackedSwapChain TrackedSwapChains[kTrackedSwapChainCount];

// Records a successfully created swap chain of the queue: replaces the
// queue's entry, fills an empty one, or overwrites the oldest; logs every step
// and the final state.
void TrackSwapChain(void* command_queue, void* swap_chain);

// The entry of this swap chain with the smallest age (lowest index among
// equals), or null when the swap chain is not tracked.
const TrackedSwapChain* FindBestMatch(const void* swap_chain);
