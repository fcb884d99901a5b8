/* A mod written in plain C against orvel_console.h alone: it reaches every
 * table the root table holds and checks what each gives back. */
#include "orvel_console.h"

#include <stddef.h>
#include <string.h>

/* Exercises the plugin interface from the receiving side and keeps score of what went wrong. The
   receiver clears the score, checks that the tables are present and their slots filled, compares
   the slot counts, then passes the tables to the Use functions, which call into them and compare
   results. A failed check is recorded and the run goes on, so one pass can gather several
   failures. The count and the report are static and belong to the latest receiver call, so the
   accessors at the end are meaningful only after it has run. */
static int g_failures;
static char g_report[2048];

/* Counts a failure and appends the condition's source text to the report. The 2 leaves room for
   the newline and the terminator; once the report is full the text is dropped, but the failure
   still counts. The do/while makes the macro one statement, so it can stand under an if. */
#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            ++g_failures;                                                                          \
            if (strlen(g_report) + strlen(#condition) + 2 < sizeof g_report) {                     \
                strcat(g_report, #condition);                                                      \
                strcat(g_report, "\n");                                                            \
            }                                                                                      \
        }                                                                                          \
    } while (0)

static void Draw(void* imgui_context) {
    (void)imgui_context;
}
static void Config(ConfigAction action) {
    (void)action;
}
static void Hotkey(uint64_t userdata) {
    (void)userdata;
}

static const char* const kModName = "CTestMod";

static void UseStd(const StdTable* std) {
    char small[4];
    char* block;
    /* The return value is the untruncated length, 10, although four bytes hold only "012" and the
       terminator. */
    CHECK(std->Snprintf(small, sizeof small, "%s", "0123456789") == 10);
    CHECK(strcmp(small, "012") == 0);
    block = (char*)std->Malloc(16);
    CHECK(block != NULL);
    if (block) {
        /* Fills 15 of the 16 bytes; the last is kept for the terminator that strcmp needs below. */
        std->Memset(block, 'x', 15);
        block[15] = '\0';
        /* Two bytes are copied without a terminator, so 13 of the 15 x's stay behind "ab". */
        CHECK(std->Memcpy(block, "ab", 2) == block);
        CHECK(strcmp(block, "abxxxxxxxxxxxxx") == 0);
        std->Free(block);
    }
}

static void UseLogBuffers(const LogBufferTable* logs) {
    LogBufferHandle handle = logs->LogBufferCreate("CTestMod log", NULL);
    CHECK(handle != 0);
    logs->LogBufferAppend(handle, "first\n");
    /* The last line has no newline yet counts as a line, while the newline after "first" is
       neither kept in the text nor starts an empty line: two lines in all. */
    logs->LogBufferAppend(handle, "second");
    CHECK(logs->LogBufferGetLineCount(handle) == 2);
    CHECK(strcmp(logs->LogBufferGetLine(handle, 0), "first") == 0);
    {
        char copy[8];
        CHECK(logs->LogBufferCopyLine(handle, 1, copy, sizeof copy));
        CHECK(strcmp(copy, "second") == 0);
    }
    logs->LogBufferClear(handle);
    CHECK(logs->LogBufferGetLineCount(handle) == 0);
    {
        /* Starts non-empty so that the check below proves the failed copy wrote an empty string.
           Index 1 was valid before the clear and is past the end now. */
        char copy[8] = "x";
        CHECK(!logs->LogBufferCopyLine(handle, 1, copy, sizeof copy));
        CHECK(copy[0] == '\0');
    }
    handle = logs->LogBufferRestore("CTestMod history", "ctest_history.txt");
    CHECK(handle != 0);
}

/* RegisterMod comes first because the other registrations need its handle. */
static void UseCallbacks(const CallbackTable* callbacks) {
    ModHandle mod = callbacks->RegisterMod(kModName);
    callbacks->RegisterDrawCallback(mod, Draw);
    callbacks->RegisterConfigCallback(mod, Config);
    callbacks->RegisterHotkeyCallback(mod, Hotkey);
    callbacks->RequestHotkey(mod, "CTest Hotkey", 42);
    CHECK(callbacks->reserved == NULL);
}

static void UseConsole(const ConsoleTable* console) {
    /* The two form slots are cast to this signature before they are called. */
    typedef void* (*FormById)(uint32_t id);
    CHECK(console->GetConsoleOutputHandle() != 0);
    /* Asking twice must give the same handle, not a new buffer each time. */
    CHECK(console->GetConsoleOutputHandle() == console->GetConsoleOutputHandle());
    console->PrintText("printed by a C mod");
    /* The receiver has to run before the console is ready and while the game is not paused, or
       these two checks fail. */
    CHECK(!console->IsConsoleReady());
    CHECK(!console->IsGamePaused());
    console->SetGamePaused(true);
    CHECK(((FormById)console->GetFormByID)(0x14) == NULL);
    CHECK(((FormById)console->GetFormName)(0x14) == NULL);
}

