// Functions whose first bytes are exactly the forms the hooking engine must
// move (Windows x64 calling convention: the first argument in rcx, the
// second in rdx). Encodings that matter are written byte for byte.
    .intel_syntax noprefix
    .text

// call_with_flags(function, flags, argument): calls function(argument) with
// the given flags register, so that a function starting with a conditional
// branch takes a known path.
    .globl call_with_flags
call_with_flags:
    push rbx
    sub rsp, 32
    mov rax, rcx
    mov rcx, r8
    push rdx
    popfq
    call rax
    add rsp, 32
    pop rbx
    ret

// The detour of every test: marks that it was reached and continues in the
// trampoline. It changes no register and no flag.
    .globl detour_stub
detour_stub:
    mov byte ptr [rip + detour_reached], 1
    jmp qword ptr [rip + detour_trampoline]

    .data
    .globl detour_reached
detour_reached:
    .byte 0
    .balign 8
    .globl detour_trampoline
detour_trampoline:
    .quad 0
    .globl rip_data
rip_data:
    .long 0x1234567
    .text

// jcc rel8 forms: 2 when the branch is taken, 1 when not.
.macro JCC8 name, opcode
    .balign 16
    .globl \name
\name:
    .byte \opcode
    .byte 9f - (. + 1)       // jcc rel8 -> 9
    mov eax, 1
    ret
    .byte 0xCC
9:
    mov eax, 2
    ret
.endm

// jcc rel32 forms, likewise.
.macro JCC32 name, opcode
    .balign 16
    .globl \name
\name:
    .byte 0x0F, \opcode
    .long 9f - (. + 4)       // jcc rel32 -> 9
    mov eax, 1
    ret
    .byte 0xCC
9:
    mov eax, 2
    ret
.endm

JCC8 jcc8_0, 0x70
JCC8 jcc8_1, 0x71
JCC8 jcc8_2, 0x72
JCC8 jcc8_3, 0x73
JCC8 jcc8_4, 0x74
JCC8 jcc8_5, 0x75
JCC8 jcc8_6, 0x76
JCC8 jcc8_7, 0x77
JCC8 jcc8_8, 0x78
JCC8 jcc8_9, 0x79
JCC8 jcc8_10, 0x7A
JCC8 jcc8_11, 0x7B
JCC8 jcc8_12, 0x7C
JCC8 jcc8_13, 0x7D
JCC8 jcc8_14, 0x7E
JCC8 jcc8_15, 0x7F
JCC32 jcc32_0, 0x80
JCC32 jcc32_1, 0x81
JCC32 jcc32_2, 0x82
JCC32 jcc32_3, 0x83
JCC32 jcc32_4, 0x84
JCC32 jcc32_5, 0x85
JCC32 jcc32_6, 0x86
JCC32 jcc32_7, 0x87
JCC32 jcc32_8, 0x88
JCC32 jcc32_9, 0x89
JCC32 jcc32_10, 0x8A
JCC32 jcc32_11, 0x8B
JCC32 jcc32_12, 0x8C
JCC32 jcc32_13, 0x8D
JCC32 jcc32_14, 0x8E
JCC32 jcc32_15, 0x8F

// call rel32 first: argument + 10.
    .balign 16
    .globl call_first
call_first:
    .byte 0xE8
    .long call_first_helper - (. + 4)
    add eax, 10
    ret
call_first_helper:
    mov eax, ecx
    ret

// jmp rel8 back into the bytes the hook would replace: must be refused.
    .balign 16
    .globl jump_into_patch
jump_into_patch:
    .byte 0x31, 0xC0         // xor eax, eax
    .byte 0xEB, 0xFC         // jmp -4 (to the start)
    .byte 0x90, 0xC3

// RIP-relative lea, mov and cmp first: each reads rip_data.
    .balign 16
    .globl rip_lea
rip_lea:
    lea rax, [rip + rip_data]
    mov eax, dword ptr [rax]
    ret

    .balign 16
    .globl rip_mov
rip_mov:
    mov eax, dword ptr [rip + rip_data]
    ret

    .balign 16
    .globl rip_cmp
rip_cmp:
    cmp dword ptr [rip + rip_data], ecx
    sete al
    movzx eax, al
    ret

// As the game's print function begins: test rdx, rdx; je rel32.
    .balign 16
    .globl test_je
test_je:
    test rdx, rdx
    .byte 0x0F, 0x84
    .long 9f - (. + 4)
    mov eax, 1
    ret
    .byte 0xCC
9:
    mov eax, 2
    ret

// Too short: returns after three bytes and the next function follows at once.
    .balign 16
    .globl too_short
too_short:
    mov eax, ecx
    ret
    .globl right_after_too_short
right_after_too_short:
    mov eax, 7
    ret

// Short, but padded: may be hooked.
    .balign 16
    .globl short_padded
short_padded:
    mov eax, ecx
    ret
    .byte 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC

// Calls GetTickCount the way compiled code calls an import: through its slot
// in the import address table, read at the call.
    .globl tick_through_import
tick_through_import:
    jmp qword ptr [rip + __imp_GetTickCount]

// For the concurrency test: argument + 1, long enough to patch.
    .balign 16
    .globl add_one
add_one:
    mov eax, ecx
    add eax, 2
    sub eax, 1
    ret
