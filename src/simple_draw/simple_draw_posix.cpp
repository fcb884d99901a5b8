// Simple draw natively: there is no shell to hand links to.
#include "simple_draw/simple_draw.h"

namespace simple_draw {

void OpenLinkWithShell(const char*) {}

} // namespace simple_draw
