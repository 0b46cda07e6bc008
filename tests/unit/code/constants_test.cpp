/*
 * Checks the constant table that Constant_DefineBuiltins builds, then the asset built-ins, then
 * the game's own constants read from a game data block. The fixture rebuilds the built-in table
 * before each test and clears it afterwards, together with every asset lookup, so no lookup or
 * game constant carries into the next test. Values are read as reals through Constant_Find, and
 * built-ins are reached by name through Constant_Builtins.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "code/constants.h"
#include "core/console.h"
#include "gamedata/gamedata.h"
#include "pack/writer.h"

namespace {
class Constants : public ::testing::Test {
 protected:
  void SetUp() override {
    Constant_Clear();
    Constant_DefineBuiltins();
  }
  void TearDown() override {
    Constant_Clear();
    // Resets the lookup of every asset list, counting up to AssetList::Count.
    for (int i = 0; i < static_cast<int>(AssetList::Count); ++i) Asset_SetLookup(static_cast<AssetList>(i), nullptr);
  }
  static double Get(const char* name) {
    const Value* v = Constant_Find(name);
    EXPECT_NE(v, nullptr) << name;
    // A missing name fails the test and gives NaN, which then also fails any equality check.
    return v ? v->AsReal() : NAN;
  }
};

Value Call(BuiltinHandler h, std::initializer_list<Value> args) {
  // Copies the arguments so they can be freed after the handler has filled the zero-initialised
  // result.
  std::vector<Value> a(args);
  Value r = Value_Zero();
  h(r, nullptr, nullptr, static_cast<int>(a.size()), a.data());
  for (Value& v : a) Value_Free(&v);
  return r;
}
BuiltinHandler Handler(const char* name) {
  for (const BuiltinDef& d : Constant_Builtins())
    if (std::string(d.name) == name) return d.handler;
  // Gives null for an unknown name, and Call would then invoke a null handler, so the names used
  // here must exist.
  return nullptr;
}
}  // namespace

TEST_F(Constants, TableHasEveryFamilyWithItsValues) {
  EXPECT_EQ(Constant_Count(), 436);  // every name of the table, family by family
  struct Case {
    const char* name;
    double value;
  } cases[] = {
      {"self", -1}, {"local", -7}, {"pr_trianglefan", 6}, {"c_orange", 4235519}, {"bm_inv_dest_colour", 10},
      {"bm_src_alpha_sat", 11}, {"se_equalizer", 64}, {"fa_bottom", 2}, {"mb_any", -1}, {"vk_f12", 123},
      {"vk_numpad9", 105}, {"vk_ralt", 165}, {"gp_axisrv", 32788}, {"ev_keyrelease", 10},
      {"ev_global_release", 13}, {"ev_joystick1_button1", 21}, {"ev_joystick2_button8", 43},
      {"ev_global_middle_release", 58}, {"ev_mouse_wheel_down", 61}, {"ev_user15", 25}, {"ev_close_button", 30},
      {"ev_gui", 64}, {"dll_stdcall", 1}, {"fa_archive", 32}, {"cr_beam", -4}, {"cr_size_nesw", -6},
      {"cr_size_all", -22}, {"pt_shape_snow", 13}, {"ps_change_motion", 2}, {"ef_snow", 11},
      {"display_portrait_flipped", 3}, {"phy_joint_reaction_torque", 6}, {"phy_joint_angle", 8},
      {"phy_joint_motor_speed", 7}, {"phy_joint_frequency", 18}, {"phy_debug_render_collision_pairs", 64},
      {"audio_falloff_exponent_distance_clamped", 6}, {"audio_new_system", 1}, {"ov_achievements", 5},
      {"lb_disp_time_ms", 3}, {"os_win8native", 9}, {"os_llvm_winphone", 65543}, {"device_ios_iphone5", 4},
      {"device_emulator", 256}, {"browser_ie_mobile", 10}, {"of_challenge_tie", 2},
      {"achievement_challenge_launched", 1011}, {"achievement_type_achievement_score", 1}, {"asset_timeline", 8},
      {"ds_type_queue", 4},
  };
  for (auto c : cases) EXPECT_EQ(Get(c.name), c.value) << c.name;
}

TEST_F(Constants, EdgeCases) {
  // pi is kept at single precision, 3.1415927410125732. So it differs from the double pi, and
  // twice it is the value below.
  EXPECT_NE(Get("pi"), 3.141592653589793);
  EXPECT_EQ(Get("pi") * 2, 6.2831854820251465);
  EXPECT_EQ(Get("c_silver"), Get("c_ltgray"));
  EXPECT_EQ(Get("vk_enter"), Get("vk_return"));
  EXPECT_EQ(Get("os_win32"), Get("os_windows"));
  // Only the "colour" spelling of this name exists.
  EXPECT_EQ(Constant_Find("bm_inv_dest_color"), nullptr);
  EXPECT_EQ(Get("C_RED"), 255);  // case-insensitive
  Constant_DefineReal("c_red", 0);  // a game constant hides the built-in one
  EXPECT_EQ(Get("c_red"), 0);
}

TEST_F(Constants, AssetLookupsThenConstants) {
  // Both lookups know spr_hero; the sprite answer, 3, wins over the room's 9.
  Asset_SetLookup(AssetList::Sprite, [](const char* n) { return std::string(n) == "spr_hero" ? 3 : -1; });
  Asset_SetLookup(AssetList::Room, [](const char* n) { return std::string(n) == "spr_hero" ? 9 : -1; });
  Value r = Call(Handler("asset_get_index"), {Value_String("spr_hero")});
  EXPECT_EQ(r.AsReal(), 3);
  r = Call(Handler("asset_get_type"), {Value_String("spr_hero")});
  EXPECT_EQ(r.AsReal(), static_cast<double>(AssetKind::Sprite));
  // A name no lookup knows falls back to the constant table for its index, but its type stays -1.
  r = Call(Handler("asset_get_index"), {Value_String("c_red")});
  EXPECT_EQ(r.AsReal(), 255);
  r = Call(Handler("asset_get_type"), {Value_String("c_red")});
  EXPECT_EQ(r.AsReal(), -1);
  EXPECT_EQ(Call(Handler("asset_get_index"), {Value_Real(3)}).AsReal(), -1);
  EXPECT_EQ(Call(Handler("asset_get_type"), {}).AsReal(), -1);
}

TEST_F(Constants, GameConstantsAreCheckedAndReadAsZero) {
  OutputConsole.SetEchoToStdout(false);
  auto load = [](std::vector<std::pair<std::string, std::string>> constants) {
    // Builds a block with an empty Gen8 chunk and an Optn chunk listing the constants, then runs
    // the prepass and the load on it.
    GameDataWriter w;
    WriteGen8(w, Gen8Fields{});
    OptnFields o;
    o.constants = std::move(constants);
    WriteOptn(w, o);
    auto bytes = w.Finish();
    GameData_SetBlock(bytes.data(), bytes.size());
    return GameData_Prepass({}) && LoadGameData({});
  };
  // The name is found without its surrounding space and tab. Both game constants read 0 whatever
  // their value text, and c_red hides the built-in 255.
  ASSERT_TRUE(load({{" MAX_HP\t", "10"}, {"c_red", "1"}}));
  EXPECT_TRUE(Code_Constant_Prepare());
  EXPECT_EQ(Get("MAX_HP"), 0);
  EXPECT_EQ(Get("c_red"), 0);
  ASSERT_TRUE(load({{"2fast", "1"}}));
  testing::internal::CaptureStderr();
  // A name starting with a digit makes preparation fail and prints this message to stderr.
  EXPECT_FALSE(Code_Constant_Prepare());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Constant name 2fast  is not valid."), std::string::npos);
  GameData_Free();
  OutputConsole.SetEchoToStdout(true);
}
