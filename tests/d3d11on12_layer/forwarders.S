# Jumps to the system d3d11.dll's own entries, filled in at attach.
#include "forwarded_exports.h"
    .intel_syntax noprefix
#define THUNK(name)                      \
    .text;                               \
    .globl name;                         \
name:                                    \
    jmp qword ptr [rip + real_##name];   \
    .data;                               \
    .globl real_##name;                  \
    .p2align 3;                          \
real_##name:                             \
    .quad 0;
ORVEL_FORWARDED_EXPORTS(THUNK)
