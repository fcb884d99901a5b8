// The stand-in's game pad: the game reads pad 0 once a frame through its
// import of XInputGetState (as a game does), and the script's pad steps set
// what the test-only XInput layer reports.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace game_pad {

// The game's own read of pad 0, once a frame; a change of what it sees goes
// into the transcript ("pad seen 0x1000").
void GameRead();

enum class StepResult { NotMine, Done, Again, Failed };

// Whether the game's last read saw exactly these buttons (the stand-in's
// "await_pad_game NAMES|none" waits for it).
bool GameSees(const std::string& names);

// The pad steps:
//   pad NAMES|none           pad 0 connected, these buttons held (A B X Y LB RB
//                            L3 R3 VIEW MENU UP DOWN LEFT RIGHT), the sticks at rest
//   pad_stick LX LY          the left stick (-32768..32767)
//   pad_unplug, pad_plug     pad 0 disconnected, connected again (with the
//                            device-change message Windows sends the window)
//   expect_pad_game NAMES|none the game's next read sees exactly these
//   expect_pad_reads SLOT MAX  the layer answered at most MAX reads of SLOT
// Again: the step waits for its event; call it again next frame.
// error: the reason of a failure.
StepResult RunStep(const std::string& verb, const std::string& rest, HWND window,
                   std::string* error);

} // namespace game_pad
