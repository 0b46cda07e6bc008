// mavrin-pack and mavrin-dump as programs: a project with images packed and shown
// resource by resource; bad projects refused with one located message each.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "image/image.h"
#include "programs.h"

namespace {
// Fixture for packer and dump runs. Project sources go under dir/proj, and the game data files are
// written straight into dir.
class PackDump : public ProgramTest {
 protected:
  void SetUp() override { MakeWorkFolder("proj"); }
  RunResult Exec(const std::string& program, const std::string& args) { return Run("", program, args); }
  // Unlike CommandLine::Write, this writes inside the proj folder and in text mode.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir + "/proj/" + name) << text; }
  // Writes a w by h PNG filled with pixel, except the first pixel, which is set to 0. The size is
  // multiplied in size_t. w and h must be at least 1, or px[0] lies outside the vector.
  void Png(const std::string& name, int w, int h, uint32_t pixel) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, pixel);
    px[0] = 0;  // one clear corner pixel
    ASSERT_TRUE(Image_WritePngFile(dir + "/proj/" + name, px.data(), w, h));
  }
  // Each expected line must appear whole, with a newline on both sides. This means a prefix does
  // not match, and neither does the first or last line of the text.
  static void ExpectLines(const std::string& text, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) EXPECT_NE(text.find("\n" + l + "\n"), std::string::npos) << l << "\n" << text;
  }
};
}  // namespace

