// Who printed each console line: the game, or the module whose code called
// PrintText. The bridge tells a module from the call's return address and
// numbers each module at its first print; the store keeps the number as the
// line's source byte (log_buffer.h), and the console's filters name it.
//
// Numbers are handed out from any thread that prints and never change; the
// table of modules only grows.
#pragma once

#include <cstddef>
#include <cstdint>

// The game's own prints (and lines appended without a source).
inline constexpr uint8_t kPrintSourceGame = 0;
// Code that lies in no module (generated code), and modules past the 254th.
inline constexpr uint8_t kPrintSourceOther = 255;

// The loaded image that holds an address.
struct ModuleImage {
    uintptr_t start;
    uintptr_t end;      // one past its last byte
    char file_name[64]; // without folder and without ".dll" / ".exe", UTF-8
};

// The operating system's answer (print_sources_win32.cpp); a seam that tests
// replace. False when no image holds the address.
extern bool (*PrintSourceImageOf)(const void* address, ModuleImage* image);

// The source of a print whose call returns to return_address. Costs a look
// through the modules seen so far; the operating system is asked only at a
// module's first print.
uint8_t PrintSourceOf(const void* return_address);

// The name the console shows for a source: "Game", the name of the first mod
// that the module registered, else the module's file name ("Other" for
// kPrintSourceOther). Presenting thread (it reads the mod registry).
const char* PrintSourceName(uint8_t source);

// Forgets every numbered module (tests).
void PrintSourcesReset();
