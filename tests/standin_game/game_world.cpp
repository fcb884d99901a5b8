/*
 * Plays the game's side of the console for the tests: it runs command lines, answers them with
 * printed lines, and keeps both for later inspection. A command reaches GameExecuteCommandBody,
 * which notes it, splits off the verb and replies with Print; that goes out through
 * GameConsolePrint and comes back in GameConsolePrintBody, which stores the line. The transcript
 * and the console lines share one lock and are handed out as copies. The object with the pause
 * flag is absent until CreateGameObject is called.
 */
#include "standin_game/game_world.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

uint8_t* game_object = nullptr; // declared extern "C" in game_world.h
extern "C" {
// A const array at namespace scope has internal linkage in C++; this earlier extern declaration
// gives it external linkage under its plain C name.
extern const char* const game_form_names[4];
}
const char* const game_form_names[4] = {"Ammo", "Medpack", "Credits", "Digipick"};

namespace game {

int console_manager = 0;
int command_context = 0;
std::atomic<void*> window{nullptr};
std::atomic<bool> record_prints{true};

namespace {

std::mutex g_lock;
std::vector<std::string> g_transcript;
std::vector<std::string> g_console;
bool g_god_mode = false;
int g_fov = 90;

// The columns are id, kind, name_index and value; name_index picks from game_form_names, so
// 0x0000000F with index 2 is "Credits".
const GameForm kForms[] = {
    {0x0000000A, 1, 0, 1},
    {0x0000ABCD, 2, 1, 25},
    {0x0000000F, 3, 2, 1},
    {0x0000BEEF, 4, 3, 5},
};

// Cuts the text to 1023 characters. The caller must not hold g_lock, as storing the printed line
// takes it.
void Print(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Through the game's own print function, as the real game answers.
    GameConsolePrint(&console_manager, text);
}

std::string Hex(const void* pointer) {
    char text[32];
    snprintf(text, sizeof text, "%p", pointer);
    return text;
}

} // namespace

void Record(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_transcript.push_back(line);
}

std::vector<std::string> Transcript() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_transcript;
}

std::vector<std::string> ConsoleLines() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_console;
}

void CreateGameObject() {
    if (game_object != nullptr) return;
    // Zeroed memory means the game starts unpaused; 0x40 bytes leave room for the flag at 0x31.
    auto* object = static_cast<uint8_t*>(calloc(1, 0x40));
    game_object = object;
}

bool Paused() {
    return game_object != nullptr && game_object[kPauseFlagOffset] != 0;
}

void RunOwnCommand(const char* command) {
    // GameExecuteCommand takes a writable char*, so it gets a copy, cut to 511 characters.
    char text[512];
    snprintf(text, sizeof text, "%s", command);
    GameExecuteCommand(&command_context, text);
}

} // namespace game

using namespace game;

extern "C" void GameExecuteCommandBody(void* context, char* command) {
    Record("command " + Hex(context) + " " + command);
    char verb[64] = {};
    const char* rest = command;
    while (*rest == ' ') ++rest;
    size_t n = 0;
    // Stops at 63 characters to keep the closing zero; what is left of a longer word falls into
    // rest.
    while (rest[n] != '\0' && rest[n] != ' ' && n + 1 < sizeof verb) {
        verb[n] = rest[n];
        ++n;
    }
    rest += n;
    while (*rest == ' ') ++rest;

    if (verb[0] == '\0') return;
    if (_stricmp(verb, "help") == 0) {
        Print("Commands: help, echo <text>, player.additem <form> <count>, tgm, fov <n>, spam <n>, "
              "wait <ms>");
    } else if (_stricmp(verb, "echo") == 0) {
        Print("%s", rest);
    } else if (_stricmp(verb, "player.additem") == 0) {
        unsigned form = 0, count = 0;
        // The form is hexadecimal and the count decimal: "player.additem F 25" finds 0x0000000F
        // and prints "Added 25 Credits".
        if (sscanf(rest, "%x %u", &form, &count) != 2) {
            Print("usage: player.additem <form> <count>");
            return;
        }
        const auto* record = static_cast<const GameForm*>(GameGetFormByID(form, 0));
        if (record == nullptr) {
            Print("no form %08X", form);
            return;
        }
        Print("Added %u %s", count, GameGetFormName(record));
    } else if (_stricmp(verb, "tgm") == 0) {
        g_god_mode = !g_god_mode;
        Print("God Mode %s", g_god_mode ? "ON" : "OFF");
    } else if (_stricmp(verb, "fov") == 0) {
        g_fov = atoi(rest);
        Print("Field of view set to %d", g_fov);
    } else if (_stricmp(verb, "spam") == 0) {
        const int lines = atoi(rest);
        for (int i = 0; i < lines; ++i) Print("spam line %d", i);
    } else if (_stricmp(verb, "ask") == 0) {
        // A command that waits for the game's window thread, as real game
        // commands may.
        const LRESULT answer =
            SendMessageW(static_cast<HWND>(game::window.load()), kAskWindowMessage, 0, 0);
        Print("the window answered %lX", static_cast<long>(answer));
    } else if (_stricmp(verb, "wait") == 0) {
        Sleep(static_cast<DWORD>(atoi(rest)));
        Print("waited %d ms", atoi(rest));
    } else {
        Print("Script command \"%s\" not found.", verb);
    }
}

extern "C" void GameConsolePrintBody(void* manager, const char* text) {
    // Record takes g_lock itself and must be done before the lock below, since std::mutex is not
    // recursive.
    if (record_prints.load()) Record("print " + Hex(manager) + " " + text);
    std::lock_guard<std::mutex> lock(g_lock);
    g_console.push_back(text);
}

extern "C" uintptr_t GameOnConsoleEventBody(void* /*a*/, const uint32_t* event,
                                            uint32_t is_ready_event) {
    Record("event " + std::to_string(*event) + (is_ready_event ? " (console ready)" : ""));
    return *event;
}

extern "C" const void* GameGetFormByIDBody(uint32_t id, uint8_t /*flags*/) {
    for (const GameForm& form : kForms) {
        if (form.id == id) return &form;
    }
    return nullptr;
}

// The index is used as it stands, so an entry added to kForms needs a name_index within the table
// passed in, 0 to 3 for game_form_names.
extern "C" const char* GameGetFormNameBody(const void* form, const char* const* names) {
    if (form == nullptr) return nullptr;
    return names[static_cast<const GameForm*>(form)->name_index];
}
