// The DLL's own directory: every file of the system lies there.
#pragma once

#include <cstddef>

// MAX_PATH: the size of DLL_DIR and of every path buffer built from it.
inline constexpr size_t kDllPathSize = 260;

// The directory of the DLL's file, ending in its separator ("C:\Games\Plugins\"
// for C:\Games\Plugins\x.dll); empty until start-up sets it, then unchanged.
extern char DLL_DIR[kDllPathSize];

// Fills DLL_DIR from the full path of the DLL's file: everything up to and
// including its last '\\' (or '/'); the debug log's file goes there too.
void SetDllDirFromModulePath(const char* module_path);

#ifdef _WIN32
// Fills DLL_DIR from the module's own file name.
void SetDllDir(void* module);
#endif

// Writes DLL_DIR followed by the file name into buffer (kDllPathSize bytes),
// zero-terminated, and returns buffer. A join that does not fit gives the
// empty path (and a log line): a cut path would open the wrong file.
char* GetPathInDllDir(char* buffer, const char* file_name);
