/* OrvelConsole plug-in interface.
 *
 * A module that exports
 *
 *     void OrvelConsoleReceiver(const OrvelAPI* api);
 *
 * with C linkage (write it as ORVEL_RECEIVER(api) { ... }, the same in C and
 * C++) is called once at start-up with the root table; any module may also
 * fetch it at any time from the export GetOrvelAPI of OrvelConsole.dll. The
 * tables are constant and live until the process ends.
 *
 * The position of every table in OrvelAPI and of every slot in a table is the
 * interface: slots are only ever added at the end. A mod built against a
 * newer header than the DLL it runs with asks ORVEL_HAS_SLOT before it calls
 * a slot that came later than version 1 (each slot says when it came).
 * Texts crossing the boundary are NUL-terminated UTF-8 owned by the caller;
 * counts, indices and handles are 32-bit unsigned.
 *
 * [SECTION] Version, export and format macros
 * [SECTION] Shared types
 * [SECTION] HookTable       hooks, patches, signature search
 * [SECTION] LogBufferTable  named line buffers
 * [SECTION] DrawTable       widgets
 * [SECTION] CallbackTable   registering your mod
 * [SECTION] ConfigTable     settings
 * [SECTION] StdTable        runtime functions
 * [SECTION] ConsoleTable    the game's console
 * [SECTION] WinApiTable     Windows calls with UTF-8 texts
 * [SECTION] CsvTable        CSV files
 * [SECTION] ParseTable      numbers and texts
 * [SECTION] OrvelAPI        the root table
 */
#ifndef ORVEL_CONSOLE_H
#define ORVEL_CONSOLE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_MSC_VER)
#include <sal.h>
#endif

/* [SECTION] Version, export and format macros ---------------------------- */

/* The interface version this header describes. Version 1 is every DLL up to
 * 1.4.3 (its root table ends at slot 9: no version in it); version 2 added
 * the version and slot counts of the root table, LogBufferCopyLine and
 * ConfigS32. */
#define ORVEL_API_VERSION 2u
/* The first word after the ten table pointers of a version 2 or later DLL. */
#define ORVEL_API_MAGIC 0x4C56524Fu /* "ORVL" */

/* C linkage in C++, nothing in C. */
#ifdef __cplusplus
#define ORVEL_EXTERN_C extern "C"
#else
#define ORVEL_EXTERN_C
#endif

/* Exported from the mod's DLL. */
#if defined(_WIN32)
#define ORVEL_EXPORT __declspec(dllexport)
#else
#define ORVEL_EXPORT __attribute__((visibility("default")))
#endif

/* The receiver, declared with C linkage, exported and of the right type in C
 * and C++ alike; write its body after it:
 *
 *     ORVEL_RECEIVER(api) {
 *         ModHandle mod = api->callback->RegisterMod("My Mod");
 *         ...
 *     }
 *
 * A C++ receiver written without it is exported under a decorated name that
 * OrvelConsole never calls (the log names the module). */
#define ORVEL_RECEIVER(api_parameter)                                                              \
    ORVEL_EXTERN_C ORVEL_EXPORT void OrvelConsoleReceiver(const OrvelAPI* api_parameter);        \
    ORVEL_EXTERN_C ORVEL_EXPORT void OrvelConsoleReceiver(const OrvelAPI* api_parameter)

/* A game version as the plug-in loader writes it: ORVEL_GAME_VERSION(1, 13, 61). */
#define ORVEL_GAME_VERSION(major, minor, build)                                                     \
    ((uint32_t)(major) << 24 | (uint32_t)(minor) << 16 | (uint32_t)(build) << 4)

/* The version record the SFSE plug-in loader reads from every plug-in (604
 * bytes). */
typedef struct OrvelPluginVersion {
    uint32_t data_version;
    uint32_t plugin_version;
    char name[256];
    char author[256];
    uint32_t first_flags;             /* 1, as OrvelConsole's own record */
    uint32_t second_flags;            /* 1, likewise */
    uint32_t compatible_versions[16]; /* ORVEL_GAME_VERSION values, up to the first 0 */
    uint32_t reserved[3];
} OrvelPluginVersion;

