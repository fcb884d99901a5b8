// The version record the plug-in loader reads from each plug-in, as SFSE
// lays it out: the stand-in game's loader and the tests' own plug-ins share it.
#pragma once

#include <cstdint>

struct PluginVersionRecord {
    uint32_t data_version;
    uint32_t plugin_version;
    char name[256];
    char author[256];
    uint32_t first_flags;
    uint32_t second_flags;
    uint32_t compatible_versions[16]; // up to the first 0
    uint32_t reserved[3];
};
static_assert(sizeof(PluginVersionRecord) == 604, "the loader's version record is 604 bytes");

inline constexpr uint32_t kStandinGameVersion = 0x010D03D0; // 1.13.61
