// The plug-in interface's binary layout, checked at build time: mods are
// compiled against the position of every table and slot, so moving one must
// fail the build rather than a mod at run time.
#include "orvel_console.h"

#include <cstddef>

#define ORVEL_TABLE_SIZE(table, slots) \
    static_assert(sizeof(table) == (slots) * sizeof(void*), #table " has " #slots " slots")
#define ORVEL_SLOT(table, slot, index) \
    static_assert(offsetof(table, slot) == (index) * sizeof(void*), #table "." #slot " is slot " #index)


ORVEL_TABLE_SIZE(HookTable, 7);
ORVEL_SLOT(HookTable, HookFunction, 0);
ORVEL_SLOT(HookTable, HookVirtualTable, 1);
ORVEL_SLOT(HookTable, Relocate, 2);
ORVEL_SLOT(HookTable, SafeWriteMemory, 3);
ORVEL_SLOT(HookTable, ReadIATEntry, 4);
ORVEL_SLOT(HookTable, HookIATEntry, 5);
ORVEL_SLOT(HookTable, AOBScanEXE, 6);

ORVEL_TABLE_SIZE(LogBufferTable, 7);
ORVEL_SLOT(LogBufferTable, LogBufferCreate, 0);
ORVEL_SLOT(LogBufferTable, LogBufferGetLineCount, 1);
ORVEL_SLOT(LogBufferTable, LogBufferGetLine, 2);
ORVEL_SLOT(LogBufferTable, LogBufferAppend, 3);
ORVEL_SLOT(LogBufferTable, LogBufferRestore, 4);
ORVEL_SLOT(LogBufferTable, LogBufferClear, 5);
ORVEL_SLOT(LogBufferTable, LogBufferCopyLine, 6);

ORVEL_TABLE_SIZE(DrawTable, 25);
ORVEL_SLOT(DrawTable, Separator, 0);
ORVEL_SLOT(DrawTable, Text, 1);
ORVEL_SLOT(DrawTable, Button, 2);
ORVEL_SLOT(DrawTable, Checkbox, 3);
ORVEL_SLOT(DrawTable, InputText, 4);
ORVEL_SLOT(DrawTable, HBoxLeft, 5);
ORVEL_SLOT(DrawTable, HBoxRight, 6);
ORVEL_SLOT(DrawTable, HBoxEnd, 7);
ORVEL_SLOT(DrawTable, VBoxTop, 8);
ORVEL_SLOT(DrawTable, VBoxBottom, 9);
ORVEL_SLOT(DrawTable, VBoxEnd, 10);
ORVEL_SLOT(DrawTable, DragInt, 11);
ORVEL_SLOT(DrawTable, DragFloat, 12);
ORVEL_SLOT(DrawTable, ShowLogBuffer, 13);
ORVEL_SLOT(DrawTable, ShowFilteredLogBuffer, 14);
ORVEL_SLOT(DrawTable, SelectionList, 15);
ORVEL_SLOT(DrawTable, Table, 16);
ORVEL_SLOT(DrawTable, TabBar, 17);
ORVEL_SLOT(DrawTable, ButtonBar, 18);
ORVEL_SLOT(DrawTable, HelpMarker, 19);
ORVEL_SLOT(DrawTable, SameLine, 20);
ORVEL_SLOT(DrawTable, RadioButton, 21);
ORVEL_SLOT(DrawTable, LinkButton, 22);
ORVEL_SLOT(DrawTable, SliderInt, 23);
ORVEL_SLOT(DrawTable, SliderFloat, 24);

ORVEL_TABLE_SIZE(CallbackTable, 6);
ORVEL_SLOT(CallbackTable, RegisterMod, 0);
ORVEL_SLOT(CallbackTable, RegisterDrawCallback, 1);
ORVEL_SLOT(CallbackTable, RegisterConfigCallback, 2);
ORVEL_SLOT(CallbackTable, RegisterHotkeyCallback, 3);
ORVEL_SLOT(CallbackTable, RequestHotkey, 4);
ORVEL_SLOT(CallbackTable, reserved, 5);

ORVEL_TABLE_SIZE(ConfigTable, 6);
ORVEL_SLOT(ConfigTable, ConfigU32, 0);
ORVEL_SLOT(ConfigTable, ConfigString, 1);
ORVEL_SLOT(ConfigTable, ConfigBool, 2);
ORVEL_SLOT(ConfigTable, ConfigFloat, 3);
ORVEL_SLOT(ConfigTable, ConfigBinary, 4);
ORVEL_SLOT(ConfigTable, ConfigS32, 5);

ORVEL_TABLE_SIZE(StdTable, 5);
ORVEL_SLOT(StdTable, Malloc, 0);
ORVEL_SLOT(StdTable, Free, 1);
ORVEL_SLOT(StdTable, Snprintf, 2);
ORVEL_SLOT(StdTable, Memcpy, 3);
ORVEL_SLOT(StdTable, Memset, 4);

ORVEL_TABLE_SIZE(ConsoleTable, 8);
ORVEL_SLOT(ConsoleTable, RunCommand, 0);
ORVEL_SLOT(ConsoleTable, PrintText, 1);
ORVEL_SLOT(ConsoleTable, IsConsoleReady, 2);
ORVEL_SLOT(ConsoleTable, SetGamePaused, 3);
ORVEL_SLOT(ConsoleTable, IsGamePaused, 4);
ORVEL_SLOT(ConsoleTable, GetFormByID, 5);
ORVEL_SLOT(ConsoleTable, GetFormName, 6);
ORVEL_SLOT(ConsoleTable, GetConsoleOutputHandle, 7);

ORVEL_TABLE_SIZE(WinApiTable, 6);
ORVEL_SLOT(WinApiTable, wrapped_VirtualProtect, 0);
ORVEL_SLOT(WinApiTable, wrapped_GetModuleHandle, 1);
ORVEL_SLOT(WinApiTable, wrapped_ShellExecute, 2);
ORVEL_SLOT(WinApiTable, wrapped_MessageBox, 3);
ORVEL_SLOT(WinApiTable, wrapped_GetProcAddress, 4);
ORVEL_SLOT(WinApiTable, WaitForDebugger, 5);

ORVEL_TABLE_SIZE(CsvTable, 4);
ORVEL_SLOT(CsvTable, CSV_Load, 0);
ORVEL_SLOT(CsvTable, CSV_Free, 1);
ORVEL_SLOT(CsvTable, CSV_GetSize, 2);
ORVEL_SLOT(CsvTable, CSV_ReadCell, 3);

ORVEL_TABLE_SIZE(ParseTable, 12);
ORVEL_SLOT(ParseTable, ParseU64, 0);
ORVEL_SLOT(ParseTable, ParseU32, 1);
ORVEL_SLOT(ParseTable, ParseU16, 2);
ORVEL_SLOT(ParseTable, ParseU8, 3);
ORVEL_SLOT(ParseTable, ParseS64, 4);
ORVEL_SLOT(ParseTable, ParseS32, 5);
ORVEL_SLOT(ParseTable, ParseS16, 6);
ORVEL_SLOT(ParseTable, ParseS8, 7);
ORVEL_SLOT(ParseTable, ParseDouble, 8);
ORVEL_SLOT(ParseTable, ParseFloat, 9);
ORVEL_SLOT(ParseTable, ParseBool, 10);
ORVEL_SLOT(ParseTable, ParseString, 11);

// Ten table pointers, then the magic word, the version and the ten slot
// counts: 48 bytes, six slots' worth.
ORVEL_TABLE_SIZE(OrvelAPI, 16);
ORVEL_SLOT(OrvelAPI, hook, 0);
ORVEL_SLOT(OrvelAPI, log_buffer, 1);
ORVEL_SLOT(OrvelAPI, draw, 2);
ORVEL_SLOT(OrvelAPI, callback, 3);
ORVEL_SLOT(OrvelAPI, config, 4);
ORVEL_SLOT(OrvelAPI, std, 5);
ORVEL_SLOT(OrvelAPI, console, 6);
ORVEL_SLOT(OrvelAPI, winapi, 7);
ORVEL_SLOT(OrvelAPI, csv, 8);
ORVEL_SLOT(OrvelAPI, parse, 9);
static_assert(offsetof(OrvelAPI, magic) == 80 && offsetof(OrvelAPI, version) == 84);
static_assert(offsetof(OrvelAPI, hook_slots) == 88 && offsetof(OrvelAPI, parse_slots) == 124);

// Version 1's counts are what a DLL without them has: never changed.
static_assert(ORVEL_V1_SLOTS_hook == 7 && ORVEL_V1_SLOTS_log_buffer == 6 &&
              ORVEL_V1_SLOTS_draw == 25 && ORVEL_V1_SLOTS_callback == 6 &&
              ORVEL_V1_SLOTS_config == 5 && ORVEL_V1_SLOTS_std == 5 &&
              ORVEL_V1_SLOTS_console == 8 && ORVEL_V1_SLOTS_winapi == 6 &&
              ORVEL_V1_SLOTS_csv == 4 && ORVEL_V1_SLOTS_parse == 12);
static_assert(sizeof(OrvelPluginVersion) == 604, "the loader's version record is 604 bytes");
static_assert(offsetof(OrvelPluginVersion, compatible_versions) == 528);
static_assert(ORVEL_GAME_VERSION(1, 13, 61) == 0x010D03D0);

// A CsvFile is read by mods field by field.
static_assert(sizeof(CsvFile) == 32);
static_assert(offsetof(CsvFile, data) == 0);
static_assert(offsetof(CsvFile, cells) == 8);
static_assert(offsetof(CsvFile, data_size) == 16);
static_assert(offsetof(CsvFile, line_count) == 20);
static_assert(offsetof(CsvFile, column_count) == 24);
static_assert(offsetof(CsvFile, cell_count) == 28);

// Handles, actions and combinations cross the boundary as 32-bit values.
static_assert(sizeof(LogBufferHandle) == 4 && sizeof(ModHandle) == 4);
static_assert(sizeof(ConfigAction) == 4 && sizeof(CallbackType) == 4 && sizeof(HotkeyCombo) == 4);
static_assert(sizeof(bool) == 1, "bool slots are one byte on both sides");
