// Hands the root table to every module of the process that exports
// "OrvelConsoleReceiver", once, on the start-up thread.
#pragma once

#include <cstdint>

void BroadcastOrvelAPIMessage();

// The handle buffer's size for a reported byte count: the next multiple of
// 128 above it (a multiple of 128 gains 128), so a module or two loaded
// between the two enumerations still fit.
inline constexpr uint32_t BroadcastBufferSize(uint32_t needed_bytes) {
    return (needed_bytes | 127u) + 1u;
}
