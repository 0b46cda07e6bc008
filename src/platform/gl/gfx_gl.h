// The OpenGL 3.3 core device on the game window (platform/gl). Needs a window made
// with WindowConfig::opengl; headless runs get the same path through SDL's offscreen
// driver (EGL on Mesa's software rasteriser).
#pragma once
#include <memory>
#include <string>

#include "platform/gfx.h"

// Null with the reason in error when no context can be made.
std::unique_ptr<gfx::Device> Gfx_CreateGLDevice(int backWidth, int backHeight, std::string& error);
