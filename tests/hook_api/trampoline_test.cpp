// The trampoline planner on hand-made code: what each kind of first
// instruction becomes in the copy, and what is refused.
#include "hook_api/trampoline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uintptr_t kTarget = 0x140001000;
constexpr uintptr_t kNearTrampoline = 0x140100000;   // within rel32 reach
constexpr uintptr_t kFarTrampoline = 0x7FF000000000; // beyond it

int32_t Rel32At(const uint8_t* at) {
    int32_t value;
    memcpy(&value, at, 4);
    return value;
}

uint64_t Abs64At(const uint8_t* at) {
    uint64_t value;
    memcpy(&value, at, 8);
    return value;
}

PlanError Plan(std::vector<uint8_t> bytes, uintptr_t trampoline, TrampolinePlan* plan,
               size_t patch = kPatchRel32Bytes) {
    bytes.resize(32, 0xCC);
    return PlanTrampoline(bytes.data(), bytes.size(), kTarget, patch, trampoline, plan);
}

} // namespace

TEST(Trampoline, PlainInstructionsAreCopiedAndJumpBack) {
    TrampolinePlan plan;
    // push rbx; sub rsp, 0x20; mov rbx, rcx
    ASSERT_EQ(Plan({0x40, 0x53, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8B, 0xD9}, kNearTrampoline, &plan),
              PlanError::kNone);
    EXPECT_EQ(plan.copied, 6u);
    EXPECT_EQ(0, memcmp(plan.code, "\x40\x53\x48\x83\xEC\x20", 6));
    ASSERT_EQ(plan.code[6], 0xE9);
    EXPECT_EQ(kNearTrampoline + 11 + Rel32At(plan.code + 7), kTarget + 6);
    EXPECT_EQ(plan.code_size, 11u);
    EXPECT_EQ(plan.instruction_count, 2u);
    EXPECT_EQ(plan.target_offsets[1], 2);
    EXPECT_EQ(plan.trampoline_offsets[1], 2);
}

TEST(Trampoline, ShortConditionalBranchesBecomeLong) {
    for (uint8_t cc = 0; cc < 16; ++cc) {
        TrampolinePlan plan;
        // jcc +0x20; nop x3
        ASSERT_EQ(Plan({static_cast<uint8_t>(0x70 | cc), 0x20, 0x90, 0x90, 0x90}, kNearTrampoline, &plan),
                  PlanError::kNone);
        ASSERT_EQ(plan.code[0], 0x0F);
        EXPECT_EQ(plan.code[1], 0x80 | cc);
        EXPECT_EQ(kNearTrampoline + 6 + Rel32At(plan.code + 2), kTarget + 2 + 0x20);
    }
}

TEST(Trampoline, FarTrampolinesInvertTheConditionAroundAnAbsoluteJump) {
    TrampolinePlan plan;
    // je +0x20, then padding up to the 14-byte absolute patch
    ASSERT_EQ(Plan({0x74, 0x20, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90},
                   kFarTrampoline, &plan, kPatchAbsoluteBytes),
              PlanError::kNone);
    EXPECT_EQ(plan.code[0], 0x75) << "jne over the absolute jump";
    EXPECT_EQ(plan.code[1], 14);
    EXPECT_EQ(plan.code[2], 0xFF);
    EXPECT_EQ(plan.code[3], 0x25);
    EXPECT_EQ(Abs64At(plan.code + 8), kTarget + 2 + 0x20);
}

TEST(Trampoline, CallsBecomeAbsolute) {
    TrampolinePlan plan;
    // call +0x100
    ASSERT_EQ(Plan({0xE8, 0x00, 0x01, 0x00, 0x00}, kNearTrampoline, &plan), PlanError::kNone);
    EXPECT_EQ(0, memcmp(plan.code, "\xFF\x15\x02\x00\x00\x00\xEB\x08", 8));
    EXPECT_EQ(Abs64At(plan.code + 8), kTarget + 5 + 0x100);
    EXPECT_EQ(plan.code[16], 0xE9) << "then back to the target";
}

TEST(Trampoline, RipRelativeOperandsKeepTheirTarget) {
    TrampolinePlan plan;
    // mov rcx, [rip + 0x1000]
    ASSERT_EQ(Plan({0x48, 0x8B, 0x0D, 0x00, 0x10, 0x00, 0x00}, kNearTrampoline, &plan), PlanError::kNone);
    EXPECT_EQ(0, memcmp(plan.code, "\x48\x8B\x0D", 3));
    EXPECT_EQ(kNearTrampoline + 7 + Rel32At(plan.code + 3), kTarget + 7 + 0x1000);
    EXPECT_EQ(Plan({0x48, 0x8B, 0x0D, 0x00, 0x10, 0x00, 0x00}, kFarTrampoline, &plan),
              PlanError::kOutOfRange);
}

TEST(Trampoline, WhatCannotBeMovedIsRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        PlanError error;
    } cases[] = {
        {"loop", {0xE2, 0x10, 0x90, 0x90, 0x90}, PlanError::kUnmovableBranch},
        {"jrcxz", {0xE3, 0x10, 0x90, 0x90, 0x90}, PlanError::kUnmovableBranch},
        {"jmp back into the patch", {0x31, 0xC0, 0xEB, 0xFC, 0x90}, PlanError::kBranchIntoPatch},
        {"jcc to its own start", {0x90, 0x90, 0x75, 0xFC, 0x90}, PlanError::kBranchIntoPatch},
        {"ret then other code", {0x89, 0xC8, 0xC3, 0x48, 0x89}, PlanError::kTooShort},
        {"invalid bytes", {0x06, 0x90, 0x90, 0x90, 0x90}, PlanError::kInvalidInstruction},
    };
    for (const Case& c : cases) {
        TrampolinePlan plan;
        EXPECT_EQ(Plan(c.bytes, kNearTrampoline, &plan), c.error) << c.what;
    }
}

TEST(Trampoline, ARetFollowedByPaddingIsEnough) {
    TrampolinePlan plan;
    ASSERT_EQ(Plan({0x89, 0xC8, 0xC3, 0xCC, 0xCC, 0xCC}, kNearTrampoline, &plan), PlanError::kNone);
    EXPECT_EQ(plan.code_size, 3u) << "no jump back after the ret";
    EXPECT_EQ(0, memcmp(plan.code, "\x89\xC8\xC3", 3));
}