/* Defines and exports the loader's record SFSEPlugin_Version, in C and C++
 * alike, with every game version the mod supports (up to 15):
 *
 *     ORVEL_PLUGIN_VERSION("MyMod", "Me", 1, ORVEL_GAME_VERSION(1, 13, 61),
 *                          ORVEL_GAME_VERSION(1, 12, 36));
 *
 * The loader also wants a function SFSEPlugin_Load; see the example mods. */
#define ORVEL_PLUGIN_VERSION(mod_name, author, plugin_version, ...)                                 \
    ORVEL_EXTERN_C ORVEL_EXPORT const OrvelPluginVersion SFSEPlugin_Version;                       \
    ORVEL_EXTERN_C ORVEL_EXPORT const OrvelPluginVersion SFSEPlugin_Version = {                    \
        1, (plugin_version), mod_name, author, 1, 1, {__VA_ARGS__}, {0, 0, 0}}

/* printf-style texts: compilers check the arguments against the format. */
#if defined(__GNUC__) || defined(__clang__)
#define ORVEL_PRINTF_FORMAT(format_index, first_argument)                                           \
    __attribute__((__format__(__printf__, format_index, first_argument)))
#else
#define ORVEL_PRINTF_FORMAT(format_index, first_argument)
#endif
#if defined(_MSC_VER)
#define ORVEL_FORMAT_STRING _Printf_format_string_
#else
#define ORVEL_FORMAT_STRING
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* [SECTION] Shared types ------------------------------------------------- */

/* Index of a log buffer; 0 is never valid. */
typedef uint32_t LogBufferHandle;

/* Index of a registered mod, from 0 in registration order, never reused. */
typedef uint32_t ModHandle;

/* What a ConfigCallback is asked to do with each of its settings. */
typedef uint32_t ConfigAction;
enum {
    ConfigAction_Read = 0,  /* take the value from the file, if it has one */
    ConfigAction_Write = 1, /* write the value as one line of the file being saved */
    ConfigAction_Edit = 2   /* draw an editing widget labelled with the key */
};

/* Selector of CallbackGetCallback (used inside OrvelConsole). */
typedef uint32_t CallbackType;
enum { CallbackType_Draw = 0, CallbackType_Config = 1, CallbackType_Hotkey = 2 };

/* A key combination: the Windows virtual-key code in bits 0-7 plus the held
 * modifiers; 0 means none. F1 alone is 0x70, Control+Shift+A is 0x541. */
typedef uint32_t HotkeyCombo;
enum { HotkeyMod_Shift = 0x100, HotkeyMod_Alt = 0x200, HotkeyMod_Control = 0x400 };

/* Called once per frame while your tab is shown, with the overlay's Dear
 * ImGui context (ImGuiContext*); draw between nothing and the tab's end. */
typedef void (*DrawCallback)(void* imgui_context);
/* Called with ConfigAction_Read at start-up, ConfigAction_Write at every save
 * and ConfigAction_Edit every frame your mod is selected in the Settings tab.
 * Call one ConfigTable binding per setting, passing the action on. */
typedef void (*ConfigCallback)(ConfigAction action);
/* Called when one of your hotkeys fires, with the userdata you requested it
 * with (on the thread that reads the game's keyboard input). */
typedef void (*HotkeyCallback)(uint64_t userdata);

/* A game function reached through the console table: cast it to the game
 * function's real signature before calling; arguments and result pass
 * through untouched (the result is 0 while the game function is unknown).
 * The type is the one compilers accept any function pointer cast from. */
typedef void (*OrvelPassThrough)(void);

/* Returns the text of one item of a SelectionList: fill buffer (size bytes,
 * always 128) and return it, or return a text of your own; NULL shows "NULL". */
typedef const char* (*SelectionListCallback)(void* user, uint32_t index, char* buffer,
                                             uint32_t size);
