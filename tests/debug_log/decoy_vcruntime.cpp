// A "vcruntime140_1.dll" that a game folder might carry: its handler answers
// with a value no real handler returns, so a test sees which one was called.
#include <windows.h>

extern "C" EXCEPTION_DISPOSITION __CxxFrameHandler4(void*, void*, void*, void*) {
    return static_cast<EXCEPTION_DISPOSITION>(0x4F52);
}