// Packs one resource of each kind and checks the dump line by line. TPAG (3) counts the two sprite
// frames plus the background image (tpag 0, 1 and 2). CODE (4) counts scr_one, the create event,
// the end step event and the time-line moment (code 0 to 3). The bbox right 3 and bottom 2 are the
// 4x3 frame's last column and row.
TEST_F(PackDump, DumpShowsResourcesByKind) {
  Png("b0.png", 4, 3, 0xFFFF0000u);
  Png("b1.png", 4, 3, 0xFF00FF00u);
  Png("sky.png", 8, 8, 0xFF0000FFu);
  Write("project.json", R"({
    "name": "dumped",
    "sprites": { "sBall": { "frames": ["b0.png", "b1.png"], "origin": [2, 1], "precise": true } },
    "backgrounds": { "bgSky": { "image": "sky.png" } },
    "scripts": { "scr_one": "return 1;" },
    "timeLines": { "tl": { "3": "x = 3;" } },
    "objects": {
      "oBase": {},
      "oBall": { "sprite": "sBall", "parent": "oBase", "depth": -2, "events": { "create": "x = 1; hits = 0;", "step_end": "y = 2;" } }
    },
    "rooms": { "rMain": { "width": 320, "height": 200, "speed": 60, "caption": "Main",
      "backgrounds": [ { "background": "bgSky", "hspeed": 1 } ],
      "views": [ { "wview": 160, "hview": 100, "object": "oBall" } ],
      "instances": [ { "object": "oBall", "x": 16, "y": 24 } ],
      "tiles": [ { "background": "bgSky", "x": 5, "y": 6, "width": 4, "height": 4, "depth": 100 } ] } }
  })");
  RunResult p = Exec(PACK_BIN, "proj -o g.win");
  ASSERT_EQ(p.exitCode, 0) << p.err;
  RunResult d = Exec(DUMP_BIN, "g.win");
  ASSERT_EQ(d.exitCode, 0) << d.err;
  ExpectLines(d.out, {
                         "SPRT (1)",
                         "  0 \"sBall\" 4x3, origin (2, 1)",
                         "    bbox left 0 top 0 right 3 bottom 2, mode automatic",
                         "    transparent 1, smooth 0, preload 1, precise 1",
                         "    frames (2): tpag 0, tpag 1",
                         "    masks (2): 11 solid, 11 solid",
                         "BGND (1)",
                         "  0 \"bgSky\" transparent 0, smooth 0, preload 1, image tpag 2",
                         "SCPT (1)",
                         "  0 \"scr_one\" code 0 \"scr_one\"",
                         "TMLN (1)",
                         "  0 \"tl\" moments (1)",
                         "    step 3: code 3 \"zol_Timeline_tl_3\"",
                         "OBJT (2)",
                         "    sprite \"sBall\" (0), mask none, parent \"oBase\" (0)",
                         "    visible 1, solid 0, depth -2, persistent 0",
                         "    event 0 0 create: code 1 \"zol_Object_oBall_Create_0\"",
                         "    event 3 2 step_end: code 2 \"zol_Object_oBall_EndStep_0\"",
                         "ROOM (1)",
                         "  0 \"rMain\" caption \"Main\"",
                         "    320x200, speed 60, persistent 0, colour 0xc0c0c0 shown 1, views enabled 1, clear display 0",
                         "    background 0: \"bgSky\" (0) visible 1, foreground 0, at (0, 0), tiled h 1 v 1, speed (1, 0), "
                         "stretch 0",
                         "    view 0: view (0, 0, 160, 100), port (0, 0, 640, 480), border (32, 32), speed (-1, -1), "
                         "object \"oBall\" (1)",
                         "    instances (1)",
                         "      100001 \"oBall\" (1) at (16, 24), scale (1, 1), colour 0xffffffff, rotation 0, creation "
                         "code none",
                         "    tiles (1)",
                         "      10000001 \"bgSky\" (0) at (5, 6), part (0, 0, 4, 4), depth 100, scale (1, 1), colour "
                         "0xffffffff",
                         "TPAG (3)",
                         "TXTR (1)",
                     });
  // The existing sections stay: chunk table, strings, disassembly.
  EXPECT_NE(d.out.find("tag        offset     length\n"), std::string::npos);
  EXPECT_NE(d.out.find("\nSTRG ("), std::string::npos);
  EXPECT_NE(d.out.find("\nCODE (4)\n"), std::string::npos);

  // A sprite record claiming more frames than the file holds is reported, not read past.
  std::string bytes = ReadAll(dir + "/g.win");
  // Takes the first place the four letters "SPRT" appear in the file.
  size_t sprt = bytes.find("SPRT");
  ASSERT_NE(sprt, std::string::npos);
  uint32_t record;
  // The four bytes 12 past the tag are copied in host byte order and used as the record's offset
  // from the start of the file.
  std::memcpy(&record, bytes.data() + sprt + 12, 4);
  uint32_t huge = 0x7FFFFFFF;
  // Overwrites four bytes at offset 56 into that record with 0x7FFFFFFF, the largest positive
  // 32-bit signed value.
  std::memcpy(bytes.data() + record + 56, &huge, 4);
  std::ofstream(dir + "/bad.win", std::ios::binary) << bytes;
  RunResult bad = Exec(DUMP_BIN, "bad.win");
  // The dump fails with status 1 but still prints the kinds it could read. The message goes to
  // stderr, and the rest of the dump goes to stdout.
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("SPRT: corrupt record: frame list"), std::string::npos) << bad.err;
  EXPECT_NE(bad.out.find("\nOBJT (2)\n"), std::string::npos);  // the other kinds still shown
}

