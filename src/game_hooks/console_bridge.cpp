// Console bridge.
//
// [SECTION] State
// [SECTION] Hooks
// [SECTION] Console table
// [SECTION] Pause flag
#include "game_hooks/console_bridge.h"

#include "debug_log/debug_log.h"
#include "game_hooks/print_sources.h"
#include "log_buffer/log_buffer.h"

#include <cstddef>
#include <cstring>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

GameConsoleRunFn Game_ConsoleRun = nullptr;
GameConsolePrintFn Game_ConsolePrint = nullptr;
GameOnStartingConsoleCommandFn Game_OnStartingConsoleCommand = nullptr;
extern "C" {
void* Game_GetFormByID = nullptr;
void* Game_GetFormName = nullptr;
}
const uint8_t* is_game_paused = nullptr;

// Written once from whatever game thread gets there first, read from others.
std::atomic<bool> console_ready{false};
std::atomic<void*> consolemgr{nullptr};
LogBufferHandle console_input_handle = 0;
LogBufferHandle console_output_handle = 0;
// Found once the game has created its object; never recomputed.
std::atomic<uint8_t*> game_paused_flag{nullptr};
// The console tab asks every frame: "not ready" is logged once until the
// object is found.
std::atomic<bool> pause_not_ready_logged{false};
// A mod that passes a null command (perhaps every frame) is told so once.
std::atomic<bool> null_command_logged{false};

//-----------------------------------------------------------------------------
// [SECTION] Hooks
//-----------------------------------------------------------------------------

void HookedConsoleRun(void* context, char* command) {
    if (command == nullptr) {
        // Not a command: the game gets it as it came, the history nothing.
        if (Game_ConsoleRun) Game_ConsoleRun(context, command);
        return;
    }
    if (!console_ready.load(std::memory_order_acquire)) {
        DEBUG(" StartingConsoleCommand was not called, not ready for console command '%s'",
              command);
    }
    if (console_input_handle == 0) {
        DEBUG(" ConsoleInput logbuffer not ready when running command: '%s'", command);
        return;
    }
    LogBufferAppend(console_input_handle, command);
    if (Game_ConsoleRun) {
        Game_ConsoleRun(context, command);
        return;
    }
    DEBUG(" Game_ConsoleRun was null when running command: '%s'", command);
}

void HookedConsolePrint(void* console_manager, const char* text) {
    PrintFrom(console_manager, text, kPrintSourceGame);
}

void PrintFrom(void* console_manager, const char* text, uint8_t source) {
    void* expected = nullptr;
    if (console_manager) {
        consolemgr.compare_exchange_strong(expected, console_manager, std::memory_order_acq_rel);
    }
    if (text == nullptr) {
        // The game's print function tests its text for null itself; nothing
        // is recorded.
        if (console_manager && Game_ConsolePrint) Game_ConsolePrint(console_manager, text);
        return;
    }
    if (console_output_handle == 0) {
        DEBUG(" ConsoleOutput logbuffer not ready when printing: '%s'", text);
        return;
    }
    LogBufferAppendFrom(console_output_handle, text, source);
    if (console_manager == nullptr) {
        DEBUG(" consolemgr was null when printing '%s'", text);
        return;
    }
    if (Game_ConsolePrint) {
        Game_ConsolePrint(console_manager, text);
        return;
    }
    DEBUG(" Game_ConsolePrint was null when printing '%s'", text);
}

uintptr_t HookedOnStartingConsoleCommand(void* a, void* event, void* c, void* d) {
    int32_t value = 0;
    memcpy(&value, event, sizeof value);
    if (value == 5) console_ready.store(true, std::memory_order_release);
    if (Game_OnStartingConsoleCommand == nullptr) {
        // Only in the moment between the hook going live and its pointer
        // being stored.
        DEBUG(" Game_OnStartingConsoleCommand was null for event %d", value);
        return 0;
    }
    return Game_OnStartingConsoleCommand(a, event, c, d);
}

