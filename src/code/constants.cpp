/*
 * Keeps the table of named constants that game code looks up, fills it with the built-in names,
 * and adds the game's own constant names and the asset lookups behind asset_get_index. Names and
 * values sit in two parallel vectors indexed alike; Constant_Define appends a copy without
 * checking for duplicates, and both finders search from the end, so a later definition of a name
 * shadows an earlier one. Constant_DefineBuiltins and Code_Constant_Prepare fill the table,
 * Constant_Clear frees and empties it, and Asset_Find asks each installed lookup in slot order.
 */
#include "code/constants.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "code/groups.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "gamedata/gamedata.h"
#include "platform/message.h"

namespace {
// names[i] and values[i] describe one constant; the two vectors grow and clear together.
struct ConstantTable {
  std::vector<char*> names;  // owned, from MemAlloc
  std::vector<Value> values;
};
ConstantTable& Table() {
  static ConstantTable t;
  return t;
}

// Compares byte by byte through tolower, then the strings are equal only if both ended together,
// so "Abc" equals "aBC" but "abc" does not equal "ab".
bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

}  // namespace

void Constant_ListCatalog(CatalogSink& sink) {
  ConstantTable& t = Table();
  for (size_t i = 0; i < t.names.size(); ++i) {
    const Value& v = t.values[i];
    // Strings are shown in quotes and Reals in their shortest form, so c_red lists as 255.
    std::string text = v.IsString() ? std::string("\"") + (v.AsText() ? v.AsText() : "") + "\"" : FormatShortest(v.AsReal());
    sink.Constant(t.names[i], text.c_str());
  }
}

namespace {

// One lookup per AssetList slot; Asset_Find skips a null slot.
AssetLookup g_lookups[static_cast<int>(AssetList::Count)] = {};

// Defines names counting up (or down, with step -1) from a first value.
void Count(double first, std::initializer_list<const char*> names, double step = 1) {
  // Count(1, {a, b, c}) defines a = 1, b = 2, c = 3; with step -1 the values count down instead.
  double v = first;
  for (const char* n : names) {
    Constant_DefineReal(n, v);
    v += step;
  }
}
}  // namespace

void Constant_Define(const char* name, const Value& value) {
  ConstantTable& t = Table();
  // Both the name and the value are copied, so the caller keeps ownership of its own.
  t.names.push_back(Text_Duplicate(name ? name : ""));
  Value copy{};
  Value_Copy(&copy, &value);
  t.values.push_back(copy);
}

void Constant_DefineReal(const char* name, double value) { Constant_Define(name, Value_Real(value)); }

const Value* Constant_Find(const char* name) {
  if (!name) return nullptr;
  ConstantTable& t = Table();
  // Searching from the newest entry makes a later definition win, whatever the case of either
  // name.
  for (size_t i = t.names.size(); i-- > 0;)
    if (EqualsNoCase(t.names[i], name)) return &t.values[i];
  return nullptr;
}

const Value* Constant_FindExact(const char* name) {
  if (!name) return nullptr;
  ConstantTable& t = Table();
  for (size_t i = t.names.size(); i-- > 0;)
    if (std::strcmp(t.names[i], name) == 0) return &t.values[i];
  return nullptr;
}

int32_t Constant_Count() { return static_cast<int32_t>(Table().names.size()); }

void Constant_Clear() {
  ConstantTable& t = Table();
  // Names come from MemAlloc through Text_Duplicate, so they are released with MemFree; each Value
  // is freed before the vectors are emptied.
  for (char* n : t.names) MemFree(n);
  for (Value& v : t.values) Value_Free(&v);
  t.names.clear();
  t.values.clear();
}

