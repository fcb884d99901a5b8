// Example Mod C++: the same kind of mod as the C example, written in C++
// against the public header alone.
//
//  - ORVEL_RECEIVER and ORVEL_PLUGIN_VERSION give the receiver and the
//    loader's record C linkage, so OrvelConsole and the loader find them by
//    their plain names;
//  - a tab with a slider bound to a signed setting and the console's newest
//    line, read with the copy-out call that is safe on any thread;
//  - a hotkey ("Print level", unbound until the player binds it) that prints
//    the level to the game's console and to the mod's own log file;
//  - checks with ORVEL_HAS_SLOT before it calls a slot that older versions of
//    OrvelConsole lack, and works without them.
#include "orvel_console.h"

#include <cstdint>

ORVEL_PLUGIN_VERSION("ExampleModCpp", "OrvelConsole authors", 1, ORVEL_GAME_VERSION(1, 13, 61));

ORVEL_EXTERN_C ORVEL_EXPORT bool SFSEPlugin_Load(const void* /*loader*/) {
    return true; // everything starts in the receiver
}

namespace {

const OrvelAPI* api = nullptr; // valid for the whole process
LogBufferHandle mod_log = 0;
bool has_copy_line = false; // LogBufferCopyLine (version 2)
bool has_signed = false;    // ConfigS32 (version 2)

// The setting, with its default.
int32_t level = -3;
// A version 1 OrvelConsole has no signed setting: the level is stored as
// its unsigned bits there.
uint32_t level_bits = 0;

void PrintLevel() {
    char line[96];
    api->std->Snprintf(line, sizeof line, "Example Mod C++: level %d", static_cast<int>(level));
    api->console->PrintText(line);
    api->log_buffer->LogBufferAppend(mod_log, line);
}

void DrawTab(void* /*imgui_context*/) {
    const DrawTable& draw = *api->draw;
    draw.SliderInt("Level", &level, -10, 10, nullptr);
    if (draw.Button("Print level")) PrintLevel();
    draw.Separator();
    // The console's newest line. The copy-out read answers false when the
    // player cleared the output since the count was taken.
    const LogBufferHandle output = api->console->GetConsoleOutputHandle();
    const uint32_t count = api->log_buffer->LogBufferGetLineCount(output);
    char newest[256] = "";
    if (count > 0) {
        if (has_copy_line) {
            if (!api->log_buffer->LogBufferCopyLine(output, count - 1, newest, sizeof newest))
                newest[0] = '\0';
        } else {
            api->std->Snprintf(newest, sizeof newest, "%s",
                               api->log_buffer->LogBufferGetLine(output, count - 1));
        }
    }
    draw.Text("Newest console line: %s", newest);
    draw.ShowLogBuffer(mod_log, true);
}

void Settings(ConfigAction action) {
    if (has_signed) {
        api->config->ConfigS32(action, "Level", &level);
        return;
    }
    level_bits = static_cast<uint32_t>(level);
    api->config->ConfigU32(action, "Level", &level_bits);
    level = static_cast<int32_t>(level_bits);
}

void Hotkey(uint64_t /*userdata*/) {
    PrintLevel();
}

} // namespace

ORVEL_RECEIVER(table) {
    api = table;
    has_copy_line = ORVEL_HAS_SLOT(api, log_buffer, LogBufferCopyLine);
    has_signed = ORVEL_HAS_SLOT(api, config, ConfigS32);
    const ModHandle mod = api->callback->RegisterMod("Example Mod C++");
    api->callback->RegisterDrawCallback(mod, DrawTab);
    api->callback->RegisterConfigCallback(mod, Settings);
    api->callback->RegisterHotkeyCallback(mod, Hotkey);
    api->callback->RequestHotkey(mod, "Print level", 0);
    mod_log = api->log_buffer->LogBufferCreate("Example Mod C++", "ExampleModCppLog.txt");
    char line[96];
    api->std->Snprintf(line, sizeof line, "Example Mod C++ loaded: interface version %u",
                       static_cast<unsigned>(ORVEL_API_DLL_VERSION(api)));
    api->log_buffer->LogBufferAppend(mod_log, line);
}
