// Config bindings.
#include "settings/config_bindings.h"

#include "debug_log/debug_log.h"
#include "settings/config_file.h"
#include "simple_draw/simple_draw.h"
#include "simple_draw/text_field.h"

#include <imgui.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// Writes "mod:key!" and the value text (which brings its own line feed).
// Before any mod name is set there is no section to write into.
bool BeginLine(const char* key) {
    if (OrvelConsoleConfig == nullptr || OrvelConsoleConfig->mod_name == nullptr) {
        DEBUG(" setting '%s' written without a mod name: nothing written", key);
        return false;
    }
    // The file's reader drops blanks around names, so such a line would never
    // be found again.
    if (ConfigNameHasOuterBlank(OrvelConsoleConfig->mod_name) || ConfigNameHasOuterBlank(key)) {
        DEBUG(" setting '%s:%s' begins or ends with a blank: nothing written",
              OrvelConsoleConfig->mod_name, key);
        return false;
    }
    // A second mod of the same name never writes a key over the first's.
    if (!ConfigClaimKey(OrvelConsoleConfig->mod_name, key)) return false;
    ConfigWriteText(OrvelConsoleConfig->mod_name);
    ConfigWriteText(":");
    ConfigWriteText(key);
    ConfigWriteText("!");
    return true;
}