/* Draws one cell of a Table. */
typedef void (*TableCellCallback)(void* user, int32_t row, int32_t column);

/* A CSV file loaded by CSV_Load; release it with CSV_Free. Cell (row, column)
 * is the zero-terminated text at data + cells[row * column_count + column]. */
typedef struct CsvFile {
    char* data;
    uint32_t* cells;
    uint32_t data_size;
    uint32_t line_count;
    uint32_t column_count;
    uint32_t cell_count;
} CsvFile;

/* [SECTION] HookTable ---------------------------------------------------- */

/* Changing the game's code and data. Failures of HookFunction,
 * HookVirtualTable and SafeWriteMemory's checks end the process with a
 * message in the log. */
typedef struct HookTable {
    /* 0: installs an inline hook: every call of target reaches detour.
     * Returns the trampoline through which detour can still run target's own
     * code. Never removed. */
    void* (*HookFunction)(void* target, void* detour);
    /* 1: replaces entry index of the virtual table of object (whose first
     * word points to its table); returns the old entry. */
    void* (*HookVirtualTable)(void* object, uint32_t index, void* new_entry);
    /* 2: the address of an offset into the game executable. */
    void* (*Relocate)(uint32_t offset);
    /* 3: copies length bytes into write-protected memory; 1, 2, 4 and 8 bytes
     * (aligned) are one store. True when the old protection was restored. */
    bool (*SafeWriteMemory)(void* destination, const void* source, uint32_t length);
    /* 4: the value of the game executable's import slot of function from
     * module (NULL: any module), or NULL when it imports no such thing. */
    void* (*ReadIATEntry)(const char* module, const char* function);
    /* 5: replaces that import slot; returns the old value (call it to reach
     * the original), or NULL and writes nothing when there is no such slot. */
    void* (*HookIATEntry)(const char* module, const char* function, void* new_value);
    /* 6: the first match of a byte signature ("48 8b ?? 05 4?") in the game
     * executable's image, or NULL. */
    void* (*AOBScanEXE)(const char* signature);
} HookTable;

/* [SECTION] LogBufferTable ----------------------------------------------- */

/* Named, append-only lists of text lines, optionally mirrored to a file next
 * to OrvelConsole.dll. Safe to call from any thread. */
typedef struct LogBufferTable {
    /* 0: a new, empty buffer. name is stored as your pointer (keep it alive
     * for the life of the process). file_name (or NULL) is a file next to the
     * DLL that every appended line is also written to; it is opened for
     * appending and never read back. Same names make distinct buffers. */
    LogBufferHandle (*LogBufferCreate)(const char* name, const char* file_name);
    /* 1: the number of lines. */
    uint32_t (*LogBufferGetLineCount)(LogBufferHandle handle);
    /* 2: line index (below the count: past it the game ends) as a
     * zero-terminated string inside the buffer. The pointer stays valid until
     * the buffer is next cleared, by any thread (the player's "Clear" clears
     * the console's output); do not write through it or free it. The
     * player's Clear runs on the presenting thread, never during a callback
     * there; on any other thread read with LogBufferCopyLine. */
    const char* (*LogBufferGetLine)(LogBufferHandle handle, uint32_t index);
    /* 3: appends text as one line (one trailing line feed is dropped in
     * memory; the file receives the text as given plus one line feed). */
    void (*LogBufferAppend)(LogBufferHandle handle, const char* text);
    /* 4: a new buffer filled with the lines of file_name (created when
     * missing); later appends are added to that file at once. */
    LogBufferHandle (*LogBufferRestore)(const char* name, const char* file_name);
    /* 5: removes every line from memory; the file keeps them. */
    void (*LogBufferClear)(LogBufferHandle handle);
    /* 6 (version 2): copies line index into buffer (at most size - 1 bytes,
     * always terminated when size is at least 1) in one step, so another
     * thread's clear cannot come between the count and the read. False, with
     * the buffer emptied, when the buffer has no such line (any more). */
    bool (*LogBufferCopyLine)(LogBufferHandle handle, uint32_t index, char* buffer,
                              uint32_t size);
} LogBufferTable;

