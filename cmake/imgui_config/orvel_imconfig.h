// Build configuration of Dear ImGui inside OrvelConsole.
#pragma once

// Dear ImGui's own assertions are off: inside the game a failed one would end
// the player's session over a widget misuse. The project's own ASSERT stays on.
#define IM_ASSERT(_EXPR) ((void)0)
