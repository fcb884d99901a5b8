/* Example Mod: a complete OrvelConsole mod in plain C, against the public
 * header alone.
 *
 *  - a tab of its own in the overlay, drawn with the DrawTable;
 *  - two settings of different kinds, stored in OrvelConsoleConfig.txt;
 *  - a hotkey ("Say hello", unbound until the player binds it) that prints to
 *    the game's console and to the mod's own log buffer;
 *  - a log buffer, shown in its tab and kept in ExampleModLog.txt;
 *  - a CSV file it ships (ExampleMod.csv, next to OrvelConsole.dll), read at
 *    start-up and shown as a table.
 *
 * Build it as a DLL that the SFSE loader loads (it exports SFSEPlugin_Version
 * and SFSEPlugin_Load) and that exports OrvelConsoleReceiver; the header's
 * ORVEL_PLUGIN_VERSION and ORVEL_RECEIVER declare both as the loader and
 * OrvelConsole look for them. */
#include "orvel_console.h"

#include <stdbool.h>
#include <stdint.h>

/* The loader's version record, with every game version the mod supports. */
ORVEL_PLUGIN_VERSION("ExampleMod", "OrvelConsole authors", 1, ORVEL_GAME_VERSION(1, 13, 61));

ORVEL_EXTERN_C ORVEL_EXPORT bool SFSEPlugin_Load(const void* loader) {
    (void)loader;
    return true; /* everything starts in the receiver */
}

/* The table stays valid for the whole process; keeping the pointer is fine. */
static const OrvelAPI* api;
static LogBufferHandle example_log;
static CsvFile* planets;

/* Settings: a flag and a number, with their defaults. */
static bool greet_loudly = false;
static uint32_t greetings = 0;

static void draw_tab(void* imgui_context) {
    const DrawTable* draw = api->draw;
    (void)imgui_context;
    draw->Text("Example Mod: greetings so far: %u", greetings);
    draw->Checkbox("Greet loudly", &greet_loudly);
    if (draw->Button("Say hello")) {
        api->console->PrintText(greet_loudly ? "HELLO FROM EXAMPLE MOD!"
                                             : "hello from Example Mod");
        api->log_buffer->LogBufferAppend(example_log, "hello (button)");
        greetings++;
    }
    draw->Separator();
    if (planets != NULL) {
        uint32_t rows = 0, columns = 0;
        api->csv->CSV_GetSize(planets, &rows, &columns);
        for (uint32_t row = 0; row < rows; ++row) {
            draw->Text("%s: %s", api->csv->CSV_ReadCell(planets, row, 0),
                       columns > 1 ? api->csv->CSV_ReadCell(planets, row, 1) : "");
        }
        draw->Separator();
    }
    draw->ShowLogBuffer(example_log, true);
}

static void config(ConfigAction action) {
    /* The same call reads, writes or edits (Settings tab) each setting. */
    api->config->ConfigBool(action, "Greet loudly", &greet_loudly);
    api->config->ConfigU32(action, "Greetings", &greetings);
}

static void hotkey(uint64_t userdata) {
    (void)userdata;
    greetings++;
    char line[64];
    api->std->Snprintf(line, sizeof line, "hello #%u from Example Mod's hotkey", greetings);
    api->console->PrintText(line);
    api->log_buffer->LogBufferAppend(example_log, line);
}

ORVEL_RECEIVER(table) {
    api = table;
    /* The name is stored as this pointer: a string literal lives long enough. */
    const ModHandle mod = api->callback->RegisterMod("Example Mod");
    api->callback->RegisterDrawCallback(mod, draw_tab);
    api->callback->RegisterConfigCallback(mod, config);
    api->callback->RegisterHotkeyCallback(mod, hotkey);
    api->callback->RequestHotkey(mod, "Say hello", 0);
    example_log = api->log_buffer->LogBufferCreate("Example Mod", "ExampleModLog.txt");
    api->log_buffer->LogBufferAppend(example_log, "Example Mod loaded");
    planets = api->csv->CSV_Load("ExampleMod.csv");
    if (planets == NULL) api->log_buffer->LogBufferAppend(example_log, "ExampleMod.csv not found");
}
