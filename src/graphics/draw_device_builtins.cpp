// The game-facing handlers of the window, display, screen and texture functions
// of the device layer: argument conversion around the plain functions.
#include <string>

#include "code/error_report.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/texture.h"

namespace {

// Adapters from a plain numeric function, fixed at compile time by the template argument, to the
// builtin handler signature. N0, N1, N2 and N4 read that many leading arguments as reals, never
// look at argc or the instance pointers, and store the function's result in r as a real.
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

// display_reset (aa [, vsync]): the second argument is optional.
void F_display_reset(Value& r, CInstance*, CInstance*, int argc, Value* a) {
  // A missing argument counts as 0, so display_reset() calls Display_ResetDevice(0, 0) and
  // display_reset(4) calls it with (4, 0); arguments past the second are ignored.
  r = Value_Real(Display_ResetDevice(argc > 0 ? Arg_Real(a[0]) : 0, argc > 1 ? Arg_Real(a[1]) : 0));
}
void F_window_set_caption(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(GameWindow_SetCaption(Arg_String(a[0])));
}
void F_window_get_caption(Value& r, CInstance*, CInstance*, int, Value*) {
  // The caption goes to Value_String through c_str inside this one statement, while the returned
  // string is still alive.
  r = Value_String(GameWindow_Caption().c_str());
}
void F_screen_save(Value& r, CInstance*, CInstance*, int, Value* a) { r = Value_Real(Screen_SavePng(Arg_String(a[0]))); }
void F_screen_save_part(Value& r, CInstance*, CInstance*, int, Value* a) {
  // Five arguments: the file name, then four reals passed on in order to Screen_SavePartPng.
  r = Value_Real(Screen_SavePartPng(Arg_String(a[0]), Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4])));
}
// Handler for setters that do nothing here: r keeps whatever the caller put in it and every
// argument is ignored, while the table still gives each name its argument count.
void F_no_effect(Value&, CInstance*, CInstance*, int, Value*) {}

void F_texture_set_stage(Value& r, CInstance*, CInstance*, int argc, Value* a) {
  // Set before any check, so that each early return below still leaves -1 as the result.
  r = Value_Real(-1);
  // This name is registered with -1, the count used by the handlers that read argc themselves, so
  // the count of exactly two is checked here.
  if (argc != 2) {
    ReportRuntimeError("texture_set_stage: Illegal argument count", false);
    return;
  }
  // Both the stage and the handle must already be reals; no conversion is tried, so a string
  // argument is refused with -1.
  if (!a[0].IsReal() || !a[1].IsReal()) {
    ReportRuntimeError("Illegal argument type", false);
    return;
  }
  r = Value_Real(Texture_BindStage(a[0].AsReal(), a[1].AsReal()));
}

