// x86-64 instruction-length decoder.
//
// [SECTION] Opcode maps
// [SECTION] ModRM, SIB and displacement
// [SECTION] Decoder
#include "hook_api/x86_decoder.h"

#include <array>

//-----------------------------------------------------------------------------
// [SECTION] Opcode maps
//-----------------------------------------------------------------------------

namespace {

// What follows an opcode byte.
enum : uint8_t {
    kModRM = 1 << 0,   // a ModRM byte (and what it brings: SIB, displacement)
    kImm8 = 1 << 1,    // one immediate byte
    kImm16 = 1 << 2,   // two immediate bytes
    kImmZ = 1 << 3,    // 2 or 4 immediate bytes, by operand size
    kImmV = 1 << 4,    // 2, 4 or 8 (REX.W) immediate bytes
    kMoffs = 1 << 5,   // an 8-byte address (4 with an address-size prefix)
    kInvalid = 1 << 6, // not an instruction in 64-bit mode
    kSpecial = 1 << 7, // decided by the decoder itself (F6, F7, C7, 8F)
};

using Map = std::array<uint8_t, 256>;

constexpr void Set(Map& map, int first, int last, uint8_t flags) {
    for (int i = first; i <= last; ++i) map[i] = flags;
}

constexpr Map MakeOneByteMap() {
    Map m{};
    // The eight ALU groups: r/m forms, then AL/eAX with an immediate.
    for (int base = 0x00; base <= 0x38; base += 0x08) {
        Set(m, base, base + 3, kModRM);
        m[base + 4] = kImm8;
        m[base + 5] = kImmZ;
    }
    Set(m, 0x06, 0x07, kInvalid);
    m[0x0E] = kInvalid;
    Set(m, 0x16, 0x17, kInvalid);
    Set(m, 0x1E, 0x1F, kInvalid);
    m[0x27] = kInvalid;
    m[0x2F] = kInvalid;
    m[0x37] = kInvalid;
    m[0x3F] = kInvalid;
    // 0x0F (two-byte escape), prefixes and REX are handled by the decoder.
    Set(m, 0x50, 0x5F, 0);
    Set(m, 0x60, 0x62, kInvalid); // 62 is EVEX, decided before this table
    m[0x63] = kModRM;
    m[0x68] = kImmZ;
    m[0x69] = kModRM | kImmZ;
    m[0x6A] = kImm8;
    m[0x6B] = kModRM | kImm8;
    Set(m, 0x6C, 0x6F, 0);
    Set(m, 0x70, 0x7F, kImm8); // jcc rel8
    m[0x80] = kModRM | kImm8;
    m[0x81] = kModRM | kImmZ;
    m[0x82] = kInvalid;
    m[0x83] = kModRM | kImm8;
    Set(m, 0x84, 0x8E, kModRM);
    m[0x8F] = kModRM | kSpecial; // pop r/m, or XOP
    Set(m, 0x90, 0x99, 0);
    m[0x9A] = kInvalid;
    Set(m, 0x9B, 0x9F, 0);
    Set(m, 0xA0, 0xA3, kMoffs);
    Set(m, 0xA4, 0xA7, 0);
    m[0xA8] = kImm8;
    m[0xA9] = kImmZ;
    Set(m, 0xAA, 0xAF, 0);
    Set(m, 0xB0, 0xB7, kImm8);
    Set(m, 0xB8, 0xBF, kImmV);
    m[0xC0] = kModRM | kImm8;
    m[0xC1] = kModRM | kImm8;
    m[0xC2] = kImm16;
    m[0xC3] = 0;
    Set(m, 0xC4, 0xC5, kInvalid); // VEX, decided before this table
    m[0xC6] = kModRM | kImm8;
    m[0xC7] = kModRM | kImmZ | kSpecial; // mov r/m, imm; xbegin
    m[0xC8] = kImm16 | kImm8;            // enter
    m[0xC9] = 0;
    m[0xCA] = kImm16;
    m[0xCB] = 0;
    m[0xCC] = 0;
    m[0xCD] = kImm8;
    m[0xCE] = kInvalid;
    m[0xCF] = 0;
    Set(m, 0xD0, 0xD3, kModRM);
    Set(m, 0xD4, 0xD6, kInvalid);
    m[0xD7] = 0;
    Set(m, 0xD8, 0xDF, kModRM); // x87
    Set(m, 0xE0, 0xE7, kImm8);  // loop/jrcxz rel8, in/out imm8
    m[0xE8] = kImmZ;            // call rel32
    m[0xE9] = kImmZ;            // jmp rel32
    m[0xEA] = kInvalid;
    m[0xEB] = kImm8; // jmp rel8
    Set(m, 0xEC, 0xEF, 0);
    m[0xF1] = 0;
    Set(m, 0xF4, 0xF5, 0);
    m[0xF6] = kModRM | kSpecial; // test r/m8, imm8 for /0 and /1
    m[0xF7] = kModRM | kSpecial; // test r/m, immz for /0 and /1
    Set(m, 0xF8, 0xFD, 0);
    Set(m, 0xFE, 0xFF, kModRM);
    return m;
}

constexpr Map MakeTwoByteMap() {
    Map m{};
    Set(m, 0x00, 0xFF, kModRM); // most of the map
    Set(m, 0x04, 0x04, kInvalid);
    Set(m, 0x05, 0x09, 0); // syscall, clts, sysret, invd, wbinvd
    m[0x0A] = kInvalid;
    m[0x0B] = 0; // ud2
    m[0x0C] = kInvalid;
    m[0x0E] = 0;              // femms
    m[0x0F] = kModRM | kImm8; // 3DNow!: the opcode is a trailing byte
    Set(m, 0x24, 0x27, kInvalid);
    Set(m, 0x30, 0x37, 0); // wrmsr, rdtsc, rdmsr, rdpmc, sysenter, sysexit, getsec
    m[0x36] = kInvalid;
    // 0x38 and 0x3A are three-byte escapes, handled by the decoder.
    m[0x39] = kInvalid;
    Set(m, 0x3B, 0x3F, kInvalid);
    Set(m, 0x70, 0x73, kModRM | kImm8);
    m[0x77] = 0;             // emms
    Set(m, 0x80, 0x8F, kImmZ); // jcc rel32
    Set(m, 0xA0, 0xA2, 0);     // push fs, pop fs, cpuid
    m[0xA4] = kModRM | kImm8;
    Set(m, 0xA8, 0xAA, 0); // push gs, pop gs, rsm
    m[0xAC] = kModRM | kImm8;
    m[0xBA] = kModRM | kImm8;
    m[0xC2] = kModRM | kImm8;
    Set(m, 0xC4, 0xC6, kModRM | kImm8);
    Set(m, 0xC8, 0xCF, 0); // bswap
    return m;
}

constexpr Map kOneByte = MakeOneByteMap();
constexpr Map kTwoByte = MakeTwoByteMap();

// Opcodes of the 0F map that take an immediate byte under VEX and EVEX too.
bool VexMapOneHasImm8(uint8_t opcode) {
    return (opcode >= 0x70 && opcode <= 0x73) || opcode == 0xC2 || (opcode >= 0xC4 && opcode <= 0xC6);
}

//-----------------------------------------------------------------------------
// [SECTION] ModRM, SIB and displacement
//-----------------------------------------------------------------------------

struct Cursor {
    const uint8_t* code;
    size_t available;
    size_t at = 0;

