// The root table as a mod receives it, with the tables that build on every
// preset filled in (hooks, the C runtime, Windows wrappers, CSV and parsers
// stay null): for tests of the system's own mods that run natively too.
#pragma once

#include "orvel_console.h"

const OrvelAPI* PortableApi();