/* [SECTION] DrawTable ---------------------------------------------------- */

/* A small widget set over Dear ImGui. Call it only while the overlay draws:
 * from your DrawCallback or from your ConfigCallback with ConfigAction_Edit.
 * Texts are only read during the call. */
typedef struct DrawTable {
    void (*Separator)(void);                                              /* 0 */
    /* 1: printf-style (the compiler checks the arguments) */
    void (*Text)(ORVEL_FORMAT_STRING const char* format, ...) ORVEL_PRINTF_FORMAT(1, 2);
    bool (*Button)(const char* label);                                    /* 2: clicked */
    bool (*Checkbox)(const char* label, bool* value);                     /* 3: toggled */
    /* 4: a one-line text field on buffer (size bytes); with enter_returns
     * the result is true when Enter is pressed, else when the text changed.
     * The buffer holds any UTF-8, emoji included, and any bytes your code
     * puts there; the field shows your own changes at its next draw. */
    bool (*InputText)(const char* label, char* buffer, uint32_t size, bool enter_returns);
    /* 5-7: side-by-side panes: HBoxLeft, left content, HBoxRight, right
     * content, HBoxEnd. The left pane takes fraction of the width, at least
     * min_width font sizes. The bool results of the four box functions
     * (HBoxLeft, HBoxRight, VBoxTop, VBoxBottom) have no meaning: ignore
     * them and always draw the contents and end the boxes. */
    bool (*HBoxLeft)(float fraction, float min_width);
    bool (*HBoxRight)(void);
    void (*HBoxEnd)(void);
    /* 8-10: stacked panes, likewise (results without meaning); the top one
     * takes fraction of the height, at least min_lines lines. */
    bool (*VBoxTop)(float fraction, float min_lines);
    bool (*VBoxBottom)(void);
    void (*VBoxEnd)(void);
    bool (*DragInt)(const char* label, int32_t* value, int32_t min, int32_t max);     /* 11 */
    bool (*DragFloat)(const char* label, float* value, float min, float max);         /* 12 */
    /* 13: a scrolling view of every line of a log buffer (0 draws nothing). */
    void (*ShowLogBuffer)(LogBufferHandle handle, bool scroll_to_bottom);
    /* 14: the same over the given line numbers only (lines may be NULL: all). */
    void (*ShowFilteredLogBuffer)(LogBufferHandle handle, const uint32_t* lines, uint32_t count,
                                  bool scroll_to_bottom);
    /* 15: a list of count items; *selected is the highlighted one and becomes
     * the clicked one. True when an item was clicked. */
    bool (*SelectionList)(uint32_t* selected, void* user, uint32_t count,
                          SelectionListCallback item_text);
    /* 16: a scrolling table with a header row; cell draws each visible cell. */
    void (*Table)(const char* const* headers, uint32_t column_count, void* user,
                  uint32_t row_count, TableCellCallback cell);
    /* 17: tabs; *active becomes the open tab's index (draw its content after). */
    void (*TabBar)(const char* const* names, uint32_t count, uint32_t* active);
    /* 18: a wrapping row of buttons; the index of the one clicked, or -1. */
    int32_t (*ButtonBar)(const char* const* labels, uint32_t count);
    void (*HelpMarker)(const char* text);                                 /* 19: "(?)" tooltip */
    void (*SameLine)(void);                                               /* 20 */
    /* 21: one option of a radio group: set *counter to 0 before the first
     * option; *selected holds the number (0, 1, ...) of the chosen one. */
    bool (*RadioButton)(const char* label, int32_t* selected, int32_t* counter);
    /* 22: a button that opens link (a path or an address) with the shell. */
    void (*LinkButton)(const char* label, const char* link);
    /* 23-24: sliders; format may be NULL. A range of 0..0 (equal bounds for
     * the float slider) is an unbounded drag field instead. */
    bool (*SliderInt)(const char* label, int32_t* value, int32_t min, int32_t max,
                      const char* format);
    bool (*SliderFloat)(const char* label, float* value, float min, float max,
                        const char* format);
} DrawTable;

