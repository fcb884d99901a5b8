// The system's own receiver (exported as "OrvelConsoleReceiver") and the
// start-up self test it passes.
#pragma once

#include "orvel_console.h"

extern bool orvelapi_load_selftest;

extern "C" void OnOrvelConsoleLoad(const OrvelAPI* api);
