// The guarded call: the one way OrvelConsole calls code it does not own (a
// mod's tab, hotkeys, settings, receiver). A hardware exception raised inside
// the call (access violation, illegal instruction, division by zero, a
// privileged instruction, ...) or a C++ exception escaping it ends the call on
// the same thread and is reported to the caller instead of taking the game
// down. Guards nest: each call has its own record, and a fault belongs to the
// innermost one.
//
// Not recovered: a stack overflow (it passes on and the process ends), and a
// fault the callee handles itself (its own handlers see it first). A fault
// outside every guarded call is never looked at.
//
// A fault resumes past every frame between the guard and the fault without
// unwinding them, so no code of ours that a guarded call can reach may fault
// while it holds a lock of ours. The locks such code takes, and why none is
// held across a read or write of memory the mod handed in:
// - the log store's lock (LogBufferAppend, ...Create, ...Restore, the line
//   reads): the mod's text is measured (every byte read once) and its file
//   name opened before the lock; under it only the store's own memory and the
//   bytes just measured are touched. A line is handed out as a pointer, never
//   copied into a mod's buffer under the lock.
// - the hook engine's mutex (HookFunction): the target is checked to be
//   readable code and its first bytes copied before the mutex; the mod's
//   trampoline pointer is written after it.
// - the hotkey requests' lock (RequestHotkey): the name is checked and
//   copied before it.
// - the debug log's mutex: a line is formatted (the mod's texts read) into
//   the thread's own buffer first; under the mutex only that buffer is
//   written.
// - RunCommand copies the command before anything else; what it runs then
//   (the store's append, the game's command) sees only the copy.
// - the stop messages' lock (mod_calls.cpp) and the configuration's save
//   worker lock: hold only our own strings; the bindings read a mod's
//   variables while no lock is held.
// - the frame's exclusivity and the renderer lock are taken outside the
//   guard (around the whole tab, or only around the renderer's steps): the
//   guard returns into the frame as a call returns, and the frame lets them
//   go.
//
// guarded_call_win32.cpp (with guarded_call_x64.S for GCC) holds the Windows
// side; guarded_call_posix.cpp the host builds' (C++ exceptions only).
#pragma once

#include <cstddef>
#include <cstdint>

// What ended a guarded call early.
struct GuardFault {
    uint32_t code;     // the exception code; kGuardCxxException for a C++ exception
    uintptr_t address; // where it was raised (0 when unknown)
    uint32_t access;   // access violations: 0 read, 1 write, 8 execute
    uintptr_t target;  // access violations: the address that was accessed
    bool has_target;
};

// The code a C++ exception reports (it is the one MSVC raises for its own).
inline constexpr uint32_t kGuardCxxException = 0xE06D7363;

using GuardedFunction = void (*)(void* context);

// Calls function(context) on this thread. True when it returned; false when
// it faulted, with *fault describing the fault.
bool GuardedCall(GuardedFunction function, void* context, GuardFault* fault);

// The same for any callable (a lambda that calls the mod): call() on this
// thread, under the guard.
template <typename Call>
bool GuardedCallOf(Call& call, GuardFault* fault) {
    return GuardedCall([](void* context) { (*static_cast<Call*>(context))(); }, &call, fault);
}

// The fault in words: "access violation reading 0x0", "integer division by
// zero", "C++ exception", ...
void GuardDescribeFault(const GuardFault& fault, char* buffer, size_t size);

// An address as module+offset ("ExampleMod.dll+0x1A2B"), or "0x..." when no
// module holds it. True when a module holds it.
bool GuardDescribeAddress(uintptr_t address, char* buffer, size_t size);

#if defined(_WIN32)
// The fault that an EXCEPTION_RECORD describes (for the crash line).
void GuardFaultFromRecord(const void* exception_record, GuardFault* fault);
#endif

// Whether code lies inside OrvelConsole's own image.
bool GuardIsOwnCode(const void* code);
