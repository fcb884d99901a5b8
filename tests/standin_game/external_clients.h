// Tools outside the game that talk to it through OrvelConsole's external
// console, as the script starts them:
//   cli NAME ARGS...          starts OrvelConsoleCli.exe ARGS (beside the
//                             game), its output in NAME.out and NAME.err
//   cli_exit NAME CODE [S]    waits (at most S seconds, 60) for it to end
//                             with CODE
//   cli_out NAME TEXT         waits (60 s at most) for a line of its output
//                             holding TEXT; cli_err the same for its errors
//   cli_kill NAME             ends it (a client that follows for ever)
//   stall_client open        a client of the pipe that asks to follow and
//                             then never reads
//   stall_client dropped [S] reads what it was sent until the pipe ends
//                             (60 s at most): OrvelConsole has let it go
//   log_line TEXT [S]         waits for a line of OrvelConsoleLog.txt
// and for the benchmark:
//   print_rate N              a thread of the game prints N lines a second
//                             (0 stops it)
//   bench_run N               N runs one after another through the pipe;
//                             notes the frames each took to be answered
#pragma once

#include <string>

namespace external_clients {

enum class StepResult {
    NotMine, // not one of these steps
    Done,
    Again, // still waiting: the same step runs again at the next frame
};

// game_dir ends in its separator; a failure is reported through *failure,
// a measurement for the game's log through *note.
StepResult RunStep(const std::string& verb, const std::string& rest, const std::string& game_dir,
                   std::string* failure, std::string* note);
// Ends every client still running (the game is quitting).
void EndAll();

} // namespace external_clients
