// What the SFSE plug-in loader reads of the DLL: the version record and the
// load entry point.
#pragma once

#include <cstddef>
#include <cstdint>

// Packs a game version as the loader compares it: major in bits 24-31, minor
// in bits 16-23, build in bits 4-15.
constexpr uint32_t PackGameVersion(uint32_t major, uint32_t minor, uint32_t build) {
    return (major << 24) | (minor << 16) | (build << 4);
}

inline constexpr uint32_t kGameVersion_1_13_61 = PackGameVersion(1, 13, 61);
static_assert(kGameVersion_1_13_61 == 0x010D03D0);

// The loader's version record, little-endian, 604 bytes.
struct SFSEPluginVersionRecord {
    uint32_t data_version;           // record layout version: 1
    uint32_t plugin_version;
    char name[256];                  // zero-filled
    char author[256];                // zero-filled
    uint32_t first_flags;
    uint32_t second_flags;
    uint32_t compatible_versions[16]; // ends at the first zero word
    uint32_t reserved[3];
};

static_assert(sizeof(SFSEPluginVersionRecord) == 604, "the loader reads exactly 604 bytes");
static_assert(offsetof(SFSEPluginVersionRecord, data_version) == 0);
static_assert(offsetof(SFSEPluginVersionRecord, plugin_version) == 4);
static_assert(offsetof(SFSEPluginVersionRecord, name) == 8);
static_assert(offsetof(SFSEPluginVersionRecord, author) == 264);
static_assert(offsetof(SFSEPluginVersionRecord, first_flags) == 520);
static_assert(offsetof(SFSEPluginVersionRecord, second_flags) == 524);
static_assert(offsetof(SFSEPluginVersionRecord, compatible_versions) == 528);
static_assert(offsetof(SFSEPluginVersionRecord, reserved) == 592);

extern "C" {
extern const SFSEPluginVersionRecord SFSEPlugin_Version;

// Called by the loader with its interface pointer, which the system does not
// need: the real start happens in the game's first CreateDXGIFactory2 call.
bool SFSEPlugin_Load(const void* loader_interface);
}
