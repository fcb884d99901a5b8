// The guarded call: every kind of fault ends the call on its own thread with
// the registers the caller relies on intact; nested guards; two threads at
// once; what a guard does not take.
#include "callback/guarded_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#include <xmmintrin.h>
#endif

namespace {

std::string Words(const GuardFault& fault) {
    char words[128];
    GuardDescribeFault(fault, words, sizeof words);
    return words;
}

void Returns(void* context) {
    ++*static_cast<int*>(context);
}

void Throws(void*) {
    throw std::runtime_error("from a callback");
}

void ThrowsAndCatches(void* context) {
    try {
        throw 7;
    } catch (int value) {
        *static_cast<int*>(context) = value;
    }
}

} // namespace

TEST(GuardedCall, ACallThatReturnsReportsTrue) {
    int calls = 0;
    GuardFault fault;
    EXPECT_TRUE(GuardedCall(Returns, &calls, &fault));
    EXPECT_EQ(calls, 1);
}

TEST(GuardedCall, AnEscapingCxxExceptionIsCaughtAndNamed) {
    GuardFault fault;
    EXPECT_FALSE(GuardedCall(Throws, nullptr, &fault));
    EXPECT_EQ(fault.code, kGuardCxxException);
    EXPECT_EQ(Words(fault), "C++ exception");
}

TEST(GuardedCall, AnExceptionTheCalleeCatchesItselfStaysItsOwn) {
    int value = 0;
    GuardFault fault;
    EXPECT_TRUE(GuardedCall(ThrowsAndCatches, &value, &fault));
    EXPECT_EQ(value, 7);
}

TEST(GuardedCall, FaultsInWords) {
    struct Case {
        GuardFault fault;
        const char* words;
    } cases[] = {
        {{0xC0000005, 0, 0, 0, true}, "access violation reading 0x0"},
        {{0xC0000005, 0, 1, 0x1A2B, true}, "access violation writing 0x1A2B"},
        {{0xC0000005, 0, 8, 0x10, true}, "access violation executing 0x10"},
        {{0xC000001D, 0, 0, 0, false}, "illegal instruction"},
        {{0xC0000094, 0, 0, 0, false}, "integer division by zero"},
        {{0xC0000096, 0, 0, 0, false}, "privileged instruction"},
        {{0xE0000001, 0, 0, 0, false}, "exception 0xE0000001"},
    };
    for (const Case& c : cases) EXPECT_EQ(Words(c.fault), c.words);
}

#if defined(_WIN32)

