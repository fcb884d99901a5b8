// Console bridge: the hooks in front of the game's console functions and the
// console services offered to the overlay and to mods (the ConsoleTable).
//
// What the system relies on of the game executable (the process's main
// module, a 64-bit PE image):
//   - its headers: e_lfanew at 0x3C of the DOS header; SizeOfImage at 0x50 and
//     the import directory at 0x90 of the NT headers; the import descriptors
//     with their lookup and address tables;
//   - its imports, called through the import table: CreateDXGIFactory2 from
//     "sl.interposer.dll" or else "dxgi.dll" (one of them exists, and is called
//     after this DLL is loaded and before the first swap chain), GetRawInputData
//     and ClipCursor from "user32.dll" (each may be missing);
//   - six code locations found by signature:
//       the command function (context pointer, writable command text);
//       the print function (console manager pointer, text);
//       the console-event function (four pointer-sized arguments; the second
//         points to a record whose first 32-bit field is the event, and 5
//         means the console takes commands);
//       the pause-flag code: 48 8B 0D <disp32> loads a global object pointer
//         relative to the next instruction, then 80 79 <off8> 00 compares one
//         byte field of that object with zero; that byte is the pause flag, and
//         a null object pointer means the object does not exist yet;
//       two form functions, called with the caller's arguments, results
//         passed back unchanged;
//   - its threads: the command, print and event functions run on game threads
//     of the game's choosing, and the hooks below run there.
#pragma once

#include "orvel_console.h"

#include <atomic>
#include <cstdint>

using GameConsoleRunFn = void (*)(void* context, char* command);
using GameConsolePrintFn = void (*)(void* console_manager, const char* text);
using GameOnStartingConsoleCommandFn = uintptr_t (*)(void* a, void* event, void* c, void* d);

// Set by game function discovery; null when a signature was not found.
extern GameConsoleRunFn Game_ConsoleRun;
extern GameConsolePrintFn Game_ConsolePrint;
extern GameOnStartingConsoleCommandFn Game_OnStartingConsoleCommand;
extern "C" void* Game_GetFormByID;
extern "C" void* Game_GetFormName;
extern const uint8_t* is_game_paused; // the matched pause-flag code

// Set once by the game's event 5; never cleared.
extern std::atomic<bool> console_ready;
// The game's console manager, from the first print that passes one.
extern std::atomic<void*> consolemgr;
// The pause flag's address, found once the game has created its object.
extern std::atomic<uint8_t*> game_paused_flag;
// Whether RunCommand has logged a null command yet (once per run).
extern std::atomic<bool> null_command_logged;
// "ConsoleInput" (set by the console's setup) and "ConsoleOutput".
extern LogBufferHandle console_input_handle;
extern LogBufferHandle console_output_handle;

// The hooks, with the game functions' calling form.
void HookedConsoleRun(void* context, char* command);
void HookedConsolePrint(void* console_manager, const char* text);
uintptr_t HookedOnStartingConsoleCommand(void* a, void* event, void* c, void* d);
// The print hook's work for a print of the given source (print_sources.h):
// the game's own prints come through the hook, mods' through PrintText.
void PrintFrom(void* console_manager, const char* text, uint8_t source);

// The ConsoleTable operations, in slot order. PrintText records the module
// whose code called it as the line's source.
void RunCommand(const char* command);
void PrintText(const char* text);
bool IsConsoleReady();
void SetGamePaused(bool paused);
bool IsGamePaused();
// Pass-through thunks (form_passthrough.S): a jump to the game function with
// every argument, stack ones included, or null when it was not found.
extern "C" void GetFormByID();
extern "C" void GetFormName();
LogBufferHandle GetConsoleOutputHandle();

extern const ConsoleTable kConsoleTable;

// The game's one-byte pause flag, or null while it cannot be found.
uint8_t* GetGamePausedFlag();

// Commands longer than this are cut before they reach the game.
inline constexpr size_t kCommandMaxChars = 511;
