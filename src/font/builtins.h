// The game-facing font and text functions, by group.
#pragma once
#include <span>

#include "value/builtin.h"

// draw_set_font/halign/valign, draw_text*, string_width*/height*, font_get_texture/uvs ("Graphic..").
std::span<const BuiltinDef> Font_GraphicBuiltins();
// font_* ("Resource..").
std::span<const BuiltinDef> Font_ResourceBuiltins();
