// The console's look: arrival times and highlight rules.
//
// Index of this file:
// [SECTION] State
// [SECTION] Settings
// [SECTION] Drawing helpers
#include "console/console_look.h"

#include "log_buffer/log_buffer.h"
#include "log_buffer/log_search.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

bool console_show_times = false;
// A slot with empty text is unused. Order is rank: HighlightColourOf takes the first slot whose
// text the line holds.
HighlightRule highlight_rules[kHighlightRuleCount];

namespace {

// The rules as search queries of one literal term each, remade when a rule's
// text changes (compared with the text they were made from).
struct RuleQuery {
    std::string made_from;
    SearchQuery query;
};
RuleQuery g_rule_queries[kHighlightRuleCount];

// Text too long for the slot is cut to kHighlightTextSize - 1 bytes and still ends in a zero byte.
// An empty text frees the slot.
void SetRule(uint32_t i, const char* text, uint32_t colour) {
    snprintf(highlight_rules[i].text, kHighlightTextSize, "%s", text);
    highlight_rules[i].colour = colour;
}

// Its constructor fills the default rules during static initialisation. It stands below
// highlight_rules because objects in one file are initialised in the order they are defined.
struct DefaultLook {
    DefaultLook() { ResetConsoleLook(); }
} g_default_look;

} // namespace

// Every slot is emptied first, so rules added beyond the two defaults go too. A line holding both
// words gets the error colour, since slot 0 is tried first.
void ResetConsoleLook() {
    console_show_times = false;
    for (uint32_t i = 0; i < kHighlightRuleCount; ++i) SetRule(i, "", 0);
    SetRule(0, "error", kHighlightErrorColour);
    SetRule(1, "warning", kHighlightWarningColour);
}

//-----------------------------------------------------------------------------
// [SECTION] Settings
//-----------------------------------------------------------------------------

namespace {

// "Highlight Rules" says how many of the slots the file holds; without it
// (a configuration saved before rules existed) the defaults stay.
constexpr uint32_t kRulesAbsent = 0xFFFFFFFF;

void EditRules() {
    ImGui::SeparatorText("Highlight rules");
    ImGui::TextDisabled("Output lines holding a rule's text are drawn in its colour "
                        "(upper and lower case alike).");
    // The slot to remove is only noted while the rows are drawn. Shifting the rules inside the
    // loop would change rows that are still to come in this frame.
    int remove = -1;
    for (uint32_t i = 0; i < kHighlightRuleCount; ++i) {
        HighlightRule& rule = highlight_rules[i];
        ImGui::PushID(static_cast<int>(i));
        // A freed slot has colour 0. The alpha byte is forced to opaque here and on writing back,
        // as the editor changes only red, green and blue.
        ImVec4 colour = ImGui::ColorConvertU32ToFloat4(rule.colour | 0xFF000000u);
        if (ImGui::ColorEdit3("##colour", &colour.x, ImGuiColorEditFlags_NoInputs))
            rule.colour = ImGui::ColorConvertFloat4ToU32(colour) | 0xFF000000u;
        ImGui::SameLine();
        ImGui::SetNextItemWidth(16.0f * ImGui::GetFontSize());
        char label[32];
        snprintf(label, sizeof label, "Highlight Rule%u", i);
        // The field edits the rule's own buffer, so a change takes effect at once:
        // HighlightColourOf notices that the text differs from the one its query was made from.
        ImGui::InputText(label, rule.text, kHighlightTextSize);
        if (rule.text[0] != '\0') {
            ImGui::SameLine();
            if (ImGui::Button("Remove")) remove = static_cast<int>(i);
        }
        ImGui::PopID();
    }
    if (remove >= 0) {
        // The rules after it move up: the order stays the player's.
        for (uint32_t i = static_cast<uint32_t>(remove); i + 1 < kHighlightRuleCount; ++i)
            highlight_rules[i] = highlight_rules[i + 1];
        // The last slot has been copied one place up, so it is emptied or its rule would appear
        // twice. With rules A, B, C in the last three slots, removing A leaves B, C and a free
        // slot.
        SetRule(kHighlightRuleCount - 1, "", 0);
    }
}

} // namespace

