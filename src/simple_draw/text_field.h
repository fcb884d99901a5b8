// Text fields that hold any text. Dear ImGui's text fields hold 16-bit
// characters: a character beyond U+FFFF (an emoji, a rarer CJK ideograph)
// typed or pasted into one becomes U+FFFD, and bytes that are not UTF-8 (a
// history line written by another program) become U+FFFD once the text is
// edited. A TextField keeps the caller's buffer as the real text and gives
// Dear ImGui a copy of its own in which each of these is a stand-in
// (field_text.h), turned back whenever the field changes the text. Typing
// (the input feed asks TextFieldChar) and the clipboard (pasting into and
// copying from the active field) go through the same stand-ins. The overlay's
// own fields and the fields mods draw through the draw table are TextFields;
// a field a mod draws with Dear ImGui's own InputText stays as Dear ImGui
// makes it.
// Presenting thread only (where Dear ImGui runs).
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>

// Dear ImGui's InputText over buffer (size bytes, the real text, always
// ended by a NUL). The callback, if any, sees the field's own text in
// data->Buf: it reads it with TextOfField and inserts FieldTextOf's text.
bool TextField(const char* label, char* buffer, size_t size, ImGuiInputTextFlags flags = 0,
               ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);

// The character Dear ImGui is given for one typed: a stand-in when the active
// field is a TextField and the character needs one, else the character.
uint32_t TextFieldChar(uint32_t code_point);
