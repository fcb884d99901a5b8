// The guarded call: faults in words (both builds).
#include "callback/guarded_call.h"

#include <cstdio>

namespace {

struct CodeName {
    uint32_t code;
    const char* words;
};

constexpr CodeName kCodeNames[] = {
    {0xC000001D, "illegal instruction"},
    {0xC0000094, "integer division by zero"},
    {0xC0000095, "integer overflow"},
    {0xC0000096, "privileged instruction"},
    {0xC000008C, "array bounds exceeded"},
    {0xC000008D, "floating-point denormal operand"},
    {0xC000008E, "floating-point division by zero"},
    {0xC000008F, "floating-point inexact result"},
    {0xC0000090, "floating-point invalid operation"},
    {0xC0000091, "floating-point overflow"},
    {0xC0000092, "floating-point stack check"},
    {0xC0000093, "floating-point underflow"},
    {0xC00000FD, "stack overflow"},
    {0xC0000025, "non-continuable exception"},
    {0xC0000026, "invalid disposition"},
    {0xC0000374, "heap corruption"},
    {0xC0000409, "stack buffer overrun"},
    {0x80000002, "misaligned data"},
    {kGuardCxxException, "C++ exception"},
};

} // namespace

void GuardDescribeFault(const GuardFault& fault, char* buffer, size_t size) {
    if (size == 0) return;
    if (fault.code == 0xC0000005 || fault.code == 0xC0000006) {
        const char* kind = fault.access == 1   ? "writing"
                           : fault.access == 8 ? "executing"
                                               : "reading";
        const char* what = fault.code == 0xC0000005 ? "access violation" : "in-page error";
        if (fault.has_target) {
            snprintf(buffer, size, "%s %s 0x%llX", what, kind,
                     static_cast<unsigned long long>(fault.target));
        } else {
            snprintf(buffer, size, "%s", what);
        }
        return;
    }
    for (const CodeName& name : kCodeNames) {
        if (name.code == fault.code) {
            snprintf(buffer, size, "%s", name.words);
            return;
        }
    }
    snprintf(buffer, size, "exception 0x%08X", static_cast<unsigned>(fault.code));
}
