// Test cases that end badly on purpose, each in its own way: the checks of
// tools/gtest-case run them (tests/harness/ending_cases.sh) and make sure that
// every such ending fails its CTest test, and that a plain pass or skip does
// not. Never registered as tests of their own: run as a suite they would crash.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A write through a null pointer the compiler cannot see coming.
void WriteThroughNull() {
    static int* volatile target = nullptr;
    *target = 1;
}

// Ends the process at once, as a stray exit call inside a library would:
// no destructor, no GoogleTest summary.
[[noreturn]] void EndProcessNow(int code) {
    fflush(stdout);
#ifdef _WIN32
    ExitProcess(static_cast<UINT>(code));
#else
    _exit(code);
#endif
}

} // namespace

TEST(Ending, Passes) {
    EXPECT_EQ(1 + 1, 2);
}

TEST(Ending, Skips) {
    GTEST_SKIP() << "skipped on purpose";
}

TEST(Ending, FaultsOnTheMainThread) {
    WriteThroughNull();
}

// The fault happens on a thread of its own while the case waits: nothing of
// GoogleTest's runs on that thread.
TEST(Ending, FaultsOnAnotherThread) {
    std::atomic<bool> done{false};
    std::thread([&done] {
        WriteThroughNull();
        done = true;
    }).join();
    EXPECT_TRUE(done);
}

// Recursion without end: the stack runs out (under Wine the program may end
// with 0 then).
volatile bool g_deeper = true; // never false: the compiler cannot know

int Deeper(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (!g_deeper) return frame[0];
    return Deeper(depth + 1) + frame[0];
}

TEST(Ending, OverflowsTheStack) {
    EXPECT_NE(Deeper(0), 0);
}

#ifdef _WIN32
// The first touch of a guard page raises STATUS_GUARD_PAGE_VIOLATION, which
// nothing handles here.
TEST(Ending, TouchesAGuardPage) {
    auto* page = static_cast<volatile char*>(
        VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD));
    ASSERT_NE(page, nullptr);
    (void)page[0];
}
#endif

// The case passes; the program then faults on its way out, after
// GoogleTest's summary (a static destructor or a DLL's detach would).
TEST(Ending, FaultsAfterTheSummary) {
    std::atexit([] { WriteThroughNull(); });
}

// The case passes; the program then ends with a code of its own.
TEST(Ending, ExitsWithACodeAfterTheSummary) {
    std::atexit([] { EndProcessNow(3); });
}

// The program ends with 0 in the middle of the case: no result, no summary.
TEST(Ending, EndsInTheMiddleOfTheCase) {
    EndProcessNow(0);
}

// Skipped, then the program faults on its way out: a skip does not hide it.
TEST(Ending, SkipsThenFaultsAfterTheSummary) {
    std::atexit([] { WriteThroughNull(); });
    GTEST_SKIP() << "skipped on purpose";
}
