; GetFormByID and GetFormName of the console table for MSVC (ml64); see
; form_passthrough.S.
EXTERN Game_GetFormByID:QWORD
EXTERN Game_GetFormName:QWORD

_TEXT SEGMENT

PUBLIC GetFormByID
GetFormByID PROC
    mov rax, Game_GetFormByID
    test rax, rax
    jz not_found
    jmp rax
not_found:
    ret
GetFormByID ENDP

PUBLIC GetFormName
GetFormName PROC
    mov rax, Game_GetFormName
    test rax, rax
    jz not_found_name
    jmp rax
not_found_name:
    ret
GetFormName ENDP

_TEXT ENDS
END
