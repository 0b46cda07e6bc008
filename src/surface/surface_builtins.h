// The game-facing surface functions: the surface_* family and the draw_surface*
// forms ("Graphic.." group). The surfaces themselves live in graphics/surface.h.
#pragma once
#include <span>

#include "value/builtin.h"

std::span<const BuiltinDef> Surface_Builtins();