void Constant_DefineBuiltins() {
  auto D = Constant_DefineReal;
  // instance targets
  D("self", -1), D("other", -2), D("all", -3), D("noone", -4), D("global", -5), D("local", -7);
  // truth and pi: pi is single precision widened to double
  D("true", 1), D("false", 0), D("pi", static_cast<double>(3.14159265358979323846f));
  // pr_pointlist is 1 and the run ends with pr_trianglefan at 6.
  Count(1, {"pr_pointlist", "pr_linelist", "pr_linestrip", "pr_trianglelist", "pr_trianglestrip", "pr_trianglefan"});
  // colours
  D("c_aqua", 16776960), D("c_black", 0), D("c_blue", 16711680), D("c_dkgray", 4210752), D("c_fuchsia", 16711935),
      D("c_gray", 8421504), D("c_green", 32768), D("c_lime", 65280), D("c_ltgray", 12632256), D("c_maroon", 128),
      D("c_navy", 8388608), D("c_olive", 32896), D("c_purple", 8388736), D("c_red", 255), D("c_silver", 12632256),
      D("c_teal", 8421376), D("c_white", 16777215), D("c_yellow", 65535), D("c_orange", 4235519);
  // blend modes and factors
  D("bm_normal", 0), D("bm_add", 1), D("bm_max", 2), D("bm_subtract", 3);
  // Blend factors start at 1 while the blend modes above start at 0; both spellings of colour
  // share one value.
  D("bm_zero", 1), D("bm_one", 2), D("bm_src_color", 3), D("bm_src_colour", 3), D("bm_inv_src_color", 4),
      D("bm_inv_src_colour", 4), D("bm_src_alpha", 5), D("bm_inv_src_alpha", 6), D("bm_dest_alpha", 7),
      D("bm_inv_dest_alpha", 8), D("bm_dest_color", 9), D("bm_dest_colour", 9), D("bm_inv_dest_colour", 10),
      D("bm_src_alpha_sat", 11);
  // sound effects
  D("se_none", 0), D("se_chorus", 1), D("se_echo", 2), D("se_flanger", 4), D("se_gargle", 8), D("se_reverb", 16),
      D("se_compressor", 32), D("se_equalizer", 64);
  // text alignment
  D("fa_left", 0), D("fa_center", 1), D("fa_right", 2), D("fa_top", 0), D("fa_middle", 1), D("fa_bottom", 2);
  // mouse buttons
  D("mb_any", -1), D("mb_none", 0), D("mb_left", 1), D("mb_right", 2), D("mb_middle", 3);
  // keys
  D("vk_nokey", 0), D("vk_anykey", 1), D("vk_enter", 13), D("vk_return", 13), D("vk_shift", 16),
      D("vk_control", 17), D("vk_alt", 18), D("vk_escape", 27), D("vk_space", 32), D("vk_backspace", 8),
      D("vk_tab", 9), D("vk_pause", 19), D("vk_printscreen", 44), D("vk_left", 37), D("vk_right", 39),
      D("vk_up", 38), D("vk_down", 40), D("vk_home", 36), D("vk_end", 35), D("vk_delete", 46), D("vk_insert", 45),
      D("vk_pageup", 33), D("vk_pagedown", 34);
  // vk_f1 to vk_f12 are 112 to 123 (111 + i).
  for (int i = 1; i <= 12; ++i) D(("vk_f" + std::to_string(i)).c_str(), 111 + i);
  // vk_numpad0 to vk_numpad9 are 96 to 105.
  for (int i = 0; i <= 9; ++i) D(("vk_numpad" + std::to_string(i)).c_str(), 96 + i);
  D("vk_divide", 111), D("vk_multiply", 106), D("vk_subtract", 109), D("vk_add", 107), D("vk_decimal", 110),
      D("vk_lshift", 160), D("vk_lcontrol", 162), D("vk_lalt", 164), D("vk_rshift", 161), D("vk_rcontrol", 163),
      D("vk_ralt", 165);
  // gamepad inputs
  Count(32769, {"gp_face1", "gp_face2", "gp_face3", "gp_face4", "gp_shoulderl", "gp_shoulderr", "gp_shoulderlb",
                "gp_shoulderrb", "gp_select", "gp_start", "gp_stickl", "gp_stickr", "gp_padu", "gp_padd", "gp_padl",
                "gp_padr", "gp_axislh", "gp_axislv", "gp_axisrh", "gp_axisrv"});
  // event types
  D("ev_create", 0), D("ev_destroy", 1), D("ev_step", 3), D("ev_alarm", 2), D("ev_keyboard", 5), D("ev_mouse", 6),
      D("ev_collision", 4), D("ev_other", 7), D("ev_draw", 8), D("ev_keypress", 9), D("ev_keyrelease", 10);
  // mouse event numbers
  Count(0, {"ev_left_button", "ev_right_button", "ev_middle_button", "ev_no_button", "ev_left_press",
            "ev_right_press", "ev_middle_press", "ev_left_release", "ev_right_release", "ev_middle_release",
            "ev_mouse_enter", "ev_mouse_leave", "ev_global_press", "ev_global_release"});
  for (int j = 1; j <= 2; ++j) {
    // Joystick 1 uses base 16 and joystick 2 base 31: left, right, up and down take base to base +
    // 3, and button b takes base + 4 + b, so base + 4 is left unused; joystick 1 buttons are 21 to
    // 28 and joystick 2 buttons 36 to 43.
    double base = j == 1 ? 16 : 31;
    std::string p = "ev_joystick" + std::to_string(j) + "_";
    D((p + "left").c_str(), base), D((p + "right").c_str(), base + 1), D((p + "up").c_str(), base + 2),
        D((p + "down").c_str(), base + 3);
    for (int b = 1; b <= 8; ++b) D((p + "button" + std::to_string(b)).c_str(), base + 4 + b);
  }
  // ev_global_left_button is 50 and ev_global_middle_release 58.
  Count(50, {"ev_global_left_button", "ev_global_right_button", "ev_global_middle_button", "ev_global_left_press",
             "ev_global_right_press", "ev_global_middle_press", "ev_global_left_release", "ev_global_right_release",
             "ev_global_middle_release"});
  D("ev_mouse_wheel_up", 60), D("ev_mouse_wheel_down", 61);
  // other event numbers
  Count(0, {"ev_outside", "ev_boundary", "ev_game_start", "ev_game_end", "ev_room_start", "ev_room_end",
            "ev_no_more_lives", "ev_animation_end", "ev_end_of_path", "ev_no_more_health"});
  // ev_user0 to ev_user15 are 10 to 25.
  for (int u = 0; u <= 15; ++u) D(("ev_user" + std::to_string(u)).c_str(), 10 + u);
  D("ev_close_button", 30);
  // step and draw event numbers
  D("ev_step_normal", 0), D("ev_step_begin", 1), D("ev_step_end", 2), D("ev_gui", 64);
  // external calls
  D("ty_real", 0), D("ty_string", 1), D("dll_cdecl", 0), D("dll_stdcall", 1);
  // file attributes
  D("fa_readonly", 1), D("fa_hidden", 2), D("fa_sysfile", 4), D("fa_volumeid", 8), D("fa_directory", 16),
      D("fa_archive", 32);
  // cursors
  D("cr_default", 0), D("cr_none", -1), D("cr_arrow", -2), D("cr_cross", -3), D("cr_beam", -4);
  // Counting down from -6, cr_size_nesw is -6 and cr_size_all, the seventeenth name, is -22.
  Count(-6,
        {"cr_size_nesw", "cr_size_ns", "cr_size_nwse", "cr_size_we", "cr_uparrow", "cr_hourglass", "cr_drag",
         "cr_nodrop", "cr_hsplit", "cr_vsplit", "cr_multidrag", "cr_sqlwait", "cr_no", "cr_appstart", "cr_help",
         "cr_handpoint", "cr_size_all"},
        -1);
  // particles
  Count(0, {"pt_shape_pixel", "pt_shape_disk", "pt_shape_square", "pt_shape_line", "pt_shape_star", "pt_shape_circle",
            "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare", "pt_shape_spark", "pt_shape_explosion",
            "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"});
  Count(0, {"ps_distr_linear", "ps_distr_gaussian", "ps_distr_invgaussian"});
  Count(0, {"ps_shape_rectangle", "ps_shape_ellipse", "ps_shape_diamond", "ps_shape_line"});
  Count(0, {"ps_force_constant", "ps_force_linear", "ps_force_quadratic"});
  Count(0, {"ps_deflect_vertical", "ps_deflect_horizontal"});
  Count(0, {"ps_change_all", "ps_change_shape", "ps_change_motion"});
  Count(0, {"ef_explosion", "ef_ring", "ef_ellipse", "ef_firework", "ef_smoke", "ef_smokeup", "ef_star", "ef_spark",
            "ef_flare", "ef_cloud", "ef_rain", "ef_snow"});
  // display orientation
  Count(0, {"display_landscape", "display_portrait", "display_landscape_flipped", "display_portrait_flipped"});
  // physics joints
  Count(0, {"phy_joint_anchor_1_x", "phy_joint_anchor_1_y", "phy_joint_anchor_2_x", "phy_joint_anchor_2_y",
            "phy_joint_reaction_force_x", "phy_joint_reaction_force_y", "phy_joint_reaction_torque"});
  // These two sit between the runs: reaction_torque is 6, motor_speed 7, angle 8, and the next run
  // starts at 9.
  D("phy_joint_angle", 8), D("phy_joint_motor_speed", 7);
  Count(9, {"phy_joint_motor_torque", "phy_joint_max_motor_torque", "phy_joint_translation", "phy_joint_speed",
            "phy_joint_motor_force", "phy_joint_max_motor_force", "phy_joint_length_1", "phy_joint_length_2",
            "phy_joint_damping_ratio", "phy_joint_frequency"});
  {
    // Each flag is twice the one before, giving the seven names the distinct bits 1, 2, 4, 8, 16,
    // 32 and 64.
    double bit = 1;
    for (const char* n : {"phy_debug_render_shapes", "phy_debug_render_joints", "phy_debug_render_coms",
                          "phy_debug_render_aabb", "phy_debug_render_obb", "phy_debug_render_core_shapes",
                          "phy_debug_render_collision_pairs"}) {
      D(n, bit);
      bit *= 2;
    }
  }
  // audio
  Count(0, {"audio_falloff_none", "audio_falloff_inverse_distance", "audio_falloff_inverse_distance_clamped",
            "audio_falloff_linear_distance", "audio_falloff_linear_distance_clamped",
            "audio_falloff_exponent_distance", "audio_falloff_exponent_distance_clamped"});
  D("audio_old_system", 0), D("audio_new_system", 1);
  // overlay pages, leaderboards
  Count(0, {"ov_friends", "ov_community", "ov_players", "ov_settings", "ov_gamegroup", "ov_achievements"});
  D("lb_sort_none", 0), D("lb_sort_ascending", 1), D("lb_sort_descending", 2);
  D("lb_disp_none", 0), D("lb_disp_numeric", 1), D("lb_disp_time_sec", 2), D("lb_disp_time_ms", 3);
  // operating systems, devices, browsers
  D("os_unknown", -1), D("os_win32", 0), D("os_windows", 0);
  // os_macosx is 1 and the run ends with os_win8native at 9, after os_win32 and os_windows share
  // 0.
  Count(1, {"os_macosx", "os_psp", "os_ios", "os_android", "os_symbian", "os_linux", "os_winphone", "os_tizen",
            "os_win8native"});
  // Each os_llvm_ value is 65536 above the os_ value of the same name: os_win32 is 0 and
  // os_llvm_win32 65536, os_winphone is 7 and os_llvm_winphone 65543.
  Count(65536, {"os_llvm_win32", "os_llvm_macosx", "os_llvm_psp", "os_llvm_ios", "os_llvm_android",
                "os_llvm_symbian", "os_llvm_linux", "os_llvm_winphone"});
  D("device_ios_unknown", -1);
  Count(0, {"device_ios_iphone", "device_ios_iphone_retina", "device_ios_ipad", "device_ios_ipad_retina",
            "device_ios_iphone5"});
  D("device_emulator", 256), D("device_tablet", 2);
  D("browser_not_a_browser", -1);
  Count(0, {"browser_unknown", "browser_ie", "browser_firefox", "browser_chrome", "browser_safari",
            "browser_safari_mobile", "browser_opera", "browser_android_default", "browser_windows_store",
            "browser_tizen", "browser_ie_mobile"});
  // challenges, leaderboards, achievements
  D("of_challenge_win", 0), D("of_challenge_lose", 1), D("of_challenge_tie", 2);
  D("leaderboard_type_number", 0), D("leaderboard_type_time_mins_secs", 1);
  // The achievement event values run from 1002 to 1011.
  Count(1002, {"achievement_our_info", "achievement_friends_info", "achievement_leaderboard_info",
               "achievement_achievement_info", "achievement_pic_loaded", "achievement_challenge_completed",
               "achievement_challenge_completed_by_remote", "achievement_challenge_received",
               "achievement_challenge_list_received", "achievement_challenge_launched"});
  D("achievement_filter_all_players", 0), D("achievement_filter_friends_only", 1);
  D("achievement_type_achievement_challenge", 0), D("achievement_type_achievement_score", 1);
  // asset kinds
  D("asset_unknown", -1);
  // asset_object is 0 and asset_timeline 8.
  Count(0, {"asset_object", "asset_sprite", "asset_sound", "asset_room", "asset_background", "asset_path",
            "asset_script", "asset_font", "asset_timeline"});
  // data-structure kinds
  D("ds_type_map", 1), D("ds_type_list", 2), D("ds_type_stack", 3), D("ds_type_queue", 4);
}

