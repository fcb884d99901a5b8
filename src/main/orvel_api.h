// The root interface table handed to every mod, and its export.
#pragma once

#include "orvel_console.h"

// The process's one root table; its address identifies this copy of the
// system (the system's own receiver accepts no other).
extern const OrvelAPI API;
extern const StdTable kStdTable;
extern const CallbackTable kCallbackTable;

extern "C" const OrvelAPI* GetOrvelAPI();
