// The null window: no window system. Nothing is shown and no event arrives; the
// queries answer with the sizes last asked for and a 640x480 desktop.
#pragma once
#include "platform/window_backend.h"

WindowBackend& Window_NullBackend();
