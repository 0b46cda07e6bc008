// Inside the platform layer only: the SDL window behind window.h, for the OpenGL device.
#pragma once
#include <SDL2/SDL.h>

SDL_Window* Window_SdlWindow();
