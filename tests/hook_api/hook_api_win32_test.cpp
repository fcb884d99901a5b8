// The HookTable on real code under Wine: inline hooks on functions with every
// kind of first instruction, hooking while other threads run the target,
// import slots of this program, virtual tables, protected writes and the
// signature scan of this program's image.
#include "callback/guarded_call.h"
#include "hook_api/hook_api.h"
#include "hook_api/hook_engine.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
int call_with_flags(void* function, uint64_t flags, uint64_t argument);
void detour_stub();
extern uint8_t detour_reached;
extern void* detour_trampoline;
extern uint32_t rip_data;
#define DECLARE_JCC(n) void jcc8_##n(); void jcc32_##n();
DECLARE_JCC(0) DECLARE_JCC(1) DECLARE_JCC(2) DECLARE_JCC(3) DECLARE_JCC(4) DECLARE_JCC(5)
DECLARE_JCC(6) DECLARE_JCC(7) DECLARE_JCC(8) DECLARE_JCC(9) DECLARE_JCC(10) DECLARE_JCC(11)
DECLARE_JCC(12) DECLARE_JCC(13) DECLARE_JCC(14) DECLARE_JCC(15)
void call_first();
void jump_into_patch();
void rip_lea();
void rip_mov();
void rip_cmp();
void test_je();
void too_short();
void short_padded();
int add_one(int value);
unsigned long tick_through_import();
}

namespace {

void* Fn(void (*function)()) {
    return reinterpret_cast<void*>(function);
}

// Flags with none, and with all, of CF, PF, ZF, SF and OF set.
constexpr uint64_t kFlagsClear = 0x202;
constexpr uint64_t kFlagsSet = 0x202 | 0x001 | 0x004 | 0x040 | 0x080 | 0x800;
constexpr uint64_t kFlagsZeroOnly = 0x202 | 0x040;

// Hooks target with the stub detour and checks that the hooked function
// answers exactly like the original for each flags value and argument. The
// stub continues in the trampoline of the latest hook, so each function is
// checked right after its own hook.
void ExpectHookKeepsResults(void* target, const char* name, std::vector<uint64_t> arguments = {0}) {
    std::vector<int> originals;
    for (uint64_t flags : {kFlagsClear, kFlagsSet, kFlagsZeroOnly}) {
        for (uint64_t argument : arguments) originals.push_back(call_with_flags(target, flags, argument));
    }
    void* trampoline = HookFunction(target, reinterpret_cast<void*>(&detour_stub));
    ASSERT_NE(trampoline, nullptr) << name;
    detour_trampoline = trampoline;
    size_t i = 0;
    for (uint64_t flags : {kFlagsClear, kFlagsSet, kFlagsZeroOnly}) {
        for (uint64_t argument : arguments) {
            detour_reached = 0;
            EXPECT_EQ(call_with_flags(target, flags, argument), originals[i++]) << name << " flags " << flags;
            EXPECT_EQ(detour_reached, 1) << name << ": the detour was not reached";
        }
    }
}

} // namespace

TEST(HookFunction, EveryConditionalBranchForm) {
    void (*short_forms[16])() = {jcc8_0, jcc8_1, jcc8_2,  jcc8_3,  jcc8_4,  jcc8_5,  jcc8_6,  jcc8_7,
                                 jcc8_8, jcc8_9, jcc8_10, jcc8_11, jcc8_12, jcc8_13, jcc8_14, jcc8_15};
    void (*long_forms[16])() = {jcc32_0, jcc32_1, jcc32_2,  jcc32_3,  jcc32_4,  jcc32_5,  jcc32_6,  jcc32_7,
                                jcc32_8, jcc32_9, jcc32_10, jcc32_11, jcc32_12, jcc32_13, jcc32_14, jcc32_15};
    for (int cc = 0; cc < 16; ++cc) {
        ExpectHookKeepsResults(Fn(short_forms[cc]), ("jcc rel8 " + std::to_string(cc)).c_str());
        ExpectHookKeepsResults(Fn(long_forms[cc]), ("jcc rel32 " + std::to_string(cc)).c_str());
    }
}

