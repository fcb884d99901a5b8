// GetFormByID and GetFormName of the console table: a jump to the game's own
// function, so that every argument (registers and stack alike) and the result
// pass through untouched; null when the game function was not found.
// (GNU assembler; form_passthrough.asm is the same for MSVC.)
    .intel_syntax noprefix
    .text

    .globl GetFormByID
GetFormByID:
    mov rax, qword ptr [rip + Game_GetFormByID]
    test rax, rax
    jz 1f
    jmp rax
1:
    ret

    .globl GetFormName
GetFormName:
    mov rax, qword ptr [rip + Game_GetFormName]
    test rax, rax
    jz 2f
    jmp rax
2:
    ret

#if defined(__ELF__)
    .section .note.GNU-stack, "", @progbits
#endif
