// The configuration's save worker (config_save_worker.cpp): what the
// configuration file hands it, and what the Settings tab and the tests ask
// of it (through config_file.h).
#pragma once

#include <string>

// Writes a save's text to the configuration at path: once on the calling
// thread, and with retries on the worker when another program holds the
// file; a text submitted while the writer is busy is the next one written
// (a later one replaces it).
void SubmitConfigSave(const std::string& path, std::string text);

// Sets what ConfigSaveStatus says: one of the fixed texts, or null while
// all is well. Any thread.
void SetConfigStatus(const char* status);

// What the Settings tab says about the configuration file: null while loads
// and saves go well, else a sentence for the player (a failed save, a file
// that could not be read). Any thread.
const char* ConfigSaveStatus();
// At start-up, before the load: a temporary file that an earlier run's save
// left (the game was killed in the middle of it) is removed; the
// configuration itself is whole either way.
void ConfigRemoveLeftoverSave(const std::string& path);

// At unload and at process exit: a save still waiting for a held file (its
// worker killed by the ending process) is written here, with the retries, or
// logged as lost; the old configuration then stays whole, and no temporary
// file is left behind.
void ConfigFinishSaves();
// Returns once no save is being written (the retries of a held file run on
// a worker).
void ConfigWaitForSaves();