static void UseWinApi(const WinApiTable* winapi) {
    void* kernel = winapi->wrapped_GetModuleHandle("kernel32.dll");
    CHECK(kernel != NULL);
    CHECK(winapi->wrapped_GetModuleHandle(NULL) != NULL);
    CHECK(winapi->wrapped_GetProcAddress(kernel, "GetTickCount") != NULL);
}

/* Needs ctest_mod.csv with two rows of two columns. Indexes start at 0, so cell (1, 1) is the last
   one, and the comma inside it must not split it into two. */
static void UseCsv(const CsvTable* csv_table) {
    uint32_t rows = 0, columns = 0;
    CsvFile* csv = csv_table->CSV_Load("ctest_mod.csv");
    CHECK(csv != NULL);
    if (!csv) return;
    csv_table->CSV_GetSize(csv, &rows, &columns);
    CHECK(rows == 2 && columns == 2);
    CHECK(strcmp(csv_table->CSV_ReadCell(csv, 1, 1), "quoted, cell") == 0);
    csv_table->CSV_Free(csv);
}

/* The outputs start with values other than the expected ones, so a parser that reports success
   without writing is caught. Out-of-range input is clamped and still succeeds (-200 becomes -128),
   a leading space is accepted, and a doubled quote inside quotes yields one. */
static void UseParse(const ParseTable* parse) {
    uint32_t u32 = 0;
    int8_t s8 = 0;
    double d = 0;
    float f = 0;
    bool b = false;
    char text[8];
    CHECK(parse->ParseU32("0x10", &u32, false) && u32 == 16);
    CHECK(parse->ParseS8("-200", &s8, false) && s8 == -128);
    CHECK(parse->ParseDouble("1.5e3", &d) && d == 1500.0);
    CHECK(parse->ParseFloat("0.5", &f) && f == 0.5f);
    CHECK(parse->ParseBool(" 1", &b) && b);
    CHECK(parse->ParseString("\"a\"\"b\"", text, sizeof text) && strcmp(text, "a\"b") == 0);
}

/* Every slot of a table holds a function, except the one at null_slot (or
 * none, when null_slot is the slot count). */
typedef void (*AnySlot)(void);
/* Reads the table as a plain array of function pointers, so it suits only tables made up of slots
   of that size. */
static void CheckSlots(const char* table_name, const void* table, size_t size, size_t null_slot) {
    const AnySlot* slots = (const AnySlot*)table;
    size_t i;
    for (i = 0; i < size / sizeof(AnySlot); ++i) {
        /* Catches both mistakes: an empty slot that should be filled, and a filled slot that
           should be empty. */
        if ((slots[i] == NULL) != (i == null_slot)) {
            ++g_failures;
            if (strlen(g_report) + strlen(table_name) + 16 < sizeof g_report) {
                char line[16];
                strcat(g_report, table_name);
                line[0] = ' ';
                /* Writes the index as two digits, so slot 7 appears as "07"; this holds for
                   indexes up to 99. */
                line[1] = (char)('0' + (int)(i / 10));
                line[2] = (char)('0' + (int)(i % 10));
                line[3] = '\n';
                line[4] = '\0';
                strcat(g_report, line);
            }
        }
    }
}

static void UseHook(const HookTable* hook, const WinApiTable* winapi) {
    void* exe = winapi ? winapi->wrapped_GetModuleHandle(NULL) : NULL;
    CHECK(hook->Relocate(0) == exe);
    CHECK(hook->Relocate(0x40) == (char*)exe + 0x40);
    /* With no such module there is no entry to read or replace, so both calls give NULL; g_report
       merely supplies an address. */
    CHECK(hook->ReadIATEntry("no-such-module.dll", "Nothing") == NULL);
    CHECK(hook->HookIATEntry("no-such-module.dll", "Nothing", g_report) == NULL);
}

static void UseConfig(const ConfigTable* config) {
    /* Outside a ConfigCallback the bindings are only reachable, not callable:
     * their slots are checked with the others. */
    (void)config;
}

static void UseDraw(const DrawTable* draw) {
    /* Likewise: the widgets are drawn only inside a frame. */
    (void)draw;
}

/* The version and slot counts after slot 9, and what a mod asks of them; a
 * copy of the table without them stands for a DLL of version 1. */