// Each case rewrites project.json and packs it. The shared image and source files below are
// written once for all cases. Every failure must be exactly one line on stderr with status 1. An
// expectation ending in ":" or ": " is matched as a prefix only.
TEST_F(PackDump, BadProjectsGiveOneLocatedErrorAndExitOne) {
  struct Case {
    const char* what;
    std::string json;
    std::string expected;  // the whole message, or its start when it ends in ": "
  };
  // Begins with the PNG signature but has nothing valid after it, so it counts as a PNG that
  // cannot be decoded. text.png has no signature at all and is rejected as not a PNG.
  Write("corrupt.png", "\x89PNG\r\n\x1a\nnot really");
  Write("text.png", "hello");
  Write("bad.zol", "x = (;\n");
  // A 1x1 frame and a 2x1 frame, for the case whose message reports both sizes.
  Png("one.png", 1, 1, 0xFFFF0000u);
  Png("two.png", 2, 1, 0xFFFF0000u);
  const Case cases[] = {
      {"bad JSON", "{\n  \"name\": \"x\",\n}", "proj/project.json:3:1: expected a key in double quotes"},
      {"missing image", R"({"sprites": {"s": {"frames": ["nope.png"]}}})",
       "proj/project.json:1:31: cannot open the image file nope.png"},
      {"not a PNG", R"({"backgrounds": {"b": {"image": "text.png"}}})",
       "proj/project.json:1:33: text.png is not a PNG image"},
      {"undecodable PNG", R"({"sprites": {"s": {"frames": ["corrupt.png"]}}})",
       "proj/project.json:1:31: cannot decode the PNG image corrupt.png"},
      {"frames of two sizes", R"({"sprites": {"s": {"frames": ["one.png", "two.png"]}}})",
       "proj/project.json:1:42: the frames of a sprite must have the same size: two.png is 2x1, the first frame 1x1"},
      {"missing source file", R"({"scripts": {"s": "gone.zol"}})",
       "proj/project.json:1:19: cannot open the code file gone.zol"},
      {"compile error in an event", "{\"objects\": {\"o\": {\"events\": {\n  \"create\": \"x = ;\"}}}}",
       "proj/project.json:2:18: zol_Object_o_Create_0: "},
      {"compile error in a file", R"({"scripts": {"s": "bad.zol"}})", "proj/bad.zol:1:"},
      {"duplicate name, sprite and object",
       "{\"sprites\": {\"thing\": {\"frames\": [\"one.png\"]}},\n \"objects\": {\"thing\": {}}}",
       "proj/project.json:2:14: duplicate resource name \"thing\": already the sprite at line 1"},
      {"duplicate name, room before script", "{\"rooms\": {\"main\": {}},\n \"scripts\": {\"a\": \"x = 1;\", \"main\": \"\"}}",
       "proj/project.json:2:29: duplicate resource name \"main\": already the room at line 1"},
      {"unknown parent", R"({"objects": {"o": {"parent": "ghost"}}})",
       "proj/project.json:1:19: object \"o\" has an unknown parent \"ghost\""},
      {"unknown sprite", R"({"objects": {"o": {"sprite": "ghost"}}})", "proj/project.json:1:30: unknown sprite \"ghost\""},
      {"mask not a name", R"({"objects": {"o": {"mask": 3}}})",
       "proj/project.json:1:28: \"mask\" must be the name of a sprite"},
      {"unknown background of a tile", R"({"rooms": {"r": {"tiles": [{"background": "ghost"}]}}})",
       "proj/project.json:1:43: unknown background \"ghost\""},
      {"layer alpha the record cannot hold", R"({"rooms": {"r": {"backgrounds": [{"alpha": 0.5}]}}})",
       "proj/project.json:1:44: \"alpha\" of a room background can only be 1 in the game data file; set "
       "background_alpha in the room's creation code"},
      {"manual box without a box", R"({"sprites": {"s": {"frames": ["one.png"], "bboxMode": "manual"}}})",
       "proj/project.json:1:19: sprite \"s\" has \"bboxMode\": \"manual\" but no \"bbox\""},
      {"the same moment twice", R"({"timeLines": {"t": {"5": "", "05": ""}}})",
       "proj/project.json:1:37: time-line moment \"05\" is the same step as \"5\""},
      {"no frames", R"({"sprites": {"s": {"frames": []}}})",
       "proj/project.json:1:30: sprite \"s\" needs \"frames\": a list of one or more PNG files"},
      {"sprites not an object", R"({"sprites": ["s"]})",
       "proj/project.json:1:13: \"sprites\" must be an object of name: sprite"},
      {"backgrounds not an object", R"({"backgrounds": 3})",
       "proj/project.json:1:17: \"backgrounds\" must be an object of name: background"},
      {"a sprite setting not true or false", R"({"sprites": {"s": {"frames": ["one.png"], "smooth": 1}}})",
       "proj/project.json:1:53: \"smooth\" must be true or false"},
      {"a background setting not true or false", R"({"backgrounds": {"b": {"preload": "yes"}}})",
       "proj/project.json:1:35: \"preload\" must be true or false"},
      {"a font file that is not a font", R"({"fonts": {"f": {"file": "text.png", "size": 10}}})",
       "proj/project.json:1:26: the font file text.png is not a font FreeType can open (FreeType error 85)"},
      {"a missing font file", R"({"fonts": {"f": {"file": "gone.ttf"}}})",
       "proj/project.json:1:26: cannot open the font file gone.ttf"},
      {"a font without a file", R"({"fonts": {"f": {"size": 10}}})",
       "proj/project.json:1:17: font \"f\" needs \"file\": the name of a TTF or OTF file"},
      {"a font size out of range", R"({"fonts": {"f": {"file": "x.ttf", "size": 0}}})",
       "proj/project.json:1:43: \"size\" must be a whole number from 1 to 1000"},
      {"duplicate name, font and sprite",
       "{\"sprites\": {\"thing\": {\"frames\": [\"one.png\"]}},\n \"fonts\": {\"thing\": {\"file\": \"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\"}}}",
       "proj/project.json:2:12: duplicate resource name \"thing\": already the sprite at line 1"},
      {"a path point of one number", R"({"paths": {"p": {"points": [[1]]}}})",
       "proj/project.json:1:29: path \"p\": a point must be [x, y] or [x, y, speed]"},
      {"a path point that is not a number", R"({"paths": {"p": {"points": [[1, "2"]]}}})",
       "proj/project.json:1:29: path \"p\": a point's values must be numbers"},
      {"a path precision out of range", R"({"paths": {"p": {"precision": 9}}})",
       "proj/project.json:1:31: \"precision\" must be a whole number from 0 to 8"},
      {"paths not an object", R"({"paths": []})", "proj/project.json:1:11: \"paths\" must be an object of name: path"},
      {"duplicate name, path and object", "{\"paths\": {\"thing\": {}},\n \"objects\": {\"thing\": {}}}",
       "proj/project.json:2:14: duplicate resource name \"thing\": already the path at line 1"},
  };
  for (const Case& c : cases) {
    Write("project.json", c.json);
    RunResult r = Exec(PACK_BIN, "proj -o out.win");
    EXPECT_EQ(r.exitCode, 1) << c.what;
    ASSERT_FALSE(r.err.empty()) << c.what;
    // The only newline must be the last character: one line, properly ended.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what << ": more than one line:\n" << r.err;
    if (c.expected.ends_with(": ") || c.expected.ends_with(":"))
      EXPECT_EQ(r.err.rfind(c.expected, 0), 0u) << c.what << ": " << r.err;
    else
      EXPECT_EQ(r.err, c.expected + "\n") << c.what;
    // Nothing removes out.win between cases. A file left by one failing case would therefore also
    // fail the check of every later case.
    EXPECT_NE(access((dir + "/out.win").c_str(), F_OK), 0) << c.what << ": a file was written";
  }
}