TEST(HookFunction, CallsRipRelativeOperandsAndTheGamesPrintPrologue) {
    ExpectHookKeepsResults(Fn(call_first), "call rel32", {5, 90});
    ExpectHookKeepsResults(Fn(rip_lea), "lea [rip]");
    EXPECT_EQ(call_with_flags(Fn(rip_lea), kFlagsClear, 0), 0x1234567);
    ExpectHookKeepsResults(Fn(rip_mov), "mov [rip]");
    EXPECT_EQ(call_with_flags(Fn(rip_mov), kFlagsClear, 0), 0x1234567);
    ExpectHookKeepsResults(Fn(rip_cmp), "cmp [rip]", {0x1234567, 3});
    ExpectHookKeepsResults(Fn(short_padded), "ret and padding", {41});

    // test rdx, rdx; je rel32: called with (context, text).
    using Print = int (*)(void*, const char*);
    const auto print = reinterpret_cast<Print>(Fn(test_je));
    EXPECT_EQ(print(nullptr, "text"), 1);
    EXPECT_EQ(print(nullptr, nullptr), 2);
    detour_trampoline = HookFunction(Fn(test_je), reinterpret_cast<void*>(&detour_stub));
    detour_reached = 0;
    EXPECT_EQ(print(nullptr, "text"), 1);
    EXPECT_EQ(print(nullptr, nullptr), 2);
    EXPECT_EQ(detour_reached, 1);
    // The trampoline alone runs the original.
    EXPECT_EQ(reinterpret_cast<Print>(detour_trampoline)(nullptr, nullptr), 2);
}

TEST(HookFunctionDeathTest, WhatCannotBeHookedIsAnAssertion) {
    struct Case {
        const char* what;
        void* target;
        const char* reason;
    } cases[] = {
        {"a jump back into the replaced bytes", Fn(jump_into_patch), "cannot be moved"},
        {"a function shorter than the patch", Fn(too_short), "cannot be moved"},
        {"a target hooked twice", Fn(rip_mov), "hooked already"},
        {"data", &rip_data, "not readable executable memory"},
    };
    const std::string dir = TestDirectory();
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                UseDllDir(dir);
                if (c.target == Fn(rip_mov)) HookFunction(c.target, reinterpret_cast<void*>(&detour_stub));
                HookFunction(c.target, reinterpret_cast<void*>(&detour_stub));
            },
            "");
        const std::string log = ReadFileBytes(dir + "OrvelConsoleLog.txt");
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.what << "\n" << log;
        EXPECT_NE(log.find("> Hook Function: old: "), std::string::npos) << c.what;
        EXPECT_NE(log.find("Message:    ' ret != NULL && \"MinHook failed to hook function!\"'"),
                  std::string::npos)
            << c.what;
    }
}

namespace {

std::atomic<void*> g_add_one_trampoline{nullptr};
std::atomic<long> g_detour_calls{0};

int AddOneDetour(int value) {
    g_detour_calls.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<int (*)(int)>(g_add_one_trampoline.load())(value);
}

} // namespace

TEST(HookFunction, HookingWhileOtherThreadsRunTheTarget) {
    int (*volatile target)(int) = add_one;
    std::atomic<bool> hooked{false};
    std::atomic<int> wrong{0};
    std::atomic<long> calls_after_hook{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            // Until well after the hook is in, every call must still add one.
            long after = 0;
            for (int i = 0; after < 20000; ++i) {
                const int value = t * 1000000 + (i & 0xFFFFF);
                if (target(value) != value + 1) wrong.fetch_add(1);
                if (hooked.load(std::memory_order_relaxed)) ++after;
            }
            calls_after_hook.fetch_add(after);
        });
    }
    Sleep(50); // the threads are in their loops
    void* trampoline = nullptr;
    HookEngineInitialize();
    ASSERT_EQ(HookEngineCreate(reinterpret_cast<void*>(add_one), reinterpret_cast<void*>(&AddOneDetour),
                               &trampoline),
              HookStatus::kOk);
    g_add_one_trampoline = trampoline;
    for (int round = 0; round < 20; ++round) Sleep(1); // more calls while nothing changes
    ASSERT_EQ(HookEngineEnable(reinterpret_cast<void*>(add_one)), HookStatus::kOk);
    hooked = true;
    for (std::thread& thread : threads) thread.join(); // none is left suspended
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(g_detour_calls.load(), 0);
    EXPECT_EQ(calls_after_hook.load(), 6 * 20000);
    EXPECT_EQ(add_one(41), 42);
}

TEST(ImportTable, ThisProgramsOwnImports) {
    void* tick = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount"));
    EXPECT_EQ(ReadIATEntry("kernel32.dll", "GetTickCount"), tick);
    EXPECT_EQ(ReadIATEntry("KERNEL32.DLL", "gettickcount"), tick) << "names match without case";
    // With no module name the first module that imports it is taken.
    EXPECT_EQ(SearchIAT(nullptr, "GetTickCount"), SearchIAT("kernel32.dll", "GetTickCount"));
    EXPECT_EQ(ReadIATEntry("user32.dll", "GetTickCount"), nullptr);
    EXPECT_EQ(ReadIATEntry(nullptr, "NoSuchImportAnywhere"), nullptr);
    void* sentinel = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(HookIATEntry(nullptr, "NoSuchImportAnywhere", sentinel), nullptr);
}

