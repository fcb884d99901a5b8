// The Help tab's "Game functions" section.
#include "main_window/game_functions_help.h"

#include "main/dll_dir.h"

#include <imgui.h>

#include <cstdio>

namespace {

// How many of the log's lines go into the report: start-up's, where
// discovery logged what it found.
constexpr int kReportLogLines = 60;

const char* const kFeatures[kGameFunctionCount] = {
    "commands",
    "output",
    "pause",
    "console ready (the console tab, commands of hotkeys and mods)",
    "form lookups",
    "form lookups",
};

std::string Where(const FunctionDiscovery& result) {
    if (result.file_line != 0) return "file line " + std::to_string(result.file_line);
    return "built-in " + std::to_string(result.builtin);
}

} // namespace

std::string GameFunctionState(const FunctionDiscovery& result) {
    if (!game_discovery_report.ran) return "not searched";
    switch (result.state) {
    case FunctionState::kFound:
        if (!result.hooked_by.empty()) return "already hooked by " + result.hooked_by + ", found: " + Where(result);
        return "found: " + Where(result);
    case FunctionState::kAmbiguous:
        return "ambiguous (matches at two places or more), not used";
    case FunctionState::kNotFound:
        break;
    }
    if (result.has_nearest) {
        return "not found, nearest " + std::to_string(result.nearest_matching) + " of " +
               std::to_string(result.nearest_count);
    }
    return "not found";
}

const char* GameFunctionFeatures(size_t function) {
    return function < kGameFunctionCount ? kFeatures[function] : "";
}

std::string GameVersionText() {
    const GameDiscoveryReport& report = game_discovery_report;
    if (!report.ran) return "Game version: not read yet";
    if (!report.has_game_version) return "Game version: unknown (the game executable has no version resource)";
    std::string text = "Game version: " + FormatGameVersion(report.game_version);
    if (!GameVersionSupported(report.game_version)) {
        text += " - outside the versions this OrvelConsole names (" + FormatGameVersion(kOldestSupportedGame) +
                " - " + FormatGameVersion(kNewestSupportedGame) +
                "); the table below says what works";
    }
    return text;
}

std::string GameFunctionsReport() {
    std::string report = "OrvelConsole 1.4.3\n" + GameVersionText() + "\n\nGame functions:\n";
    for (size_t f = 0; f < kGameFunctionCount; ++f) {
        report += std::string(GameFunctionName(f)) + ": " + GameFunctionState(game_discovery_report.functions[f]) +
                  " (needed for " + GameFunctionFeatures(f) + ")\n";
    }
    report += "\nOrvelConsoleLog.txt, first lines:\n";
    char path[kDllPathSize];
    if (DLL_DIR[0] != '\0') {
        if (FILE* log = fopen(GetPathInDllDir(path, "OrvelConsoleLog.txt"), "rb")) {
            char line[1024];
            for (int n = 0; n < kReportLogLines && fgets(line, sizeof line, log); ++n) report += line;
            fclose(log);
        }
    }
    return report;
}

std::string ConsoleMissingFunctionsText() {
    const GameDiscoveryReport& report = game_discovery_report;
    if (!report.ran) return std::string();
    std::string missing;
    for (size_t f : {kExecuteCommand, kConsolePrint, kOnStartingConsoleCommand}) {
        if (report.functions[f].state == FunctionState::kFound) continue;
        if (!missing.empty()) missing += ", ";
        missing += GameFunctionName(f);
    }
    if (missing.empty()) return std::string();
    return "The game's " + missing +
           " was not found for this game version: see Mod Menu > Help > Game functions";
}

void DrawGameFunctions() {
    ImGui::SeparatorText("Game functions");
    ImGui::TextUnformatted(GameVersionText().c_str());
    if (ImGui::BeginTable("game functions", 3, ImGuiTableFlags_Borders | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("function");
        ImGui::TableSetupColumn("state");
        ImGui::TableSetupColumn("needed for");
        ImGui::TableHeadersRow();
        for (size_t f = 0; f < kGameFunctionCount; ++f) {
            const FunctionDiscovery& result = game_discovery_report.functions[f];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(GameFunctionName(f));
            ImGui::TableNextColumn();
            const bool working = result.state == FunctionState::kFound;
            if (!working) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.6f, 0.2f, 1.0f));
            ImGui::TextUnformatted(GameFunctionState(result).c_str());
            if (!working) ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(GameFunctionFeatures(f));
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Copy report")) ImGui::SetClipboardText(GameFunctionsReport().c_str());
    ImGui::SameLine();
    ImGui::TextUnformatted("for a bug report: versions, this table and the log's first lines");
}