//-----------------------------------------------------------------------------
// [SECTION] Console table
//-----------------------------------------------------------------------------

void RunCommand(const char* command) {
    if (command == nullptr) {
        // Nobody knows what the game's command function makes of a null
        // command: a mod's null goes no further. The game's own calls through
        // the hook are not this path and pass as they come.
        if (!null_command_logged.exchange(true, std::memory_order_relaxed))
            DEBUG(" RunCommand called with a null command");
        return;
    }
    // The game receives a writable copy, exactly like a command it runs itself.
    char copy[kCommandMaxChars + 1];
    const size_t length = strlen(command);
    if (length > kCommandMaxChars) {
        DEBUG(" command of %u characters cut to %u", static_cast<unsigned>(length),
              static_cast<unsigned>(kCommandMaxChars));
    }
    size_t kept = length > kCommandMaxChars ? kCommandMaxChars : length;
    // A cut never splits a character: the game gets whole UTF-8 sequences.
    while (kept < length && kept > 0 && (static_cast<unsigned char>(command[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    memcpy(copy, command, kept);
    copy[kept] = '\0';
    HookedConsoleRun(nullptr, copy);
}

// Kept a function of its own: the address it returns to is the caller's code.
#if defined(_MSC_VER)
__declspec(noinline)
#else
__attribute__((noinline))
#endif
void PrintText(const char* text) {
#if defined(_MSC_VER)
    const void* caller = _ReturnAddress();
#else
    const void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
#endif
    PrintFrom(consolemgr.load(std::memory_order_acquire), text, PrintSourceOf(caller));
}

bool IsConsoleReady() {
    return console_ready.load(std::memory_order_acquire);
}

void SetGamePaused(bool paused) {
    if (uint8_t* flag = GetGamePausedFlag()) *flag = paused ? 1 : 0;
}

bool IsGamePaused() {
    const uint8_t* flag = GetGamePausedFlag();
    return flag != nullptr && *flag != 0;
}

LogBufferHandle GetConsoleOutputHandle() {
    if (console_output_handle == 0) {
        console_output_handle = LogBufferCreate("ConsoleOutput", "OrvelConsoleOutput.txt");
        // The console shows when each line arrived.
        LogBufferKeepTimes(console_output_handle);
    }
    return console_output_handle;
}

const ConsoleTable kConsoleTable = {
    RunCommand,
    PrintText,
    IsConsoleReady,
    SetGamePaused,
    IsGamePaused,
    GetFormByID,
    GetFormName,
    GetConsoleOutputHandle,
};


//-----------------------------------------------------------------------------
// [SECTION] Pause flag
//-----------------------------------------------------------------------------

uint8_t* GetGamePausedFlag() {
    if (uint8_t* cached = game_paused_flag.load(std::memory_order_acquire)) return cached;
    if (is_game_paused == nullptr) return nullptr;

    // 48 8B 0D <disp32>   mov rcx, [rip + disp32]   (the next instruction is at +7)
    // 80 79 <off8> 00     cmp byte [rcx + off8], 0
    int32_t displacement = 0;
    memcpy(&displacement, is_game_paused + 3, sizeof displacement);
    const int8_t field_offset = static_cast<int8_t>(is_game_paused[9]);
    const uint8_t* pointer_slot = is_game_paused + 7 + displacement;

    uint8_t* object = nullptr;
    memcpy(&object, pointer_slot, sizeof object);
    if (object == nullptr) {
        if (!pause_not_ready_logged.exchange(true, std::memory_order_relaxed))
            DEBUG(" is_game_paused data not ready");
        return nullptr;
    }
    pause_not_ready_logged.store(false, std::memory_order_relaxed);
    uint8_t* flag = object + field_offset;
    game_paused_flag.store(flag, std::memory_order_release);
    return flag;
}
