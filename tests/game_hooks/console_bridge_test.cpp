// The console bridge in front of stand-in game functions: what reaches the
// history and output buffers and their files, what reaches the game, and
// every log line of the failure table.
#include "callback/callback.h"
#include "game_hooks/console_bridge.h"
#include "game_hooks/print_sources.h"
#include "log_buffer/log_buffer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {

struct RunCall {
    void* context;
    std::string command;
};
struct PrintCall {
    void* manager;
    std::string text;
};

std::vector<RunCall> g_runs;
std::vector<PrintCall> g_prints;

// The stand-in game: records what it receives and answers through the print
// hook, as the game's command function prints through its print function.
void StandInConsoleRun(void* context, char* command) {
    // The record copies the text before the next line overwrites it, so g_runs keeps the command
    // as it arrived.
    g_runs.push_back({context, command});
    command[0] = '#'; // the game may write to its command text
}

void StandInConsolePrint(void* manager, const char* text) {
    g_prints.push_back({manager, text});
}

std::vector<std::string> Lines(LogBufferHandle handle) {
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < LogBufferGetLineCount(handle); ++i) {
        lines.emplace_back(LogBufferGetLine(handle, i));
    }
    return lines;
}

// Counts the lines of the debug log written since start that contain text.
int LogLinesWith(size_t start, const std::string& text) {
    const std::string log = DebugLogSince(start);
    int count = 0;
    // Searching on from at + 1 finds repeats too, so an expected count of 1 also proves that the
    // line was not logged twice.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

// Every test starts from the bridge's load-time state, with the console's two
// buffers created in a directory of the test's own.
class ConsoleBridge : public testing::Test {
  protected:
    void SetUp() override {
        root_ = TestDirectory();
        Reset(0);
    }
    // A fresh start in a folder of its own: the files of an earlier round
    // stay open in theirs.
    void Reset(int round) {
        // The old scope has to end first. Assigning the new one directly would construct it before
        // the old one is destroyed, and the old destructor would run last.
        dll_dir_.reset();
        // The root's last character serves as the separator, so the folder ends the way the root
        // does and File can append a bare name: /tmp/x/ and round 2 give /tmp/x/round2/.
        dir_ = root_ + "round" + std::to_string(round) + root_.back();
        std::filesystem::create_directories(dir_);
        dll_dir_ = std::make_unique<ScopedDllDir>(dir_);
        Game_ConsoleRun = nullptr;
        Game_ConsolePrint = nullptr;
        Game_OnStartingConsoleCommand = nullptr;
        Game_GetFormByID = nullptr;
        Game_GetFormName = nullptr;
        is_game_paused = nullptr;
        game_paused_flag = nullptr;
        // The bridge keeps readiness and the first manager once they are set. Without clearing
        // them here, an event or print in one test would decide the outcome of the next.
        console_ready = false;
        consolemgr = nullptr;
        // Zero stands for no buffer, which is the state the failure rows without buffers need.
        console_input_handle = 0;
        console_output_handle = 0;
        g_runs.clear();
        g_prints.clear();
    }
    void TearDown() override { dll_dir_.reset(); }

    // The history handle is assigned here. The output handle is filled in by its getter, which
    // creates the buffer on the first call.
    void CreateConsoleBuffers() {
        console_input_handle = LogBufferRestore("ConsoleInput", "OrvelConsoleInput.txt");
        GetConsoleOutputHandle();
    }
    std::string File(const char* name) {
        // Lines may still be waiting to be written, so they are flushed before the file is read.
        LogBufferFlushAll();
        return ReadFileBytes(dir_ + name);
    }

    std::string root_;
    std::string dir_;
    std::unique_ptr<ScopedDllDir> dll_dir_;
};

} // namespace

