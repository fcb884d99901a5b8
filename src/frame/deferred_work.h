// Work deferred to the presenting thread, after the frame let go of
// everything: the console's typed commands (which run the game's own command
// function, which may wait for the game's other threads) and the
// configuration save that closing the overlay asks for. Running it there, one
// presenting thread at a time, means every ConfigCallback runs on the
// presenting thread and no two saves overlap.
#pragma once

#include <functional>

// Any thread: runs work at the next Present, outside every lock of ours.
void DeferUntilAfterFrame(std::function<void()> work);
// Any thread: the next Present saves the configuration (asking twice before
// it ran saves once).
void RequestConfigSave();
// One atomic load: whether anything waits (the hidden frame's only cost).
bool DeferredWorkPending();
// Presenting thread, holding the frame (TryBeginOverlayFrame) and no lock:
// runs what was deferred, in order, then the save if one was asked for.
// keys_to_come: keys typed before the overlay closed are still to be fed in
// the coming frames; the save stays asked for until they have been handled,
// so that their edits reach the file with it.
void RunDeferredWork(bool keys_to_come = false);