/* [SECTION] CallbackTable ------------------------------------------------ */

/* Registering your mod. Call these from your OrvelConsoleReceiver, so that
 * your settings are read at start-up. */
typedef struct CallbackTable {
    /* 0: registers a mod named mod_name (3 to 31 characters, else the game
     * ends; stored as your pointer: keep it alive). The name labels your tab
     * and your settings; a second mod of a name already registered shares its
     * settings, and a save keeps the first one's value of a key both write. */
    ModHandle (*RegisterMod)(const char* mod_name);
    /* 1: gives your mod a tab in the overlay. */
    void (*RegisterDrawCallback)(ModHandle owner, DrawCallback callback);
    /* 2: gives your mod settings in the configuration file and the Settings tab. */
    void (*RegisterConfigCallback)(ModHandle owner, ConfigCallback callback);
    /* 3: receives your hotkeys. */
    void (*RegisterHotkeyCallback)(ModHandle owner, HotkeyCallback callback);
    /* 4: a hotkey named name (1 to 31 characters, copied; empty or longer
     * ends the game) that the player binds in the Hotkeys tab; userdata comes
     * back to your HotkeyCallback. No hotkey but the overlay's own fires
     * while one of the overlay's text fields has the keyboard focus. */
    void (*RequestHotkey)(ModHandle owner, const char* name, uint64_t userdata);
    void* reserved; /* 5: always NULL: the end of the table */
} CallbackTable;

/* [SECTION] ConfigTable -------------------------------------------------- */

/* Bindings between your variables and the configuration file; call one per
 * setting from your ConfigCallback with the action it was given. key (also
 * the widget's label) names the setting within your mod. Reading a key the
 * file does not hold (or holds malformed, for ConfigBinary) leaves your
 * variable as it was: set the defaults before the read. */
typedef struct ConfigTable {
    void (*ConfigU32)(ConfigAction action, const char* key, uint32_t* value);          /* 0 */
    /* 1: a text of at most size - 1 bytes in buffer (size at least 1); it may
     * hold any byte but zero, '!' and line feeds included. */
    void (*ConfigString)(ConfigAction action, const char* key, char* buffer, uint32_t size);
    void (*ConfigBool)(ConfigAction action, const char* key, bool* value);             /* 2 */
    void (*ConfigFloat)(ConfigAction action, const char* key, float* value);           /* 3 */
    /* 4: count bytes as hexadecimal; false, with the block untouched, when
     * the stored value is malformed (not exactly 2 * count hex digits). */
    bool (*ConfigBinary)(ConfigAction action, const char* key, void* block, uint32_t count);
    /* 5 (version 2): a signed 32-bit number (the type the sliders take). */
    void (*ConfigS32)(ConfigAction action, const char* key, int32_t* value);
} ConfigTable;

/* [SECTION] StdTable ----------------------------------------------------- */

/* The runtime functions OrvelConsole itself uses. */
typedef struct StdTable {
    void* (*Malloc)(size_t size);
    void (*Free)(void* block);
    /* standard: at most size - 1 characters and a zero; returns the length of
     * the complete output, or -1 when formatting fails */
    int (*Snprintf)(char* buffer, size_t size, ORVEL_FORMAT_STRING const char* format, ...)
        ORVEL_PRINTF_FORMAT(3, 4);
    void* (*Memcpy)(void* destination, const void* source, size_t count);
    void* (*Memset)(void* destination, int value, size_t count);
} StdTable;

/* [SECTION] ConsoleTable ------------------------------------------------- */

