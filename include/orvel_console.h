/* OrvelConsole plug-in interface.
 *
 * A module that exports
 *
 *     void OrvelConsoleReceiver(const OrvelAPI* api);
 *
 * is called once at start-up with the root table; any module may also fetch
 * it at any time from the export GetOrvelAPI of OrvelConsole.dll. The tables
 * are constant and live until the process ends.
 *
 * The position of every table in OrvelAPI and of every slot in a table is the
 * interface: slots are only ever added at the end. Texts crossing the boundary
 * are NUL-terminated UTF-8 owned by the caller; counts, indices and handles are
 * 32-bit unsigned.
 *
 * [SECTION] Shared types
 * [SECTION] LogBufferTable
 * [SECTION] ConsoleTable
 */
#ifndef ORVEL_CONSOLE_H
#define ORVEL_CONSOLE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* [SECTION] Shared types ------------------------------------------------- */

/* Index of a log buffer; 0 is never valid. */
typedef uint32_t LogBufferHandle;

/* Index of a registered mod, from 0 in registration order, never reused. */
typedef uint32_t ModHandle;

/* A game function reached through the console table: cast it to the game
 * function's real signature before calling; arguments and result pass
 * through untouched (the result is 0 while the game function is unknown).
 * The type is the one compilers accept any function pointer cast from. */
typedef void (*OrvelPassThrough)(void);

/* [SECTION] LogBufferTable ----------------------------------------------- */

/* Named, append-only lists of text lines, optionally mirrored to a file next
 * to OrvelConsole.dll. Safe to call from any thread. */
typedef struct LogBufferTable {
    /* 0: a new, empty buffer. name is stored as your pointer (keep it alive
     * for the life of the process). file_name (or NULL) is a file next to the
     * DLL that every appended line is also written to; it is opened for
     * appending and never read back. Same names make distinct buffers. */
    LogBufferHandle (*LogBufferCreate)(const char* name, const char* file_name);
    /* 1: the number of lines. */
    uint32_t (*LogBufferGetLineCount)(LogBufferHandle handle);
    /* 2: line index (below the count) as a zero-terminated string inside the
     * buffer. Valid until the next LogBufferClear of this buffer; do not write
     * through it or free it. */
    const char* (*LogBufferGetLine)(LogBufferHandle handle, uint32_t index);
    /* 3: appends text as one line (one trailing line feed is dropped in
     * memory; the file receives the text as given plus one line feed). */
    void (*LogBufferAppend)(LogBufferHandle handle, const char* text);
    /* 4: a new buffer filled with the lines of file_name (created when
     * missing); later appends are added to that file. */
    LogBufferHandle (*LogBufferRestore)(const char* name, const char* file_name);
    /* 5: removes every line from memory; the file keeps them. */
    void (*LogBufferClear)(LogBufferHandle handle);
} LogBufferTable;

/* [SECTION] ConsoleTable ------------------------------------------------- */

/* The game's console. */
typedef struct ConsoleTable {
    /* 0: runs a console command as if typed (recorded in the history). At most
     * 511 characters are used. */
    void (*RunCommand)(const char* command);
    /* 1: prints a line to the console output (and the game's own console once
     * the game has printed something itself). */
    void (*PrintText)(const char* text);
    /* 2: whether the game's console can take commands yet. */
    bool (*IsConsoleReady)(void);
    /* 3: sets the game's pause flag (no effect when it cannot be found). */
    void (*SetGamePaused)(bool paused);
    /* 4: the game's pause flag (false when it cannot be found). */
    bool (*IsGamePaused)(void);
    /* 5: the game's form lookup by id (returns NULL when the game function
     * was not found); see OrvelPassThrough. */
    OrvelPassThrough GetFormByID;
    /* 6: the game's form name function, likewise. */
    OrvelPassThrough GetFormName;
    /* 7: the log buffer of everything printed to the console. */
    LogBufferHandle (*GetConsoleOutputHandle)(void);
} ConsoleTable;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ORVEL_CONSOLE_H */