TEST_F(ConsoleBridge, CommandBeforeTheReadyEventIsLoggedAndStillRun) {
    CreateConsoleBuffers();
    Game_ConsoleRun = StandInConsoleRun;
    const size_t start = DebugLogSize();
    RunCommand("tgm");
    EXPECT_EQ(LogLinesWith(start, "> StartingConsoleCommand was not called, not ready for console "
                                  "command 'tgm'\n"),
              1);
    ASSERT_EQ(g_runs.size(), 1u);
    // RunCommand has no console context to hand over, so the game receives null.
    EXPECT_EQ(g_runs[0].context, nullptr);
    EXPECT_EQ(g_runs[0].command, "tgm");
    EXPECT_EQ(Lines(console_input_handle), (std::vector<std::string>{"tgm"}));
    EXPECT_EQ(File("OrvelConsoleInput.txt"), "tgm\n");

    // After event 5 the same command logs nothing.
    int event = 5;
    // The game's own handler is null here. The event value alone makes the console ready.
    HookedOnStartingConsoleCommand(nullptr, &event, nullptr, nullptr);
    const size_t later = DebugLogSize();
    RunCommand("tgm");
    EXPECT_EQ(DebugLogSince(later), "");
}

// Each row takes one piece away and expects one log line and no call into the game. Without its
// buffer the text is not recorded either, while a missing game function or manager still leaves it
// in the buffer. The percent sign in the printed text must come out in the log as it went in.
TEST_F(ConsoleBridge, FailureTableRowByRow) {
    struct Row {
        const char* situation;
        bool buffers;
        bool game_run;
        bool game_print;
        bool printing;       // the row prints instead of running a command
        bool null_manager;
        const char* log_text;
        bool recorded;       // in the history or output buffer
        bool reaches_game;
    } rows[] = {
        {"command without history buffer", false, true, true, false, false,
         "> ConsoleInput logbuffer not ready when running command: 'fov 90'\n", false, false},
        {"command while Game_ConsoleRun is null", true, false, true, false, false,
         "> Game_ConsoleRun was null when running command: 'fov 90'\n", true, false},
        {"print without output buffer", false, true, true, true, false,
         "> ConsoleOutput logbuffer not ready when printing: 'hello 100%'\n", false, false},
        {"print with a null console manager", true, true, true, true, true,
         "> consolemgr was null when printing 'hello 100%'\n", true, false},
        {"print while Game_ConsolePrint is null", true, true, false, true, false,
         "> Game_ConsolePrint was null when printing 'hello 100%'\n", true, false},
    };
    int manager = 0;
    int round = 0;
    for (const Row& row : rows) {
        // Rounds count from 1 because SetUp has already used round 0.
        Reset(++round);
        int event = 5;
        // Ready first, so that the piece the row leaves out is the only thing wrong.
        HookedOnStartingConsoleCommand(nullptr, &event, nullptr, nullptr);
        if (row.buffers) CreateConsoleBuffers();
        if (row.game_run) Game_ConsoleRun = StandInConsoleRun;
        if (row.game_print) Game_ConsolePrint = StandInConsolePrint;
        const size_t start = DebugLogSize();
        if (row.printing) {
            HookedConsolePrint(row.null_manager ? nullptr : &manager, "hello 100%");
        } else {
            // The hook takes writable text, so this is an array and not a string literal.
            char command[] = "fov 90";
            HookedConsoleRun(nullptr, command);
        }
        EXPECT_EQ(LogLinesWith(start, row.log_text), 1) << row.situation;
        const LogBufferHandle buffer = row.printing ? console_output_handle : console_input_handle;
        // A handle of 0 means the row created no buffer, which counts as nothing recorded.
        const size_t recorded = buffer ? LogBufferGetLineCount(buffer) : 0;
        EXPECT_EQ(recorded, row.recorded ? 1u : 0u) << row.situation;
        // Adding both records also catches a text that went to the wrong game function.
        EXPECT_EQ(g_runs.size() + g_prints.size(), row.reaches_game ? 1u : 0u) << row.situation;
    }
}