// Rows are name, handler and argument count; -1 appears only on the two handlers that inspect argc
// themselves. Several names share one function, such as the colour and color spellings, and the
// F_no_effect rows accept their arguments and change nothing.
const BuiltinDef kGraphic[] = {
    {"display_get_width", N0<Display_Width>, 0},
    {"display_get_height", N0<Display_Height>, 0},
    {"display_get_colordepth", N0<Display_ColourDepth>, 0},
    {"display_get_frequency", N0<Display_Frequency>, 0},
    {"display_get_orientation", N0<Display_Orientation>, 0},
    {"display_set_size", N2<Display_RequestSize>, 2},
    {"display_set_colordepth", N1<Display_RequestColourDepth>, 1},
    {"display_set_frequency", N1<Display_RequestFrequency>, 1},
    {"display_set_all", N4<Display_RequestMode>, 4},
    {"display_test_all", N4<Display_TestMode>, 4},
    {"display_reset", F_display_reset, -1},
    {"display_mouse_get_x", N0<Display_MouseX>, 0},
    {"display_mouse_get_y", N0<Display_MouseY>, 0},
    {"display_mouse_set", N2<Display_WarpMouse>, 2},
    {"window_set_visible", F_no_effect, 1},
    {"window_get_visible", N0<GameWindow_Visible>, 0},
    {"window_set_fullscreen", N1<GameWindow_SetFullScreen>, 1},
    {"window_get_fullscreen", N0<GameWindow_FullScreen>, 0},
    {"window_set_showborder", F_no_effect, 1},
    {"window_get_showborder", N0<GameWindow_ShowsBorder>, 0},
    {"window_set_showicons", F_no_effect, 1},
    {"window_get_showicons", N0<GameWindow_ShowsIcons>, 0},
    {"window_set_stayontop", F_no_effect, 1},
    {"window_get_stayontop", N0<GameWindow_StaysOnTop>, 0},
    {"window_set_sizeable", F_no_effect, 1},
    {"window_get_sizeable", N0<GameWindow_Sizeable>, 0},
    {"window_set_caption", F_window_set_caption, 1},
    {"window_get_caption", F_window_get_caption, 0},
    {"window_set_cursor", N1<GameWindow_SetCursor>, 1},
    {"window_get_cursor", N0<GameWindow_Cursor>, 0},
    {"window_set_colour", N1<GameWindow_SetColour>, 1},
    {"window_set_color", N1<GameWindow_SetColour>, 1},
    {"window_get_colour", N0<GameWindow_Colour>, 0},
    {"window_get_color", N0<GameWindow_Colour>, 0},
    {"window_set_position", N2<GameWindow_Move>, 2},
    {"window_set_size", N2<GameWindow_Resize>, 2},
    {"window_set_rectangle", N4<GameWindow_SetRectangle>, 4},
    {"window_center", N0<GameWindow_Centre>, 0},
    {"window_default", F_no_effect, 0},
    {"window_get_x", N0<GameWindow_X>, 0},
    {"window_get_y", N0<GameWindow_Y>, 0},
    {"window_get_width", N0<GameWindow_Width>, 0},
    {"window_get_height", N0<GameWindow_Height>, 0},
    {"window_mouse_get_x", N0<GameWindow_MouseX>, 0},
    {"window_mouse_get_y", N0<GameWindow_MouseY>, 0},
    {"window_mouse_set", N2<GameWindow_WarpMouse>, 2},
    {"window_view_mouse_get_x", N1<GameWindow_ViewMouseX>, 1},
    {"window_view_mouse_get_y", N1<GameWindow_ViewMouseY>, 1},
    {"window_view_mouse_set", F_no_effect, 3},
    {"window_views_mouse_get_x", N0<GameWindow_ViewsMouseX>, 0},
    {"window_views_mouse_get_y", N0<GameWindow_ViewsMouseY>, 0},
    {"window_views_mouse_set", F_no_effect, 2},
    {"window_handle", N0<GameWindow_Handle>, 0},
    {"screen_save", F_screen_save, 1},
    {"screen_save_part", F_screen_save_part, 5},
    {"draw_getpixel", N2<Screen_Pixel>, 2},
    {"draw_getpixel_ext", N2<Screen_PixelWithAlpha>, 2},
    {"texture_exists", N1<TexturePage_Exists>, 1},
    {"texture_get_width", N1<Texture_WidthFraction>, 1},
    {"texture_get_height", N1<Texture_HeightFraction>, 1},
    {"texture_set_interpolation", N1<Texture_SetInterpolation>, 1},
    {"texture_set_interpolation_ext", N2<Texture_SetStageInterpolation>, 2},
    {"texture_set_repeat", N1<Texture_SetRepeat>, 1},
    {"texture_set_repeat_ext", N2<Texture_SetStageRepeat>, 2},
    {"texture_set_blending", N1<Texture_SetBlending>, 1},
    {"texture_preload", N1<Texture_PreloadPage>, 1},
    {"texture_set_priority", N2<Texture_SetPriority>, 2},
};

// Kept apart from kGraphic and reached only through Display_KorvoBuiltins.
const BuiltinDef kKorvo[] = {
    {"display_get_dpi_x", N0<Display_DpiX>, 0},
    {"display_get_dpi_y", N0<Display_DpiY>, 0},
    {"display_set_gui_size", N2<Display_SetGuiSize>, 2},
    {"display_get_gui_width", N0<Display_GuiWidth>, 0},
    {"display_get_gui_height", N0<Display_GuiHeight>, 0},
    {"window_has_focus", N0<GameWindow_HasFocus>, 0},
};

// texture_set_stage takes a variable count that F_texture_set_stage validates; the texel getters
// take one texture handle.
const BuiltinDef kShaders[] = {
    {"texture_set_stage", F_texture_set_stage, -1},
    {"texture_get_texel_width", N1<Texture_TexelWidth>, 1},
    {"texture_get_texel_height", N1<Texture_TexelHeight>, 1},
};

}  // namespace

// Each accessor returns a span over a namespace-scope array, so the span stays valid for the whole
// run and never needs freeing.
std::span<const BuiltinDef> Display_GraphicBuiltins() { return kGraphic; }
std::span<const BuiltinDef> Display_KorvoBuiltins() { return kKorvo; }
std::span<const BuiltinDef> Texture_ShaderGroupBuiltins() { return kShaders; }
