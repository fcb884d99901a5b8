/* The version record the plug-in loader reads from each plug-in, as SFSE
   lays it out: the stand-in game's loader and the tests' own plug-ins (C and
   C++) share it. */
#pragma once

#include <stdint.h>

typedef struct PluginVersionRecord {
    uint32_t data_version;
    uint32_t plugin_version;
    char name[256];
    char author[256];
    uint32_t first_flags;
    uint32_t second_flags;
    uint32_t compatible_versions[16]; /* up to the first 0 */
    uint32_t reserved[3];
} PluginVersionRecord;

#ifdef __cplusplus
static_assert(sizeof(PluginVersionRecord) == 604, "the loader's version record is 604 bytes");
#else
_Static_assert(sizeof(PluginVersionRecord) == 604, "the loader's version record is 604 bytes");
#endif

#define STANDIN_GAME_VERSION 0x010D03D0u /* 1.13.61 */

#ifdef __cplusplus
inline constexpr uint32_t kStandinGameVersion = STANDIN_GAME_VERSION;
#endif