TEST_F(ConsoleBridge, ReadyOnlyOnEventFiveAndNeverCleared) {
    // Static because the lambda below must convert to a plain function pointer and so cannot
    // capture a local.
    static std::vector<uintptr_t> received;
    received.clear();
    Game_OnStartingConsoleCommand = [](void* a, void* event, void* c, void* d) -> uintptr_t {
        received = {reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(event),
                    reinterpret_cast<uintptr_t>(c), reinterpret_cast<uintptr_t>(d)};
        return 0xC0FFEE;
    };
    // 0x105 has 5 in its low byte, and the int after each event is 5. Comparing only one byte, or
    // reading the wrong int, would make the console ready too early.
    for (int value : {0, 4, 6, -5, 0x105}) {
        int event[2] = {value, 5};
        // The game's return value comes back unchanged for events that do not make the console
        // ready, too.
        EXPECT_EQ(HookedOnStartingConsoleCommand(nullptr, event, nullptr, nullptr), 0xC0FFEEu);
        EXPECT_FALSE(IsConsoleReady()) << value;
    }
    int event = 5;
    void* a = reinterpret_cast<void*>(0x11);
    void* c = reinterpret_cast<void*>(0x33);
    void* d = reinterpret_cast<void*>(0x44);
    EXPECT_EQ(HookedOnStartingConsoleCommand(a, &event, c, d), 0xC0FFEEu);
    EXPECT_TRUE(IsConsoleReady());
    EXPECT_EQ(received, (std::vector<uintptr_t>{0x11, reinterpret_cast<uintptr_t>(&event), 0x33,
                                                0x44}));
    // A later event with another value must not take the readiness back.
    int other = 7;
    HookedOnStartingConsoleCommand(nullptr, &other, nullptr, nullptr);
    EXPECT_TRUE(IsConsoleReady());
}

TEST_F(ConsoleBridge, TheFirstConsoleManagerIsRemembered) {
    CreateConsoleBuffers();
    Game_ConsolePrint = StandInConsolePrint;
    int first = 1, second = 2;
    HookedConsolePrint(nullptr, "before any manager");
    // A null manager does not count as the first one, otherwise PrintText would have nothing to
    // print to later.
    EXPECT_EQ(consolemgr.load(), nullptr);
    HookedConsolePrint(&first, "from the game");
    HookedConsolePrint(&second, "from another console");
    EXPECT_EQ(consolemgr.load(), &first);
    PrintText("from a mod");
    // Three and not four: the print with the null manager stopped at the buffer, so index 2 is the
    // text from PrintText.
    ASSERT_EQ(g_prints.size(), 3u);
    EXPECT_EQ(g_prints[2].manager, &first);
    EXPECT_EQ(g_prints[2].text, "from a mod");
}

TEST_F(ConsoleBridge, PrintTextBeforeTheGamePrintedLandsOnlyInTheBuffer) {
    CreateConsoleBuffers();
    Game_ConsolePrint = StandInConsolePrint;
    const size_t start = DebugLogSize();
    // Game_ConsolePrint is set, so the missing manager is the only reason the text goes no further
    // than the buffer.
    PrintText("early text");
    EXPECT_EQ(Lines(console_output_handle), (std::vector<std::string>{"early text"}));
    EXPECT_EQ(LogLinesWith(start, "> consolemgr was null when printing 'early text'\n"), 1);
    EXPECT_TRUE(g_prints.empty());
}