    bool Has(size_t count) const { return at + count <= available && at + count <= 15; }
    bool Next(uint8_t* byte) {
        if (!Has(1)) return false;
        *byte = code[at++];
        return true;
    }
    bool Skip(size_t count) {
        if (!Has(count)) return false;
        at += count;
        return true;
    }
};

// Reads a ModRM byte and its SIB and displacement; records a RIP-relative
// displacement's position. reg receives ModRM.reg, mod ModRM.mod.
bool ReadModRM(Cursor& c, DecodedInstruction* out, uint8_t* reg, uint8_t* mod) {
    uint8_t modrm = 0;
    if (!c.Next(&modrm)) return false;
    *mod = modrm >> 6;
    *reg = (modrm >> 3) & 7;
    const uint8_t rm = modrm & 7;
    if (*mod == 3) return true;
    size_t displacement = *mod == 1 ? 1 : *mod == 2 ? 4 : 0;
    if (rm == 4) {
        uint8_t sib = 0;
        if (!c.Next(&sib)) return false;
        if (*mod == 0 && (sib & 7) == 5) displacement = 4;
    } else if (*mod == 0 && rm == 5) {
        // In 64-bit mode this is relative to the next instruction.
        out->rip_disp_offset = static_cast<int8_t>(c.at);
        displacement = 4;
    }
    return c.Skip(displacement);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Decoder
//-----------------------------------------------------------------------------

bool DecodeInstruction(const uint8_t* code, size_t available, DecodedInstruction* out) {
    *out = DecodedInstruction{0, -1, BranchKind::kNone, -1, 0, 0, false};
    Cursor c{code, available};

    // Legacy prefixes in any order, then at most one REX right before the opcode.
    bool operand_size = false, address_size = false;
    uint8_t rex = 0;
    uint8_t byte = 0;
    for (;;) {
        if (!c.Next(&byte)) return false;
        if (byte == 0x66) {
            operand_size = true;
        } else if (byte == 0x67) {
            address_size = true;
        } else if (byte == 0xF0 || byte == 0xF2 || byte == 0xF3 || byte == 0x2E || byte == 0x36 ||
                   byte == 0x3E || byte == 0x26 || byte == 0x64 || byte == 0x65) {
        } else {
            break;
        }
        rex = 0; // a REX followed by a legacy prefix is ignored
    }
    if ((byte & 0xF0) == 0x40) {
        rex = byte;
        if (!c.Next(&byte)) return false;
    }
    const bool rex_w = (rex & 0x08) != 0;
    const size_t imm_z = (operand_size && !rex_w) ? 2 : 4;
    // Near branches keep a 32-bit displacement whatever the operand size
    // (the processors of this platform ignore the prefix there).
    const size_t branch_imm = 4;
    uint8_t reg = 0, mod = 0;

    // VEX (C4, C5), EVEX (62) and XOP (8F with map 8 and up) encodings.
    if (byte == 0xC4 || byte == 0xC5 || byte == 0x62 ||
        (byte == 0x8F && c.Has(1) && (code[c.at] & 0x1F) >= 8)) {
        const uint8_t escape = byte;
        uint8_t map = 1;
        uint8_t p0 = 0;
        if (escape == 0xC5) {
            if (!c.Skip(1)) return false;
        } else if (escape == 0x62) {
            if (!c.Next(&p0) || !c.Skip(2)) return false;
            map = p0 & 0x07;
        } else {
            if (!c.Next(&p0) || !c.Skip(1)) return false;
            map = p0 & 0x1F;
        }
        uint8_t opcode = 0;
        if (!c.Next(&opcode)) return false;
        size_t immediate = 0;
        bool has_modrm = true;
        if (escape == 0x8F) {
            if (map == 8) immediate = 1;
            else if (map == 0x0A) immediate = 4;
            else if (map != 9) return false;
        } else if (escape == 0x62) {
            if (map == 0 || map == 4 || map == 7) return false;
            if (map == 3 || (map == 1 && VexMapOneHasImm8(opcode))) immediate = 1;
        } else {
            if (map == 0 || map > 3) return false;
            if (map == 3 || (map == 1 && VexMapOneHasImm8(opcode))) immediate = 1;
            if (map == 1 && opcode == 0x77) has_modrm = false; // vzeroupper, vzeroall
        }
        if (has_modrm && !ReadModRM(c, out, &reg, &mod)) return false;
        if (!c.Skip(immediate)) return false;
        out->length = static_cast<uint8_t>(c.at);
        return true;
    }

    if (byte == 0x0F) {
        uint8_t opcode = 0;
        if (!c.Next(&opcode)) return false;
        if (opcode == 0x38 || opcode == 0x3A) {
            uint8_t third = 0;
            if (!c.Next(&third)) return false;
            if (!ReadModRM(c, out, &reg, &mod)) return false;
            if (opcode == 0x3A && !c.Skip(1)) return false;
            out->length = static_cast<uint8_t>(c.at);
            return true;
        }
        const uint8_t flags = kTwoByte[opcode];
        if (flags & kInvalid) return false;
        if ((flags & kModRM) && !ReadModRM(c, out, &reg, &mod)) return false;
        if (opcode >= 0x80 && opcode <= 0x8F) {
            out->branch = BranchKind::kJcc32;
            out->branch_offset = static_cast<int8_t>(c.at);
            out->branch_size = static_cast<uint8_t>(branch_imm);
            out->condition = opcode & 0x0F;
        }
        size_t immediate = (flags & kImm8) ? 1 : 0;
        if (flags & kImmZ) immediate += (opcode >= 0x80 && opcode <= 0x8F) ? branch_imm : imm_z;
        if (!c.Skip(immediate)) return false;
        out->length = static_cast<uint8_t>(c.at);
        out->ends_code = opcode == 0x0B; // ud2
        return true;
    }

    const uint8_t flags = kOneByte[byte];
    if (flags & kInvalid) return false;
    if ((flags & kModRM) && !ReadModRM(c, out, &reg, &mod)) return false;

    size_t immediate = 0;
    if (flags & kImm8) immediate += 1;
    if (flags & kImm16) immediate += 2;
    if (flags & kImmZ) immediate += (byte == 0xE8 || byte == 0xE9) ? branch_imm : imm_z;
    if (flags & kImmV) immediate += rex_w ? 8 : imm_z;
    if (flags & kMoffs) immediate += address_size ? 4 : 8;
    if (byte == 0xF6 && reg <= 1) immediate = 1;
    if (byte == 0xF7 && reg <= 1) immediate = imm_z;
    if (byte == 0xC7 && mod == 3 && reg == 7) {
        // xbegin rel: the only relative branch behind a ModRM byte.
        out->branch = BranchKind::kXbegin;
        out->branch_offset = static_cast<int8_t>(c.at);
        out->branch_size = static_cast<uint8_t>(imm_z);
    }
    const int8_t immediate_at = static_cast<int8_t>(c.at);
    if (!c.Skip(immediate)) return false;
    out->length = static_cast<uint8_t>(c.at);

    if (byte >= 0x70 && byte <= 0x7F) {
        out->branch = BranchKind::kJcc8;
        out->condition = byte & 0x0F;
    } else if (byte >= 0xE0 && byte <= 0xE3) {
        out->branch = BranchKind::kLoop8;
    } else if (byte == 0xEB) {
        out->branch = BranchKind::kJmp8;
    } else if (byte == 0xE9) {
        out->branch = BranchKind::kJmp32;
    } else if (byte == 0xE8) {
        out->branch = BranchKind::kCall32;
    }
    if (out->branch != BranchKind::kNone && out->branch != BranchKind::kXbegin) {
        out->branch_offset = immediate_at;
        out->branch_size = static_cast<uint8_t>(immediate);
    }
    out->ends_code = byte == 0xC3 || byte == 0xC2 || byte == 0xCB || byte == 0xCA || byte == 0xCC ||
                     byte == 0xEB || byte == 0xE9 || (byte == 0xFF && (reg == 4 || reg == 5) && (flags & kModRM));
    return true;
}
