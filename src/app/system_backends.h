// The backends of the runtime's executables: the SDL window, the OpenGL device,
// SDL message boxes and OpenAL Soft. Only this library links them.
#pragma once
#include "app/startup.h"

RuntimeBackends Mavrin_SystemBackends();
