// Simple draw: the reduced widget set over Dear ImGui that mods and the
// system's own tabs draw with (the DrawTable). Each operation fixes the Dear
// ImGui identifiers, sizes, flags and style pushes, so that every tab gets the
// same layouts. Call only while a frame is being built, on the presenting
// thread.
#pragma once

#include "debug_log/debug_log.h"
#include "orvel_console.h"

#include <cstdint>

namespace simple_draw {

void Separator();
void Text(const char* format, ...) ORVEL_PRINTF_FORMAT(1, 2);
bool Button(const char* label);
bool Checkbox(const char* label, bool* value);
bool InputText(const char* label, char* buffer, uint32_t size, bool enter_returns);
bool HBoxLeft(float fraction, float min_width);
bool HBoxRight();
void PaneEnd(); // HBoxEnd and VBoxEnd
bool VBoxTop(float fraction, float min_lines);
bool VBoxBottom();
bool DragInt(const char* label, int32_t* value, int32_t min, int32_t max);
bool DragFloat(const char* label, float* value, float min, float max);
void ShowLogBuffer(LogBufferHandle handle, bool scroll_to_bottom);
void ShowFilteredLogBuffer(LogBufferHandle handle, const uint32_t* lines, uint32_t count,
                           bool scroll_to_bottom);
bool SelectionList(uint32_t* selected, void* user, uint32_t count, SelectionListCallback item_text);
void Table(const char* const* headers, uint32_t column_count, void* user, uint32_t row_count,
           TableCellCallback cell);
// The same with the first fitted_columns columns as wide as widths says (the
// system's own tables, sized to their text; mods' tables share the width
// evenly).
void TableFitted(const char* const* headers, uint32_t column_count, void* user,
                 uint32_t row_count, TableCellCallback cell, const float* widths,
                 uint32_t fitted_columns);
void TabBar(const char* const* names, uint32_t count, uint32_t* active);
int32_t ButtonBar(const char* const* labels, uint32_t count);
void HelpMarker(const char* text);
void SameLine();
bool RadioButton(const char* label, int32_t* selected, int32_t* counter);
void LinkButton(const char* label, const char* link);
bool SliderInt(const char* label, int32_t* value, int32_t min, int32_t max, const char* format);
bool SliderFloat(const char* label, float* value, float min, float max, const char* format);

// Opens a link with the shell (ShellExecuteA "open"). A seam, so tests can
// see what a LinkButton opens.
extern void (*OpenLink)(const char* link);
void OpenLinkWithShell(const char* link);

} // namespace simple_draw

extern const DrawTable kDrawTable;
