; The x87 control word around a guarded call, for MSVC (ml64), which has no
; inline assembly and no intrinsic for it on x86-64; see the MSVC section of
; guarded_call_win32.cpp. GCC's build saves and reloads it in
; guarded_call_x64.S instead.
_TEXT SEGMENT

; uint16_t orvel_x87_control_word(void)
PUBLIC orvel_x87_control_word
orvel_x87_control_word PROC
    sub rsp, 8
    fnstcw word ptr [rsp]
    movzx eax, word ptr [rsp]
    add rsp, 8
    ret
orvel_x87_control_word ENDP

; void orvel_x87_reset(uint16_t control_word)
; Empties the x87 registers and clears its status word (as the GCC branch's
; context does), then loads the control word.
PUBLIC orvel_x87_reset
orvel_x87_reset PROC
    sub rsp, 8
    mov word ptr [rsp], cx
    fninit
    fldcw word ptr [rsp]
    add rsp, 8
    ret
orvel_x87_reset ENDP

_TEXT ENDS
END
