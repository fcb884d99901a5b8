// A plug-in built for another game version: the loader must refuse it.
#include <cstdint>

struct VersionRecord {
    uint32_t data_version;
    uint32_t plugin_version;
    char name[256];
    char author[256];
    uint32_t first_flags;
    uint32_t second_flags;
    uint32_t compatible_versions[16];
    uint32_t reserved[3];
};

extern "C" __declspec(dllexport) const VersionRecord SFSEPlugin_Version = {
    1, 1, "WrongVersion", "Tests", 1, 1, {0x010C0000}, {0, 0, 0}};

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const void*) {
    return true;
}