namespace {

DWORD WINAPI FakeTickCount() {
    return 4242;
}

} // namespace

TEST(ImportTable, HookedSlotIsWhatTheProgramCalls) {
    void* old = HookIATEntry("kernel32.dll", "GetTickCount", reinterpret_cast<void*>(&FakeTickCount));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(ReadIATEntry("kernel32.dll", "GetTickCount"), reinterpret_cast<void*>(&FakeTickCount));
    // Compiled code calls its imports through the slot.
    EXPECT_EQ(tick_through_import(), 4242u);
    EXPECT_EQ(HookIATEntry("kernel32.dll", "GetTickCount", old), reinterpret_cast<void*>(&FakeTickCount));
    EXPECT_NE(tick_through_import(), 4242u);
}

TEST(Relocate, IsRelativeToTheExecutableNotTheDll) {
    EXPECT_EQ(Relocate(0), reinterpret_cast<void*>(GetModuleHandleW(nullptr)));
    EXPECT_EQ(Relocate(0x1000), static_cast<uint8_t*>(Relocate(0)) + 0x1000);
}

namespace {

struct FakeObject {
    void** vtable;
    int payload;
};

void* g_entry_a = reinterpret_cast<void*>(0xA);
void* g_entry_b = reinterpret_cast<void*>(0xB);

} // namespace

TEST(VirtualTable, ReplacesOneSlotAndReturnsTheOldEntry) {
    // A read-only table, as compilers place them.
    void** table = static_cast<void**>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    table[0] = reinterpret_cast<void*>(0x100);
    table[1] = reinterpret_cast<void*>(0x101);
    DWORD old_protect;
    VirtualProtect(table, 4096, PAGE_READONLY, &old_protect);
    FakeObject object = {table, 77};

    EXPECT_EQ(HookVirtualTable(&object, 1, g_entry_a), reinterpret_cast<void*>(0x101));
    EXPECT_EQ(table[1], g_entry_a);
    EXPECT_EQ(table[0], reinterpret_cast<void*>(0x100));
    EXPECT_EQ(HookVirtualTable(&object, 1, g_entry_b), g_entry_a);
    EXPECT_EQ(object.vtable, table);
    EXPECT_EQ(object.payload, 77);
    MEMORY_BASIC_INFORMATION info;
    VirtualQuery(table, &info, sizeof info);
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READONLY)) << "the protection comes back";
    VirtualFree(table, 0, MEM_RELEASE);
}

TEST(SafeWriteMemory, WritesThroughProtectionAndRestoresIt) {
    uint8_t* page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old_protect;
    VirtualProtect(page, 4096, PAGE_EXECUTE_READ, &old_protect);
    const uint8_t three[3] = {1, 2, 3};
    EXPECT_TRUE(SafeWriteMemory(page + 5, three, 3));
    EXPECT_EQ(0, memcmp(page + 5, three, 3));
    const uint64_t eight = 0x1122334455667788ull;
    EXPECT_TRUE(SafeWriteMemory(page + 8, &eight, 8));
    EXPECT_EQ(*reinterpret_cast<uint64_t*>(page + 8), eight);
    MEMORY_BASIC_INFORMATION info;
    VirtualQuery(page, &info, sizeof info);
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
    VirtualFree(page, 0, MEM_RELEASE);
}

TEST(SafeWriteMemoryDeathTest, ContractBreaches) {
    struct Case {
        int which;
        const char* message;
        const char* function;
    } cases[] = {
        {0, " is_write_unaligned == false && \"Unaligned write to atomic memory is not atomic!!!\"", "VolatileWrite"},
        {1, " dest != NULL", "SafeWriteMemory"},
        {2, " length > 0", "SafeWriteMemory"},
        {3, " ret != NULL", "HookVirtualTable"},
        {4, " class_instance != NULL", "HookVirtualTable"},
        {5, " *func_name != '\\0'", "SearchIAT"},
    };
    const std::string dir = TestDirectory();
    alignas(16) static uint8_t buffer[32];
    const uint64_t value = 1;
    static void* empty_table[2];
    FakeObject object;
    object.vtable = empty_table;
    object.payload = 0;
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                UseDllDir(dir);
                switch (c.which) {
                case 0: SafeWriteMemory(buffer + 3, &value, 8); break;
                case 1: SafeWriteMemory(nullptr, &value, 8); break;
                case 2: SafeWriteMemory(buffer, &value, 0); break;
                case 3: HookVirtualTable(&object, 1, g_entry_a); break;
                case 4: HookVirtualTable(nullptr, 1, g_entry_a); break;
                case 5: ReadIATEntry(nullptr, ""); break;
                }
            },
            "");
        const std::string log = ReadFileBytes(dir + "OrvelConsoleLog.txt");
        EXPECT_NE(log.find(std::string("Message:    '") + c.message + "'"), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("In function '") + c.function + "'"), std::string::npos) << log;
    }
}