namespace {

void ReadsNull(void*) {
    static_cast<void>(*static_cast<volatile int*>(nullptr));
}
void WritesNull(void*) {
    *static_cast<volatile int*>(nullptr) = 1;
}
void IllegalInstruction(void*) {
    __asm__ volatile("ud2");
}
void DividesByZero(void* context) {
    volatile int zero = *static_cast<int*>(context);
    volatile int result = 10 / zero;
    static_cast<void>(result);
}
void PrivilegedInstruction(void*) {
    __asm__ volatile("hlt");
}
void RaisesItsOwnCode(void*) {
    RaiseException(0xE0000042, 0, 0, nullptr);
}
// What an MSVC-built mod's escaping C++ exception looks like to the guard:
// raised as non-continuable.
void ThrowsLikeMsvc(void*) {
    RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

// Every register the convention makes the callee keep is changed, the
// rounding mode too, and then the callee faults: nothing restores them but
// the guard.
void ClobbersAndFaults(void*) {
    _mm_setcsr((_mm_getcsr() & ~0x6000u) | 0x6000u); // round toward zero
    __asm__ volatile("mov $0x1111, %%rbx\n\t"
                     "mov $0x2222, %%rsi\n\t"
                     "mov $0x3333, %%rdi\n\t"
                     "mov $0x4444, %%r12\n\t"
                     "mov $0x5555, %%r13\n\t"
                     "mov $0x6666, %%r14\n\t"
                     "mov $0x7777, %%r15\n\t"
                     "pcmpeqd %%xmm6, %%xmm6\n\t"
                     "pcmpeqd %%xmm7, %%xmm7\n\t"
                     "pcmpeqd %%xmm8, %%xmm8\n\t"
                     "pcmpeqd %%xmm9, %%xmm9\n\t"
                     "pcmpeqd %%xmm10, %%xmm10\n\t"
                     "pcmpeqd %%xmm11, %%xmm11\n\t"
                     "pcmpeqd %%xmm12, %%xmm12\n\t"
                     "pcmpeqd %%xmm13, %%xmm13\n\t"
                     "pcmpeqd %%xmm14, %%xmm14\n\t"
                     "pcmpeqd %%xmm15, %%xmm15\n\t"
                     "ud2"
                     :
                     :
                     : "rbx", "rsi", "rdi", "r12", "r13", "r14", "r15", "xmm6", "xmm7", "xmm8",
                       "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
}

struct Nested {
    bool inner_returned = true;
    GuardFault inner_fault{};
    bool after_inner = false;
};

void FaultsInsideAnInnerGuard(void* context) {
    auto* nested = static_cast<Nested*>(context);
    nested->inner_returned = GuardedCall(WritesNull, nullptr, &nested->inner_fault);
    nested->after_inner = true;
}

void InnerReturnsThenOuterFaults(void* context) {
    int calls = 0;
    GuardFault fault;
    *static_cast<bool*>(context) = GuardedCall(Returns, &calls, &fault) && calls == 1;
    ReadsNull(nullptr);
}

// Deep enough to pass any guard page; the bound is never reached.
int Recurses(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth > (1 << 30)) return frame[0];
    return Recurses(depth + 1) + frame[0];
}
void OverflowsTheStack(void*) {
    Recurses(0);
}

} // namespace

TEST(GuardedCall, EveryKindOfHardwareFaultIsCaughtOnItsThread) {
    int zero = 0;
    struct Case {
        GuardedFunction function;
        uint32_t code;
        const char* words;
    } cases[] = {
        {ReadsNull, EXCEPTION_ACCESS_VIOLATION, "access violation reading 0x0"},
        {WritesNull, EXCEPTION_ACCESS_VIOLATION, "access violation writing 0x0"},
        {IllegalInstruction, EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction"},
        {DividesByZero, EXCEPTION_INT_DIVIDE_BY_ZERO, "integer division by zero"},
        {PrivilegedInstruction, EXCEPTION_PRIV_INSTRUCTION, "privileged instruction"},
        {RaisesItsOwnCode, 0xE0000042, "exception 0xE0000042"},
        {ThrowsLikeMsvc, kGuardCxxException, "C++ exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        GuardFault fault;
        EXPECT_FALSE(GuardedCall(c.function, &zero, &fault));
        EXPECT_EQ(fault.code, c.code);
        EXPECT_EQ(Words(fault), c.words);
        EXPECT_NE(fault.address, 0u);
    }
}

TEST(GuardedCall, TheFaultsAddressNamesTheModuleAndOffset) {
    GuardFault fault;
    ASSERT_FALSE(GuardedCall(WritesNull, nullptr, &fault));
    char where[300];
    GuardDescribeAddress(fault.address, where, sizeof where);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    const char* name = strrchr(self, '\\') ? strrchr(self, '\\') + 1 : self;
    const auto offset = fault.address - reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
    char expected[300];
    snprintf(expected, sizeof expected, "%s+0x%llX", name, static_cast<unsigned long long>(offset));
    EXPECT_STREQ(where, expected);
    GuardDescribeAddress(0x10, where, sizeof where);
    EXPECT_STREQ(where, "0x10");
}

TEST(GuardedCall, TheCallersRegistersAndRoundingModeSurviveAFault) {
    const unsigned csr = _mm_getcsr();
    // Values the compiler keeps in callee-saved registers across the calls.
    volatile uint64_t seed = 0x0123456789ABull;
    uint64_t a = seed, b = seed * 3, c = seed ^ 0x55, d = seed + 7, e = seed >> 3, f = seed * 5;
    double x = static_cast<double>(seed) * 0.5, y = x / 3.0, z = x * y;
    for (int i = 0; i < 50; ++i) {
        GuardFault fault;
        ASSERT_FALSE(GuardedCall(ClobbersAndFaults, nullptr, &fault));
        a += 1, b += 2, c += 3, d += 4, e += 5, f += 6;
        x += 1.0, y += 2.0, z += 3.0;
    }
    EXPECT_EQ(a, seed + 50);
    EXPECT_EQ(b, seed * 3 + 100);
    EXPECT_EQ(c, (seed ^ 0x55) + 150);
    EXPECT_EQ(d, seed + 7 + 200);
    EXPECT_EQ(e, (seed >> 3) + 250);
    EXPECT_EQ(f, seed * 5 + 300);
    const double x0 = static_cast<double>(seed) * 0.5;
    EXPECT_EQ(x, x0 + 50.0);
    EXPECT_EQ(y, x0 / 3.0 + 100.0);
    EXPECT_EQ(z, x0 * (x0 / 3.0) + 150.0);
    // The control bits; the status flags are the caller's own arithmetic's.
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, csr & ~0x3Fu);
}

TEST(GuardedCall, GuardsNest) {
    Nested nested;
    GuardFault fault;
    EXPECT_TRUE(GuardedCall(FaultsInsideAnInnerGuard, &nested, &fault));
    EXPECT_FALSE(nested.inner_returned);
    EXPECT_EQ(nested.inner_fault.code, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_TRUE(nested.after_inner);

    bool inner_ok = false;
    EXPECT_FALSE(GuardedCall(InnerReturnsThenOuterFaults, &inner_ok, &fault));
    EXPECT_TRUE(inner_ok);
    EXPECT_EQ(Words(fault), "access violation reading 0x0");
}

TEST(GuardedCall, TwoThreadsFaultingAtOnceEachGetTheirOwn) {
    std::atomic<int> wrong{0};
    auto work = [&wrong](GuardedFunction faulting, uint32_t code) {
        int zero = 0, calls = 0;
        for (int i = 0; i < 2000; ++i) {
            GuardFault fault;
            if (i % 2) {
                if (GuardedCall(faulting, &zero, &fault) || fault.code != code) ++wrong;
            } else if (!GuardedCall(Returns, &calls, &fault)) {
                ++wrong;
            }
        }
        if (calls != 1000) ++wrong;
    };
    std::thread window(work, WritesNull, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
    std::thread presenting(work, DividesByZero,
                           static_cast<uint32_t>(EXCEPTION_INT_DIVIDE_BY_ZERO));
    window.join();
    presenting.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(GuardedCallDeathTest, AFaultOutsideEveryGuardIsPassedOn) {
    EXPECT_EXIT(
        {
            // After guarded faults the handler is no longer in the way.
            GuardFault fault;
            GuardedCall(WritesNull, nullptr, &fault);
            WritesNull(nullptr);
            std::exit(0);
        },
        [](int code) { return code != 0; }, "");
}

TEST(GuardedCallDeathTest, AStackOverflowEndsTheProcessAndDoesNotHang) {
    EXPECT_EXIT(
        {
            // The process ends as it would without the guard (Wine reports
            // status 0 for it); the guard never returns from it.
            GuardFault fault = {};
            GuardedCall(OverflowsTheStack, nullptr, &fault);
            std::exit(2);
        },
        [](int code) { return code != 2; }, "");
}

#endif
