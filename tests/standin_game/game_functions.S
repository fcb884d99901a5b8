# The stand-in game's six console functions. Their first bytes are written
# out byte for byte so that each of the system's signatures matches here,
# once; behind them each calls its C++ body (game_world.cpp) and returns the
# way the prologue requires.
    .intel_syntax noprefix
    .text

# void ExecuteCommand(void* context, char* command)
    .globl GameExecuteCommand
    .p2align 4
GameExecuteCommand:
    .byte 0x48, 0x8b, 0xc4              # mov rax, rsp
    .byte 0x48, 0x89, 0x50, 0x10        # mov [rax+0x10], rdx
    .byte 0x4c, 0x89, 0x40, 0x18        # mov [rax+0x18], r8
    .byte 0x4c, 0x89, 0x48, 0x20        # mov [rax+0x20], r9
    .byte 0x55, 0x53, 0x56, 0x57        # push rbp, rbx, rsi, rdi
    .byte 0x41, 0x55, 0x41, 0x56, 0x41, 0x57 # push r13, r14, r15
    .byte 0x48, 0x8d, 0x6c, 0x24, 0xf8  # lea rbp, [rsp-8]
    sub rsp, 0x20
    call GameExecuteCommandBody
    add rsp, 0x20
    pop r15
    pop r14
    pop r13
    pop rdi
    pop rsi
    pop rbx
    pop rbp
    ret

# void ConsolePrint(void* console_manager, const char* text)
    .globl GameConsolePrint
    .p2align 4
#ifdef STANDIN_UPDATED_PRINT
    # An updated game: padding as its compiler leaves it before a function,
    # and (below) an encoding of mov rbp, rsp that the built-in signatures
    # do not know.
    .byte 0xcc, 0xcc, 0xcc, 0xcc
#endif
GameConsolePrint:
    .byte 0x48, 0x85, 0xd2              # test rdx, rdx
    .byte 0x0f, 0x84                    # jz .Lprint_null (rel32)
    .long .Lprint_null - . - 4
    .byte 0x48, 0x89, 0x5c, 0x24, 0x08  # mov [rsp+8], rbx
    .byte 0x55, 0x56, 0x57              # push rbp, rsi, rdi
    .byte 0x41, 0x56, 0x41, 0x57        # push r14, r15
#ifdef STANDIN_UPDATED_PRINT
    .byte 0x48, 0x89, 0xe5              # mov rbp, rsp (the other encoding)
#else
    .byte 0x48, 0x8b, 0xec              # mov rbp, rsp
#endif
    .byte 0x48, 0x83, 0xec, 0x20        # sub rsp, 0x20
    .byte 0x4c, 0x8b, 0xfa              # mov r15, rdx
    call GameConsolePrintBody
    add rsp, 0x20
    pop r15
    pop r14
    pop rdi
    pop rsi
    pop rbp
    mov rbx, [rsp+8]
    ret
.Lprint_null:
    ret

# bool UpdatePausedState(): the pause flag lives in the game object at 0x31.
    .globl GameUpdatePausedState
    .p2align 4
GameUpdatePausedState:
    .byte 0x48, 0x8b, 0x0d              # mov rcx, [rip+game_object]
    .long game_object - . - 4
    .byte 0x80, 0x79, 0x31, 0x00        # cmp byte ptr [rcx+0x31], 0
    .byte 0x0f, 0x94, 0xc0              # sete al
    .byte 0x88, 0x41, 0x32              # mov [rcx+0x32], al
    .byte 0xb0, 0x01                    # mov al, 1
    .byte 0xc3                          # ret

# uintptr_t OnConsoleEvent(void* a, const uint32_t* event, void* c, void* d)
    .globl GameOnConsoleEvent
    .p2align 4
GameOnConsoleEvent:
    .byte 0x40, 0x53                    # push rbx
#ifdef STANDIN_MISSING_SIGNATURE
    nop                                 # another game version: the signature misses
#endif
    .byte 0x48, 0x83, 0xec, 0x20        # sub rsp, 0x20
    .byte 0x8b, 0x02                    # mov eax, [rdx]
    .byte 0x48, 0x8b, 0xd9              # mov rbx, rcx
    .byte 0x83, 0xf8, 0x05              # cmp eax, 5
    .byte 0x75                          # jne .Levent_other (rel8)
    .byte .Levent_other - . - 1
    .byte 0x48, 0x89, 0xd9              # mov rcx, rbx
    mov r8d, 1
    call GameOnConsoleEventBody
    add rsp, 0x20
    pop rbx
    ret
.Levent_other:
    xor r8d, r8d
    call GameOnConsoleEventBody
    add rsp, 0x20
    pop rbx
    ret

# const GameForm* GetFormByID(uint32_t id, uint8_t flags)
    .globl GameGetFormByID
    .p2align 4
GameGetFormByID:
    .byte 0x88, 0x54, 0x24, 0x10        # mov [rsp+0x10], dl
    .byte 0x55, 0x53, 0x56, 0x57        # push rbp, rbx, rsi, rdi
    .byte 0x48, 0x8b, 0xec              # mov rbp, rsp
    .byte 0x48, 0x83, 0xec, 0x28        # sub rsp, 0x28
    .byte 0x48, 0x8b, 0xf9              # mov rdi, rcx
    .byte 0x33, 0xf6                    # xor esi, esi
    .byte 0x48, 0x85, 0xc9              # test rcx, rcx
    call GameGetFormByIDBody
    add rsp, 0x28
    pop rdi
    pop rsi
    pop rbx
    pop rbp
    ret

# const char* GetFormName(const GameForm* form)
    .globl GameGetFormName
    .p2align 4
GameGetFormName:
    .byte 0x48, 0x89, 0x4c, 0x24, 0x08  # mov [rsp+8], rcx
    .byte 0x53                          # push rbx
    .byte 0x48, 0x83, 0xec, 0x20        # sub rsp, 0x20
    .byte 0x48, 0x8d, 0x1d              # lea rbx, [rip+game_form_names]
    .long game_form_names - . - 4
    .byte 0x48, 0x85, 0xc9              # test rcx, rcx
    mov rdx, rbx
    call GameGetFormNameBody
    add rsp, 0x20
    pop rbx
    ret

#ifdef STANDIN_AMBIGUOUS_COMMAND
# An older copy of the command function that the game keeps but never calls:
# the same first bytes, so the command function's signatures match twice.
    .globl GameExecuteCommandOld
    .p2align 4
GameExecuteCommandOld:
    .byte 0x48, 0x8b, 0xc4, 0x48, 0x89, 0x50, 0x10, 0x4c, 0x89, 0x40, 0x18
    .byte 0x4c, 0x89, 0x48, 0x20, 0x55, 0x53, 0x56, 0x57, 0x41, 0x55, 0x41, 0x56
    .byte 0x41, 0x57, 0x48, 0x8d, 0x6c, 0x24, 0xf8
    pop r15
    pop r14
    pop r13
    pop rdi
    pop rsi
    pop rbx
    pop rbp
    ret
#endif
