// Trampoline planner.
#include "hook_api/trampoline.h"

#include "hook_api/x86_decoder.h"

#include <cstring>

namespace {

bool FitsRel32(int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}

int64_t ReadDisplacement(const uint8_t* at, size_t size) {
    if (size == 1) return static_cast<int8_t>(at[0]);
    if (size == 2) {
        int16_t value;
        memcpy(&value, at, 2);
        return value;
    }
    int32_t value;
    memcpy(&value, at, 4);
    return value;
}

bool IsPadding(uint8_t byte) {
    return byte == 0xCC || byte == 0x90;
}

class Emitter {
  public:
    Emitter(TrampolinePlan* plan, uintptr_t base) : plan_(plan), base_(base) {}
    uintptr_t Here() const { return base_ + plan_->code_size; }
    bool Put(const void* bytes, size_t count) {
        if (plan_->code_size + count > kTrampolineMaxBytes) return false;
        memcpy(plan_->code + plan_->code_size, bytes, count);
        plan_->code_size += count;
        return true;
    }
    bool Byte(uint8_t byte) { return Put(&byte, 1); }
    bool Address(uint64_t address) { return Put(&address, 8); }
    // jmp to `to`: rel32 when it reaches, else absolute.
    bool Jump(uintptr_t to) {
        uint8_t rel[kPatchRel32Bytes];
        if (EncodeJumpRel32(Here(), to, rel)) return Put(rel, sizeof rel);
        uint8_t absolute[kPatchAbsoluteBytes];
        EncodeJumpAbsolute(to, absolute);
        return Put(absolute, sizeof absolute);
    }

  private:
    TrampolinePlan* plan_;
    uintptr_t base_;
};

} // namespace

const char* PlanErrorText(PlanError error) {
    switch (error) {
    case PlanError::kNone: return "none";
    case PlanError::kInvalidInstruction: return "the target does not decode";
    case PlanError::kTooShort: return "the target is shorter than the patch";
    case PlanError::kUnmovableBranch: return "a loop, jrcxz or xbegin cannot be moved";
    case PlanError::kBranchIntoPatch: return "a branch leads back into the replaced bytes";
    case PlanError::kOutOfRange: return "a RIP-relative operand is out of reach of the trampoline";
    }
    return "?";
}

bool EncodeJumpRel32(uintptr_t from, uintptr_t to, uint8_t out[kPatchRel32Bytes]) {
    const int64_t displacement = static_cast<int64_t>(to - (from + kPatchRel32Bytes));
    if (!FitsRel32(displacement)) return false;
    const int32_t rel = static_cast<int32_t>(displacement);
    out[0] = 0xE9;
    memcpy(out + 1, &rel, 4);
    return true;
}

void EncodeJumpAbsolute(uintptr_t to, uint8_t out[kPatchAbsoluteBytes]) {
    const uint8_t jump[6] = {0xFF, 0x25, 0, 0, 0, 0};
    memcpy(out, jump, 6);
    const uint64_t address = to;
    memcpy(out + 6, &address, 8);
}

PlanError PlanTrampoline(const uint8_t* bytes, size_t available, uintptr_t target, size_t patch_size,
                         uintptr_t trampoline, TrampolinePlan* plan) {
    memset(plan, 0, sizeof *plan);
    Emitter out(plan, trampoline);
    size_t at = 0;
    bool ended = false;
    while (at < patch_size) {
        DecodedInstruction d;
        if (!DecodeInstruction(bytes + at, available - at, &d)) return PlanError::kInvalidInstruction;
        plan->target_offsets[plan->instruction_count] = static_cast<uint8_t>(at);
        plan->trampoline_offsets[plan->instruction_count] = static_cast<uint8_t>(plan->code_size);
        ++plan->instruction_count;
        const uint8_t* instruction = bytes + at;
        const uintptr_t next = target + at + d.length;

        if (d.branch == BranchKind::kLoop8 || d.branch == BranchKind::kXbegin) {
            return PlanError::kUnmovableBranch;
        }
        if (d.branch != BranchKind::kNone) {
            const uintptr_t destination = static_cast<uintptr_t>(
                static_cast<int64_t>(next) + ReadDisplacement(instruction + d.branch_offset, d.branch_size));
            if (destination >= target && destination < target + patch_size) {
                return PlanError::kBranchIntoPatch;
            }
            bool ok = true;
            if (d.branch == BranchKind::kJcc8 || d.branch == BranchKind::kJcc32) {
                const int64_t rel = static_cast<int64_t>(destination - (out.Here() + 6));
                if (FitsRel32(rel)) {
                    const int32_t rel32 = static_cast<int32_t>(rel);
                    ok = out.Byte(0x0F) && out.Byte(static_cast<uint8_t>(0x80 | d.condition)) &&
                         out.Put(&rel32, 4);
                } else {
                    // The inverted condition skips an absolute jump.
                    uint8_t absolute[kPatchAbsoluteBytes];
                    EncodeJumpAbsolute(destination, absolute);
                    ok = out.Byte(static_cast<uint8_t>(0x70 | (d.condition ^ 1))) &&
                         out.Byte(kPatchAbsoluteBytes) && out.Put(absolute, sizeof absolute);
                }
            } else if (d.branch == BranchKind::kCall32) {
                // call [rip+2]; jmp +8; dq destination
                const uint8_t call[8] = {0xFF, 0x15, 0x02, 0, 0, 0, 0xEB, 0x08};
                ok = out.Put(call, sizeof call) && out.Address(destination);
            } else { // jmp rel8 / rel32
                ok = out.Jump(destination);
            }
            if (!ok) return PlanError::kOutOfRange;
        } else if (d.rip_disp_offset >= 0) {
            int32_t displacement;
            memcpy(&displacement, instruction + d.rip_disp_offset, 4);
            const uintptr_t destination = static_cast<uintptr_t>(static_cast<int64_t>(next) + displacement);
            const int64_t moved = static_cast<int64_t>(destination - (out.Here() + d.length));
            if (!FitsRel32(moved)) return PlanError::kOutOfRange;
            uint8_t copy[15];
            memcpy(copy, instruction, d.length);
            const int32_t moved32 = static_cast<int32_t>(moved);
            memcpy(copy + d.rip_disp_offset, &moved32, 4);
            if (!out.Put(copy, d.length)) return PlanError::kOutOfRange;
        } else {
            if (!out.Put(instruction, d.length)) return PlanError::kOutOfRange;
        }
        at += d.length;
        if (d.ends_code) {
            // Nothing after it runs: what the patch covers beyond it must be
            // padding, or it belongs to other code.
            for (size_t i = at; i < patch_size; ++i) {
                if (i >= available || !IsPadding(bytes[i])) return PlanError::kTooShort;
            }
            ended = true;
            break;
        }
    }
    plan->copied = at < patch_size ? patch_size : at;
    if (!ended && !out.Jump(target + at)) return PlanError::kOutOfRange;
    return PlanError::kNone;
}
