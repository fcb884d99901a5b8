// x86-64 instruction-length decoder for the hooking engine: how long each
// instruction is, and what in it must change when it is copied elsewhere
// (a RIP-relative memory operand, a relative branch). Pure: bytes in.
#pragma once

#include <cstddef>
#include <cstdint>

enum class BranchKind : uint8_t {
    kNone,
    kJmp8,   // EB rel8
    kJmp32,  // E9 rel32
    kJcc8,   // 70-7F rel8
    kJcc32,  // 0F 80-8F rel32
    kCall32, // E8 rel32
    kLoop8,  // E0-E3: loopne, loope, loop, jrcxz (no long form: cannot move)
    kXbegin, // C7 F8 rel32 (cannot move)
};

struct DecodedInstruction {
    uint8_t length;              // 0 when the bytes are no valid instruction
    int8_t rip_disp_offset;      // offset of a RIP-relative disp32, or -1
    BranchKind branch;           // a relative branch, if any
    int8_t branch_offset;        // offset of the branch displacement
    uint8_t branch_size;         // 1 or 4 (2 with an operand-size prefix)
    uint8_t condition;           // low nibble of a jcc opcode
    bool ends_code;              // ret, jmp, int3, ud2: nothing after it runs
};

// Decodes the instruction at code, of which at most available bytes may be
// read (an instruction is never longer than 15). False for an invalid or cut
// instruction.
bool DecodeInstruction(const uint8_t* code, size_t available, DecodedInstruction* out);