void console_look_config(const ConfigTable* config, ConfigAction action) {
    config->ConfigBool(action, "Show times", &console_show_times);
    if (action == ConfigAction_Edit) {
        EditRules();
        return;
    }
    // On reading, count starts as the absent mark, which survives if the file has no such entry.
    // Otherwise it is the number of slots, so free ones are written as well.
    uint32_t count = action == ConfigAction_Read ? kRulesAbsent : kHighlightRuleCount;
    config->ConfigU32(action, "Highlight Rules", &count);
    if (count == kRulesAbsent) return;
    // A larger number in the file would run the loop past the end of highlight_rules.
    if (count > kHighlightRuleCount) count = kHighlightRuleCount;
    for (uint32_t i = 0; i < count; ++i) {
        char key[40];
        snprintf(key, sizeof key, "Highlight Rule%u", i);
        config->ConfigString(action, key, highlight_rules[i].text, kHighlightTextSize);
        snprintf(key, sizeof key, "Highlight Rule%u Colour", i);
        config->ConfigU32(action, key, &highlight_rules[i].colour);
    }
    if (action == ConfigAction_Read) {
        // Slots the file does not cover lose their defaults: with a count of 1, "warning" in slot
        // 1 is cleared.
        for (uint32_t i = count; i < kHighlightRuleCount; ++i) SetRule(i, "", 0);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing helpers
//-----------------------------------------------------------------------------

uint32_t HighlightColourOf(const char* line) {
    for (uint32_t i = 0; i < kHighlightRuleCount; ++i) {
        const HighlightRule& rule = highlight_rules[i];
        if (rule.text[0] == '\0') continue;
        RuleQuery& kept = g_rule_queries[i];
        // The query is remade only when the text differs, so drawing many lines does not build it
        // for each one. A colour change needs no new query.
        if (kept.made_from != rule.text) {
            kept.made_from = rule.text;
            // The rule's text is one term, spaces and all.
            kept.query.terms.assign(1, SearchTerm{rule.text, false});
        }
        if (SearchQueryMatchesLine(kept.query, line)) return rule.colour | 0xFF000000u;
    }
    // No rule matched. A match can't return 0, because its alpha byte is set.
    return 0;
}

// Lets a caller keep results worked out from the rules and drop them when the number differs.
// Changes are found only on a call, so several edits between two calls raise it once.
uint32_t HighlightRulesVersion() {
    static HighlightRule seen[kHighlightRuleCount];
    static uint32_t version = 1;
    // Whole slots are compared, colours and the bytes after a text's end included. Leftover bytes
    // can raise the version needlessly, but no change of text or colour is missed.
    if (memcmp(seen, highlight_rules, sizeof seen) != 0) {
        memcpy(seen, highlight_rules, sizeof seen);
        ++version;
    }
    return version;
}

// out must have room for kTimeTextSize bytes. A line without a time gets blanks of that width less
// the zero byte, so the text beside it stays aligned.
void FormatArrivalTime(uint32_t time, char* out) {
    if (time == kLogTimeNone) {
        memset(out, ' ', kTimeTextSize - 1);
        out[kTimeTextSize - 1] = '\0';
        return;
    }
    // The milliseconds are split off before the conversion, which knows only whole seconds:
    // 1234567 gives 1234 seconds and the ending ".567".
    const uint64_t wall = LogTimeWallMs(time);
    const std::time_t seconds = static_cast<std::time_t>(wall / 1000);
    std::tm local{};
#if defined(_WIN32)
    // The two platforms' functions take the same arguments in opposite order.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    snprintf(out, kTimeTextSize, "%02d:%02d:%02d.%03u", local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<unsigned>(wall % 1000));
}
