// The external console where there are no named pipes: the portable build
// runs the sessions and services in its tests, and never serves a pipe.
#include "pipe_server/pipe_server.h"

bool ExternalConsoleEnabled = false;

void ExternalConsoleApply(bool /*enabled*/) {}

bool ExternalConsoleServing() { return false; }

std::string ExternalConsolePipeName() { return std::string(); }

std::string ExternalConsoleStatusText() { return "External console: not available on this system"; }

std::string PipeGameVersion() { return "unknown"; }
