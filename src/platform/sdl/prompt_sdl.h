// The prompt window: a small SDL window of its own for text, number, login and
// file-name dialogs, drawn with the glyph rows of the built-in font.
#pragma once
#include "platform/dialogs.h"

// Runs the window until it is answered (Enter or OK, Escape, Cancel or closing
// it); the request's default answer when no window can be made.
DialogAnswer Prompt_Run(const DialogRequest& request);