// Shows the defaults the packer fills in. A point without a third value gets speed 100. precision
// defaults to 4. closed defaults to 1, which is why pCurve and pNone show 1. A path is straight
// (kind 0) unless smooth is set.
TEST_F(PackDump, PathsArePackedAndShown) {
  Write("project.json", R"({
    "name": "paths",
    "paths": {
      "pOpen": { "points": [[0, 0], [100, 0, 50]], "closed": false },
      "pCurve": { "points": [[1.5, -2], [3, 4, 80], [5, 6]], "smooth": true, "precision": 2 },
      "pNone": {}
    },
    "objects": { "o": { "events": { "create": "x = path_get_length(pOpen) + pNone;" } } }
  })");
  RunResult p = Exec(PACK_BIN, "proj -o g.win");
  ASSERT_EQ(p.exitCode, 0) << p.err;
  RunResult d = Exec(DUMP_BIN, "g.win");
  ASSERT_EQ(d.exitCode, 0) << d.err;
  ExpectLines(d.out, {
                         "PATH (3)",
                         "  0 \"pOpen\" straight (kind 0), closed 0, precision 4, points (2)",
                         "    (0, 0) speed 100",
                         "    (100, 0) speed 50",
                         "  1 \"pCurve\" smooth (kind 1), closed 1, precision 2, points (3)",
                         "    (1.5, -2) speed 100",
                         "    (3, 4) speed 80",
                         "    (5, 6) speed 100",
                         "  2 \"pNone\" straight (kind 0), closed 1, precision 4, points (0)",
                     });
}

