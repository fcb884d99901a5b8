// The DLL's end: at unload and at process exit (DllMain's detach), every
// file is written before the DLL goes, and the log says so.
#pragma once

// Finishes a configuration save still waiting for a held file, writes every
// log buffer's pending lines, and ends the log with " OrvelConsole stopping:
// every file written". A log that ends without that line is the log of a
// game that was killed or crashed. Waits for nothing for ever: at process
// exit the other threads are gone, maybe with a lock of ours held. Does
// nothing before start-up set the DLL's folder, and nothing the second time.
void ShutDownFiles();
