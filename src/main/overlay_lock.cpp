#include "main/overlay_lock.h"

std::recursive_mutex OverlayLock;