TEST_F(PackDump, DemoPacksAndRuns) {
  // DEMO_DIR is single-quoted for the shell in case its path has spaces. The demo is packed and
  // then run for three headless frames.
  RunResult p = Exec(PACK_BIN, std::string("'") + DEMO_DIR + "' -o demo.win");
  ASSERT_EQ(p.exitCode, 0) << p.err;
  RunResult r = Exec(MAVRIN_BIN, "-game demo.win -headless -nopacing -frames 3");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Mavrin demo: rmDemo, 640x480 at 60 steps a second\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("balls 12, spinners 3"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
}

// Characters 65 to 67 give three glyphs. At load time, string(fnt) + font_get_name(fnt) prints the
// font's index 0 followed by its name, hence the "0fnt" line.
TEST_F(PackDump, FontsArePackedShownAndCheckedAtLoad) {
  Write("project.json", R"({
    "name": "fonts",
    "fonts": { "fnt": { "file": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "size": 10, "first": 65, "last": 67 } },
    "objects": { "o": { "events": { "create": "show_debug_message(string(fnt) + font_get_name(fnt));" } } },
    "rooms": { "r": { "instances": [ { "object": "o", "x": 0, "y": 0 } ] } }
  })");
  RunResult p = Exec(PACK_BIN, "proj -o g.win");
  ASSERT_EQ(p.exitCode, 0) << p.err;
  RunResult d = Exec(DUMP_BIN, "g.win");
  ASSERT_EQ(d.exitCode, 0) << d.err;
  ExpectLines(d.out, {"FONT (1)", "  0 \"fnt\" face \"DejaVuSans\", size 10, bold 0, italic 0",
                      "    characters 65-67, charset 0, antialias default, scale 1 x 1, atlas tpag 0",
                      "    glyphs (3):"});
  EXPECT_NE(d.out.find("      65 'A': at (2, 2) "), std::string::npos) << d.out;
  RunResult ok = Exec(MAVRIN_BIN, "-headless -nopacing -frames 1 -game g.win");
  EXPECT_EQ(ok.exitCode, 0) << ok.out;
  EXPECT_NE(ok.out.find("\n0fnt\n"), std::string::npos) << ok.out;

  // A glyph wider than its atlas stops the load with a message naming it.
  std::string bytes = ReadAll(dir + "/g.win");
  const size_t font = bytes.find("FONT");
  ASSERT_NE(font, std::string::npos);
  uint32_t record, glyph;
  // As in the sprite test, a fixed offset past the tag gives the record's file offset. A fixed
  // offset into the record gives the first glyph's file offset. Two bytes at offset 6 into that
  // glyph are then set to 30000, which the load error reports as the first size value.
  std::memcpy(&record, bytes.data() + font + 12, 4);
  std::memcpy(&glyph, bytes.data() + record + 44, 4);
  const uint16_t wide = 30000;
  std::memcpy(bytes.data() + glyph + 6, &wide, 2);
  std::ofstream(dir + "/bad.win", std::ios::binary) << bytes;
  RunResult bad = Exec(MAVRIN_BIN, "-headless -nopacing -frames 1 -game bad.win");
  // The runtime reports this load error on stdout with status 1, and stops before the main loop is
  // entered.
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.out.find("FONT: glyph 0 (character 65) of font 0 at (2, 2) size 30000 x "), std::string::npos)
      << bad.out;
  EXPECT_EQ(bad.out.find("Entering main loop."), std::string::npos);
}
