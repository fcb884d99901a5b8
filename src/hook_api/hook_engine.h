// The inline-hook engine behind HookFunction: initialise once, create a hook
// (the trampoline runs the target's own first instructions, then the rest of
// the target), enable it (every call of the target reaches the detour).
// Hooks are never disabled or removed.
#pragma once

enum class HookStatus {
    kOk,
    kAlreadyCreated, // the target is hooked already
    kNotExecutable,  // the target is not readable executable memory
    kNoMemory,       // no memory for a trampoline
    kUnsupported,    // its first instructions cannot be moved
    kNotCreated,     // enable without create
    kAlreadyEnabled,
    kPatchFailed,    // the target's protection could not be changed
};

const char* HookStatusText(HookStatus status);

HookStatus HookEngineInitialize();
HookStatus HookEngineCreate(void* target, void* detour, void** trampoline);
// Writes the jump with every other thread of the process suspended; a thread
// stopped inside the replaced bytes is moved to the same place in the
// trampoline.
HookStatus HookEngineEnable(void* target);
