// The system's clipboard on Windows, given a long text in steps: the text is
// converted to UTF-16 a frame's budget at a time straight into the memory the
// clipboard takes over, and handed over whole in the last step (which then
// costs no copy), so that a copy of a million lines costs no long frame.
#pragma once

#include "console/console.h"

extern const ClipboardHandOff kSystemClipboard;