// The game's prints are the game's; a print through PrintText is the module's
// whose code called it, named by the first mod that module registered (or,
// before it registers one, by its file).
TEST_F(ConsoleBridge, EachLineKnowsWhoPrintedIt) {
    CreateConsoleBuffers();
    // Reset leaves the print sources and the mod list alone. A mod registered by an earlier test
    // could otherwise give its name where the file name is expected.
    PrintSourcesReset();
    RegisteredMods.clear();
#ifndef _WIN32
    // The host build has no images of its own to ask about: one stands for
    // the test program.
    PrintSourceImageOf = [](const void*, ModuleImage* image) {
        *image = {0, UINTPTR_MAX, "console_bridge_tests"};
        // The range set above, 0 to UINTPTR_MAX, covers any code address, so both PrintText calls
        // resolve to this one image.
        return true;
    };
#endif
    int manager = 0;
    // Game_ConsolePrint is still null. The line is recorded all the same, and only the buffer
    // matters in this test.
    HookedConsolePrint(&manager, "the game prints");
    PrintText("a mod prints");
    PrintText("and again, from another line of its code");
    std::vector<LogLineInfo> infos(3);
    LogBufferLineInfos(console_output_handle, nullptr, 0, 3, infos.data());
    EXPECT_EQ(infos[0].source, kPrintSourceGame);
    EXPECT_EQ(PrintSourceName(infos[0].source), std::string("Game"));
    ASSERT_NE(infos[1].source, kPrintSourceGame);
    EXPECT_EQ(infos[2].source, infos[1].source) << "one module, one source";
    EXPECT_EQ(PrintSourceName(infos[1].source), std::string("console_bridge_tests"));
    // The source number stored with the lines stays the same and only its name changes, so lines
    // printed before the registration now show the mod's name.
    RegisterMod("Bridge Test Mod");
    EXPECT_EQ(PrintSourceName(infos[1].source), std::string("Bridge Test Mod"));
    EXPECT_NE(infos[1].time, kLogTimeNone) << "the console output keeps arrival times";
    // Indexed by source number. The three lines so far split into one from the game and two from
    // the module.
    uint32_t counts[kLogSourceCount];
    LogBufferSourceCounts(console_output_handle, counts);
    EXPECT_EQ(counts[kPrintSourceGame], 1u);
    EXPECT_EQ(counts[infos[1].source], 2u);
    // Code in no image at all counts as other code.
    PrintSourceImageOf = [](const void*, ModuleImage*) { return false; };
    // Cleared again so that the module found earlier cannot answer for the next print.
    PrintSourcesReset();
    PrintText("from generated code");
    LogLineInfo last;
    LogBufferLineInfos(console_output_handle, nullptr, 3, 1, &last);
    EXPECT_EQ(last.source, kPrintSourceOther);
    // The list outlives this test, so the registered name is removed again.
    RegisteredMods.clear();
    // Position 0 means the file begins with the bare texts, with no time or source written before
    // them.
    EXPECT_EQ(File("OrvelConsoleOutput.txt").find("the game prints\na mod prints\n"), 0u)
        << "the file keeps its format";
}

TEST_F(ConsoleBridge, PrintedLineFeedIsDroppedOnScreenButKeptInTheFile) {
    CreateConsoleBuffers();
    Game_ConsolePrint = StandInConsolePrint;
    int manager = 0;
    HookedConsolePrint(&manager, "Player.AddItem done\n");
    EXPECT_EQ(Lines(console_output_handle), (std::vector<std::string>{"Player.AddItem done"}));
    // Two line feeds: the text's own and the one that ends the line in the file. The buffer shows
    // neither.
    EXPECT_EQ(File("OrvelConsoleOutput.txt"), "Player.AddItem done\n\n");
    ASSERT_EQ(g_prints.size(), 1u);
    EXPECT_EQ(g_prints[0].text, "Player.AddItem done\n") << "the game gets the text unchanged";
}

TEST_F(ConsoleBridge, RunCommandPassesAWritableCopyAndCutsLongCommands) {
    CreateConsoleBuffers();
    Game_ConsoleRun = StandInConsoleRun;
    const char* command = "echo hi";
    RunCommand(command);
    EXPECT_STREQ(command, "echo hi");

    const std::string long_command(600, 'c');
    const size_t start = DebugLogSize();
    RunCommand(long_command.c_str());
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[1].command, std::string(511, 'c'));
    EXPECT_EQ(LogBufferGetLine(console_input_handle, 1), std::string(511, 'c'));
    EXPECT_EQ(LogLinesWith(start, "> command of 600 characters cut to 511\n"), 1);

    // Exactly at the limit: 511 characters go through whole.
    RunCommand(std::string(511, 'e').c_str());
    EXPECT_EQ(g_runs[2].command, std::string(511, 'e'));
}