// Bytes that occur in this program's image only here (and twice).
extern "C" const uint8_t kPlantedSignature[16] = {0x5A, 0xE1, 0xC7, 0x3B, 0x99, 0x17, 0x42, 0xD8,
                                                  0x5A, 0xE1, 0xC7, 0x3B, 0x99, 0x17, 0x42, 0xD8};

TEST(AOBScanEXE, FindsCodeAndDataOfTheExecutableImage) {
    const uint8_t* planted = kPlantedSignature;
    EXPECT_EQ(AOBScanEXE("5A E1 C7 3B 99 17 42 D8"), planted) << "the first of two matches";
    EXPECT_EQ(AOBScanEXE("5a e1 ?? 3b 9? ?7 42 d8 "), planted) << "case, wildcards and a trailing blank";
    EXPECT_EQ(AOBScanEXE("D8 5A E1"), planted + 7);
    EXPECT_EQ(AOBScanEXE("5A E1 C7 3B 99 17 42 D9"), nullptr);
    EXPECT_EQ(AOBScanEXE(""), nullptr);
    const size_t start = DebugLogSize();
    EXPECT_EQ(AOBScanEXE("5A,E1"), nullptr);
    EXPECT_NE(DebugLogSince(start).find("> signature-bad format: 5A,E1\n"), std::string::npos);

    // Several at once give the same as one by one.
    const char* signatures[] = {"5A E1 C7 3B", "C3", "5A,E1", "D8 5A E1"};
    void* results[4];
    AOBScanEXEAll(signatures, 4, results);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i], AOBScanEXE(signatures[i])) << signatures[i];
    size_t size = 0;
    EXPECT_EQ(GameImage(&size), Relocate(0));
    EXPECT_GT(size, 0u);
}

// A mod asks to hook memory the engine cannot read. The request is refused
// (the hook error), nothing faults, and the engine's mutex is free for the
// next hook: a fault while it was held would leave it locked, since the guard
// around the mod resumes without unwinding.
TEST(HookFunction, UnreadableTargetsAreRefusedWithoutAFaultOrAHeldLock) {
    struct Case {
        const char* what;
        DWORD protect;
        bool commit;
    } cases[] = {
        {"execute-only code", PAGE_EXECUTE, true},
        {"an execute-read guard page", PAGE_EXECUTE_READ | PAGE_GUARD, true},
        {"a page without access", PAGE_NOACCESS, true},
        {"reserved, not committed", PAGE_EXECUTE_READ, false},
    };
    HookEngineInitialize();
    // Each case its own page, all kept to the end: a page given back could
    // come again at an address the engine has a record of.
    std::vector<uint8_t*> pages;
    for (size_t i = 0; i < std::size(cases); ++i) {
        pages.push_back(static_cast<uint8_t*>(
            VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)));
        ASSERT_NE(pages.back(), nullptr);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        uint8_t* page = pages[i];
        // A function that would be hookable if it could be read.
        const uint8_t code[] = {0x48, 0x89, 0xC8, 0x48, 0x83, 0xC0, 0x01, 0x90, 0x90, 0xC3};
        memcpy(page, code, sizeof code);
        DWORD old = 0;
        if (c.commit) {
            ASSERT_TRUE(VirtualProtect(page, 4096, c.protect, &old)) << c.what;
        } else {
            ASSERT_TRUE(VirtualFree(page, 4096, MEM_DECOMMIT)) << c.what;
        }
        struct Call {
            uint8_t* target;
            HookStatus status;
        } call = {page, HookStatus::kOk};
        GuardFault fault;
        const bool returned = GuardedCall(
            [](void* context) {
                auto* call = static_cast<Call*>(context);
                void* trampoline = nullptr;
                call->status = HookEngineCreate(call->target, reinterpret_cast<void*>(&detour_stub),
                                                &trampoline);
            },
            &call, &fault);
        EXPECT_TRUE(returned) << c.what << ": the engine faulted reading it";
        EXPECT_EQ(call.status, HookStatus::kNotExecutable) << c.what;
        // The next hook from anyone must not wait: the mutex is free.
        // (A probe left waiting is detached: the test fails instead of hanging.)
        auto promise = std::make_shared<std::promise<HookStatus>>();
        std::future<HookStatus> probe = promise->get_future();
        std::thread([promise] { promise->set_value(HookEngineEnable(nullptr)); }).detach();
        ASSERT_EQ(probe.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << c.what << ": the hook engine's mutex was left held";
        EXPECT_EQ(probe.get(), HookStatus::kNotCreated);
    }
    for (uint8_t* page : pages) VirtualFree(page, 0, MEM_RELEASE);
}
