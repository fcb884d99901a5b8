// Hand-written encodings: every relative branch form, RIP-relative operands
// with prefixes, immediates by operand size, and what ends the code.
#include "hook_api/x86_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int length;
    int rip_disp_offset;
    BranchKind branch;
    int branch_offset;
    int branch_size;
    bool ends_code;
};

const Case kCases[] = {
    {"jmp rel8", {0xEB, 0x10}, 2, -1, BranchKind::kJmp8, 1, 1, true},
    {"jmp rel32", {0xE9, 1, 2, 3, 4}, 5, -1, BranchKind::kJmp32, 1, 4, true},
    {"call rel32", {0xE8, 1, 2, 3, 4}, 5, -1, BranchKind::kCall32, 1, 4, false},
    {"je rel8", {0x74, 0x05}, 2, -1, BranchKind::kJcc8, 1, 1, false},
    {"jg rel32", {0x0F, 0x8F, 1, 2, 3, 4}, 6, -1, BranchKind::kJcc32, 2, 4, false},
    {"jne rel32 with 66 keeps rel32", {0x66, 0x0F, 0x85, 1, 2, 3, 4}, 7, -1, BranchKind::kJcc32, 3, 4, false},
    {"bnd jmp rel32", {0xF2, 0xE9, 1, 2, 3, 4}, 6, -1, BranchKind::kJmp32, 2, 4, true},
    {"loop", {0xE2, 0xFE}, 2, -1, BranchKind::kLoop8, 1, 1, false},
    {"jrcxz", {0xE3, 0x02}, 2, -1, BranchKind::kLoop8, 1, 1, false},
    {"xbegin", {0xC7, 0xF8, 1, 2, 3, 4}, 6, -1, BranchKind::kXbegin, 2, 4, false},
    {"mov rcx, [rip+d]", {0x48, 0x8B, 0x0D, 1, 2, 3, 4}, 7, 3, BranchKind::kNone, -1, 0, false},
    {"lea rax, [rip+d]", {0x48, 0x8D, 0x05, 1, 2, 3, 4}, 7, 3, BranchKind::kNone, -1, 0, false},
    {"cmp byte [rip+d], 0", {0x80, 0x3D, 1, 2, 3, 4, 0x00}, 7, 2, BranchKind::kNone, -1, 0, false},
    {"cmp dword [rip+d], imm32", {0x81, 0x3D, 1, 2, 3, 4, 5, 6, 7, 8}, 10, 2, BranchKind::kNone, -1, 0, false},
    {"cmp word [rip+d], imm16", {0x66, 0x81, 0x3D, 1, 2, 3, 4, 5, 6}, 9, 3, BranchKind::kNone, -1, 0, false},
    {"fs: mov rax, [rip+d]", {0x64, 0x48, 0x8B, 0x05, 1, 2, 3, 4}, 8, 4, BranchKind::kNone, -1, 0, false},
    {"vmovups ymm0, [rip+d]", {0xC5, 0xFC, 0x10, 0x05, 1, 2, 3, 4}, 8, 4, BranchKind::kNone, -1, 0, false},
    {"vpermq ymm0, [rip+d], 1", {0xC4, 0xE3, 0xFD, 0x00, 0x05, 1, 2, 3, 4, 1}, 10, 5, BranchKind::kNone, -1, 0, false},
    {"evex vmovups zmm0, [rip+d]", {0x62, 0xF1, 0x7C, 0x48, 0x10, 0x05, 1, 2, 3, 4}, 10, 6, BranchKind::kNone, -1, 0, false},
    {"[rbp+0] is not rip-relative", {0x48, 0x8B, 0x45, 0x00}, 4, -1, BranchKind::kNone, -1, 0, false},
    {"sib with no base takes disp32", {0x8B, 0x04, 0x25, 1, 2, 3, 4}, 7, -1, BranchKind::kNone, -1, 0, false},
    {"test rdx, rdx", {0x48, 0x85, 0xD2}, 3, -1, BranchKind::kNone, -1, 0, false},
    {"mov rax, imm64", {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, 10, -1, BranchKind::kNone, -1, 0, false},
    {"mov ax, imm16", {0x66, 0xB8, 1, 2}, 4, -1, BranchKind::kNone, -1, 0, false},
    {"mov al, [moffs64]", {0xA0, 1, 2, 3, 4, 5, 6, 7, 8}, 9, -1, BranchKind::kNone, -1, 0, false},
    {"test byte [rax], imm8", {0xF6, 0x00, 0x01}, 3, -1, BranchKind::kNone, -1, 0, false},
    {"not byte [rax]", {0xF6, 0x10}, 2, -1, BranchKind::kNone, -1, 0, false},
    {"enter", {0xC8, 1, 2, 3}, 4, -1, BranchKind::kNone, -1, 0, false},
    {"ret", {0xC3}, 1, -1, BranchKind::kNone, -1, 0, true},
    {"ret imm16", {0xC2, 8, 0}, 3, -1, BranchKind::kNone, -1, 0, true},
    {"int3", {0xCC}, 1, -1, BranchKind::kNone, -1, 0, true},
    {"jmp qword [rip+d]", {0xFF, 0x25, 1, 2, 3, 4}, 6, 2, BranchKind::kNone, -1, 0, true},
    {"call qword [rip+d]", {0xFF, 0x15, 1, 2, 3, 4}, 6, 2, BranchKind::kNone, -1, 0, false},
    {"ud2", {0x0F, 0x0B}, 2, -1, BranchKind::kNone, -1, 0, true},
    {"endbr64", {0xF3, 0x0F, 0x1E, 0xFA}, 4, -1, BranchKind::kNone, -1, 0, false},
    {"pshufd xmm0, xmm1, 1", {0x66, 0x0F, 0x70, 0xC1, 0x01}, 5, -1, BranchKind::kNone, -1, 0, false},
    {"roundss xmm0, [rip+d], 1", {0x66, 0x0F, 0x3A, 0x0A, 0x05, 1, 2, 3, 4, 1}, 10, 5, BranchKind::kNone, -1, 0, false},
};

} // namespace

