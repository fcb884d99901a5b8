// The stand-in game's world: its console language, its console transcript,
// its form table and the object holding its pause flag. The game's six
// console functions (game_functions.S) lead here.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
// The six functions, as the game's code calls them.
void GameExecuteCommand(void* context, char* command);
void GameConsolePrint(void* console_manager, const char* text);
bool GameUpdatePausedState();
uintptr_t GameOnConsoleEvent(void* a, const uint32_t* event, void* c, void* d);
const void* GameGetFormByID(uint32_t id, uint8_t flags);
const char* GameGetFormName(const void* form);

// Null for the first frames, like the real game's; then created.
extern uint8_t* game_object;
}

inline constexpr uint32_t kPauseFlagOffset = 0x31;

struct GameForm {
    uint32_t id;
    uint32_t kind;
    uint32_t name_index;
    uint32_t value;
};

// The message the "ask" command sends to the game window, and its answer.
inline constexpr unsigned kAskWindowMessage = 0x8000 + 7; // WM_APP + 7
inline constexpr long kAskWindowAnswer = 0x5EED;

namespace game {

// The game window ("ask" sends to it); set once it exists.
extern std::atomic<void*> window;

// The console manager the game passes to its print function.
extern int console_manager;
// The context the game passes with each command it runs.
extern int command_context;

// Whether prints go into the transcript (benchmarks print a million lines).
extern std::atomic<bool> record_prints;

// What the game's own functions received, for the exit transcript.
void Record(const std::string& line);
std::vector<std::string> Transcript();
// The game's own console output, as it would show it.
std::vector<std::string> ConsoleLines();

// Creates the game object (the pause flag's home) once.
void CreateGameObject();
bool Paused();

// Runs `command` through the game's own command function.
void RunOwnCommand(const char* command);

} // namespace game
