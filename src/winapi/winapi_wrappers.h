// Windows calls with UTF-8 texts for mods: each logs its arguments and, on
// failure, the system's text for the error.
#pragma once

#include "orvel_console.h"

#include <cstdint>

// A new UTF-16 copy of a UTF-8 text (release with free), or null.
wchar_t* Utf8ToWide(const char* text);
// The system's UTF-8 text for the calling thread's last error (release with
// free), or null when there is no error or no text.
char* GetLastErrorText();

bool wrapped_VirtualProtect(void* address, uint64_t size, uint32_t new_protect,
                            uint32_t* old_protect);
void* wrapped_GetModuleHandle(const char* module_name);
bool wrapped_ShellExecute(const char* operation, const char* file);
void wrapped_MessageBox(const char* message, const char* caption);
void* wrapped_GetProcAddress(void* module, const char* name);
bool WaitForDebugger(uint32_t milliseconds);

extern const WinApiTable kWinApiTable;