/* The game's console. */
typedef struct ConsoleTable {
    /* 0: runs a console command as if typed (recorded in the history). At most
     * 511 characters are used. */
    void (*RunCommand)(const char* command);
    /* 1: prints a line to the console output (and the game's own console once
     * the game has printed something itself). Before the output's buffer
     * exists (OrvelConsole's own receiver, which may run after yours, or the
     * first GetConsoleOutputHandle makes it), the line goes to
     * OrvelConsoleLog.txt only. */
    void (*PrintText)(const char* text);
    /* 2: whether the game's console can take commands yet. */
    bool (*IsConsoleReady)(void);
    /* 3: sets the game's pause flag (no effect when it cannot be found). */
    void (*SetGamePaused)(bool paused);
    /* 4: the game's pause flag (false when it cannot be found). */
    bool (*IsGamePaused)(void);
    /* 5: the game's form lookup by id (returns NULL when the game function
     * was not found); see OrvelPassThrough. */
    OrvelPassThrough GetFormByID;
    /* 6: the game's form name function, likewise. */
    OrvelPassThrough GetFormName;
    /* 7: the log buffer of everything printed to the console. */
    LogBufferHandle (*GetConsoleOutputHandle)(void);
} ConsoleTable;

/* [SECTION] WinApiTable -------------------------------------------------- */

/* A few Windows calls with UTF-8 texts; each writes its arguments, and on
 * failure the system's error text, to OrvelConsoleLog.txt. */
typedef struct WinApiTable {
    bool (*wrapped_VirtualProtect)(void* address, uint64_t size, uint32_t new_protect,
                                   uint32_t* old_protect);
    /* NULL name: the game executable */
    void* (*wrapped_GetModuleHandle)(const char* module_name);
    /* true when the shell accepted the request */
    bool (*wrapped_ShellExecute)(const char* operation, const char* file);
    /* blocks the calling thread until the box is closed */
    void (*wrapped_MessageBox)(const char* message, const char* caption);
    void* (*wrapped_GetProcAddress)(void* module, const char* function_name);
    /* waits up to milliseconds for a debugger; true when one is attached */
    bool (*WaitForDebugger)(uint32_t milliseconds);
} WinApiTable;

/* [SECTION] CsvTable ----------------------------------------------------- */

typedef struct CsvTable {
    /* 0: loads a file next to OrvelConsole.dll; NULL when it cannot be read
     * or is malformed (the log says why). */
    CsvFile* (*CSV_Load)(const char* file_name);
    /* 1: releases a loaded file and every text in it. */
    void (*CSV_Free)(CsvFile* csv);
    /* 2: rows and columns (either pointer may be NULL). */
    void (*CSV_GetSize)(CsvFile* csv, uint32_t* rows, uint32_t* columns);
    /* 3: a cell's text, valid until CSV_Free; row and column must be in range.
     * Row 0 is the file's first line (a header line is a row like any). */
    const char* (*CSV_ReadCell)(CsvFile* csv, uint32_t row, uint32_t column);
} CsvTable;

/* [SECTION] ParseTable --------------------------------------------------- */

/* Numbers in decimal, "0x" hexadecimal (or hexadecimal digits when hex is
 * set) and decimal floats with fraction and exponent; true when accepted.
 * The 64-bit slots and ParseDouble leave *value untouched on failure; the
 * narrower ones and ParseFloat clamp to their range and write 0 on failure. */
typedef struct ParseTable {
    bool (*ParseU64)(const char* text, uint64_t* value, bool hex); /* 0 */
    bool (*ParseU32)(const char* text, uint32_t* value, bool hex); /* 1 */
    bool (*ParseU16)(const char* text, uint16_t* value, bool hex); /* 2 */
    bool (*ParseU8)(const char* text, uint8_t* value, bool hex);   /* 3 */
    bool (*ParseS64)(const char* text, int64_t* value, bool hex);  /* 4 */
    bool (*ParseS32)(const char* text, int32_t* value, bool hex);  /* 5 */
    bool (*ParseS16)(const char* text, int16_t* value, bool hex);  /* 6 */
    bool (*ParseS8)(const char* text, int8_t* value, bool hex);    /* 7 */
    bool (*ParseDouble)(const char* text, double* value);          /* 8 */
    bool (*ParseFloat)(const char* text, float* value);            /* 9 */
    /* 10: "0" or "1" after blanks (only that character is looked at) */
    bool (*ParseBool)(const char* text, bool* value);
    /* 11: a text, optionally in double quotes ("" inside stands for one);
     * the copy is cut to size - 1 bytes and always terminated */
    bool (*ParseString)(const char* text, char* buffer, uint32_t size);
} ParseTable;

