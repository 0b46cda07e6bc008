/*
 * Tests the sprite module end to end: reading sprite records from a hand-built game-data image,
 * building run-time sprites from pixel strips, collision masks and bounding boxes, loading and
 * saving PNG files, copying, merging and deleting, culling, and drawing onto a capturing graphics
 * device. SprtImage and OneSprite write a little-endian byte image whose fields the tests then
 * spoil or check. The SpriteWorld fixture points the game at a per-process temporary save area and
 * the graphics fixtures folder, and installs the capture device. It calls built-ins by name
 * through their registered handlers and reads errors and log lines from captured consoles.
 * TearDown clears sprites, batches, texture pages and page entries so each test starts from an
 * empty table. SpriteDrawing adds one page with four 8 x 8 frames and decodes which frame each
 * drawn quad used from its texture coordinates.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "code/error_report.h"
#include "core/bytes.h"
#include "core/console.h"
#include "gamedata/gamedata.h"
#include "graphics/batch.h"
#include "sprites/sprite.h"
#include "collision/collision.h"
#include "graphics/texture.h"
#include "instance/record.h"
#include "runner/game_files.h"
#include "runner/runner.h"
#include "unit/graphics/capture_device.h"
#include "unit/support/console_capture.h"

namespace {

// ---- SPRT records --------------------------------------------------------------------

// FORM | the string "sBall" | SPRT with one sprite record of w x h, the given frame
// references and mask count, and masks filled from maskBytes (repeated).
struct SprtImage {
  // Whole image, starting with the FORM header; chunk offsets below are absolute positions in this
  // vector.
  std::vector<uint8_t> bytes;
  // Length of the SPRT chunk body, which starts at byte 28, just past the "SPRT" tag and its
  // length word.
  uint32_t chunkLength = 0;
  // kList is where the chunk's record list starts (a count, then record offsets); kRecord is where
  // the single sprite record starts, right after the count and one offset.
  static constexpr uint32_t kList = 28, kRecord = 36;

  // Writes v as four little-endian bytes, growing the vector first so later fields can be placed
  // past the current end.
  void Put(uint32_t at, uint32_t v) {
    if (bytes.size() < at + 4) bytes.resize(at + 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // Views the whole image but tags the chunk at offset 28, so record offsets inside it are checked
  // against the range 28 to 28 + chunkLength.
  GameDataChunk Chunk() const {
    GameDataChunk c;
    c.file = ByteView(bytes.data(), bytes.size());
    std::memcpy(c.tag, "SPRT", 4);
    c.offset = 28;
    c.length = chunkLength;
    return c;
  }
};

// Layout: FORM and total length, a length-prefixed "sBall" string at 8, the SPRT tag and length at
// 20, the list at 28, then the record at 36 with 15 words, one word per frame reference, the mask
// count and the packed masks.
SprtImage OneSprite(int32_t w, int32_t h, std::vector<uint32_t> frames, uint32_t maskCount,
                    std::vector<uint8_t> maskBytes) {
  SprtImage s;
  s.bytes.assign(20, 0);
  std::memcpy(&s.bytes[0], "FORM", 4);
  // Length word of the name string; the record's first field points just past it, at byte 12,
  // where the text starts.
  s.Put(8, 5);
  std::memcpy(&s.bytes[12], "sBall", 6);
  s.bytes.resize(28);
  std::memcpy(&s.bytes[20], "SPRT", 4);
  s.Put(28, 1);
  s.Put(32, SprtImage::kRecord);
  const uint32_t r = SprtImage::kRecord;
  // The first field is the name offset (12), then width and height, nine settings words and the
  // frame count; the first test reads these settings back as a 0..9 by 0..2 box, transparency and
  // origin (2, 1).
  const uint32_t fields[15] = {12, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0, 9, 2, 0, 1, 0, 1, 0, 0, 2, 1,
                               static_cast<uint32_t>(frames.size())};
  for (int i = 0; i < 15; ++i) s.Put(r + 4 * i, fields[i]);
  // Frame references follow the 15 fixed words, 60 bytes into the record, so with two frames the
  // mask count lands at record + 68.
  uint32_t at = r + 60;
  for (uint32_t f : frames) s.Put(at, f), at += 4;
  s.Put(at, maskCount);
  at += 4;
  // Each mask row is packed into whole bytes, one bit per pixel: width 10 gives 2 bytes a row, so
  // a 10 x 3 sprite with one mask needs 6 bytes.
  const size_t maskSize = static_cast<size_t>((w + 7) / 8) * h * maskCount;
  s.bytes.resize(at + maskSize);
  // maskBytes is repeated to fill every mask; an empty list leaves the masks zero.
  for (size_t i = 0; i < maskSize && !maskBytes.empty(); ++i) s.bytes[at + i] = maskBytes[i % maskBytes.size()];
  // Chunk length and both header lengths are written last, once the final size is known.
  s.chunkLength = static_cast<uint32_t>(s.bytes.size() - 28);
  s.Put(20 + 4, s.chunkLength);
  s.Put(4, static_cast<uint32_t>(s.bytes.size() - 8));
  return s;
}

// ---- A sprite world on a capturing device ------------------------------------------------

// The save area of the whole test run (the save folder is computed once per
// process), removed when the run ends.
std::string g_saveRoot;
// Creates the temporary folder on the first call only and sets XDG_DATA_HOME to it, so every
// fixture in the process shares one save area that is removed at exit.
const std::string& TempSaveRoot() {
  if (g_saveRoot.empty()) {
    char tmpl[] = "/tmp/mavrin-sprite-XXXXXX";
    // mkdtemp replaces the XXXXXX of the template in place with a unique name and creates that
    // folder.
    g_saveRoot = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", g_saveRoot.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(g_saveRoot, ec);
    });
  }
  return g_saveRoot;
}

class SpriteWorld : public testing::Test {
 protected:
  void SetUp() override {
    const std::string root = TempSaveRoot();
    // The save folder is the data root joined with the game name set just below, so files the
    // tests write here are the ones the sprite built-ins find.
    saveDir_ = root + "/spritetest/";
    std::filesystem::create_directories(saveDir_);
    GameData_Get().info.gameName = "spritetest";
    // The game file's folder is the second place sprite_add searches; AddSaveAndReadBack loads
    // rgb.png from it.
    Runner_Options().gameFile = std::string(MAVRIN_GRAPHICS_FIXTURES) + "/game.win";
    GameFiles_UseGame(Runner_Options().gameFile, "spritetest");
    Texture_SetDevice(&dev_);
    // With dialogs off, errors only go to the debug console, where errors_ captures them for
    // TakeError.
    Error_Settings().dialogsEnabled = false;
    Error_ResetState();
  }
  void TearDown() override {
    // Sprites are cleared before the batch, pages and page entries that their frames refer to.
    Sprite_Clear();
    Batch_Shutdown();
    TPage_FreeAll();
    TPE_Clear();
    Texture_SetDevice(nullptr);
    // Resetting the cull rectangle and folders keeps SpriteDrawing's settings from leaking into
    // later tests.
    Draw_SetCullRect({});
    GameFiles_Folders() = {};
    Error_ResetState();
  }

  // Calls a sprite built-in by name with numbers and texts.
  struct Arg {
    Arg(double d) : v(Value_Real(d)) {}
    Arg(int i) : v(Value_Real(i)) {}
    Arg(const char* t) : v(Value_String(t)) {}
    Value v;
  };
  // Looks the name up in the resource built-ins of the given generation, then in the graphic
  // built-ins, and runs the first match with self as the instance; generation 800 is the default,
  // and 700 selects the other argument lists.
  Value Call(const char* name, std::vector<Arg> args, CInstance* self = nullptr, int generation = 800) {
    std::vector<BuiltinDef> defs = Sprite_ResourceBuiltins(generation);
    for (const BuiltinDef& d : Sprite_GraphicBuiltins()) defs.push_back(d);
    std::vector<Value> a;
    for (Arg& x : args) a.push_back(x.v);
    Value r = Value_Zero();
    bool found = false;
    for (const BuiltinDef& d : defs)
      if (std::strcmp(d.name, name) == 0) {
        // A negative argc accepts any number of arguments; otherwise the count must equal the
        // registered one.
        EXPECT_TRUE(d.argc < 0 || d.argc == static_cast<int>(a.size())) << name;
        d.handler(r, self, nullptr, static_cast<int>(a.size()), a.data());
        found = true;
        break;
      }
    EXPECT_TRUE(found) << name;
    // The argument values are freed here; the result is left to the caller, who must free it.
    for (Value& v : a) Value_Free(&v);
    return r;
  }
  // Returns the result as a real and frees it; use Call when the result is an array or must stay
  // alive.
  double Num(const char* name, std::vector<Arg> args, CInstance* self = nullptr) {
    Value r = Call(name, std::move(args), self);
    double d = r.AsReal();
    Value_Free(&r);
    return d;
  }

  // A run-time sprite from pixels (frames side by side).
  int Runtime(int w, int h, int frames, const std::vector<uint32_t>& px) {
    const int i = Sprite_AddEmpty();
    // The two false flags are passed straight to Sprite_SetStrip.
    Sprite_SetStrip(*Sprite_Get(i), CBitmap32(px.data(), w * frames, h), frames, false, false);
    return i;
  }
  // Mask rows as text, '#' solid.
  static std::vector<std::string> Rows(const CSprite& s, int frame) {
    const std::vector<uint8_t>* m = s.Mask(frame);
    std::vector<std::string> rows;
    if (!m) return rows;
    for (int y = 0; y < s.height; ++y) {
      std::string r;
      for (int x = 0; x < s.width; ++x) r += (*m)[static_cast<size_t>(y) * s.width + x] ? '#' : '.';
      rows.push_back(r);
    }
    return rows;
  }
  // The one error reported since the last call (its message line), or what came instead.
  std::string TakeError() {
    // Taking the text clears it and the error state, so each call sees only what was reported
    // after the previous one.
    std::string e = errors_.text;
    errors_.text.clear();
    Error_ResetState();
    const std::string head = "ERROR!!! :: ";
    // Exactly one report must be present: the text has to start with the header and hold no second
    // copy of it.
    if (e.rfind(head, 0) != 0 || e.find(head, 1) != std::string::npos) return "not one report: " + e;
    // The message is the line just before the last line that starts with '#'; with no such line
    // the whole text comes back.
    const size_t end = e.rfind("\n#");
    const size_t start = end == std::string::npos ? std::string::npos : e.rfind('\n', end - 1);
    return start == std::string::npos ? e : e.substr(start + 1, end - start - 1);
  }

  // 320 x 240 capture target whose recorded draws and vertices the drawing tests inspect.
  CaptureDevice dev_{320, 240};
  std::string saveDir_;
  ConsoleCapture errors_{DebugConsole};
  ConsoleCapture log_{OutputConsole};
};

TEST_F(SpriteWorld, SprtRecordIsReadWithMasksAndRadius) {
  // 10 x 3, two frames and one mask: row bytes 0x80 0x40 mark pixels 0 and 9.
  SprtImage img = OneSprite(10, 3, {1000, 2000}, 1, {0x80, 0x40});
  // The frame references 1000 and 2000 name no page entry, which is what makes drawing frame 0
  // fail below.
  Sprite_ReadChunk(img.Chunk());
  ASSERT_TRUE(Sprite_Exists(0));
  const CSprite& s = *Sprite_Get(0);
  EXPECT_EQ(s.name, "sBall");
  EXPECT_EQ(Sprite_Find("sBall"), 0);
  EXPECT_EQ(Sprite_Find("sNone"), -1);
  // Index 3 was never filled, so it gets the placeholder name.
  EXPECT_STREQ(Sprite_GetName(3), "<undefined>");
  EXPECT_EQ(s.width, 10);
  EXPECT_EQ(s.FrameCount(), 2);
  EXPECT_EQ(s.bboxLeft, 0);
  EXPECT_EQ(s.bboxRight, 9);
  EXPECT_EQ(s.bboxBottom, 2);
  EXPECT_TRUE(s.transparent);
  EXPECT_EQ(s.xorigin, 2);
  EXPECT_EQ(s.yorigin, 1);
  EXPECT_TRUE(s.sharedMask);
  EXPECT_EQ(s.cullRadius, 9);  // corner (10, 3): ceil(sqrt(64 + 4))
  // With one mask for two frames, frame 1 reads the shared mask, showing bits 0x80 and 0x40 as
  // pixels 0 and 9 on every row.
  EXPECT_EQ(Rows(s, 1), (std::vector<std::string>{"#........#", "#........#", "#........#"}));
  // An unknown page rectangle cannot be drawn: logged with the name.
  FrameImage f;
  EXPECT_FALSE(Sprite_FrameImage(*Sprite_Get(0), 0, f));
  EXPECT_EQ(log_.text, "Error attempting to draw sprite sBall\n");
  // Switching to precise checking keeps the stored shape where no pixels can be read.
  Call("sprite_set_precise", {0, 1});
  EXPECT_EQ(Rows(s, 0), (std::vector<std::string>{"#........#", "#........#", "#........#"}));
  // The single shared mask is now held once per frame, both copies keeping the stored shape.
  EXPECT_EQ(s.masks.size(), 2u);
}

TEST_F(SpriteWorld, CorruptSprtRecordsAreRefused) {
  struct Case {
    const char* name;
    void (*spoil)(SprtImage&);
  };
  // Each case breaks one field of an otherwise valid record: a record offset of 8 lies before the
  // chunk, 40 bytes end the chunk before the record does, and a name offset of 30 lands inside the
  // header rather than on a length-prefixed string.
  const Case cases[] = {
      {"record before the chunk", [](SprtImage& s) { s.Put(SprtImage::kList + 4, 8); }},
      {"chunk too short for the record", [](SprtImage& s) { s.chunkLength = 40; }},
      {"frame count past the chunk", [](SprtImage& s) { s.Put(SprtImage::kRecord + 56, 0x40000000); }},
      {"mask count past the chunk", [](SprtImage& s) { s.Put(SprtImage::kRecord + 68, 1000); }},
      {"negative width", [](SprtImage& s) { s.Put(SprtImage::kRecord + 4, static_cast<uint32_t>(-5)); }},
      {"huge height", [](SprtImage& s) { s.Put(SprtImage::kRecord + 8, 100000); }},
      {"name not a string", [](SprtImage& s) { s.Put(SprtImage::kRecord, 30); }},
  };
  for (const Case& c : cases) {
    // A fresh image per case, so only one field is wrong at a time.
    SprtImage img = OneSprite(10, 3, {1000, 2000}, 1, {0xFF});
    c.spoil(img);
    EXPECT_THROW(Sprite_ReadChunk(img.Chunk()), DataError) << c.name;
  }
  // Zero masks and an empty slot are fine.
  SprtImage img = OneSprite(10, 3, {1000}, 0, {});
  Sprite_ReadChunk(img.Chunk());
  EXPECT_FALSE(Sprite_Get(0)->masksValid);
  // A mask count of zero still counts as shared, though no mask is valid.
  EXPECT_TRUE(Sprite_Get(0)->sharedMask);  // 0 masks for 1 frame
}

TEST_F(SpriteWorld, CollisionMaskKinds) {
  // A solid 10 x 10 sprite, so only the shape and box decide which pixels of the mask are set.
  const int spr = Runtime(10, 10, 1, std::vector<uint32_t>(100, 0xFF00FF00));
  struct Case {
    const char* name;
    int bboxMode, l, t, r, b, kind;
    std::vector<std::string> rows;
  };
  // bboxMode 2 is the manual box given by l, t, r, b; kind 1 is a rectangle, 2 an ellipse and 3 a
  // diamond, each filling that box.
  const Case cases[] = {
      {"ellipse on the whole image is a disc of its size", 2, 0, 0, 9, 9, 2,
       {"...####...", ".########.", ".########.", "##########", "##########", "##########", "##########",
        ".########.", ".########.", "...####..."}},
      {"diamond", 2, 0, 0, 9, 9, 3,
       {"..........", "....##....", "...####...", "..######..", ".########.", ".########.", "..######..",
        "...####...", "....##....", ".........."}},
      {"rectangle of a manual box", 2, 2, 3, 5, 6, 1,
       {"..........", "..........", "..........", "..####....", "..####....", "..####....", "..####....",
        "..........", "..........", ".........."}},
  };
  for (const Case& c : cases) {
    // Arguments: sprite, separate masks, box mode, left, top, right, bottom, kind, tolerance.
    Call("sprite_collision_mask", {spr, 1, c.bboxMode, c.l, c.t, c.r, c.b, c.kind, 0});
    const CSprite& s = *Sprite_Get(spr);
    EXPECT_TRUE(s.precise) << c.name;
    EXPECT_EQ(Rows(s, 0), c.rows) << c.name;
  }
  // Sprite 99 does not exist; this built-in reports it with the same message as saving a missing
  // sprite.
  Call("sprite_collision_mask", {99, 1, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(TakeError(), "Trying to save non-existing sprite bitmap.");
}

TEST_F(SpriteWorld, PreciseMasksFollowAlphaAndSeparateMasks) {
  // Two 4 x 1 frames: pixels 0 and 3 opaque in frame 0, pixel 1 in frame 1.
  const uint32_t o = 0xFF000000, c = 0x00FFFFFF, faint = 0x01000000;
  const int spr = Runtime(4, 1, 2, {o, c, c, faint, c, o, c, c});
  // Box mode 1 covers the whole image, so only alpha decides; with tolerance 0 any alpha above
  // zero is solid, so faint pixel 3 counts.
  Call("sprite_collision_mask", {spr, 1, 1, 0, 0, 0, 0, 0, 0});
  const CSprite& s = *Sprite_Get(spr);
  EXPECT_EQ(Rows(s, 0), std::vector<std::string>{"#..#"});
  EXPECT_EQ(Rows(s, 1), std::vector<std::string>{".#.."});
  // Frame -1 of two frames wraps to frame 1.
  EXPECT_EQ(Rows(s, -1), std::vector<std::string>{".#.."});  // frames wrap
  // The tolerance compares the alpha byte shifted into the top of the word.
  Call("sprite_collision_mask", {spr, 1, 1, 0, 0, 0, 0, 0, double(0x01000000)});
  EXPECT_EQ(Rows(s, 0), std::vector<std::string>{"#..."});
  // Without separate masks one mask holds every frame's pixels.
  Call("sprite_collision_mask", {spr, 0, 1, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(s.masks.size(), 1u);
  EXPECT_TRUE(s.sharedMask);
  EXPECT_EQ(Rows(s, 1), std::vector<std::string>{"##.#"});
}

TEST_F(SpriteWorld, BoundingBoxModes) {
  // 10 x 10 with opaque pixels in columns 2..4 of rows 3..7 (frame 0) and pixel (8, 1) in frame 1.
  std::vector<uint32_t> px(200, 0);
  for (int y = 3; y <= 7; ++y)
    for (int x = 2; x <= 4; ++x) px[y * 20 + x] = 0xFF000000;
  px[1 * 20 + 10 + 8] = 0xFF000000;
  const int spr = Runtime(10, 10, 2, px);
  const CSprite& s = *Sprite_Get(spr);
  auto box = [&] { return std::vector<int>{s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom}; };
  // Automatic mode (0) unions the frames: left 2 and bottom 7 from frame 0, top 1 and right 8 from
  // the pixel in frame 1.
  EXPECT_EQ(box(), (std::vector<int>{2, 1, 8, 7}));  // union of the frames
  Call("sprite_set_bbox_mode", {spr, 1});
  EXPECT_EQ(box(), (std::vector<int>{0, 0, 9, 9}));
  // Arguments are sprite, left, top, right, bottom; only mode 2 takes them.
  Call("sprite_set_bbox", {spr, 1, 1, 2, 2});  // not manual: ignored
  EXPECT_EQ(box(), (std::vector<int>{0, 0, 9, 9}));
  Call("sprite_set_bbox_mode", {spr, 2});
  Call("sprite_set_bbox", {spr, 1, 1, 2, 2});
  EXPECT_EQ(box(), (std::vector<int>{1, 1, 2, 2}));
  // Going back to automatic recomputes from the pixels, dropping the manual box.
  Call("sprite_set_bbox_mode", {spr, 0});
  EXPECT_EQ(box(), (std::vector<int>{2, 1, 8, 7}));
  // An opaque sprite has no see-through pixels to trim, so the box covers the whole image.
  Sprite_Get(spr)->transparent = false;
  Sprite_ComputeBBox(*Sprite_Get(spr));
  EXPECT_EQ(box(), (std::vector<int>{0, 0, 9, 9}));
  // The origin moves the culling radius.
  Call("sprite_set_offset", {spr, 10, 10});
  // The radius reaches the corner farthest from origin (10, 10): (0, 0) is 14.14 away, rounded up
  // to 15.
  EXPECT_EQ(s.cullRadius, 15);  // corner (0, 0): ceil(sqrt(200))
  EXPECT_EQ(Num("sprite_get_xoffset", {spr}), 10);
}

TEST_F(SpriteWorld, AddSaveAndReadBack) {
  // A 100 x 10 strip, all pixels 0xFF0000FF except the last column.
  std::vector<uint32_t> px(100 * 10, 0xFF0000FF);
  for (int y = 0; y < 10; ++y) px[y * 100 + 99] = 0xFFFF0000;  // the column that is dropped
  ASSERT_TRUE(Image_WritePngFile(saveDir_ + "strip.png", px.data(), 100, 10));
  const int before = Sprite_Count();
  // Generation 800 arguments: file, frame count, remove background, smooth, x origin, y origin;
  // three frames of 100 columns are 33 wide each, 99 columns in all.
  const int spr = static_cast<int>(Num("sprite_add", {"strip.png", 3, 0, 0, 4, 5}));
  // A new sprite takes the next index, equal to the count before the call.
  ASSERT_EQ(spr, before);
  EXPECT_EQ(Num("sprite_get_width", {spr}), 33);
  EXPECT_EQ(Num("sprite_get_height", {spr}), 10);
  EXPECT_EQ(Num("sprite_get_number", {spr}), 3);
  EXPECT_EQ(Num("sprite_get_xoffset", {spr}), 4);
  EXPECT_EQ(std::string(Sprite_GetName(spr)), "__newsprite" + std::to_string(spr));
  // Every loaded frame is placed on a texture page.
  for (const SpriteFrame& f : Sprite_Get(spr)->frames) EXPECT_GE(f.page, 0);
  // Files that are missing, outside the two folders or on the web give -1 and no index.
  for (const char* bad : {"missing.png", "../strip.png", "/etc/passwd", "http://example.com/a.png", ""})
    EXPECT_EQ(Num("sprite_add", {bad, 1, 0, 0, 0, 0}), -1) << bad;
  ASSERT_TRUE(Image_WritePngFile(saveDir_ + "notpng.png", px.data(), 1, 1));
  { std::ofstream(saveDir_ + "notpng.png", std::ios::trunc) << "text"; }
  EXPECT_EQ(Num("sprite_add", {"notpng.png", 1, 0, 0, 0, 0}), -1);
  EXPECT_EQ(Sprite_Count(), before + 1);
  // More frames than columns: the sprite stays empty.
  const int empty = static_cast<int>(Num("sprite_add", {"strip.png", 200, 0, 0, 0, 0}));
  EXPECT_EQ(Num("sprite_get_number", {empty}), 0);
  EXPECT_NE(log_.text.find("CSprite::LoadStrip :: Unable to load sprite data\n"), std::string::npos);
  // A frame and the strip go to the save area as PNG files.
  Call("sprite_save", {spr, 4, "out/frame.png"});
  Call("sprite_save_strip", {spr, "strip2.png"});
  for (auto [file, w] : {std::pair{"out/frame.png", 33}, {"strip2.png", 99}}) {
    std::ifstream in(saveDir_ + file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    DecodedImage img;
    ASSERT_TRUE(Image_DecodePng(bytes.data(), bytes.size(), img)) << file;
    EXPECT_EQ(img.width, w) << file;
    // The first pixel comes back as the same 0xFF0000FF word that was written, so the pixel word
    // survives the PNG round trip unchanged.
    EXPECT_EQ(img.pixels[0], 0xFF0000FFu) << file;
  }
  // The game folder is read when the save area has no such file.
  EXPECT_GE(Num("sprite_add", {"rgb.png", 1, 0, 0, 0, 0}), 0);
  // Save errors.
  Call("sprite_save", {99, 0, "x.png"});
  EXPECT_EQ(TakeError(), "Trying to save non-existing sprite bitmap.");
  Call("sprite_save", {spr, 0, ""});
  EXPECT_EQ(TakeError(), "Trying to save sprite bitmap to empty image file name.");
  // A sprite with no frames has nothing to save: this logs a line instead of reporting an error.
  Call("sprite_save", {empty, 0, "e.png"});
  EXPECT_NE(log_.text.find("sprite_save() failed - no bitmap data available\n"), std::string::npos);
}

TEST_F(SpriteWorld, CopiesMergesAndDeletes) {
  const int a = Runtime(4, 4, 2, std::vector<uint32_t>(32, 0xFFFFFFFF));
  const int b = Runtime(2, 2, 1, std::vector<uint32_t>(4, 0xFF000000));
  const int d = static_cast<int>(Num("sprite_duplicate", {a}));
  EXPECT_EQ(Num("sprite_get_number", {d}), 2);
  // The duplicate gets its own texture page rather than sharing the source's.
  EXPECT_NE(Sprite_Get(d)->frames[0].page, Sprite_Get(a)->frames[0].page);
  Call("sprite_merge", {d, b});
  ASSERT_EQ(Num("sprite_get_number", {d}), 3);
  // Merging appends b's 2 x 2 frame scaled to d's 4 x 4 size, so the corner (3, 3) is still black.
  EXPECT_EQ(Sprite_Get(d)->frames[2].bitmap.width, 4);  // resized to the destination
  EXPECT_EQ(Sprite_Get(d)->frames[2].bitmap.At(3, 3), 0xFF000000u);
  // Assigning copies d's three frames into b, but b keeps its own generated name.
  Call("sprite_assign", {b, d});
  EXPECT_EQ(Num("sprite_get_number", {b}), 3);
  EXPECT_EQ(std::string(Sprite_GetName(b)), "__newsprite" + std::to_string(b));
  // b's first frame is white, so the alpha taken from it leaves a's opaque white pixel as it was.
  Call("sprite_set_alpha_from_sprite", {a, b});  // white source: alpha stays
  EXPECT_EQ(Sprite_Get(a)->frames[0].bitmap.At(0, 0), 0xFFFFFFFFu);
  const int deletedPage = Sprite_Get(d)->frames[0].page;
  ASSERT_TRUE(TPage_Exists(deletedPage));
  Call("sprite_delete", {d});
  // Deleting the sprite frees the page its duplicated frames were on.
  EXPECT_FALSE(TPage_Exists(deletedPage));
  EXPECT_EQ(Num("sprite_exists", {d}), 0);
  EXPECT_STREQ(Sprite_GetName(d), "<undefined>");
  // Indices only grow: the next empty sprite goes after d rather than into its freed slot.
  EXPECT_EQ(Sprite_AddEmpty(), d + 1);  // the slot is not reused

  struct Case {
    const char* call;
    std::vector<Arg> args;
    const char* error;
  };
  // d is deleted now, so each call meets a missing sprite; the two sprite_replace cases fail
  // earlier, on six arguments instead of seven and on a number where the file name goes.
  const Case cases[] = {
      {"sprite_delete", {d}, "Trying to delete non-existing sprite."},
      {"sprite_duplicate", {d}, "Trying to duplicate non-existing sprite."},
      {"sprite_assign", {a, d}, "Error assigning a sprite."},
      {"sprite_merge", {d, a}, "Trying to merge to non-existing sprite."},
      {"sprite_merge", {a, d}, "Trying to merge from non-existing sprite."},
      {"sprite_replace", {a, "x.png", 1, 0, 0, 0}, "sprite_replace: illegal argument count"},
      {"sprite_replace", {a, 5, 1, 0, 0, 0, 0}, "sprite_replace: illegal argument type"},
      {"sprite_replace", {d, "x.png", 1, 0, 0, 0, 0}, "Trying to replace non-existing sprite."},
      {"sprite_add_from_screen", {d, 0, 0, 1, 1, 0, 0}, "Trying to add to non-existing sprite."},
      {"draw_sprite", {d, 0, 0, 0}, "Trying to draw non-existing sprite."},
      {"sprite_get_texture", {d, 0}, "Trying to get texture from non-existing sprite."},
  };
  for (const Case& c : cases) {
    Call(c.call, c.args);
    EXPECT_EQ(TakeError(), c.error) << c.call;
  }
}

TEST_F(SpriteWorld, GenerationsRegisterTheirArgumentLists) {
  // Returns the registered argument count, or -2 when the name is not registered for that
  // generation.
  auto argc = [](int gen, const char* name) {
    for (const BuiltinDef& d : Sprite_ResourceBuiltins(gen))
      if (std::strcmp(d.name, name) == 0) return d.argc;
    return -2;
  };
  EXPECT_EQ(argc(800, "sprite_add"), 6);
  EXPECT_EQ(argc(700, "sprite_add"), 8);
  EXPECT_EQ(argc(800, "sprite_create_from_screen"), 8);
  EXPECT_EQ(argc(700, "sprite_create_from_screen"), 10);
  EXPECT_EQ(argc(800, "sprite_create_from_surface"), 9);
  EXPECT_EQ(argc(700, "sprite_create_from_surface"), 11);
  EXPECT_EQ(argc(800, "sprite_add_from_surface"), 8);
  EXPECT_EQ(argc(700, "sprite_add_from_surface"), 6);
  EXPECT_EQ(argc(700, "sprite_add_alpha"), 6);
  EXPECT_EQ(argc(800, "sprite_add_alpha"), -2);
  EXPECT_EQ(argc(700, "sprite_save_strip"), -2);
  EXPECT_EQ(argc(700, "sprite_add_sprite"), -2);
  // Call uses generation 800, where sprite_add_sprite is registered; it returns -1 and logs that
  // it is unsupported.
  EXPECT_EQ(Num("sprite_add_sprite", {"a.png"}), -1);
  EXPECT_NE(log_.text.find("unsupported function\n"), std::string::npos);
}

TEST_F(SpriteWorld, EachArgumentListSetsItsSettings) {
  // six.png is 12 x 2, enough for three frames 4 pixels wide or two 6 wide.
  std::vector<uint32_t> px(12 * 2, 0xFF0000FF);
  ASSERT_TRUE(Image_WritePngFile(saveDir_ + "six.png", px.data(), 12, 2));
  const int target = Runtime(1, 1, 1, {0xFFFFFFFF});
  struct Case {
    int generation;
    const char* call;
    std::vector<Arg> args;
    // frames, xoffset, yoffset, precise, transparent, smooth, preload
    std::array<double, 7> want;
  };
  // Each argument list reaches the same seven settings in a different order: generation 700
  // sprite_add takes precise, transparent, smooth and preload flags before the origin, while the
  // alpha forms take no transparency flag.
  const Case cases[] = {
      {800, "sprite_add", {"six.png", 3, 1, 1, 4, 5}, {3, 4, 5, 0, 1, 1, 1}},
      {700, "sprite_add", {"six.png", 3, 1, 0, 0, 0, 6, 7}, {3, 6, 7, 1, 0, 0, 0}},
      {700, "sprite_add_alpha", {"six.png", 2, 0, 0, 8, 9}, {2, 8, 9, 0, 1, 0, 0}},
      {800, "sprite_replace", {target, "six.png", 2, 0, 1, 1, 2}, {2, 1, 2, 0, 1, 1, 1}},
      {700, "sprite_replace", {target, "six.png", 1, 1, 1, 1, 1, 3, 4}, {1, 3, 4, 1, 1, 1, 1}},
      {700, "sprite_replace_alpha", {target, "six.png", 3, 1, 0, 5, 6}, {3, 5, 6, 1, 1, 0, 0}},
  };
  // Same order as the want array.
  const char* getters[] = {"sprite_get_number",      "sprite_get_xoffset", "sprite_get_yoffset", "sprite_get_precise",
                           "sprite_get_transparent", "sprite_get_smooth",  "sprite_get_preload"};
  for (const Case& c : cases) {
    Value r = Call(c.call, c.args, nullptr, c.generation);
    const double got = r.AsReal();
    Value_Free(&r);
    const bool replaced = std::string(c.call).rfind("sprite_replace", 0) == 0;
    // Adding returns the new sprite, always the last index; replacing returns 1 and keeps the
    // target's index.
    EXPECT_EQ(got, replaced ? 1 : Sprite_Count() - 1) << c.generation << " " << c.call;
    const int spr = replaced ? target : static_cast<int>(got);
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(Num(getters[i], {spr}), c.want[i]) << c.generation << " " << c.call << " " << getters[i];
  }
  // No argument list may report an error.
  EXPECT_EQ(errors_.text, "");
}

// ---- Drawing -------------------------------------------------------------------------

class SpriteDrawing : public SpriteWorld {
 protected:
  void SetUp() override {
    SpriteWorld::SetUp();
    std::vector<uint32_t> px(32 * 8, 0xFFFFFFFF);
    // A 32 x 8 white page; the four frames below are its 8-pixel columns 0, 8, 16 and 24.
    page_ = TPage_NewFromData(32, 8, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4);
    // Four 8 x 8 frames side by side on one page.
    spr_ = Sprite_AddEmpty();
    CSprite& s = *Sprite_Get(spr_);
    s.width = s.height = 8;
    for (int i = 0; i < 4; ++i) {
      TexturePageEntry e;
      e.x = static_cast<int16_t>(8 * i);
      e.width = e.height = e.targetWidth = e.targetHeight = e.boundingWidth = e.boundingHeight = 8;
      e.texturePage = static_cast<int16_t>(page_);
      SpriteFrame f;
      f.entry = TPE_Add(e);
      s.frames.push_back(f);
    }
    // Computed by hand here because the frames were pushed directly; with origin (0, 0) the
    // farthest corner (8, 8) gives 12.
    Sprite_UpdateCullRadius(s);
    // A 0..100 square, so the culling cases below compare positions against 0 and 100.
    Draw_SetCullRect({0, 0, 100, 100});
  }
  // Frames drawn since the last call, from the texture rectangles.
  std::vector<int> DrawnFrames() {
    // Pending quads must be flushed before the device holds their vertices.
    Batch_Flush();
    std::vector<Vertex24> v = dev_.Vertices();
    dev_.draws.clear();
    std::vector<int> frames;
    // Six vertices per quad; the first one's u times the page width over the frame width gives the
    // frame, as u 0.25 * 32 / 8 = 1.
    for (size_t i = 0; i + 6 <= v.size(); i += 6) frames.push_back(static_cast<int>(std::lround(v[i].u * 32 / 8)));
    return frames;
  }
  int page_ = -1, spr_ = -1;
};

TEST_F(SpriteDrawing, SubimagesWrapAndFollowTheInstance) {
  CInstance self;
  struct Case {
    const char* name;
    double subimg;
    float imageIndex;
    int frame;
  };
  // Frames wrap over four: subimg 5 is 1, a floored 3.9 is 3, and image index -1 is 3; a negative
  // subimg takes the instance's 2.7, floored to 2.
  const Case cases[] = {
      {"negative subimg is the instance's image", -1, 2.7f, 2},
      {"subimg wraps", 5, 0, 1},
      {"subimg is floored", 3.9, 0, 3},
      {"negative image index wraps", -1, -1, 3},
  };
  for (const Case& c : cases) {
    self.imageIndex = c.imageIndex;
    Call("draw_sprite", {spr_, c.subimg, 10, 10}, &self);
    EXPECT_EQ(DrawnFrames(), std::vector<int>{c.frame}) << c.name;
  }
  // The default drawing: plain instances take the simple form, others the ext form
  // with the truncated image index; both wrap.
  self.spriteIndex = spr_;
  self.x = self.y = 10;
  self.imageIndex = -1;
  // The three draws: index -1 wraps to 3 in the simple form; xscale 2 switches to the ext form,
  // still 3; index 6.5 truncates to 6, which wraps to 2.
  Sprite_DrawInstance(&self);
  self.xscale = 2;
  Sprite_DrawInstance(&self);
  self.imageIndex = 6.5f;
  Sprite_DrawInstance(&self);
  EXPECT_EQ(DrawnFrames(), (std::vector<int>{3, 3, 2}));
  Call("draw_self", {}, &self);
  EXPECT_EQ(DrawnFrames(), std::vector<int>{2});
}

TEST_F(SpriteDrawing, CullingDecisions) {
  const CSprite& s = *Sprite_Get(spr_);
  ASSERT_EQ(s.cullRadius, 12);  // ceil(sqrt(128))
  struct Case {
    const char* name;
    int form;  // 0 simple, 1 ext, 2 general
    double x, y, xs, ys;
    bool drawn;
  };
  // The radius is 12, so x = -12 just reaches the rectangle's left edge and y = 113 starts 101
  // down, past its bottom; with xscale 2 the ext form reaches 24, and -2 still reaches from 124
  // back to 100. The general form scales each axis on its own: yscale 3 gives 36 up and down, but
  // xscale 1 keeps 12 sideways, so x = -13 is culled.
  const Case cases[] = {
      {"simple at the radius", 0, -12, 50, 1, 1, true},
      {"simple past the radius", 0, -13, 50, 1, 1, false},
      {"simple below", 0, 50, 113, 1, 1, false},
      {"ext scaled radius", 1, -24, 50, 2, 0.5, true},
      {"ext past the scaled radius", 1, -25, 50, 2, 0.5, false},
      {"ext mirrored scale", 1, 124, 50, -2, 1, true},
      {"general vertical radius by yscale", 2, 50, -36, 1, 3, true},
      {"general past it", 2, 50, -37, 1, 3, false},
      {"general horizontal radius by xscale", 2, -13, 50, 1, 3, false},
  };
  for (const Case& c : cases) {
    bool got = c.form == 0   ? Sprite_CullSimple(s, c.x, c.y)
               : c.form == 1 ? Sprite_CullExt(s, c.x, c.y, c.xs, c.ys)
                             : Sprite_CullGeneral(s, c.x, c.y, c.xs, c.ys);
    EXPECT_EQ(got, c.drawn) << c.name;
  }
  // In 3D mode the ext form draws everything; the simple form still culls.
  Draw_SetMode3D(true);
  EXPECT_TRUE(Sprite_CullExt(s, -1000, 50, 1, 1));
  EXPECT_FALSE(Sprite_CullSimple(s, -1000, 50));
  Draw_SetMode3D(false);
  // An orthographic projection turns culling off.
  Draw_SetOrthoProjection(true);
  EXPECT_TRUE(Sprite_CullSimple(s, -1000, 50));
  Draw_SetOrthoProjection(false);
  // Culled draws build nothing; forms that do not cull still draw.
  Call("draw_sprite", {spr_, 0, -500, 0});
  Call("draw_sprite_ext", {spr_, 0, -500, 0, 1, 1, 0, 0xFFFFFF, 1});
  EXPECT_TRUE(DrawnFrames().empty());
  // Stretched and part draws do not cull, so frame 1 appears twice.
  Call("draw_sprite_stretched", {spr_, 1, -500, 0, 8, 8});
  Call("draw_sprite_part", {spr_, 1, 0, 0, 4, 4, -500, 0});
  EXPECT_EQ(DrawnFrames(), (std::vector<int>{1, 1}));
}

TEST_F(SpriteDrawing, FramesOfOnePageDrawInOneBatch) {
  // Frames wrap as i runs to 99 and all share page_, so the 100 quads go to the device in one
  // draw.
  for (int i = 0; i < 100; ++i) Call("draw_sprite", {spr_, i, 10 + i % 50, 20});
  Batch_Flush();
  EXPECT_EQ(dev_.draws.size(), 1u);
  EXPECT_EQ(DrawnFrames().size(), 100u);
}

TEST_F(SpriteDrawing, TexturesAndUvsOfFrames) {
  // The texture of a frame is the handle of its page entry.
  EXPECT_EQ(Num("sprite_get_texture", {spr_, 1}), TPE_Handle(Sprite_Get(spr_)->frames[1].entry));
  Value r = Call("sprite_get_uvs", {spr_, 1});
  ASSERT_TRUE(r.IsArray());
  std::vector<double> uv;
  for (int i = 0; i < 4; ++i) {
    Value e = Value_Zero();
    Value_GetElement(&e, &r, i);
    uv.push_back(e.AsReal());
  }
  Value_Free(&r);
  // Frame 1 covers columns 8..16 of the 32-wide page: u from 0.25 to 0.5 and the full v range.
  EXPECT_EQ(uv, (std::vector<double>{0.25, 0, 0.5, 1}));
}

TEST_F(SpriteWorld, InstanceBoundingBoxes) {
  // Solid 10 x 10 with origin (5, 5) at (100, 100): plain box 95..104 on both axes.
  const int spr = Runtime(10, 10, 1, std::vector<uint32_t>(100, 0xFF000000));
  Call("sprite_set_offset", {spr, 5, 5});
  CInstance inst;
  inst.x = inst.y = 100;
  struct Case {
    const char* name;
    int sprite, mask;
    float xs, ys, angle;
    std::vector<int> box;  // left, top, right, bottom
  };
  // xscale 2 doubles the width to 20 pixels from 90; xscale -1 flips the sprite about the origin
  // to 94..105; a mask index is used even when the sprite index is missing, and with neither the
  // box shrinks to the position.
  const Case cases[] = {
      {"plain", spr, -1, 1, 1, 0, {95, 95, 104, 104}},
      {"scaled", spr, -1, 2, 1, 0, {90, 95, 109, 104}},
      {"mirrored", spr, -1, -1, 1, 0, {94, 95, 105, 104}},
      {"rotated 90", spr, -1, 1, 1, 90, {95, 96, 104, 105}},
      {"mask sprite first", 99, spr, 1, 1, 0, {95, 95, 104, 104}},
      {"no sprite", 99, -1, 1, 1, 0, {100, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    inst.spriteIndex = c.sprite;
    inst.maskIndex = c.mask;
    inst.xscale = c.xs, inst.yscale = c.ys, inst.angle = c.angle;
    // The box is recomputed only when marked dirty; the call clears the flag.
    inst.bboxDirty = 1;
    Collision_ComputeBoundingBox(&inst);
    EXPECT_EQ((std::vector<int>{inst.bboxLeft, inst.bboxTop, inst.bboxRight, inst.bboxBottom}), c.box) << c.name;
    EXPECT_EQ(inst.bboxDirty, 0);
  }
}

}  // namespace

namespace {

// A file sprite's frame is a cropped rectangle of a page; duplicating it reads the
// pixels back into an image of the sprite's size, and its box comes from them.
TEST_F(SpriteWorld, FileFramesAreReadBackFromTheirPage) {
  // Each page pixel holds its own index with full alpha, so a read-back value tells where on the
  // page it came from.
  std::vector<uint32_t> px(16 * 8);
  for (int i = 0; i < 16 * 8; ++i) px[i] = 0xFF000000u | static_cast<uint32_t>(i);
  const int page = TPage_NewFromData(16, 8, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4);
  TexturePageEntry e;
  // The frame is a 3 x 4 crop at (4, 2) of the page, placed at (5, 1) within a 10 x 10 image.
  e.x = 4, e.y = 2, e.width = 3, e.height = 4, e.xOffset = 5, e.yOffset = 1;
  e.targetWidth = 3, e.targetHeight = 4, e.boundingWidth = 10, e.boundingHeight = 10;
  e.texturePage = static_cast<int16_t>(page);
  const int spr = Sprite_AddEmpty();
  CSprite& s = *Sprite_Get(spr);
  s.width = s.height = 10;
  SpriteFrame f;
  f.entry = TPE_Add(e);
  s.frames.push_back(f);

  // Going through the whole-image mode and back forces the automatic box to be recomputed from the
  // page pixels.
  Call("sprite_set_bbox_mode", {spr, 1});
  Call("sprite_set_bbox_mode", {spr, 0});
  // The crop covers columns 5..7 and rows 1..4 of the sprite image.
  EXPECT_EQ((std::vector<int>{s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom}), (std::vector<int>{5, 1, 7, 4}));

  const int d = static_cast<int>(Num("sprite_duplicate", {spr}));
  const SpriteFrame& copy = Sprite_Get(d)->frames[0];
  ASSERT_TRUE(copy.Runtime());
  EXPECT_GE(copy.page, 0);
  // Sprite (5, 1) maps back to page (4, 2), and sprite (7, 4) to page (6, 5).
  EXPECT_EQ(copy.bitmap.At(5, 1), px[2 * 16 + 4]);
  EXPECT_EQ(copy.bitmap.At(7, 4), px[5 * 16 + 6]);
  // Pixels outside the crop come back as 0, fully transparent.
  EXPECT_EQ(copy.bitmap.At(0, 0), 0u);
  EXPECT_EQ(copy.bitmap.At(8, 1), 0u);

  // Merging into the file sprite is reported, and what holds images is still merged.
  Call("sprite_merge", {spr, d});
  EXPECT_EQ(TakeError(), "sprite_merge() requires the destination sprite to have been duplicated");
  EXPECT_EQ(Num("sprite_get_number", {spr}), 2);
  // Saving needs run-time images.
  Call("sprite_save_strip", {spr, "s.png"});
  EXPECT_NE(log_.text.find("sprite_save_strip() failed - Missing bitmap data\n"), std::string::npos);
}

}  // namespace
