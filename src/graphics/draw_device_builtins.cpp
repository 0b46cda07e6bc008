// The game-facing handlers of the window, display, screen and texture functions
// of the device layer: argument conversion around the plain functions.
#include <string>

#include "code/error_report.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/texture.h"

namespace {

using namespace builtin;

template <double (*F)()>
void N0(Value& r, CInstance*, CInstance*, int, Value*) {
  r = Value_Real(F());
}
template <double (*F)(double)>
void N1(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(F(Arg_Real(a[0])));
}
template <double (*F)(double, double)>
void N2(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(F(Arg_Real(a[0]), Arg_Real(a[1])));
}
template <double (*F)(double, double, double, double)>
void N4(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(F(Arg_Real(a[0]), Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3])));
}

std::string Text(const Value& v) {
  const char* t = Arg_Text(v);
  return t ? t : "";
}

// display_reset (aa [, vsync]): the second argument is optional.
void F_display_reset(Value& r, CInstance*, CInstance*, int argc, Value* a) {
  r = Value_Real(display_reset(argc > 0 ? Arg_Real(a[0]) : 0, argc > 1 ? Arg_Real(a[1]) : 0));
}
void F_window_set_caption(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(window_set_caption(Text(a[0])));
}
void F_window_get_caption(Value& r, CInstance*, CInstance*, int, Value*) {
  r = Value_String(window_get_caption().c_str());
}
void F_screen_save(Value& r, CInstance*, CInstance*, int, Value* a) { r = Value_Real(screen_save(Text(a[0]))); }
void F_screen_save_part(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(screen_save_part(Text(a[0]), Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4])));
}
void F_no_effect(Value&, CInstance*, CInstance*, int, Value*) {}

void F_texture_set_stage(Value& r, CInstance*, CInstance*, int argc, Value* a) {
  r = Value_Real(-1);
  if (argc != 2) {
    ReportRuntimeError("texture_set_stage: Illegal argument count", false);
    return;
  }
  if (!a[0].IsReal() || !a[1].IsReal()) {
    ReportRuntimeError("Illegal argument type", false);
    return;
  }
  r = Value_Real(texture_set_stage(a[0].AsReal(), a[1].AsReal()));
}

const BuiltinDef kGraphic[] = {
    {"display_get_width", N0<display_get_width>, 0},
    {"display_get_height", N0<display_get_height>, 0},
    {"display_get_colordepth", N0<display_get_colordepth>, 0},
    {"display_get_frequency", N0<display_get_frequency>, 0},
    {"display_get_orientation", N0<display_get_orientation>, 0},
    {"display_set_size", N2<display_set_size>, 2},
    {"display_set_colordepth", N1<display_set_colordepth>, 1},
    {"display_set_frequency", N1<display_set_frequency>, 1},
    {"display_set_all", N4<display_set_all>, 4},
    {"display_test_all", N4<display_test_all>, 4},
    {"display_reset", F_display_reset, -1},
    {"display_mouse_get_x", N0<display_mouse_get_x>, 0},
    {"display_mouse_get_y", N0<display_mouse_get_y>, 0},
    {"display_mouse_set", N2<display_mouse_set>, 2},
    {"window_set_visible", F_no_effect, 1},
    {"window_get_visible", N0<window_get_visible>, 0},
    {"window_set_fullscreen", N1<window_set_fullscreen>, 1},
    {"window_get_fullscreen", N0<window_get_fullscreen>, 0},
    {"window_set_showborder", F_no_effect, 1},
    {"window_get_showborder", N0<window_get_showborder>, 0},
    {"window_set_showicons", F_no_effect, 1},
    {"window_get_showicons", N0<window_get_showicons>, 0},
    {"window_set_stayontop", F_no_effect, 1},
    {"window_get_stayontop", N0<window_get_stayontop>, 0},
    {"window_set_sizeable", F_no_effect, 1},
    {"window_get_sizeable", N0<window_get_sizeable>, 0},
    {"window_set_caption", F_window_set_caption, 1},
    {"window_get_caption", F_window_get_caption, 0},
    {"window_set_cursor", N1<window_set_cursor>, 1},
    {"window_get_cursor", N0<window_get_cursor>, 0},
    {"window_set_colour", N1<window_set_colour>, 1},
    {"window_set_color", N1<window_set_colour>, 1},
    {"window_get_colour", N0<window_get_colour>, 0},
    {"window_get_color", N0<window_get_colour>, 0},
    {"window_set_position", N2<window_set_position>, 2},
    {"window_set_size", N2<window_set_size>, 2},
    {"window_set_rectangle", N4<window_set_rectangle>, 4},
    {"window_center", N0<window_center>, 0},
    {"window_default", F_no_effect, 0},
    {"window_get_x", N0<window_get_x>, 0},
    {"window_get_y", N0<window_get_y>, 0},
    {"window_get_width", N0<window_get_width>, 0},
    {"window_get_height", N0<window_get_height>, 0},
    {"window_mouse_get_x", N0<window_mouse_get_x>, 0},
    {"window_mouse_get_y", N0<window_mouse_get_y>, 0},
    {"window_mouse_set", N2<window_mouse_set>, 2},
    {"window_view_mouse_get_x", N1<window_view_mouse_get_x>, 1},
    {"window_view_mouse_get_y", N1<window_view_mouse_get_y>, 1},
    {"window_view_mouse_set", F_no_effect, 3},
    {"window_views_mouse_get_x", N0<window_views_mouse_get_x>, 0},
    {"window_views_mouse_get_y", N0<window_views_mouse_get_y>, 0},
    {"window_views_mouse_set", F_no_effect, 2},
    {"window_handle", N0<window_handle>, 0},
    {"screen_save", F_screen_save, 1},
    {"screen_save_part", F_screen_save_part, 5},
    {"draw_getpixel", N2<draw_getpixel>, 2},
    {"draw_getpixel_ext", N2<draw_getpixel_ext>, 2},
    {"texture_exists", N1<texture_exists>, 1},
    {"texture_get_width", N1<texture_get_width>, 1},
    {"texture_get_height", N1<texture_get_height>, 1},
    {"texture_set_interpolation", N1<texture_set_interpolation>, 1},
    {"texture_set_interpolation_ext", N2<texture_set_interpolation_ext>, 2},
    {"texture_set_repeat", N1<texture_set_repeat>, 1},
    {"texture_set_repeat_ext", N2<texture_set_repeat_ext>, 2},
    {"texture_set_blending", N1<texture_set_blending>, 1},
    {"texture_preload", N1<texture_preload>, 1},
    {"texture_set_priority", N2<texture_set_priority>, 2},
};

const BuiltinDef kKorvo[] = {
    {"display_get_dpi_x", N0<display_get_dpi_x>, 0},
    {"display_get_dpi_y", N0<display_get_dpi_y>, 0},
    {"display_set_gui_size", N2<display_set_gui_size>, 2},
    {"display_get_gui_width", N0<display_get_gui_width>, 0},
    {"display_get_gui_height", N0<display_get_gui_height>, 0},
    {"window_has_focus", N0<window_has_focus>, 0},
};

const BuiltinDef kShaders[] = {
    {"texture_set_stage", F_texture_set_stage, -1},
    {"texture_get_texel_width", N1<texture_get_texel_width>, 1},
    {"texture_get_texel_height", N1<texture_get_texel_height>, 1},
};

}  // namespace

std::span<const BuiltinDef> Display_GraphicBuiltins() { return kGraphic; }
std::span<const BuiltinDef> Display_KorvoBuiltins() { return kKorvo; }
std::span<const BuiltinDef> Texture_ShaderGroupBuiltins() { return kShaders; }
