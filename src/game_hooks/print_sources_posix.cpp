#include "game_hooks/print_sources.h"

// The host builds run no modules of the game's: tests give the images.
bool (*PrintSourceImageOf)(const void* address, ModuleImage* image) =
    [](const void*, ModuleImage*) { return false; };
