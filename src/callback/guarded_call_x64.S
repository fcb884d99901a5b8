// The entry of a guarded call on x86-64 Windows, for GCC, which has no
// __try/__except (the MSVC build uses those instead; see guarded_call_win32.cpp).
//
//   int orvel_guard_enter(GuardRecord* record, void (*function)(void*), void* context)
//
// saves the registers a callee must preserve (rbx, rbp, rdi, rsi, r12-r15,
// xmm6-xmm15, the MXCSR and x87 control words) and the stack pointer into the
// record, calls function(context) and returns 0. Its unwind information names
// orvel_guard_frame_handler as the frame's exception handler; when an
// exception raised inside the call reaches this frame unhandled, the handler
// loads the saved registers into the thread's context and resumes at
// orvel_guard_resume with eax = 1, as if the call had returned 1.
//
// The record's layout is GuardRecord's (guarded_call_win32.cpp).
    .intel_syntax noprefix
    .text

    .globl orvel_guard_enter
    .globl orvel_guard_resume
    .def orvel_guard_enter; .scl 2; .type 32; .endef
    .seh_proc orvel_guard_enter
    .seh_handler orvel_guard_frame_handler, @except
orvel_guard_enter:
    sub rsp, 40
    .seh_stackalloc 40
    .seh_endprologue
    // The record, where the frame handler finds it: [establisher frame + 32].
    mov qword ptr [rsp + 32], rcx
    mov qword ptr [rcx + 0], rbx
    mov qword ptr [rcx + 8], rbp
    mov qword ptr [rcx + 16], rdi
    mov qword ptr [rcx + 24], rsi
    mov qword ptr [rcx + 32], r12
    mov qword ptr [rcx + 40], r13
    mov qword ptr [rcx + 48], r14
    mov qword ptr [rcx + 56], r15
    mov qword ptr [rcx + 64], rsp
    stmxcsr dword ptr [rcx + 72]
    fnstcw word ptr [rcx + 76]
    movups xmmword ptr [rcx + 80], xmm6
    movups xmmword ptr [rcx + 96], xmm7
    movups xmmword ptr [rcx + 112], xmm8
    movups xmmword ptr [rcx + 128], xmm9
    movups xmmword ptr [rcx + 144], xmm10
    movups xmmword ptr [rcx + 160], xmm11
    movups xmmword ptr [rcx + 176], xmm12
    movups xmmword ptr [rcx + 192], xmm13
    movups xmmword ptr [rcx + 208], xmm14
    movups xmmword ptr [rcx + 224], xmm15
    mov rax, rdx
    mov rcx, r8
    call rax
    xor eax, eax
orvel_guard_resume:
    add rsp, 40
    ret
    .seh_endproc
