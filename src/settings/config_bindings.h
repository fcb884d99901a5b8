// Config bindings: one call per setting inside a mod's ConfigCallback reads
// it from the file (Read), writes it as one line (Write) or draws its editing
// widget (Edit). The ConfigTable.
#pragma once

#include "orvel_console.h"

#include <cstdint>

void ConfigU32(ConfigAction action, const char* key, uint32_t* value);
void ConfigString(ConfigAction action, const char* key, char* buffer, uint32_t size);
void ConfigBool(ConfigAction action, const char* key, bool* value);
void ConfigFloat(ConfigAction action, const char* key, float* value);
bool ConfigBinary(ConfigAction action, const char* key, void* block, uint32_t count);
void ConfigS32(ConfigAction action, const char* key, int32_t* value);

// Decodes count bytes of two hexadecimal digits each; true when the text
// ends right after them.
bool DecodeHex(const char* text, uint8_t* block, uint32_t count);

extern const ConfigTable kConfigTable;
