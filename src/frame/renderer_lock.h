// The renderer lock and the frame's hand-off between threads.
//
// Rule: no thread ever waits for a lock whose holder runs the game's or a
// mod's code. So:
// - The renderer lock guards the renderer only (the D3D11On12 device, the
//   wrapped back buffers and Dear ImGui's DirectX 11 backend). It is held
//   around our own renderer code and nothing else: never across building the
//   frame's windows (mods' tabs), a console command, the game's Present or its
//   window procedure.
// - Building a frame is exclusive by a try-lock: a thread that presents while
//   another builds a frame passes straight to the game's Present without the
//   overlay; nobody waits for a frame.
// - A release of the renderer from another thread (a resize, a new swap
//   chain, the window closing) takes the renderer lock briefly and moves the
//   renderer generation on; a frame that built its windows meanwhile sees the
//   generation changed and draws nothing that frame.
// - Dear ImGui itself belongs to the thread that holds the frame; the window
//   thread only queues input for it (input/input_queue.h).
#pragma once

#include <cstdint>
#include <mutex>

extern std::recursive_mutex RendererLock;

using RendererLockGuard = std::lock_guard<std::recursive_mutex>;

// Frame exclusivity: true when this thread may build the overlay's frame (and
// run the work deferred to the presenting thread) now; every true is followed
// by EndOverlayFrame on the same thread. Never waits.
bool TryBeginOverlayFrame();
void EndOverlayFrame();

// The renderer generation: read and moved on under the renderer lock. A frame
// takes it before building its windows and draws only if it is unchanged
// when it takes the lock again.
uint64_t OverlayRendererGeneration();
void AdvanceOverlayRendererGeneration();
