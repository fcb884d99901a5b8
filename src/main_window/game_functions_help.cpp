// The Help tab's "Game functions" section.
#include "main_window/game_functions_help.h"

#include "main/dll_dir.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace {

// How many of the log's lines go into the report: start-up's, where
// discovery logged what it found.
constexpr int kReportLogLines = 60;

// Indexed by the same function number as game_discovery_report.functions, so the rows must stay in
// that order. A row left out at the end would be a null pointer, which the report would then
// append to a string.
const char* const kFeatures[kGameFunctionCount] = {
    "commands",
    "output",
    "pause",
    "console tab (ready)",
    "form lookups",
    "form lookups",
};

std::string Where(const FunctionDiscovery& result) {
    if (result.file_line != 0) return "file line " + std::to_string(result.file_line);
    return "built-in " + std::to_string(result.builtin);
}

} // namespace

// The ran flag is tested first because the per-function results mean nothing until the search has
// run. The table and the copied report both take their wording from here.
std::string GameFunctionState(const FunctionDiscovery& result) {
    if (!game_discovery_report.ran) return "not searched";
    switch (result.state) {
    case FunctionState::kFound:
        if (!result.hooked_by.empty()) return "already hooked by " + result.hooked_by + ", found: " + Where(result);
        return "found: " + Where(result);
    case FunctionState::kAmbiguous:
        return "ambiguous: not used";
    // Leaves the switch for the texts below, where a known hook is reported in preference to the
    // nearest match.
    case FunctionState::kNotFound:
        break;
    }
    if (!result.hooked_by.empty()) return "already hooked by " + result.hooked_by + ", not used";
    if (result.has_nearest) {
        return "not found, nearest " + std::to_string(result.nearest_matching) + " of " +
               std::to_string(result.nearest_count);
    }
    return "not found";
}

// An index past the table gives an empty string, never null, so callers can append or draw the
// result unchecked.
const char* GameFunctionFeatures(size_t function) {
    return function < kGameFunctionCount ? kFeatures[function] : "";
}

std::string GameVersionText() {
    const GameDiscoveryReport& report = game_discovery_report;
    if (!report.ran) return "Game version: not read yet";
    if (!report.has_game_version) return "Game version: unknown (the game executable has no version resource)";
    return "Game version: " + FormatGameVersion(report.game_version);
}

// Empty also when the version was not read or is unknown: GameVersionText already says so, and
// there is no number to compare.
std::string GameVersionNotice() {
    const GameDiscoveryReport& report = game_discovery_report;
    if (!report.ran || !report.has_game_version || GameVersionSupported(report.game_version)) return std::string();
    return "Not a version named above (" + FormatGameVersion(kOldestSupportedGame) + " - " +
           FormatGameVersion(kNewestSupportedGame) + "): the table says what works";
}

// Built from the same helpers as the drawn section, so the pasted text agrees with what the player
// saw.
std::string GameFunctionsReport() {
    std::string report = "OrvelConsole 1.4.3\n" + GameVersionText() + "\n";
    if (!GameVersionNotice().empty()) report += GameVersionNotice() + "\n";
    report += "\nGame functions:\n";
    for (size_t f = 0; f < kGameFunctionCount; ++f) {
        report += std::string(GameFunctionName(f)) + ": " + GameFunctionState(game_discovery_report.functions[f]) +
                  " (needed for " + GameFunctionFeatures(f) + ")\n";
    }
    report += "\nOrvelConsoleLog.txt, first lines:\n";
    char path[kDllPathSize];
    // With no folder or no readable log, the report still comes out, ending at the heading above.
    if (DLL_DIR[0] != '\0') {
        if (FILE* log = fopen(GetPathInDllDir(path, "OrvelConsoleLog.txt"), "rb")) {
            char line[1024];
            // fgets stops after 1023 characters, so a 1500-character log line uses up two of the
            // 60 reads.
            for (int n = 0; n < kReportLogLines && fgets(line, sizeof line, log); ++n) report += line;
            fclose(log);
        }
    }
    return report;
}

// Checks just the three functions listed in the loop; a missing pause or form lookup function does
// not show up here.
std::string ConsoleMissingFunctionsText() {
    const GameDiscoveryReport& report = game_discovery_report;
    if (!report.ran) return std::string();
    std::string missing;
    for (size_t f : {kExecuteCommand, kConsolePrint, kOnStartingConsoleCommand}) {
        // An ambiguous function counts as missing too, since it is not used.
        if (report.functions[f].state == FunctionState::kFound) continue;
        if (!missing.empty()) missing += ", ";
        missing += GameFunctionName(f);
    }
    if (missing.empty()) return std::string();
    // The separator doubles as the plural test: "A" gives "function A was", "A, B" gives
    // "functions A, B were". This holds as long as no function name contains a comma.
    const bool several = missing.find(',') != std::string::npos;
    return std::string(several ? "The game's functions " : "The game's function ") + missing +
           (several ? " were" : " was") + " not found: see Mod Menu > Help";
}

void DrawGameFunctions() {
    ImGui::SeparatorText("Game functions");
    ImGui::TextUnformatted(GameVersionText().c_str());
    const std::string notice = GameVersionNotice();
    if (!notice.empty()) ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.2f, 1.0f), "%s", notice.c_str());
    // Each column a little wider than its longest text, so that one
    // column's words never run into the next one's.
    std::string states[kGameFunctionCount];
    // Starts from the heading's width, so short states cannot make the column narrower than its
    // title. The texts are built before the table because column widths are set up ahead of the
    // rows.
    float state_width = ImGui::CalcTextSize("state").x;
    for (size_t f = 0; f < kGameFunctionCount; ++f) {
        states[f] = GameFunctionState(game_discovery_report.functions[f]);
        state_width = std::max(state_width, ImGui::CalcTextSize(states[f].c_str()).x);
    }
    // One font size of slack, so the gap grows with the overlay's text scale.
    const float gap = ImGui::GetFontSize();
    if (ImGui::BeginTable("game functions", 3, ImGuiTableFlags_Borders | ImGuiTableFlags_SizingFixedFit)) {
        // Measured from this literal rather than from GameFunctionName, so a function with a
        // longer name needs it changed.
        ImGui::TableSetupColumn("function", ImGuiTableColumnFlags_WidthFixed,
                                ImGui::CalcTextSize("OnStartingConsoleCommand").x + gap);
        ImGui::TableSetupColumn("state", ImGuiTableColumnFlags_WidthFixed, state_width + gap);
        ImGui::TableSetupColumn("needed for");
        ImGui::TableHeadersRow();
        for (size_t f = 0; f < kGameFunctionCount; ++f) {
            const FunctionDiscovery& result = game_discovery_report.functions[f];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(GameFunctionName(f));
            ImGui::TableNextColumn();
            const bool working = result.state == FunctionState::kFound;
            // The push and the pop below test the same flag, which keeps Dear ImGui's style stack
            // balanced.
            if (!working) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.6f, 0.2f, 1.0f));
            ImGui::TextUnformatted(states[f].c_str());
            if (!working) ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(GameFunctionFeatures(f));
        }
        ImGui::EndTable();
    }
    // The report, with its read of the log file, is made only in the frame of the click.
    if (ImGui::Button("Copy report")) ImGui::SetClipboardText(GameFunctionsReport().c_str());
    ImGui::SameLine();
    ImGui::TextUnformatted("for a bug report: versions, this table and the log's first lines");
}
