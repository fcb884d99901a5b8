// The guarded call on Windows.
//
// [SECTION] Which exceptions a guard takes
// [SECTION] GCC: the frame handler of orvel_guard_enter
// [SECTION] MSVC: __try/__except
// [SECTION] Addresses as module+offset
#include "callback/guarded_call.h"

#include <windows.h>

#if defined(_MSC_VER)
#include <immintrin.h>
#endif

#include <cstdio>
#include <cstring>

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Which exceptions a guard takes
//-----------------------------------------------------------------------------

// GCC's own C++ exceptions travel as this code.
constexpr DWORD kGccThrow = 0x20474343;

// Every error-class exception, the C++ ones and misaligned data. Not taken:
// a stack overflow (there is too little stack left to go on safely: it passes
// on and the process ends), breakpoints and single steps (a debugger's), and
// informational codes (debug output, thread names).
bool GuardTakes(DWORD code) {
    if (code == EXCEPTION_STACK_OVERFLOW) return false;
    if (code == kGccThrow || code == EXCEPTION_DATATYPE_MISALIGNMENT) return true;
    return (code & 0xC0000000u) == 0xC0000000u;
}

void RecordFault(const EXCEPTION_RECORD* record, GuardFault* fault) {
    *fault = {};
    fault->code = record->ExceptionCode == kGccThrow ? kGuardCxxException : record->ExceptionCode;
    fault->address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
    if ((record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
         record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record->NumberParameters >= 2) {
        fault->access = static_cast<uint32_t>(record->ExceptionInformation[0]);
        fault->target = static_cast<uintptr_t>(record->ExceptionInformation[1]);
        fault->has_target = true;
    }
}

// A C++ exception that the callee lets escape is caught here, one frame in,
// so it never unwinds into OrvelConsole's own frames.
struct CatchingCall {
    GuardedFunction function;
    void* context;
    GuardFault* fault;
    bool threw;
};

void CallCatching(void* opaque) {
    auto* call = static_cast<CatchingCall*>(opaque);
    try {
        call->function(call->context);
    } catch (...) {
        *call->fault = {};
        call->fault->code = kGuardCxxException;
        call->fault->address = reinterpret_cast<uintptr_t>(call->function);
        call->threw = true;
    }
}

} // namespace

#if !defined(_MSC_VER)

//-----------------------------------------------------------------------------
// [SECTION] GCC: the frame handler of orvel_guard_enter
//-----------------------------------------------------------------------------
//
// Why resuming at the saved context is safe:
// - Stack: the handler runs on the faulting thread, below the fault; the
//   context it writes sets the stack pointer back to orvel_guard_enter's own
//   frame, which lies above everything the callee pushed. The callee's frames
//   are abandoned, not unwound: their destructors do not run, which only
//   matters to the mod, and the mod is switched off.
// - Registers: the Windows x64 convention lets a callee change only the
//   volatile registers; the non-volatile ones (rbx, rbp, rdi, rsi, r12-r15,
//   xmm6-xmm15, the MXCSR and x87 control words) are restored from the values
//   they held at the guard's entry, so the caller sees a normal return.
// - Locks: no lock of OrvelConsole is ever held across a call into a mod, so
//   none is left held by the abandoned frames, and the code of ours that a
//   mod calls through the tables never faults while it holds one (guarded_call.h
//   lists them). A lock the mod itself held (its own, or one inside the
//   system such as the heap's when the fault happened in a heap call with a
//   corrupted heap) stays held; that is the mod's fault and can still stall
//   the game.
// - Order: the handler is a frame handler, not a vectored one, so handlers
//   inside the callee (a mod's own __try) see the exception first, and an
//   exception outside every guard never reaches it.

struct GuardRecord {
    uint64_t rbx, rbp, rdi, rsi, r12, r13, r14, r15; // 0
    uint64_t rsp;                                    // 64: after the prologue
    uint32_t mxcsr;                                  // 72
    uint16_t fpu_control;                            // 76
    uint16_t pad;
    M128A xmm[10];     // 80: xmm6-xmm15
    GuardFault* fault; // 240
};
static_assert(offsetof(GuardRecord, rsp) == 64 && offsetof(GuardRecord, mxcsr) == 72 &&
                  offsetof(GuardRecord, fpu_control) == 76 && offsetof(GuardRecord, xmm) == 80 &&
                  offsetof(GuardRecord, fault) == 240,
              "GuardRecord must match guarded_call_x64.S");

extern "C" int orvel_guard_enter(GuardRecord* record, GuardedFunction function, void* context);
extern "C" void orvel_guard_resume();