TEST_F(ConsoleBridge, CommandWithoutGameFunctionIsStillInTheHistoryFile) {
    CreateConsoleBuffers();
    // Reset left Game_ConsoleRun null, so the command cannot run, yet it must reach both the
    // history buffer and its file.
    RunCommand("coc TestRoom");
    EXPECT_EQ(Lines(console_input_handle), (std::vector<std::string>{"coc TestRoom"}));
    EXPECT_EQ(File("OrvelConsoleInput.txt"), "coc TestRoom\n");
}

TEST_F(ConsoleBridge, OutputHandleIsCreatedOnceByItsFirstCaller) {
    // Logs is shared by the whole process and may already hold buffers of earlier tests, so only
    // the growth is checked.
    const size_t buffers = Logs.size();
    const LogBufferHandle first = GetConsoleOutputHandle();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(GetConsoleOutputHandle(), first);
    // On an empty list the first creation adds the placeholder and the buffer, so 0 becomes 2.
    // Otherwise one is added, so 5 becomes 6. The placeholder occupies index 0, which leaves
    // handle 0 free to mean no buffer.
    EXPECT_EQ(Logs.size(), buffers + (buffers == 0 ? 2 : 1)); // the placeholder comes first
    EXPECT_STREQ(Logs[first].name, "ConsoleOutput");
}

namespace {

uint64_t g_form_args[6];

// On Windows x64 the fifth and sixth arguments travel on the stack, so six of them also test the
// part beyond the registers.
uint64_t SixArgumentGameFunction(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e,
                                 uint64_t f) {
    const uint64_t args[6] = {a, b, c, d, e, f};
    memcpy(g_form_args, args, sizeof args);
    // Each argument lands in its own decimal digit: 1 to 6 give 654321, and 9 down to 4 give
    // 456789. A lost or swapped argument changes the result, which also has to come back whole.
    return a * 1 + b * 10 + c * 100 + d * 1000 + e * 10000 + f * 100000;
}

using SixArgs = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);

} // namespace

TEST_F(ConsoleBridge, FormFunctionsPassEveryArgumentThrough) {
    const auto by_id = reinterpret_cast<SixArgs>(kConsoleTable.GetFormByID);
    const auto by_name = reinterpret_cast<SixArgs>(kConsoleTable.GetFormName);
    EXPECT_EQ(by_id(1, 2, 3, 4, 5, 6), 0u) << "null while the game function is missing";
    EXPECT_EQ(by_name(1, 2, 3, 4, 5, 6), 0u);

    Game_GetFormByID = reinterpret_cast<void*>(&SixArgumentGameFunction);
    EXPECT_EQ(by_id(1, 2, 3, 4, 5, 6), 654321u);
    EXPECT_EQ(std::vector<uint64_t>(g_form_args, g_form_args + 6),
              (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));

    Game_GetFormName = reinterpret_cast<void*>(&SixArgumentGameFunction);
    // Different values from the call by id, so a result left over from it cannot pass.
    EXPECT_EQ(by_name(9, 8, 7, 6, 5, 4), 456789u);
}

namespace {

// Memory laid out like the game: the pause-flag code and, within reach of
// its instruction-pointer-relative load, the global that points to the
// game's object. Executable, so that the code can also be run.
struct GameMemory {
    static constexpr size_t kSize = 4096;
    // Null when the allocation failed, which the test checks before placing any code.
    uint8_t* base = nullptr;