/* [SECTION] OrvelAPI ----------------------------------------------------- */

/* The root table: one pointer per service table, in this order, then (from
 * version 2 on) the version and how many slots each table has. A version 1
 * DLL ends after slot 9: ORVEL_API_HAS_COUNTS tells whether the fields after
 * it are there. */
typedef struct OrvelAPI {
    const HookTable* hook;             /* 0 */
    const LogBufferTable* log_buffer;  /* 1 */
    const DrawTable* draw;             /* 2 */
    const CallbackTable* callback;     /* 3 */
    const ConfigTable* config;         /* 4 */
    const StdTable* std;               /* 5 */
    const ConsoleTable* console;       /* 6 */
    const WinApiTable* winapi;         /* 7 */
    const CsvTable* csv;               /* 8 */
    const ParseTable* parse;           /* 9 */
    /* 10 onwards, version 2: */
    uint32_t magic;            /* ORVEL_API_MAGIC */
    uint32_t version;          /* the DLL's ORVEL_API_VERSION */
    uint32_t hook_slots;       /* the number of slots of each table */
    uint32_t log_buffer_slots;
    uint32_t draw_slots;
    uint32_t callback_slots;   /* the null end slot included */
    uint32_t config_slots;
    uint32_t std_slots;
    uint32_t console_slots;
    uint32_t winapi_slots;
    uint32_t csv_slots;
    uint32_t parse_slots;
} OrvelAPI;

/* Whether the DLL has the fields after slot 9 (version 2 or later). The
 * word read is still inside a version 1 DLL's image. */
#define ORVEL_API_HAS_COUNTS(api) ((api)->magic == ORVEL_API_MAGIC)
/* The DLL's interface version: 1 for a DLL without it. */
#define ORVEL_API_DLL_VERSION(api) (ORVEL_API_HAS_COUNTS(api) ? (api)->version : 1u)

/* The number of slots of each table in version 1. */
#define ORVEL_V1_SLOTS_hook 7u
#define ORVEL_V1_SLOTS_log_buffer 6u
#define ORVEL_V1_SLOTS_draw 25u
#define ORVEL_V1_SLOTS_callback 6u
#define ORVEL_V1_SLOTS_config 5u
#define ORVEL_V1_SLOTS_std 5u
#define ORVEL_V1_SLOTS_console 8u
#define ORVEL_V1_SLOTS_winapi 6u
#define ORVEL_V1_SLOTS_csv 4u
#define ORVEL_V1_SLOTS_parse 12u

/* How many slots table (a field name of OrvelAPI: draw, config, ...) has in
 * the DLL the mod runs with. */
#define ORVEL_TABLE_SLOTS(api, table)                                                               \
    (ORVEL_API_HAS_COUNTS(api) ? (api)->table##_slots : ORVEL_V1_SLOTS_##table)
/* The place of a slot in its table (nothing is read through it). */
#define ORVEL_SLOT_INDEX(api, table, slot)                                                          \
    ((uint32_t)(((const char*)&(api)->table->slot - (const char*)(api)->table) / sizeof(void*)))
/* Whether the DLL's table has the slot: call a slot of a later version only
 * when it does, for example
 *
 *     if (ORVEL_HAS_SLOT(api, log_buffer, LogBufferCopyLine)) ...
 */
#define ORVEL_HAS_SLOT(api, table, slot)                                                            \
    (ORVEL_SLOT_INDEX(api, table, slot) < ORVEL_TABLE_SLOTS(api, table))

/* The receiver a mod exports, and OrvelConsole.dll's own export. */
typedef void (*OrvelConsoleReceiverFn)(const OrvelAPI* api);
typedef const OrvelAPI* (*GetOrvelAPIFn)(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ORVEL_CONSOLE_H */
