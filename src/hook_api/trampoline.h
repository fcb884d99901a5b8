// Trampoline planner: copies the whole instructions that a hook's jump will
// overwrite to a new place, so that they still do what they did there, and
// ends the copy with a jump back. Pure: the target's bytes and two addresses
// in, the trampoline's bytes out.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kTrampolineMaxBytes = 128;
inline constexpr size_t kPatchRel32Bytes = 5;     // jmp rel32
inline constexpr size_t kPatchAbsoluteBytes = 14; // jmp [rip+0]; dq target

enum class PlanError {
    kNone,
    kInvalidInstruction, // the bytes do not decode
    kTooShort,           // the code ends before the patch is covered
    kUnmovableBranch,    // loop, jecxz, jrcxz, xbegin
    kBranchIntoPatch,    // a branch back into the bytes being replaced
    kOutOfRange,         // a RIP-relative operand cannot reach from the trampoline
};

const char* PlanErrorText(PlanError error);

struct TrampolinePlan {
    uint8_t code[kTrampolineMaxBytes];
    size_t code_size;      // bytes of code
    size_t copied;         // bytes of the target covered (at least the patch)
    // Where each copied instruction starts, in the target and in the
    // trampoline: a thread stopped at one is moved to the other.
    uint8_t target_offsets[kPatchAbsoluteBytes + 1];
    uint8_t trampoline_offsets[kPatchAbsoluteBytes + 1];
    size_t instruction_count;
};

// Plans the trampoline at address trampoline for the code at target (bytes
// holds its first available bytes) so that patch_size bytes may be replaced.
PlanError PlanTrampoline(const uint8_t* bytes, size_t available, uintptr_t target, size_t patch_size,
                         uintptr_t trampoline, TrampolinePlan* plan);

// jmp rel32 from `from` to `to`, when it reaches.
bool EncodeJumpRel32(uintptr_t from, uintptr_t to, uint8_t out[kPatchRel32Bytes]);
// jmp [rip+0] followed by the 8-byte address: reaches anywhere.
void EncodeJumpAbsolute(uintptr_t to, uint8_t out[kPatchAbsoluteBytes]);