    GameMemory() {
#ifdef _WIN32
        base = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
#else
        void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE | PROT_EXEC,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
#endif
    }
    ~GameMemory() {
#ifdef _WIN32
        // MEM_RELEASE needs a size of 0 and frees the whole reservation, while munmap has to be
        // told the size.
        VirtualFree(base, 0, MEM_RELEASE);
#else
        munmap(base, kSize);
#endif
    }

    // Writes the pause-flag function at code_offset, loading the pointer
    // stored at slot_offset and testing field flag_field of the object.
    const uint8_t* PlaceCode(size_t code_offset, size_t slot_offset, int8_t flag_field,
                             int8_t result_field) {
        uint8_t* code = base + code_offset;
        // The load counts from the end of its 7 bytes, not from its start. Code at 64 and slot at
        // 1024 give 1024 - 71 = 953; code at 2048 and slot at 256 give 256 - 2055 = -1799. Both
        // offsets become signed before the subtraction because the result can be negative.
        const int32_t displacement =
            static_cast<int32_t>(static_cast<intptr_t>(slot_offset) -
                                 static_cast<intptr_t>(code_offset + 7));
        // The four zeros from index 3 are a gap for the displacement copied in below. The field
        // offsets take one byte each, so they must fit -128 to 127; -8 is stored as 0xF8.
        const uint8_t bytes[20] = {0x48, 0x8b, 0x0d, 0, 0, 0, 0, 0x80, 0x79,
                                   static_cast<uint8_t>(flag_field), 0x00, 0x0f, 0x94, 0xc0,
                                   0x88, 0x41, static_cast<uint8_t>(result_field), 0xb0, 0x01,
                                   0xC3};
        memcpy(code, bytes, sizeof bytes);
        // Copied as bytes because code + 3 need not be aligned for an int32_t.
        memcpy(code + 3, &displacement, sizeof displacement);
        return code;
    }
    void SetObject(size_t slot_offset, void* object) {
        // The slot holds a pointer to the object, not the object itself. Null stands for a game
        // that has not created it yet.
        memcpy(base + slot_offset, &object, sizeof object);
    }
};

} // namespace

TEST_F(ConsoleBridge, PauseFlagIsDecodedFromTheGameCode) {
    struct Case {
        const char* what;
        size_t code_offset;
        size_t slot_offset;
        int8_t field;
    } cases[] = {
        {"slot after the code", 64, 1024, 0x2c},
        {"slot before the code (negative displacement)", 2048, 256, 0x10},
        {"negative field offset", 512, 3000, -8},
    };
    int round = 0;
    for (const Case& c : cases) {
        // Reset also drops the cached flag address, which would otherwise still point into the
        // previous case's object.
        Reset(++round);
        GameMemory memory;
        ASSERT_NE(memory.base, nullptr);
        is_game_paused = memory.PlaceCode(c.code_offset, c.slot_offset, c.field, 0x30);
        // Counted from the middle, each offset used stays inside: field -8 is byte 56, field 0x2c
        // is byte 108 and the result at 0x30 is byte 112.
        alignas(16) uint8_t object[128] = {};
        uint8_t* object_base = object + 64; // room for a negative field offset

        // The game has not created its object: one log line however often
        // the frames ask.
        memory.SetObject(c.slot_offset, nullptr);
        const size_t start = DebugLogSize();
        for (int frame = 0; frame < 5; ++frame) EXPECT_FALSE(IsGamePaused());
        SetGamePaused(true);
        EXPECT_EQ(GetGamePausedFlag(), nullptr);
        // Seven calls found no object, five from the frames and two more, and together they log
        // one line.
        EXPECT_EQ(LogLinesWith(start, "> is_game_paused data not ready\n"), 1) << c.what;

        memory.SetObject(c.slot_offset, object_base);
        // The failed lookups were not remembered: once the slot holds an object, the flag's
        // address is found.
        EXPECT_EQ(GetGamePausedFlag(), object_base + c.field) << c.what;
        SetGamePaused(true);
        EXPECT_EQ(object_base[c.field], 1);
        EXPECT_TRUE(IsGamePaused());
        object_base[c.field] = 0;
        EXPECT_FALSE(IsGamePaused());

        // Cached: the game moving its object changes nothing and logs nothing.
        const size_t later = DebugLogSize();
        memory.SetObject(c.slot_offset, nullptr);
        // The slot is null again, so this address can only come from the cache.
        EXPECT_EQ(GetGamePausedFlag(), object_base + c.field);
        EXPECT_EQ(DebugLogSince(later), "");

        // The CPU, running the same code, reads the same byte.
        memory.SetObject(c.slot_offset, object_base);
        using PauseCode = uint8_t (*)();
        // The machine code has no cache and loads the slot on each run, which is why the object
        // was put back first.
        const auto run = reinterpret_cast<PauseCode>(const_cast<uint8_t*>(is_game_paused));
        object_base[c.field] = 0;
        EXPECT_EQ(run(), 1);
        // The code stores whether the flag was zero: a flag of 0 gives 1 here and a flag of 1
        // gives 0 below. Both hold only if it tests the same byte that the bridge decoded.
        EXPECT_EQ(object_base[0x30], 1) << "the field was zero";
        object_base[c.field] = 1;
        run();
        EXPECT_EQ(object_base[0x30], 0);
    }
}

