// The SDL window backend: the game window, display, clipboard and keyboard
// state through SDL2.
#pragma once
#include "platform/window_backend.h"

struct SDL_Window;

WindowBackend& Window_SdlBackend();
// Inside the platform layer only: the SDL window behind window.h, for the OpenGL device.
SDL_Window* Window_SdlWindow();