// A letter or underscore first, then letters, digits or underscores: "_a1" passes, while "1a",
// "a-b" and the empty name fail.
bool IsValidIdentifier(const char* text, size_t length) {
  if (length == 0) return false;
  auto c0 = static_cast<unsigned char>(text[0]);
  if (!(std::isalpha(c0) || c0 == '_')) return false;
  for (size_t i = 1; i < length; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!(std::isalnum(c) || c == '_')) return false;
  }
  return true;
}

// Each name loses every byte up to and including space at both ends, must then be an identifier,
// and is defined as Real 0; the first bad name shows a message titled with the game's display name
// and returns false, leaving names defined before it in the table.
bool Code_Constant_Prepare() {
  for (const auto& [name, value] : GameData_Get().options.constants) {
    (void)value;  // the values are not used: every user constant reads as Real 0
    size_t b = 0, e = name.size();
    while (b < e && static_cast<unsigned char>(name[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(name[e - 1]) <= ' ') --e;
    std::string trimmed(name.substr(b, e - b));
    if (!IsValidIdentifier(trimmed.data(), trimmed.size())) {
      std::string message = "Constant name " + std::string(name) + "  is not valid.";
      Platform_ShowMessage(std::string(GameData_Get().info.displayName).c_str(), message.c_str());
      return false;
    }
    Constant_DefineReal(trimmed.c_str(), 0);
  }
  return true;
}

void Asset_SetLookup(AssetList list, AssetLookup lookup) { g_lookups[static_cast<int>(list)] = lookup; }

AssetKind Asset_Find(const char* name, int32_t* index) {
  static const AssetKind kKinds[] = {AssetKind::Object, AssetKind::Sprite,     AssetKind::Sound, AssetKind::Sound,
                                     AssetKind::Background, AssetKind::Path, AssetKind::Font, AssetKind::Timeline,
                                     AssetKind::Script, AssetKind::Room};
  // The static_assert keeps kKinds the same length as AssetList, one kind for each lookup slot.
  static_assert(std::size(kKinds) == static_cast<size_t>(AssetList::Count));
  // The first installed lookup that gives an index of 0 or more decides the kind; a null name or
  // no match gives Unknown and leaves *index untouched.
  for (size_t i = 0; name && i < std::size(kKinds); ++i) {
    if (!g_lookups[i]) continue;
    int32_t found = g_lookups[i](name);
    if (found >= 0) {
      if (index) *index = found;
      return kKinds[i];
    }
  }
  return AssetKind::Unknown;
}
