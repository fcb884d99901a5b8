// The inline-hook engine on Windows.
//
// [SECTION] Trampoline memory near the target
// [SECTION] Create
// [SECTION] Enable: patching while other threads run
#include "hook_api/hook_engine.h"

#include "hook_api/trampoline.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// A relay (an absolute jump to the detour) and a trampoline share a slot.
constexpr size_t kSlotSize = 256;
constexpr size_t kRelayBytes = 16;
constexpr size_t kBlockSize = 64 * 1024;
// A rel32 jump reaches 2 GiB either way; keep clear of the edge.
constexpr uintptr_t kReach = 0x7FF00000;

struct Block {
    uint8_t* base;
    size_t used;
};

struct HookRecord {
    uintptr_t target;
    uint8_t* trampoline;
    TrampolinePlan plan;
    uint8_t patch[kPatchAbsoluteBytes];
    size_t patch_size;
    bool enabled;
};

std::mutex g_engine_mutex;
std::vector<Block> g_blocks;
std::vector<HookRecord> g_hooks;

//-----------------------------------------------------------------------------
// [SECTION] Trampoline memory near the target
//-----------------------------------------------------------------------------

uintptr_t AlignDown(uintptr_t value, uintptr_t alignment) { return value / alignment * alignment; }
uintptr_t AlignUp(uintptr_t value, uintptr_t alignment) { return AlignDown(value + alignment - 1, alignment); }

bool WithinReach(uintptr_t a, uintptr_t b) {
    return (a > b ? a - b : b - a) < kReach;
}

uint8_t* TryAllocateBlockAt(uintptr_t address) {
    return static_cast<uint8_t*>(VirtualAlloc(reinterpret_cast<void*>(address), kBlockSize,
                                              MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
}

// A free 64 KiB block within reach of target, looked for below it first and
// then above it, skipping over whole regions that are in use.
uint8_t* AllocateBlockNear(uintptr_t target) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const uintptr_t granularity = info.dwAllocationGranularity;
    const uintptr_t lowest = reinterpret_cast<uintptr_t>(info.lpMinimumApplicationAddress);
    const uintptr_t highest = reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress);
    const uintptr_t low = target > lowest + kReach ? target - kReach : lowest;
    const uintptr_t high = target < highest - kReach ? target + kReach : highest;

    for (uintptr_t address = AlignDown(target, granularity); address > low + granularity;) {
        address -= granularity;
        MEMORY_BASIC_INFORMATION region;
        if (!VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region)) break;
        if (region.State == MEM_FREE) {
            if (uint8_t* block = TryAllocateBlockAt(address)) return block;
        } else {
            const uintptr_t start = reinterpret_cast<uintptr_t>(region.AllocationBase);
            if (start < address) address = AlignDown(start, granularity) + granularity;
        }
    }
    for (uintptr_t address = AlignUp(target, granularity); address + kBlockSize < high;) {
        MEMORY_BASIC_INFORMATION region;
        if (!VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region)) break;
        if (region.State == MEM_FREE) {
            if (uint8_t* block = TryAllocateBlockAt(address)) return block;
            address += granularity;
        } else {
            address = AlignUp(reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize,
                              granularity);
        }
    }
    return nullptr;
}

// A slot in a block within reach of target (when close_by), or in any block.
uint8_t* AllocateSlot(uintptr_t target, bool close_by) {
    for (Block& block : g_blocks) {
        const bool reachable = WithinReach(reinterpret_cast<uintptr_t>(block.base), target) &&
                               WithinReach(reinterpret_cast<uintptr_t>(block.base) + kBlockSize, target);
        if (block.used + kSlotSize <= kBlockSize && (!close_by || reachable)) {
            uint8_t* slot = block.base + block.used;
            block.used += kSlotSize;
            return slot;
        }
    }
    uint8_t* base = close_by ? AllocateBlockNear(target) : TryAllocateBlockAt(0);
    if (base == nullptr) return nullptr;
    g_blocks.push_back({base, kSlotSize});
    return base;
}