// A null text is the game's business when the game passes it: it gets it
// unchanged, and neither buffer records anything. A mod's null command is
// refused: what the game's command function does with one is unknown.
TEST_F(ConsoleBridge, NullTextsPassToTheGameUnrecordedAndModsNullCommandsStop) {
    CreateConsoleBuffers();
    Game_ConsoleRun = [](void* context, char* command) {
        g_runs.push_back({context, command ? command : "(null)"});
    };
    Game_ConsolePrint = [](void* manager, const char* text) {
        g_prints.push_back({manager, text ? text : "(null)"});
    };
    int manager = 0;
    // Reset does not touch this once-only mark. An earlier null command would otherwise suppress
    // the line counted below.
    null_command_logged = false;
    const size_t start = DebugLogSize();
    // This print also hands over the manager that PrintText needs next. Without it the second null
    // would not reach the game.
    HookedConsolePrint(&manager, nullptr);
    PrintText(nullptr);
    HookedConsoleRun(&manager, nullptr);
    RunCommand(nullptr);
    RunCommand(nullptr);
    ASSERT_EQ(g_prints.size(), 2u);
    EXPECT_EQ(g_prints[0].manager, &manager);
    EXPECT_EQ(g_prints[1].manager, &manager);
    EXPECT_EQ(g_prints[1].text, "(null)");
    ASSERT_EQ(g_runs.size(), 1u) << "only the game's own null reaches its function";
    EXPECT_EQ(g_runs[0].context, &manager);
    EXPECT_EQ(g_runs[0].command, "(null)");
    EXPECT_EQ(LogBufferGetLineCount(console_input_handle), 0u);
    EXPECT_EQ(LogBufferGetLineCount(console_output_handle), 0u);
    EXPECT_EQ(File("OrvelConsoleInput.txt"), "");
    EXPECT_EQ(LogLinesWith(start, "> RunCommand called with a null command\n"), 1)
        << "logged once however often a mod does it";
    // The refused nulls must not block what follows, so the count goes from 1 to 2.
    RunCommand("after");
    ASSERT_EQ(g_runs.size(), 2u) << "later commands run as before";
}

// With is_game_paused null, asking and setting do nothing and log nothing, unlike the case where
// the code is known but its object is missing, which logs one line.
TEST_F(ConsoleBridge, PauseOperationsDoNothingWithoutTheSignature) {
    const size_t start = DebugLogSize();
    EXPECT_FALSE(IsGamePaused());
    SetGamePaused(true);
    EXPECT_EQ(GetGamePausedFlag(), nullptr);
    EXPECT_EQ(DebugLogSince(start), "");
}
