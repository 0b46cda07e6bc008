/*
 * Tests the background and tile built-ins: which argument lists each data generation registers,
 * loading files from the save area before the game folder, size limits on made images, the
 * messages for missing backgrounds and tiles, copies and saves, and tile getters and setters on
 * the running room. Each fixture makes a temporary folder with save and game subfolders, points
 * the game files at them, gives textures to a recording device and captures the debug and output
 * consoles. Call builds the built-in table for the chosen generation, finds the entry by name and
 * returns its result as a number.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "code/error_report.h"
#include "core/console.h"
#include "platform/record/recording_device.h"
#include "sprites/background.h"
#include "graphics/texture.h"
#include "sprites/tile.h"
#include "room/room.h"
#include "runner/game_files.h"
#include "unit/support/console_capture.h"

namespace {

// An argument list of numbers and texts.
struct Arg {
  // The implicit constructors let one brace list mix numbers and texts; int and double both become
  // real values.
  Arg(double d) : v(Value_Real(d)) {}
  Arg(int i) : v(Value_Real(i)) {}
  Arg(const char* t) : v(Value_String(t)) {}
  Value v;
};

// Finds the built-in by exact name, checks that its registered argument count equals the list's
// length, and calls it with no self or other instance. It frees the arguments after the call and
// hands back the result for the caller to free. An unknown name adds a test failure and returns an
// empty Value.
Value CallIn(std::span<const BuiltinDef> table, const char* name, std::vector<Arg> args) {
  Value r{};
  for (const BuiltinDef& d : table)
    if (std::strcmp(d.name, name) == 0) {
      EXPECT_EQ(d.argc, static_cast<int>(args.size())) << name;
      std::vector<Value> a;
      for (Arg& x : args) a.push_back(x.v);
      d.handler(r, nullptr, nullptr, static_cast<int>(a.size()), a.data());
      for (Value& v : a) Value_Free(&v);
      return r;
    }
  ADD_FAILURE() << name << " is not registered";
  return r;
}

// The pointer points into the vector, so it stays valid only while that vector lives unchanged;
// null means not registered, which the generation test counts as -1.
const BuiltinDef* Find(const std::vector<BuiltinDef>& table, const char* name) {
  for (const BuiltinDef& d : table)
    if (std::strcmp(d.name, name) == 0) return &d;
  return nullptr;
}

// Most made-image built-ins take one more argument in generation 700. The alpha forms exist only
// in 700, the add/replace_background forms only in 800, and exists and set_alpha_from_background
// are the same in both.
TEST(BackgroundBuiltinLists, TheDataGenerationChoosesTheArgumentLists) {
  struct Case {
    const char* name;
    int argc800, argc700;  // -1: not registered
  };
  const Case cases[] = {
      {"background_add", 3, 4},
      {"background_replace", 4, 5},
      {"background_create_color", 3, 4},
      {"background_create_gradient", 5, 6},
      {"background_create_from_screen", 6, 7},
      {"background_create_from_surface", 7, 8},
      {"background_add_alpha", -1, 2},
      {"background_replace_alpha", -1, 3},
      {"background_add_background", 1, -1},
      {"background_replace_background", 2, -1},
      {"background_exists", 1, 1},
      {"background_set_alpha_from_background", 2, 2},
  };
  // Both tables are built before the loop and never changed, so every pointer Find returns stays
  // valid.
  std::vector<BuiltinDef> g800 = Background_ResourceBuiltins(800), g700 = Background_ResourceBuiltins(700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BuiltinDef* a = Find(g800, c.name);
    const BuiltinDef* b = Find(g700, c.name);
    EXPECT_EQ(a ? a->argc : -1, c.argc800);
    EXPECT_EQ(b ? b->argc : -1, c.argc700);
  }
}

class BackgroundBuiltins : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bgbuiltinsXXXXXX";
    // mkdtemp fills in the XXXXXX of the writable array, and the result is copied into root_.
    root_ = mkdtemp(tmpl);
    ::mkdir((root_ + "/save").c_str(), 0755);
    ::mkdir((root_ + "/game").c_str(), 0755);
    // The save folder comes before the game folder, the order that makes a saved file shadow a
    // shipped one.
    GameFiles_Folders() = {root_ + "/save/", root_ + "/game/", "", ""};
    Texture_SetDevice(&dev_);
    // With dialogs off, run-time errors only reach the captured debug console, where Reported can
    // find them.
    Error_Settings().dialogsEnabled = false;
  }
  void TearDown() override {
    // Backgrounds and texture pages are freed while the device is still set, and only then is it
    // detached.
    Background_Clear();
    TPage_FreeAll();
    Texture_SetDevice(nullptr);
    GameFiles_Folders() = {};
    Error_ResetState();
    // The folder name is quoted for the shell so that rm removes only the test's folder.
    std::string cmd = "rm -rf '" + root_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  double Call(const char* name, std::vector<Arg> args, int generation = 800) {
    static std::vector<BuiltinDef> tables[2];
    // Index 1 holds generation 700 and index 0 every other generation. The table is rebuilt on
    // each call, so a call with a different generation gets its own list.
    std::vector<BuiltinDef>& t = tables[generation == 700];
    t = Background_ResourceBuiltins(generation);
    Value r = CallIn(t, name, std::move(args));
    double d = r.AsReal();
    Value_Free(&r);
    return d;
  }
  // A PNG of w x 1 pixels of the colour (0xAARRGGBB) in a folder.
  void WritePng(const std::string& folder, const char* name, int w, uint32_t pixel) {
    // The PNG is one row of w copies of the same pixel, so its width alone tells which file was
    // loaded.
    std::vector<uint32_t> px(w, pixel);
    ASSERT_TRUE(Image_WritePngFile(root_ + "/" + folder + "/" + name, px.data(), w, 1));
  }
  // Whether the last errors hold the text, then forgets them.
  bool Reported(const char* text) {
    // Clearing the text after the check means the next check sees only errors raised since then.
    bool found = errors_.text.find(text) != std::string::npos;
    errors_.text.clear();
    return found;
  }
  std::string root_;
  ConsoleCapture errors_{DebugConsole};
  ConsoleCapture out_{OutputConsole};
  gfx::RecordingDevice dev_{64, 64, 4096};
};

// The shipped b.png is 5 wide and the saved one is 7 wide, so a width of 7 proves that the save
// area was searched first.
TEST_F(BackgroundBuiltins, FilesComeFromTheSaveAreaFirstThenTheGameFolder) {
  WritePng("game", "a.png", 3, 0xFF102030);
  WritePng("game", "b.png", 5, 0xFF102030);
  WritePng("save", "b.png", 7, 0xFF102030);  // shadows the shipped one
  struct Case {
    const char* name;
    double width;  // -1: not loaded
  };
  const Case cases[] = {
      {"a.png", 3},
      {"b.png", 7},
      {"./sub/../a.png", 3},
      {"..\\game\\a.png", -1},  // climbing out of the folders
      {"missing.png", -1},
      {"http://example.com/a.png", -1},  // no downloads
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double b = Call("background_add", {c.name, 0, 0});
    if (c.width < 0) {
      // Refused and missing files give -1 and raise no run-time error, as the check at the end of
      // the test confirms.
      EXPECT_EQ(b, -1);
    } else {
      ASSERT_GE(b, 0);
      EXPECT_EQ(Call("background_get_width", {b}), c.width);
      // Generation 800's background_add marks a background loaded from a file as preloaded.
      EXPECT_EQ(Call("background_get_preload", {b}), 1);
    }
  }
  std::string abs = root_ + "/game/a.png";  // absolute, inside the game folder
  // An absolute name is accepted only when it lies inside the game folder.
  EXPECT_GE(Call("background_add", {abs.c_str(), 0, 0}), 0);
  EXPECT_EQ(Call("background_add", {"/etc/passwd", 0, 0}), -1);
  EXPECT_EQ(errors_.text, "");
}

TEST_F(BackgroundBuiltins, RemoveBackAndTheGeneration700Forms) {
  // Bottom-left pixel red: removeback clears every red pixel.
  std::vector<uint32_t> px = {0xFF00FF00, 0xFFFF0000};
  ASSERT_TRUE(Image_WritePngFile(root_ + "/game/two.png", px.data(), 2, 1));
  px = {0x80FFFFFF, 0x40FFFFFF};
  ASSERT_TRUE(Image_WritePngFile(root_ + "/game/alpha.png", px.data(), 2, 1));
  // With the second argument set, pixel 0 ends with alpha 0 and pixel 1 stays opaque, and the
  // background is marked transparent.
  int32_t b = static_cast<int32_t>(Call("background_add", {"two.png", 1, 0}));
  CBitmap32 img;
  ASSERT_TRUE(Background_CopyImage(b, img));
  EXPECT_EQ(img.pixels[0] >> 24, 0u);  // the bottom-left colour
  EXPECT_EQ(img.pixels[1] >> 24, 255u);
  EXPECT_EQ(Call("background_get_transparent", {double(b)}), 1);
  // Generation 700: background_add drops the file's alpha, background_add_alpha keeps it.
  b = static_cast<int32_t>(Call("background_add", {"alpha.png", 0, 0, 0}, 700));
  ASSERT_TRUE(Background_CopyImage(b, img));
  EXPECT_EQ(img.pixels[1] >> 24, 255u);
  EXPECT_EQ(Call("background_get_preload", {double(b)}), 0);
  // Here the 0x40 alpha survives, and the second argument of 1 makes the background preloaded.
  b = static_cast<int32_t>(Call("background_add_alpha", {"alpha.png", 1}, 700));
  ASSERT_TRUE(Background_CopyImage(b, img));
  EXPECT_EQ(img.pixels[1] >> 24, 0x40u);
  EXPECT_EQ(Call("background_get_preload", {double(b)}), 1);
}

TEST_F(BackgroundBuiltins, MadeFromNumbers) {
  double c = Call("background_create_color", {3, 2, 0x0000FF});
  EXPECT_EQ(Call("background_get_width", {c}), 3);
  EXPECT_EQ(Call("background_get_preload", {c}), 1);
  EXPECT_EQ(Call("background_get_transparent", {c}), 0);
  CBitmap32 img;
  ASSERT_TRUE(Background_CopyImage(static_cast<int32_t>(c), img));
  // The colour argument 0x0000FF has red in its low byte, so the stored opaque ARGB pixel is
  // 0xFFFF0000.
  EXPECT_EQ(img.pixels[0], 0xFFFF0000u);  // red
  double p = Call("background_create_color", {1, 1, 0, 0.5}, 700);  // preload only above 0.5
  EXPECT_EQ(Call("background_get_preload", {p}), 0);
  double g = Call("background_create_gradient", {4, 2, 0, 0xFFFFFF, 1, 1}, 700);
  EXPECT_EQ(Call("background_get_height", {g}), 2);
  EXPECT_EQ(Call("background_get_preload", {g}), 1);
  EXPECT_EQ(Call("background_create_color", {100000, 2, 0}), -1);  // refused, not allocated
  EXPECT_TRUE(Reported("too large"));
  // A height of 1e9 is refused and reported just as an oversized width is.
  EXPECT_EQ(Call("background_create_gradient", {2, 1e9, 0, 0, 0}), -1);
  EXPECT_TRUE(Reported("too large"));
  EXPECT_EQ(Call("background_create_gradient", {16384, 16384, 0, 0, 3}), -1);  // each side fits, not both
  EXPECT_TRUE(Reported("too large"));
}

TEST_F(BackgroundBuiltins, MissingBackgroundsAndImagesAreReported) {
  double b = Call("background_create_color", {2, 2, 0});
  struct Case {
    const char* name;
    std::vector<Arg> args;
    const char* error;   // run-time error, or null
    const char* output;  // output console line, or null
  };
  // Id 7 names no background, since only b has been made. Errors go to the debug console and plain
  // messages to the output console, which each case checks separately.
  const Case cases[] = {
      {"background_replace", {7, "a.png", 0, 0}, "Trying to replace non-existing background.", nullptr},
      {"background_duplicate", {7}, "Trying to duplicate non-existing background.", nullptr},
      {"background_assign", {b, 7}, "Error assigning a background.", nullptr},
      {"background_assign", {7, b}, "Error assigning a background.", nullptr},
      {"background_delete", {7}, "Trying to delete non-existing background.", nullptr},
      {"background_save", {7, "x.png"}, "Trying to save non-existing background bitmap.", nullptr},
      {"background_save", {b, ""}, "Trying to save background bitmap to empty image file name.", nullptr},
      {"background_set_alpha_from_background", {b, 7}, nullptr, "Both bitmaps need to be duplicated first\n"},
      {"background_add_background", {"x.png"}, nullptr, "unsupported function\n"},
      {"background_replace_background", {b, "x.png"}, nullptr, "unsupported function\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out_.text.clear();
    errors_.text.clear();
    Call(c.name, c.args);
    if (c.error) EXPECT_TRUE(Reported(c.error)) << errors_.text;
    else EXPECT_EQ(errors_.text, "");
    if (c.output) EXPECT_EQ(out_.text, c.output);
  }
  EXPECT_EQ(Call("background_add_background", {"x.png"}), -1);
  // A background made at run time gets a generated name; the first one made here is
  // __newbackground0.
  EXPECT_STREQ(Background_GetName(static_cast<int32_t>(b)), "__newbackground0");
}

TEST_F(BackgroundBuiltins, CopiesSavesAndAlphaFromBrightness) {
  double src = Call("background_create_gradient", {4, 1, 0, 0xFFFFFF, 0});  // 0, 64, 128, 191
  double dst = Call("background_create_color", {4, 1, 0x00FF00});
  double dup = Call("background_duplicate", {dst});
  EXPECT_EQ(Call("background_get_width", {dup}), 4);
  // The copy takes its alpha from the brightness of src: pixel 0 (black) gets alpha 0 and pixel 3
  // (191) gets 0xBF, while its colour stays green.
  Call("background_set_alpha_from_background", {dup, src});
  CBitmap32 img;
  ASSERT_TRUE(Background_CopyImage(static_cast<int32_t>(dup), img));
  EXPECT_EQ(img.pixels[0], 0x0000FF00u);
  EXPECT_EQ(img.pixels[3], 0xBF00FF00u);
  ASSERT_TRUE(Background_CopyImage(static_cast<int32_t>(dst), img));
  EXPECT_EQ(img.pixels[3], 0xFF00FF00u);  // the original is untouched
  // Saved into the save area, and loaded back from there.
  Call("background_save", {dup, "shots/dup.png"});
  struct stat st{};
  EXPECT_EQ(::stat((root_ + "/save/shots/dup.png").c_str(), &st), 0);
  double back = Call("background_add", {"shots/dup.png", 0, 0});
  ASSERT_TRUE(Background_CopyImage(static_cast<int32_t>(back), img));
  EXPECT_EQ(img.pixels[3], 0xBF00FF00u);
  // Writing outside the save area is refused with the console line.
  out_.text.clear();
  Call("background_save", {dup, "../outside.png"});
  // The refusal line quotes the resolved name, which ends in /outside.png.
  EXPECT_NE(out_.text.find("/outside.png'\n"), std::string::npos) << out_.text;
  EXPECT_NE(out_.text.find("Error! not allowing save with filename '"), std::string::npos) << out_.text;
  // assign copies image and size; delete empties the slot for good.
  Call("background_assign", {dst, src});
  ASSERT_TRUE(Background_CopyImage(static_cast<int32_t>(dst), img));
  // After assign, dst holds the gradient, so pixel 1 is grey 64 with full alpha.
  EXPECT_EQ(img.pixels[1], 0xFF404040u);
  Call("background_delete", {src});
  EXPECT_EQ(Call("background_exists", {src}), 0);
  EXPECT_EQ(errors_.text, "");
}

// The tile built-ins act on the running room.
class TileBuiltins : public BackgroundBuiltins {
 protected:
  void SetUp() override {
    BackgroundBuiltins::SetUp();
    Room_Clear();
    Value r{};
    // room_add with no arguments writes the new room's index into r, and that index is the room
    // entered below.
    for (const BuiltinDef& d : Room_ResourceBuiltins())
      if (std::strcmp(d.name, "room_add") == 0) d.handler(r, nullptr, nullptr, 0, nullptr);
    Room_StartGame();
    EnterRoom(static_cast<int32_t>(r.AsReal()), false);
    // Every tile built-in needs a running room, so the fixture stops here if none was entered.
    ASSERT_NE(Room_Running(), nullptr);
  }
  void TearDown() override {
    // Rooms are ended and cleared before the base teardown frees the backgrounds and the folders.
    Room_EndGame();
    Room_Clear();
    BackgroundBuiltins::TearDown();
  }
  double Tile(const char* name, std::vector<Arg> args) {
    Value r = CallIn(Tile_Builtins(), name, std::move(args));
    return r.AsReal();
  }
};

TEST_F(TileBuiltins, WorkOnTheRunningRoomAndReportMissingTiles) {
  // The arguments are background 0, left 16, top 0, width 16, height 16, x 10.5, y 20 and depth 7,
  // as the getters below read them back.
  double t = Tile("tile_add", {0, 16, 0, 16, 16, 10.5, 20, 7});
  ASSERT_EQ(Room_Running()->tiles.size(), 1u);
  EXPECT_EQ(Room_Running()->tiles[0].id, t);
  struct Getter {
    const char* name;
    double want;
  };
  const Getter getters[] = {{"tile_get_x", 10.5},     {"tile_get_y", 20},      {"tile_get_left", 16},
                            {"tile_get_top", 0},      {"tile_get_width", 16},  {"tile_get_height", 16},
                            {"tile_get_depth", 7},    {"tile_get_visible", 1}, {"tile_get_xscale", 1},
                            {"tile_get_yscale", 1},   {"tile_get_blend", 0xFFFFFF}, {"tile_get_alpha", 1},
                            {"tile_get_background", 0}};
  for (const Getter& g : getters) EXPECT_EQ(Tile(g.name, {t}), g.want) << g.name;
  Tile("tile_set_region", {t, 1, 2, 3, 4});
  Tile("tile_set_position", {t, -5, 6});
  // With yscale -1 and height 4 at y 6, the tile covers y from 2 to 6; with xscale 2 and width 3
  // at x -5, it covers x from -5 to 1.
  Tile("tile_set_scale", {t, 2, -1});
  Tile("tile_set_blend", {t, 0x123456});
  Tile("tile_set_alpha", {t, 0.25});
  // A visible value of 0.4 is stored as not visible.
  Tile("tile_set_visible", {t, 0.4});
  Tile("tile_set_background", {t, 3});
  Tile("tile_set_depth", {t, -2});
  const RoomTile& r = Room_Running()->tiles[0];
  EXPECT_EQ(r.left + r.top + r.width + r.height, 10);
  EXPECT_EQ(r.x, -5);
  EXPECT_EQ(r.yscale, -1);
  EXPECT_EQ(r.blend, 0x123456);
  EXPECT_EQ(r.alpha, 0.25f);
  EXPECT_EQ(r.visible, 0);
  EXPECT_EQ(r.background, 3);
  EXPECT_EQ(r.depth, -2);
  EXPECT_EQ(Tile("tile_find", {-4, 5, 1}), t);  // mirrored upwards: y in [2, 6)
  EXPECT_EQ(errors_.text, "");

  // A missing tile makes getters and delete return 0 and report an error, while tile_exists
  // reports nothing.
  for (const char* name : {"tile_get_x", "tile_delete"}) {
    EXPECT_EQ(Tile(name, {t + 1}), 0) << name;
    EXPECT_TRUE(Reported("Tile does not exist.")) << name;
  }
  Tile("tile_set_alpha", {t + 1, 1});
  EXPECT_TRUE(Reported("Tile does not exist."));
  EXPECT_EQ(Tile("tile_exists", {t + 1}), 0);
  Tile("tile_delete", {t});
  EXPECT_EQ(Tile("tile_exists", {t}), 0);
  EXPECT_EQ(errors_.text, "");
}

}  // namespace

namespace {

TEST_F(BackgroundBuiltins, TextureHandleAndUvs) {
  double b = Call("background_create_color", {3, 2, 0});
  int page = Background_Get(static_cast<int32_t>(b))->texturePage;
  ASSERT_GE(page, 0);
  Value r = CallIn(Background_GraphicBuiltins(), "background_get_texture", {b});
  // A background made at run time has its own texture page, and that page is the one returned.
  EXPECT_EQ(r.AsReal(), page);  // a run-time image: its own page
  Value uvs = CallIn(Background_GraphicBuiltins(), "background_get_uvs", {b});
  // The texture is 4 wide for a 3-wide image, so the right u is 0.75; with a height of 2 the
  // bottom v is 1.
  const double want[] = {0, 0, 3.0 / 4, 2.0 / 2};  // a 4 x 2 texture
  for (int i = 0; i < 4; ++i) {
    Value e{};
    ASSERT_TRUE(Value_GetElement(&e, &uvs, i));
    EXPECT_FLOAT_EQ(e.AsReal(), want[i]) << i;
  }
  Value_Free(&uvs);
  // A missing background gives -1 and a reported error.
  r = CallIn(Background_GraphicBuiltins(), "background_get_texture", {b + 1});
  EXPECT_EQ(r.AsReal(), -1);
  EXPECT_TRUE(Reported("Trying to get texture from non-existing background."));
  uvs = CallIn(Background_GraphicBuiltins(), "background_get_uvs", {b + 1});
  Value e{};
  ASSERT_TRUE(Value_GetElement(&e, &uvs, 2));
  // For a missing background the uvs cover the whole texture, so element 2 is 1.
  EXPECT_EQ(e.AsReal(), 1);  // no entry: the whole texture
  Value_Free(&uvs);
}

}  // namespace