HookRecord* FindHook(uintptr_t target) {
    for (HookRecord& hook : g_hooks) {
        if (hook.target == target) return &hook;
    }
    return nullptr;
}

// Code the engine may read: executable and readable, and no guard page.
// Execute-only code (PAGE_EXECUTE) has no read right: copying its first
// instructions would fault.
bool IsReadableCode(DWORD protect) {
    if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return (protect & (PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

// Copies the target's first bytes (up to size, never past the readable
// region that holds them) after checking that every page read is readable
// code; 0 when it is not. Runs before the engine's mutex is taken: a mod's
// bad target must never fault while a lock of ours is held, and the guard
// around the mod resumes without unwinding.
size_t CopyTargetBytes(const void* target_pointer, uint8_t* bytes, size_t size) {
    MEMORY_BASIC_INFORMATION region;
    if (!VirtualQuery(target_pointer, &region, sizeof region) || region.State != MEM_COMMIT ||
        !IsReadableCode(region.Protect)) {
        return 0;
    }
    const uintptr_t target = reinterpret_cast<uintptr_t>(target_pointer);
    const uintptr_t region_end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    const size_t available = region_end - target < size ? region_end - target : size;
    memcpy(bytes, target_pointer, available);
    return available;
}

} // namespace

const char* HookStatusText(HookStatus status) {
    switch (status) {
    case HookStatus::kOk: return "ok";
    case HookStatus::kAlreadyCreated: return "the target is hooked already";
    case HookStatus::kNotExecutable: return "the target is not readable executable memory";
    case HookStatus::kNoMemory: return "no memory for a trampoline";
    case HookStatus::kUnsupported: return "the target's first instructions cannot be moved";
    case HookStatus::kNotCreated: return "no hook was created for the target";
    case HookStatus::kAlreadyEnabled: return "the hook is enabled already";
    case HookStatus::kPatchFailed: return "the target could not be made writable";
    }
    return "?";
}

HookStatus HookEngineInitialize() {
    std::lock_guard<std::mutex> lock(g_engine_mutex);
    // Room for the usual number of hooks, so that creating one seldom grows it.
    g_hooks.reserve(64);
    return HookStatus::kOk;
}

//-----------------------------------------------------------------------------
// [SECTION] Create
//-----------------------------------------------------------------------------

namespace {

// Under the engine's mutex, the engine's own memory only.
HookStatus CreateLocked(void* target_pointer, void* detour, const uint8_t* bytes, size_t available,
                        void** trampoline) {
    std::lock_guard<std::mutex> lock(g_engine_mutex);
    const uintptr_t target = reinterpret_cast<uintptr_t>(target_pointer);
    if (FindHook(target)) return HookStatus::kAlreadyCreated;

    HookRecord hook = {};
    hook.target = target;
    // Near the target: a 5-byte jump to a relay beside the trampoline. Far
    // away: a 14-byte absolute jump straight to the detour.
    uint8_t* slot = AllocateSlot(target, true);
    const bool close_by = slot != nullptr;
    if (!close_by) slot = AllocateSlot(target, false);
    if (slot == nullptr) return HookStatus::kNoMemory;
    uint8_t* code = close_by ? slot + kRelayBytes : slot;
    if (close_by) {
        EncodeJumpAbsolute(reinterpret_cast<uintptr_t>(detour), slot);
        EncodeJumpRel32(target, reinterpret_cast<uintptr_t>(slot), hook.patch);
        hook.patch_size = kPatchRel32Bytes;
    } else {
        EncodeJumpAbsolute(reinterpret_cast<uintptr_t>(detour), hook.patch);
        hook.patch_size = kPatchAbsoluteBytes;
    }
    if (PlanTrampoline(bytes, available, target, hook.patch_size, reinterpret_cast<uintptr_t>(code),
                       &hook.plan) != PlanError::kNone) {
        return HookStatus::kUnsupported;
    }
    memcpy(code, hook.plan.code, hook.plan.code_size);
    FlushInstructionCache(GetCurrentProcess(), slot, kSlotSize);
    hook.trampoline = code;
    g_hooks.push_back(hook);
    *trampoline = code;
    return HookStatus::kOk;
}

} // namespace

HookStatus HookEngineCreate(void* target_pointer, void* detour, void** trampoline) {
    uint8_t bytes[32];
    const size_t available = CopyTargetBytes(target_pointer, bytes, sizeof bytes);
    if (available == 0) return HookStatus::kNotExecutable;
    void* made = nullptr;
    const HookStatus status = CreateLocked(target_pointer, detour, bytes, available, &made);
    // The caller's pointer is written after the mutex is let go.
    if (status == HookStatus::kOk) *trampoline = made;
    return status;
}

//-----------------------------------------------------------------------------
// [SECTION] Enable: patching while other threads run
//-----------------------------------------------------------------------------

namespace {

// Every other thread of the process, suspended. Everything that allocates is
// done before the first suspension: a suspended thread may hold the heap lock.
class SuspendedThreads {
  public:
    SuspendedThreads() {
        std::vector<DWORD> ids;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snapshot != INVALID_HANDLE_VALUE) {
            THREADENTRY32 entry;
            entry.dwSize = sizeof entry;
            const DWORD process = GetCurrentProcessId();
            const DWORD self = GetCurrentThreadId();
            for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
                if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) {
                    ids.push_back(entry.th32ThreadID);
                }
            }
            CloseHandle(snapshot);
        }
        threads_.reserve(ids.size());
        for (DWORD id : ids) {
            HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT |
                                           THREAD_QUERY_INFORMATION,
                                       FALSE, id);
            if (thread == nullptr) continue;
            if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
                CloseHandle(thread);
                continue;
            }
            threads_.push_back(thread);
        }
    }
    ~SuspendedThreads() {
        for (HANDLE thread : threads_) {
            ResumeThread(thread);
            CloseHandle(thread);
        }
    }
    SuspendedThreads(const SuspendedThreads&) = delete;
    SuspendedThreads& operator=(const SuspendedThreads&) = delete;

    // A thread stopped in the bytes about to be replaced continues at the
    // same instruction in the trampoline.
    void MoveOutOf(const HookRecord& hook) {
        for (HANDLE thread : threads_) {
            alignas(16) CONTEXT context;
            memset(&context, 0, sizeof context);
            context.ContextFlags = CONTEXT_CONTROL;
            if (!GetThreadContext(thread, &context)) continue;
            if (context.Rip < hook.target || context.Rip >= hook.target + hook.plan.copied) continue;
            const uintptr_t offset = context.Rip - hook.target;
            for (size_t i = 0; i < hook.plan.instruction_count; ++i) {
                if (hook.plan.target_offsets[i] == offset) {
                    context.Rip = reinterpret_cast<uintptr_t>(hook.trampoline) + hook.plan.trampoline_offsets[i];
                    SetThreadContext(thread, &context);
                    break;
                }
            }
        }
    }

  private:
    std::vector<HANDLE> threads_;
};

} // namespace

HookStatus HookEngineEnable(void* target_pointer) {
    std::lock_guard<std::mutex> lock(g_engine_mutex);
    HookRecord* hook = FindHook(reinterpret_cast<uintptr_t>(target_pointer));
    if (hook == nullptr) return HookStatus::kNotCreated;
    if (hook->enabled) return HookStatus::kAlreadyEnabled;

    SuspendedThreads suspended;
    suspended.MoveOutOf(*hook);
    DWORD old_protect = 0;
    if (!VirtualProtect(target_pointer, hook->patch_size, PAGE_EXECUTE_READWRITE, &old_protect)) {
        return HookStatus::kPatchFailed;
    }
    memcpy(target_pointer, hook->patch, hook->patch_size);
    VirtualProtect(target_pointer, hook->patch_size, old_protect, &old_protect);
    FlushInstructionCache(GetCurrentProcess(), target_pointer, hook->patch_size);
    hook->enabled = true;
    return HookStatus::kOk;
}