TEST(X86Decoder, HandWrittenEncodings) {
    for (const Case& c : kCases) {
        DecodedInstruction d;
        ASSERT_TRUE(DecodeInstruction(c.bytes.data(), c.bytes.size(), &d)) << c.what;
        EXPECT_EQ(d.length, c.length) << c.what;
        EXPECT_EQ(d.rip_disp_offset, c.rip_disp_offset) << c.what;
        EXPECT_EQ(d.branch, c.branch) << c.what;
        if (c.branch != BranchKind::kNone) {
            EXPECT_EQ(d.branch_offset, c.branch_offset) << c.what;
            EXPECT_EQ(d.branch_size, c.branch_size) << c.what;
        }
        EXPECT_EQ(d.ends_code, c.ends_code) << c.what;
    }
}

TEST(X86Decoder, EverySixteenConditionCodeInBothWidths) {
    for (uint8_t cc = 0; cc < 16; ++cc) {
        const uint8_t short_form[] = {static_cast<uint8_t>(0x70 + cc), 0x10};
        const uint8_t long_form[] = {0x0F, static_cast<uint8_t>(0x80 + cc), 0x10, 0, 0, 0};
        DecodedInstruction s, l;
        ASSERT_TRUE(DecodeInstruction(short_form, sizeof short_form, &s));
        ASSERT_TRUE(DecodeInstruction(long_form, sizeof long_form, &l));
        EXPECT_EQ(s.branch, BranchKind::kJcc8);
        EXPECT_EQ(l.branch, BranchKind::kJcc32);
        EXPECT_EQ(s.condition, cc);
        EXPECT_EQ(l.condition, cc);
    }
}

TEST(X86Decoder, CutAndInvalidInstructionsAreRefused) {
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut immediate", {0xE9, 1, 2}},
        {"cut displacement", {0x48, 0x8B, 0x05, 1}},
        {"only prefixes", {0x66, 0x66, 0xF3}},
        {"invalid in 64-bit mode (push es)", {0x06}},
        {"invalid in 64-bit mode (aaa)", {0x37}},
        {"more than 15 bytes", std::vector<uint8_t>(15, 0x66)},
        {"empty", {}},
    };
    for (const Bad& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        if (c.what == std::string("more than 15 bytes")) bytes.insert(bytes.end(), {0x90});
        DecodedInstruction d;
        EXPECT_FALSE(DecodeInstruction(bytes.data(), bytes.size(), &d)) << c.what;
    }
}
