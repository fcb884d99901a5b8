// DLL_DIR and the paths of the system's files.
#include "main/dll_dir.h"

#include "debug_log/debug_log.h"

#include <cstring>

char DLL_DIR[kDllPathSize];

void SetDllDirFromModulePath(const char* module_path) {
    const size_t length = strnlen(module_path, kDllPathSize - 1);
    size_t cut = 0;
    for (size_t i = 0; i < length; ++i) {
        if (module_path[i] == '\\' || module_path[i] == '/') cut = i + 1;
    }
    memcpy(DLL_DIR, module_path, cut);
    DLL_DIR[cut] = '\0';
    // The log's file lies there too.
    DebugLogSetDirectory(DLL_DIR);
}

char* GetPathInDllDir(char* buffer, const char* file_name) {
    ASSERT(DLL_DIR[0] != '\0' && "a file was opened before dll dir was setup");
    const size_t dir_length = strlen(DLL_DIR);
    const size_t name_length = strlen(file_name);
    if (dir_length + name_length >= kDllPathSize) {
        // A cut path would open the wrong file: an empty one opens none.
        buffer[0] = '\0';
        DEBUG(" path in dll dir is longer than MAX_PATH: '%s' in '%s'", file_name, DLL_DIR);
        return buffer;
    }
    memcpy(buffer, DLL_DIR, dir_length);
    memcpy(buffer + dir_length, file_name, name_length + 1);
    return buffer;
}