static void CheckVersion(const OrvelAPI* api) {
    /* Copies only the root table; its pointers still lead to the same tables, so just the version
       fields can differ. */
    OrvelAPI older = *api;
    CHECK(ORVEL_API_HAS_COUNTS(api));
    CHECK(api->magic == ORVEL_API_MAGIC);
    CHECK(api->version == ORVEL_API_VERSION);
    CHECK(ORVEL_API_DLL_VERSION(api) == ORVEL_API_VERSION);
    /* These counts are written out as numbers, so a table that gains a slot needs its number
       changed here too. */
    CHECK(api->hook_slots == 7);
    CHECK(api->log_buffer_slots == 7);
    CHECK(api->draw_slots == 25);
    CHECK(api->callback_slots == 6);
    CHECK(api->config_slots == 6);
    CHECK(api->std_slots == 5);
    CHECK(api->console_slots == 8);
    CHECK(api->winapi_slots == 6);
    CHECK(api->csv_slots == 4);
    CHECK(api->parse_slots == 12);
    CHECK(ORVEL_SLOT_INDEX(api, draw, SliderFloat) == 24);
    CHECK(ORVEL_HAS_SLOT(api, draw, SliderFloat));
    CHECK(ORVEL_HAS_SLOT(api, log_buffer, LogBufferCopyLine));
    CHECK(ORVEL_HAS_SLOT(api, config, ConfigS32));
    CHECK(ORVEL_HAS_SLOT(api, parse, ParseString));
    /* Without the magic the counts in the copy are disregarded: config_slots still holds 6, yet
       the macro answers 5, which leaves out ConfigS32. */
    older.magic = 0;
    CHECK(ORVEL_API_DLL_VERSION(&older) == 1);
    CHECK(ORVEL_TABLE_SLOTS(&older, config) == 5);
    CHECK(ORVEL_HAS_SLOT(&older, draw, SliderFloat));
    CHECK(ORVEL_HAS_SLOT(&older, config, ConfigBinary));
    CHECK(!ORVEL_HAS_SLOT(&older, config, ConfigS32));
    CHECK(!ORVEL_HAS_SLOT(&older, log_buffer, LogBufferCopyLine));
    /* A later DLL's table that lacks a slot this header has. */
    older = *api;
    /* SliderFloat has index 24, so a count of 24 just excludes it, while SliderInt remains within. */
    older.draw_slots = 24;
    CHECK(!ORVEL_HAS_SLOT(&older, draw, SliderFloat));
    CHECK(ORVEL_HAS_SLOT(&older, draw, SliderInt));
}

void c_test_mod_receiver(const OrvelAPI* api) {
    g_failures = 0;
    g_report[0] = '\0';
    CHECK(api != NULL);
    if (!api) return;
    /* Every table is there, with every slot filled. */
    CHECK(api->hook != NULL);
    CHECK(api->log_buffer != NULL);
    CHECK(api->draw != NULL);
    CHECK(api->callback != NULL);
    CHECK(api->config != NULL);
    CHECK(api->std != NULL);
    CHECK(api->console != NULL);
    CHECK(api->winapi != NULL);
    CHECK(api->csv != NULL);
    CHECK(api->parse != NULL);
    /* (size_t)-1 matches no index, so no slot may be NULL. */
    if (api->hook) CheckSlots("hook", api->hook, sizeof *api->hook, (size_t)-1);
    if (api->log_buffer)
        CheckSlots("log_buffer", api->log_buffer, sizeof *api->log_buffer, (size_t)-1);
    if (api->draw) CheckSlots("draw", api->draw, sizeof *api->draw, (size_t)-1);
    /* Slot 5, the last of six, is the reserved one and must be NULL. */
    if (api->callback) CheckSlots("callback", api->callback, sizeof *api->callback, 5);
    if (api->config) CheckSlots("config", api->config, sizeof *api->config, (size_t)-1);
    if (api->std) CheckSlots("std", api->std, sizeof *api->std, (size_t)-1);
    if (api->console) CheckSlots("console", api->console, sizeof *api->console, (size_t)-1);
    if (api->winapi) CheckSlots("winapi", api->winapi, sizeof *api->winapi, (size_t)-1);
    if (api->csv) CheckSlots("csv", api->csv, sizeof *api->csv, (size_t)-1);
    if (api->parse) CheckSlots("parse", api->parse, sizeof *api->parse, (size_t)-1);
    CheckVersion(api);
    /* And each one does what it says. */
    if (api->hook) UseHook(api->hook, api->winapi);
    if (api->std) UseStd(api->std);
    if (api->log_buffer) UseLogBuffers(api->log_buffer);
    if (api->draw) UseDraw(api->draw);
    if (api->callback) UseCallbacks(api->callback);
    if (api->config) UseConfig(api->config);
    if (api->console) UseConsole(api->console);
    if (api->winapi) UseWinApi(api->winapi);
    if (api->csv) UseCsv(api->csv);
    if (api->parse) UseParse(api->parse);
}

int c_test_mod_failures(void) {
    return g_failures;
}
/* Gives one failure per line, in the static buffer itself, which the next receiver call
   overwrites. */
const char* c_test_mod_report(void) {
    return g_report;
}
const char* c_test_mod_name(void) {
    return kModName;
}