extern "C" EXCEPTION_DISPOSITION orvel_guard_frame_handler(EXCEPTION_RECORD* exception,
                                                           void* establisher_frame,
                                                           CONTEXT* context, void* /*dispatch*/) {
    // Unwinds pass through untouched.
    if (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        return ExceptionContinueSearch;
    }
    if (!GuardTakes(exception->ExceptionCode)) return ExceptionContinueSearch;
    GuardRecord* record =
        *reinterpret_cast<GuardRecord**>(static_cast<char*>(establisher_frame) + 32);
    RecordFault(exception, record->fault);

    context->Rbx = record->rbx;
    context->Rbp = record->rbp;
    context->Rdi = record->rdi;
    context->Rsi = record->rsi;
    context->R12 = record->r12;
    context->R13 = record->r13;
    context->R14 = record->r14;
    context->R15 = record->r15;
    context->Rsp = record->rsp;
    context->Rax = 1;
    context->Rip = reinterpret_cast<DWORD64>(&orvel_guard_resume);
    M128A* xmm = &context->Xmm6;
    for (int i = 0; i < 10; ++i) xmm[i] = record->xmm[i];
    context->MxCsr = record->mxcsr;
    context->FltSave.MxCsr = record->mxcsr;
    context->FltSave.ControlWord = record->fpu_control;
    context->FltSave.StatusWord = 0;
    context->FltSave.TagWord = 0; // every x87 register empty
    context->EFlags &= ~0x400u;   // the direction flag clear, as the convention wants
    // An exception raised as non-continuable (a C++ exception thrown by an
    // MSVC-built mod is one) may not be continued through the dispatcher,
    // which would raise a new exception instead: the context is loaded
    // directly. Everything below the guard's frame, the dispatcher's frames
    // included, is abandoned either way.
    if (exception->ExceptionFlags & EXCEPTION_NONCONTINUABLE) RtlRestoreContext(context, nullptr);
    return ExceptionContinueExecution;
}

bool GuardedCall(GuardedFunction function, void* context, GuardFault* fault) {
    CatchingCall call = {function, context, fault, false};
    GuardRecord record;
    record.fault = fault;
    if (orvel_guard_enter(&record, CallCatching, &call) != 0) return false;
    return !call.threw;
}

#else

//-----------------------------------------------------------------------------
// [SECTION] MSVC: __try/__except
//-----------------------------------------------------------------------------

// What the GCC branch's frame handler puts back besides the registers the
// compiler restores itself: the MXCSR (rounding, flush-to-zero, exception
// masks) and the x87 control word, with the x87 registers emptied and its
// status cleared. MSVC's unwinding to the __except block restores the
// non-volatile general and xmm registers from the unwind information but
// leaves both control words as the faulting code set them, so they are
// saved at entry and loaded again in the block. MSVC has an intrinsic for
// the MXCSR only; the x87 word goes through guarded_call_x64.asm. This
// branch cannot be built by the cross build: it follows the GCC branch as
// closely as the two compilers allow.
extern "C" uint16_t orvel_x87_control_word();
extern "C" void orvel_x87_reset(uint16_t control_word);

namespace {

int GuardFilter(const EXCEPTION_POINTERS* pointers, GuardFault* fault) {
    if (!GuardTakes(pointers->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    RecordFault(pointers->ExceptionRecord, fault);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

// CallCatching's try/catch lives in its own function: MSVC does not let one
// function hold both kinds of handler.
bool GuardedCall(GuardedFunction function, void* context, GuardFault* fault) {
    CatchingCall call = {function, context, fault, false};
    const unsigned int mxcsr = _mm_getcsr();
    const uint16_t fpu_control = orvel_x87_control_word();
    __try {
        CallCatching(&call);
    } __except (GuardFilter(GetExceptionInformation(), fault)) {
        // Both words as they were at entry, as in the GCC branch.
        _mm_setcsr(mxcsr);
        orvel_x87_reset(fpu_control);
        return false;
    }
    return !call.threw;
}

#endif

//-----------------------------------------------------------------------------
// [SECTION] Addresses as module+offset
//-----------------------------------------------------------------------------

// Takes no lock of the loader's for the module's base (the memory query);
// the file name comes from the loader. Used in the crash line as well.
bool GuardDescribeAddress(uintptr_t address, char* buffer, size_t size) {
    MEMORY_BASIC_INFORMATION info;
    if (address != 0 &&
        VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != 0 &&
        info.Type == MEM_IMAGE && info.AllocationBase != nullptr) {
        char path[MAX_PATH];
        const DWORD length =
            GetModuleFileNameA(static_cast<HMODULE>(info.AllocationBase), path, sizeof path);
        if (length > 0 && length < sizeof path) {
            const char* name = path;
            for (const char* p = path; *p; ++p) {
                if (*p == '\\' || *p == '/') name = p + 1;
            }
            snprintf(buffer, size, "%s+0x%llX", name,
                     static_cast<unsigned long long>(
                         address - reinterpret_cast<uintptr_t>(info.AllocationBase)));
            return true;
        }
    }
    snprintf(buffer, size, "0x%llX", static_cast<unsigned long long>(address));
    return false;
}

void GuardFaultFromRecord(const void* exception_record, GuardFault* fault) {
    RecordFault(static_cast<const EXCEPTION_RECORD*>(exception_record), fault);
}

// OrvelConsole's own image: the module that holds this function.
bool GuardIsOwnCode(const void* code) {
    static const struct Image {
        uintptr_t start = 0, end = 0;
        Image() {
            HMODULE self = nullptr;
            if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(&GuardIsOwnCode), &self)) {
                const auto* base = reinterpret_cast<const unsigned char*>(self);
                const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
                const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
                start = reinterpret_cast<uintptr_t>(base);
                end = start + nt->OptionalHeader.SizeOfImage;
            }
        }
    } image;
    const auto address = reinterpret_cast<uintptr_t>(code);
    return address >= image.start && address < image.end;
}