void WriteLine(const char* key, const char* value_text) {
    if (BeginLine(key)) ConfigWriteText(value_text);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

void ConfigU32(ConfigAction action, const char* key, uint32_t* value) {
    if (action == ConfigAction_Read) {
        if (const char* text = ConfigLookupKey(key)) {
            unsigned long parsed = strtoul(text, nullptr, 0);
#if ULONG_MAX > 0xFFFFFFFFul
            // Where unsigned long is wider, saturate as Windows' strtoul does.
            if (parsed > 0xFFFFFFFFul) parsed = 0xFFFFFFFFul;
#endif
            *value = static_cast<uint32_t>(parsed);
        }
    } else if (action == ConfigAction_Write) {
        char text[32];
        snprintf(text, sizeof text, "%u\n", *value);
        WriteLine(key, text);
    } else if (action == ConfigAction_Edit) {
        ImGui::DragScalar(key, ImGuiDataType_U32, value, 1.0f, nullptr, nullptr, nullptr, 0);
    }
}

void ConfigString(ConfigAction action, const char* key, char* buffer, uint32_t size) {
    if (size == 0) return; // no room even for the terminator
    if (action == ConfigAction_Read) {
        // A key the file does not hold keeps the mod's default.
        const char* text = ConfigLookupKey(key);
        if (text == nullptr) return;
        if (*text == '"') ++text;
        uint32_t length = 0;
        while (length < size) {
            char c = *text++;
            if (c == '\\') {
                const char escaped = *text++;
                if (escaped == '"') c = '"';
                else if (escaped == '\\') c = '\\';
                else if (escaped == 'e') c = '!';
                else if (escaped == 'n') c = '\n';
                else c = '\0'; // "\0" or an escape without a meaning ends the text
            } else if (c == '"') {
                c = '\0';
            }
            if (c == '\0') break;
            buffer[length++] = c;
        }
        if (length < size) buffer[length] = '\0';
        buffer[size - 1] = '\0';
    } else if (action == ConfigAction_Write) {
        buffer[size - 1] = '\0';
        if (!BeginLine(key)) return;
        // Escaped in small pieces through the write buffer.
        char piece[64];
        size_t used = 0;
        auto put = [&](const char* bytes, size_t count) {
            if (used + count + 1 > sizeof piece) {
                piece[used] = '\0';
                ConfigWriteText(piece);
                used = 0;
            }
            for (size_t i = 0; i < count; ++i) piece[used++] = bytes[i];
        };
        put("\"", 1);
        for (const char* p = buffer; *p; ++p) {
            switch (*p) {
            case '\\': put("\\\\", 2); break;
            case '\n': put("\\n", 2); break;
            case '!': put("\\e", 2); break;
            case '"': put("\\\"", 2); break;
            default: put(p, 1); break;
            }
        }
        put("\"\n", 2);
        piece[used] = '\0';
        ConfigWriteText(piece);
    } else if (action == ConfigAction_Edit) {
        TextField(key, buffer, size);
    }
}

void ConfigBool(ConfigAction action, const char* key, bool* value) {
    if (action == ConfigAction_Read) {
        if (const char* text = ConfigLookupKey(key)) *value = text[0] == '1';
    } else if (action == ConfigAction_Write) {
        WriteLine(key, *value ? "1\n" : "0\n");
    } else if (action == ConfigAction_Edit) {
        simple_draw::Checkbox(key, value);
    }
}

void ConfigFloat(ConfigAction action, const char* key, float* value) {
    if (action == ConfigAction_Read) {
        if (const char* text = ConfigLookupKey(key)) *value = strtof(text, nullptr);
    } else if (action == ConfigAction_Write) {
        // "%f" (up to 3.4e38: 48 bytes with the line feed) where it reads
        // back as the same float; nine significant digits otherwise (small
        // magnitudes), which always do.
        char text[64];
        snprintf(text, sizeof text, "%f\n", static_cast<double>(*value));
        if (strtof(text, nullptr) != *value && *value == *value)
            snprintf(text, sizeof text, "%.9g\n", static_cast<double>(*value));
        WriteLine(key, text);
    } else if (action == ConfigAction_Edit) {
        simple_draw::DragFloat(key, value, 0.0f, 0.0f);
    }
}

bool DecodeHex(const char* text, uint8_t* block, uint32_t count) {
    // Checked whole before the first byte is written: a malformed value
    // leaves the block as it was.
    for (uint32_t i = 0; i < 2 * count; ++i) {
        if (HexDigit(text[i]) < 0) return false;
    }
    if (text[2 * count] != '\0') return false;
    for (uint32_t i = 0; i < count; ++i) {
        block[i] = static_cast<uint8_t>(HexDigit(text[2 * i]) * 16 + HexDigit(text[2 * i + 1]));
    }
    return true;
}

bool ConfigBinary(ConfigAction action, const char* key, void* block, uint32_t count) {
    uint8_t* bytes = static_cast<uint8_t*>(block);
    if (action == ConfigAction_Read) {
        const char* text = ConfigLookupKey(key);
        return text == nullptr || DecodeHex(text, bytes, count);
    }
    if (action == ConfigAction_Write) {
        if (!BeginLine(key)) return true;
        static const char kDigits[] = "0123456789ABCDEF";
        char piece[65];
        uint32_t used = 0;
        for (uint32_t i = 0; i < count; ++i) {
            piece[used++] = kDigits[bytes[i] >> 4];
            piece[used++] = kDigits[bytes[i] & 15];
            if (used == 64) {
                piece[used] = '\0';
                ConfigWriteText(piece);
                used = 0;
            }
        }
        piece[used++] = '\n';
        piece[used] = '\0';
        ConfigWriteText(piece);
    }
    return true;
}

void ConfigS32(ConfigAction action, const char* key, int32_t* value) {
    if (action == ConfigAction_Read) {
        if (const char* text = ConfigLookupKey(key)) {
            long long parsed = strtoll(text, nullptr, 0);
            // Out of range saturates, as the unsigned binding does.
            if (parsed > INT32_MAX) parsed = INT32_MAX;
            if (parsed < INT32_MIN) parsed = INT32_MIN;
            *value = static_cast<int32_t>(parsed);
        }
    } else if (action == ConfigAction_Write) {
        char text[32];
        snprintf(text, sizeof text, "%d\n", static_cast<int>(*value));
        WriteLine(key, text);
    } else if (action == ConfigAction_Edit) {
        ImGui::DragScalar(key, ImGuiDataType_S32, value, 1.0f, nullptr, nullptr, nullptr, 0);
    }
}

const ConfigTable kConfigTable = {ConfigU32,   ConfigString, ConfigBool,
                                  ConfigFloat, ConfigBinary, ConfigS32};
