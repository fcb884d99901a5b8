// The HookTable: inline hooks, virtual-table and import-table patches,
// protected writes, addresses in the game executable, and signature search.
// Failures that break a contract are assertions; a missing import is not.
#pragma once

#include "orvel_console.h"

#include <cstddef>
#include <cstdint>

void* HookFunction(void* target, void* detour);
void* HookVirtualTable(void* class_instance, uint32_t index, void* new_entry);
void* Relocate(uint32_t offset);
bool SafeWriteMemory(void* dest, const void* src, uint32_t length);
void* ReadIATEntry(const char* module_name, const char* func_name);
void* HookIATEntry(const char* module_name, const char* func_name, void* new_value);
void* AOBScanEXE(const char* signature);

// The import slot of func_name from module_name (any module when null) in
// the game executable's import table, or null.
void** SearchIAT(const char* module_name, const char* func_name);

// Several signatures in one pass over the game executable's image;
// results[i] is what AOBScanEXE(signatures[i]) gives.
void AOBScanEXEAll(const char* const* signatures, size_t count, void** results);

// The game executable's image: its base and SizeOfImage.
const uint8_t* GameImage(size_t* size);

extern bool hooking_initialised;
extern uintptr_t game_image_base;

extern const HookTable kHookTable;
