// Shapes, the primitive builder, colours and the matrix built-ins: the vertices
// they hand to the batcher and the errors they report.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "code/error_report.h"
#include "core/console.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/texture.h"
#include "capture_device.h"

namespace {

// Searches both built-in tables by name; an unknown name is recorded as a test failure and returns
// null, so Call then returns the zero value.
BuiltinHandler Find(const char* name) {
  for (auto table : {Batch_Builtins(), Batch_3DBuiltins()})
    for (const BuiltinDef& d : table)
      if (std::string(d.name) == name) return d.handler;
  ADD_FAILURE() << name << " is not registered";
  return nullptr;
}

// Calls a built-in; the result stays with the caller (free it).
Value Call(const char* name, std::vector<Value> args) {
  Value r = Value_Zero();
  // The two null pointers stand for no calling instance. Call owns the moved-in arguments and
  // frees them after the handler returns.
  if (BuiltinHandler h = Find(name)) h(r, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  for (Value& v : args) Value_Free(&v);
  return r;
}
// Reads the result as a real number and frees it, so callers get a plain double.
double CallReal(const char* name, std::vector<Value> args) {
  Value r = Call(name, std::move(args));
  double d = r.AsReal();
  Value_Free(&r);
  return d;
}
std::vector<Value> Nums(std::initializer_list<double> l) {
  std::vector<Value> out;
  for (double d : l) out.push_back(Value_Real(d));
  return out;
}
// Builds a one-row array holding i + 0.5 at index i, so 0.5, 1.5 and so on, filled from the
// highest index down.
Value Array(int n) {
  Value a = Value_Zero();
  for (int i = n - 1; i >= 0; --i) {
    Value v = Value_Real(i + 0.5);
    Value_Assign(&a, &v, i);
  }
  return a;
}

// Matches a substring of the last reported error.
bool Reported(const char* text) { return Error_Last().find(text) != std::string::npos; }

struct XY {
  float x, y;
  bool operator==(const XY&) const = default;
};
std::ostream& operator<<(std::ostream& o, const XY& p) { return o << "(" << p.x << "," << p.y << ")"; }

// Captures every draw on a 64 x 64 CaptureDevice. SetUp silences the consoles, turns error dialogs
// off and resets graphics, batcher, colour, alpha, circle precision, 3D mode and corner ids to
// known values.
class ShapeTest : public testing::Test {
 protected:
  void SetUp() override {
    OutputConsole.SetEchoToStdout(false);
    DebugConsole.SetEchoToStdout(false);
    Error_ResetState();
    Error_Settings().dialogsEnabled = false;
    Graphics() = GraphicsState{};
    Batch_Shutdown();
    Texture_SetDevice(&dev_);
    Draw_SetColour(0);
    Draw_SetAlpha(1);
    Draw_SetCirclePrecision(24);
    Draw_SetMode3D(false);
    Draw_SetCornerIds(false);
    Batch_Flush();
    // Flushing before Forget drops anything the setup calls queued, so the first Take sees only
    // the test's own draws.
    dev_.Forget();
  }
  void TearDown() override {
    Batch_Flush();
    TPage_FreeAll();
    TPE_Clear();
    Texture_SetDevice(nullptr);
    Batch_Shutdown();
    Error_ResetState();
    Error_Settings() = ErrorSettings{};
    OutputConsole.SetEchoToStdout(true);
    DebugConsole.SetEchoToStdout(true);
  }
  // The draws since the last call, flushed.
  std::vector<CapturedDraw> Take() {
    Batch_Flush();
    // The draws are moved out before Forget, so each Take returns only what was drawn since the
    // previous one.
    std::vector<CapturedDraw> d = std::move(dev_.draws);
    dev_.Forget();
    return d;
  }
  static std::vector<XY> Points(const CapturedDraw& d) {
    std::vector<XY> out;
    for (const Vertex24& v : d.vertices) out.push_back({v.x, v.y});
    return out;
  }
  CaptureDevice dev_{64, 64};
};

TEST_F(ShapeTest, FilledRectangleCoversBothCornersWhicheverWayRound) {
  // Corners given in either order produce the same six vertices, and the far edges land at 11, so
  // a filled rectangle covers both corner pixels. The two calls share one triangle-list draw of 12
  // vertices.
  Call("draw_rectangle", Nums({10, 10, 0, 0, 0}));
  Call("draw_rectangle", Nums({0, 0, 10, 10, 0}));
  std::vector<CapturedDraw> d = Take();
  ASSERT_EQ(d.size(), 1u);  // one run of two rectangles
  ASSERT_EQ(d[0].kind, gfx::PT_TRIANGLELIST);
  std::vector<XY> p = Points(d[0]);
  ASSERT_EQ(p.size(), 12u);
  EXPECT_EQ(std::vector<XY>(p.begin(), p.begin() + 6), std::vector<XY>(p.begin() + 6, p.end()));
  EXPECT_EQ(std::vector<XY>(p.begin(), p.begin() + 6),
            (std::vector<XY>{{0, 0}, {11, 0}, {11, 11}, {11, 11}, {0, 11}, {0, 0}}));
}

TEST_F(ShapeTest, OutlinesTakeTheOffsetAndLightTheCorners) {
  Draw_SetColour(0x0000FF);
  // Each outline corner moves by +1 (2,3 becomes 3,4 and 8,9 becomes 9,10), and a separate point
  // list draws the four corners.
  Call("draw_rectangle", Nums({2, 3, 8, 9, 1}));
  std::vector<CapturedDraw> d = Take();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].kind, gfx::PT_LINESTRIP);
  EXPECT_EQ(Points(d[0]), (std::vector<XY>{{3, 4}, {9, 4}, {9, 10}, {3, 10}, {3, 4}}));
  EXPECT_EQ(d[1].kind, gfx::PT_POINTLIST);
  EXPECT_EQ(Points(d[1]), (std::vector<XY>{{3, 4}, {9, 4}, {9, 10}, {3, 10}}));
  EXPECT_EQ(d[0].vertices[0].colour, 0xFFFF0000u);  // game red as a vertex colour

  // Points and lines take the same +1 offset.
  Call("draw_point", Nums({5, 6}));
  Call("draw_line", Nums({1, 2, 3, 4}));
  d = Take();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(Points(d[0]), (std::vector<XY>{{6, 7}}));
  EXPECT_EQ(Points(d[1]), (std::vector<XY>{{2, 3}, {4, 5}}));
}

TEST_F(ShapeTest, RectangleColourFormMovesWholeEdgesOut) {
  // The colour form keeps the top-left corner and moves the right and bottom edges by 1.01 (9
  // becomes 10.01, 4 becomes 5.01). Vertex 1 takes c2 0xFF00, vertex 2 takes c3 and the closing
  // vertex takes c1, each converted to an opaque vertex colour.
  Call("draw_rectangle_colour", Nums({0, 0, 9, 4, 0xFF, 0xFF00, 0xFF0000, 0xFFFFFF, 0}));
  std::vector<CapturedDraw> d = Take();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, gfx::PT_TRIANGLEFAN);
  EXPECT_EQ(Points(d[0]), (std::vector<XY>{{0, 0}, {10.01f, 0}, {10.01f, 5.01f}, {0, 5.01f}, {0, 0}}));
  EXPECT_EQ(d[0].vertices[1].colour, 0xFF00FF00u);
  EXPECT_EQ(d[0].vertices[2].colour, 0xFF0000FFu);
  EXPECT_EQ(d[0].vertices[4].colour, 0xFFFF0000u);
}

TEST_F(ShapeTest, CircleOutlineIsAClosedStrip) {
  // At precision 24 the strip has 25 points starting at angle 0, (30, 20); point 6 is a quarter
  // turn with y growing downwards.
  Call("draw_circle", Nums({20, 20, 10, 1}));
  std::vector<CapturedDraw> d = Take();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, gfx::PT_LINESTRIP);
  std::vector<XY> p = Points(d[0]);
  ASSERT_EQ(p.size(), 25u);
  EXPECT_EQ(p.front(), (XY{30, 20}));
  EXPECT_NEAR(p.back().x, p.front().x, 1e-4);
  EXPECT_NEAR(p.back().y, p.front().y, 1e-4);
  EXPECT_NEAR(p[6].y, 30, 1e-4);  // a quarter turn: downwards

  Call("draw_circle_colour", Nums({0, 0, 4, 0xFF, 0xFF0000, 0}));
  d = Take();
  // In the colour form the first colour, 0xFF, goes to the centre and the second to the rim.
  ASSERT_EQ(d[0].vertices.size(), 72u);  // 24 triangles
  EXPECT_EQ(d[0].vertices[0].colour, 0xFFFF0000u);  // centre
  EXPECT_EQ(d[0].vertices[1].colour, 0xFF0000FFu);  // edge
}

TEST_F(ShapeTest, CirclePrecisionIsClampedToMultiplesOfFour) {
  // The input is rounded down to a multiple of 4 and clamped to 4..64: 30 becomes 28, 63 becomes
  // 60, 2 becomes 4 and 100 becomes 64. The sine and cosine tables match, with a full turn at
  // index `out` and a quarter turn at `out` / 4.
  const std::pair<double, int> cases[] = {{30, 28}, {2, 4}, {100, 64}, {24, 24}, {7, 4}, {63, 60}};
  for (auto [in, out] : cases) {
    Call("draw_set_circle_precision", Nums({in}));
    EXPECT_EQ(Draw_CirclePrecision(), out) << in;
    EXPECT_NEAR(Draw_CircleCos(out), 1, 1e-12);
    EXPECT_NEAR(Draw_CircleSin(out / 4), 1, 1e-12);
  }
}

TEST_F(ShapeTest, AlphaIsClampedAndTruncated) {
  // Alpha is clamped to 0..1 and scaled by 255 with truncation: 0.5 gives 127, 0.999 gives 254.7
  // and so 254, and NaN gives 0.
  const std::pair<double, uint32_t> cases[] = {{1.5, 255}, {0.5, 127}, {-1, 0}, {1, 255}, {0.999, 254}, {NAN, 0}};
  for (auto [in, out] : cases) {
    Call("draw_set_alpha", Nums({in}));
    EXPECT_EQ(Draw_CurrentAlphaByte(), out) << in;
    EXPECT_EQ(Draw_CurrentColour() >> 24, out);
  }
  Call("draw_set_alpha", Nums({0.5}));
  EXPECT_DOUBLE_EQ(CallReal("draw_get_alpha", {}), 127 / 255.0);
  Call("draw_set_colour", Nums({0x123456}));
  EXPECT_EQ(CallReal("draw_get_colour", {}), 0x123456);
  // The stored colour reverses the game colour's bytes under the alpha byte: 0x123456 with alpha
  // 0x7F becomes 0x7F563412.
  EXPECT_EQ(Draw_CurrentColour(), 0x7F563412u);
}

TEST_F(ShapeTest, HealthbarBackBorderAndBar) {
  // The arguments are the box, amount, back colour, min and max colours, direction, show back and
  // show border. At amount 0 there is no bar: only the back fan in 0x00FF00, a black border strip
  // and its corner points.
  Call("draw_healthbar", Nums({0, 0, 99, 9, 0, 0x00FF00, 0x0000FF, 0xFF0000, 0, 1, 1}));
  std::vector<CapturedDraw> d = Take();
  ASSERT_EQ(d.size(), 3u);  // back, border strip, border corners
  EXPECT_EQ(d[0].kind, gfx::PT_TRIANGLEFAN);
  EXPECT_EQ(d[0].vertices[0].colour, 0xFF00FF00u);
  EXPECT_EQ(d[1].kind, gfx::PT_LINESTRIP);
  EXPECT_EQ(d[1].vertices[0].colour, 0xFF000000u);

  // At amount 100 the bar fills the box with its edges moved out by 1.01, all in maxcol.
  Call("draw_healthbar", Nums({0, 0, 99, 9, 100, 0x00FF00, 0x0000FF, 0xFF0000, 0, 0, 0}));
  d = Take();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(Points(d[0]), (std::vector<XY>{{0, 0}, {100.01f, 0}, {100.01f, 10.01f}, {0, 10.01f}, {0, 0}}));
  for (const Vertex24& v : d[0].vertices) EXPECT_EQ(v.colour, 0xFF0000FFu);  // maxcol

  // Half full from the right, in the half-way colour.
  Call("draw_healthbar", Nums({0, 0, 100, 10, 50, 0, 0x000000, 0xFEFEFE, 1, 0, 0}));
  d = Take();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].vertices[0].x, 50);
  EXPECT_EQ(d[0].vertices[0].colour, 0xFF7F7F7Fu);
  // A negative amount draws nothing at all.
  Call("draw_healthbar", Nums({0, 0, 100, 10, -20, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(Take().empty());
}

TEST_F(ShapeTest, LinesOfWidthAndArrows) {
  // A width-2 line becomes a four-vertex fan, one unit either side of y = 0 and shifted +1 like
  // the other shapes, so it spans x 1..11 and y 0..2.
  Call("draw_line_width_colour", Nums({0, 0, 10, 0, 2, 0xFF, 0xFF0000}));
  std::vector<CapturedDraw> d = Take();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, gfx::PT_TRIANGLEFAN);
  EXPECT_EQ(Points(d[0]), (std::vector<XY>{{1, 2}, {11, 2}, {11, 0}, {1, 0}}));
  EXPECT_EQ(d[0].vertices[0].colour, 0xFFFF0000u);  // the start in c1 (game red)
  EXPECT_EQ(d[0].vertices[3].colour, 0xFFFF0000u);
  EXPECT_EQ(d[0].vertices[1].colour, 0xFF0000FFu);  // the end in c2 (game blue)

  // Zero-length lines and arrows draw nothing.
  Call("draw_line_width", Nums({5, 5, 5, 5, 3}));
  Call("draw_arrow", Nums({5, 5, 5, 5, 3}));
  EXPECT_TRUE(Take().empty());

  // The arrow size of 90 is cut to the length of 30: the shaft is drawn with the +1 offset, while
  // the head triangle, half-width 10, is not offset.
  Call("draw_arrow", Nums({0, 0, 30, 0, 90}));  // size capped at the length
  d = Take();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(Points(d[0]), (std::vector<XY>{{1, 1}, {31, 1}}));
  EXPECT_EQ(Points(d[1]), (std::vector<XY>{{0, 10}, {30, 0}, {0, -10}}));
}

TEST_F(ShapeTest, RoundRectTrianglesButtons) {
  Call("draw_roundrect", Nums({0, 0, 40, 20, 0}));
  std::vector<CapturedDraw> d = Take();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, gfx::PT_TRIANGLEFAN);
  // The fan starts at the centre, (40.01 / 2, 20.01 / 2), and closes by repeating its first rim
  // vertex as vertex 29.
  ASSERT_EQ(d[0].vertices.size(), 30u);  // precision + 6
  EXPECT_EQ(Points(d[0])[0], (XY{20.005f, 10.005f}));
  EXPECT_EQ(Points(d[0])[1], Points(d[0])[29]);
  EXPECT_FLOAT_EQ(d[0].vertices[1].x, 40.01f);  // the right edge, moved out

  Call("draw_roundrect", Nums({0, 0, 40, 20, 1}));
  d = Take();
  EXPECT_EQ(d[0].kind, gfx::PT_LINESTRIP);
  // In the outline form the first two points coincide.
  EXPECT_EQ(Points(d[0])[0], Points(d[0])[1]);

  // Triangles get no +1 offset: the outline is a closed four-point strip and the filled form has
  // three points.
  Call("draw_triangle", Nums({0, 0, 5, 0, 0, 5, 1}));
  Call("draw_triangle", Nums({0, 0, 5, 0, 0, 5, 0}));
  d = Take();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(Points(d[0]), (std::vector<XY>{{0, 0}, {5, 0}, {0, 5}, {0, 0}}));
  EXPECT_EQ(Points(d[1]), (std::vector<XY>{{0, 0}, {5, 0}, {0, 5}}));

  Draw_SetColour(0x00FF00);
  // A pressed button is 12 vertices: edge triangles that are dark at the top-left and white at the
  // bottom-right, then a face from (2, 2) to (19, 9) in the current colour.
  Call("draw_button", Nums({0, 0, 20, 10, 0}));
  d = Take();
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].vertices.size(), 12u);
  EXPECT_EQ(d[0].vertices[0].colour, 0xFF808080u);  // pressed: dark top-left
  EXPECT_EQ(d[0].vertices[3].colour, 0xFFFFFFFFu);
  EXPECT_EQ(Points(d[0])[6], (XY{2, 2}));
  EXPECT_EQ(Points(d[0])[8], (XY{19, 9}));
  EXPECT_EQ(d[0].vertices[6].colour, 0xFF00FF00u);
}

TEST_F(ShapeTest, PrimitiveBuilder) {
  Call("draw_primitive_begin", Nums({gfx::PT_LINESTRIP}));
  // Only 1001 of the 1100 vertices are kept, and ending again redraws the same vertices.
  for (int i = 0; i < 1100; ++i) Call("draw_vertex", Nums({static_cast<double>(i), 0}));
  Call("draw_primitive_end", {});
  std::vector<CapturedDraw> d = Take();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].vertices.size(), 1001u);
  Call("draw_primitive_end", {});  // the vertices are kept
  EXPECT_EQ(Take().size(), 1u);

  // Primitive kind 7 draws nothing.
  Call("draw_primitive_begin", Nums({7}));
  Call("draw_vertex", Nums({1, 1}));
  Call("draw_primitive_end", {});
  EXPECT_TRUE(Take().empty());

  Call("draw_primitive_begin", Nums({gfx::PT_TRIANGLELIST}));
  // Colour 0xFF at alpha 0.5 becomes 0x7FFF0000. draw_vertex_texture leaves u as given because no
  // page entry is bound, and the last vertex takes 0xFF0000 as 0xFF0000FF.
  Call("draw_vertex_colour", Nums({1, 2, 0xFF, 0.5}));
  Call("draw_vertex_texture", Nums({1, 2, 0.25, 0.75}));
  Call("draw_vertex_texture_color", Nums({1, 2, 1, 1, 0xFF0000, 1}));
  Call("draw_primitive_end", {});
  d = Take();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].vertices[0].colour, 0x7FFF0000u);
  EXPECT_EQ(d[0].vertices[1].u, 0.25f);  // no entry: unchanged
  EXPECT_EQ(d[0].vertices[2].colour, 0xFF0000FFu);
}

TEST_F(ShapeTest, PrimitiveTexturesByPageOrEntry) {
  std::vector<uint32_t> px(100 * 50, 0xFFFFFFFF);
  int page = TPage_NewFromData(100, 50, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4);
  ASSERT_EQ(page, 0);
  TexturePageEntry e;
  e.x = 32, e.y = 16, e.width = e.targetWidth = 16, e.height = e.targetHeight = 8, e.texturePage = 0;
  // An entry at (32, 16), 16 x 8 in size, on the 100 x 50 page, so u for 0 and 1 maps to 32/128
  // and 48/128, and v for 1 maps to 24/64.
  double handle = TPE_Handle(TPE_Add(e));

  Call("draw_primitive_begin_texture", Nums({gfx::PT_TRIANGLELIST, handle}));
  Call("draw_vertex_texture", Nums({0, 0, 0, 0}));
  Call("draw_vertex_texture", Nums({0, 0, 1, 1}));
  Call("draw_vertex_texture", Nums({0, 0, 0.5, 0.5}));
  Call("draw_primitive_end", {});
  std::vector<CapturedDraw> d = Take();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].texture, TPage_GetTexture(0)->texture);
  EXPECT_FLOAT_EQ(d[0].vertices[0].u, 32.0f / 128);  // the texture is 128 x 64
  EXPECT_FLOAT_EQ(d[0].vertices[1].u, 48.0f / 128);
  EXPECT_FLOAT_EQ(d[0].vertices[1].v, 24.0f / 64);

  // Handle -1 means no texture and reports nothing; a handle with no entry behind it, such as 5,
  // is an error.
  Call("draw_primitive_begin_texture", Nums({gfx::PT_TRIANGLELIST, -1}));
  EXPECT_FALSE(Error_Occurred());
  Call("draw_primitive_begin_texture", Nums({gfx::PT_TRIANGLELIST, 5}));
  EXPECT_TRUE(Reported("Illegal texture supplied.")) << Error_Last();
}

TEST_F(ShapeTest, Colours) {
  EXPECT_EQ(CallReal("make_colour_rgb", Nums({255, 0, 0})), 255);
  // Components are truncated (1.9 gives 1). colour_get_red rounds 4660.6 to 4661, 0x1235, before
  // taking the low byte 0x35.
  EXPECT_EQ(CallReal("make_color", Nums({1.9, 2.9, 3.9})), 0x030201);
  EXPECT_EQ(CallReal("colour_get_blue", Nums({0xFF0000})), 255);
  EXPECT_EQ(CallReal("color_get_green", Nums({0x00AB00})), 0xAB);
  EXPECT_EQ(CallReal("colour_get_red", Nums({4660.6})  /* 0x1234.6 */), 0x35);
  // Merging rounds per channel: 127.5 becomes 0x80, and for 0.25 blue 255 * 0.25 = 63.75 becomes
  // 0x40 while red 191.25 becomes 0xBF.
  EXPECT_EQ(CallReal("merge_colour", Nums({0, 0xFFFFFF, 0.5})), 0x808080);
  EXPECT_EQ(CallReal("merge_color", Nums({0x0000FF, 0xFF0000, 0.25})), 0x4000BF);

  // Hue, saturation and value run from 0 to 255: hue 85 is green, 170 is the colour 0xFF0000, and
  // 255 wraps back round to the same colour as 0.
  struct Hsv {
    double h, s, v;
    uint32_t colour;
  } hsv[] = {{0, 255, 255, 0x0000FF},   {85, 255, 255, 0x00FF00}, {170, 255, 255, 0xFF0000},
             {0, 0, 255, 0xFFFFFF},     {0, 0, 0, 0x000000},      {0, 255, 128, 0x000080},
             {0, 0, 128, 0x808080},     {255, 255, 255, 0x0000FF}};
  for (const Hsv& c : hsv) {
    EXPECT_EQ(CallReal("make_colour_hsv", Nums({c.h, c.s, c.v})), c.colour) << c.h << "," << c.s << "," << c.v;
    // And back again.
    double h = CallReal("colour_get_hue", Nums({static_cast<double>(c.colour)}));
    double s = CallReal("color_get_saturation", Nums({static_cast<double>(c.colour)}));
    double v = CallReal("colour_get_value", Nums({static_cast<double>(c.colour)}));
    EXPECT_EQ(CallReal("make_color_hsv", Nums({h, s, v})), c.colour) << c.colour;
  }
  // 300 / 360 * 255 = 212.5, rounded to 213.
  EXPECT_EQ(CallReal("colour_get_hue", Nums({0xFF00FF})), 213);  // magenta: 300 degrees
}

TEST_F(ShapeTest, BlendModesAndStateSwitches) {
  struct Case {
    double mode;
    uint32_t src, dest;
  } cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {9, 5, 6}};
  for (const Case& c : cases) {
    Call("draw_set_blend_mode", Nums({c.mode}));
    EXPECT_EQ(Batch_GetRenderState(6), c.src) << c.mode;
    EXPECT_EQ(Batch_GetRenderState(7), c.dest) << c.mode;
  }
  Call("draw_set_blend_mode_ext", Nums({9, 11}));
  EXPECT_EQ(Batch_GetRenderState(6), 9u);
  // The four flags are combined into the single render state 24, here giving 5.
  Call("draw_set_color_write_enable", Nums({1, 0, 0.6, 0.5}));
  EXPECT_EQ(Batch_GetRenderState(24), 5u);
  Call("draw_set_alpha_test", Nums({1}));
  EXPECT_EQ(CallReal("draw_get_alpha_test", {}), 1);
  // The reference value is truncated, so 40.4 reads back as 40.
  Call("draw_set_alpha_test_ref_value", Nums({40.4}));
  EXPECT_EQ(CallReal("draw_get_alpha_test_ref_value", {}), 40);

  Call("draw_enable_alphablend", Nums({0.9}));
  EXPECT_EQ(Batch_GetRenderState(12), 0u);  // truncated
  // A second name for the same switch. The two failing calls that follow must leave state 12 at 1.
  Call("Korvo_EnableAlphaBlend", Nums({1}));
  EXPECT_EQ(Batch_GetRenderState(12), 1u);
  Call("draw_enable_alphablend", {});
  EXPECT_TRUE(Reported("Illegal argument count")) << Error_Last();
  Call("draw_enable_alphablend", {Value_String("0")});
  EXPECT_TRUE(Reported("Illegal argument type: true/false expected")) << Error_Last();
  EXPECT_EQ(Batch_GetRenderState(12), 1u);

  // The call returns -1. A value of 0.5 then switches corner ids off again.
  EXPECT_EQ(CallReal("draw_enable_corner_id", Nums({1})), -1);
  EXPECT_TRUE(Draw_CornerIds());
  Call("draw_enable_corner_id", Nums({0.5}));
  EXPECT_FALSE(Draw_CornerIds());

  Call("draw_clear_alpha", Nums({0xFF0000, 0.5}));
  // The device records clear flags 7 with alpha 0.5 as 0x7F and the game colour 0xFF0000 as
  // 0x0000FF.
  EXPECT_EQ(dev_.rec.calls.back(), "Clear(7,7f0000ff)");
}

TEST_F(ShapeTest, MatrixBuiltins) {
  // Matrix type 1 is set from a 16-value array and must read back value for value with no error.
  Value set[] = {Value_Real(1), Array(16)};
  Call("matrix_set", {set[0], set[1]});
  Value got = Call("matrix_get", Nums({1}));
  ASSERT_TRUE(got.IsArray());
  ASSERT_EQ(got.array->rows[0].length, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got.array->rows[0].items[i].AsReal(), i + 0.5);
  Value_Free(&got);
  EXPECT_FALSE(Error_Occurred());

  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* error;
  };
  std::vector<Case> cases;
  cases.push_back({"matrix_get", {}, "Illegal argument count"});
  cases.push_back({"matrix_get", {Value_String("0")}, "Illegal argument type"});
  cases.push_back({"matrix_get", Nums({3}), "Illegal matrix type"});
  cases.push_back({"matrix_get", Nums({-1}), "Illegal matrix type"});
  cases.push_back({"matrix_set", Nums({0}), "Illegal argument count"});
  cases.push_back({"matrix_set", Nums({0, 1}), "Illegal argument type"});
  cases.push_back({"matrix_set", {Value_Real(3), Array(16)}, "Illegal matrix type"});
  cases.push_back({"matrix_set", {Value_Real(2), Array(15)}, "Illegal matrix"});
  // Because "Illegal matrix type" contains "Illegal matrix", the second check makes sure the
  // 15-value case reports only the shorter message.
  for (Case& c : cases) {
    Error_ResetState();  // each is fatal
    Value r = Call(c.name, std::move(c.args));
    Value_Free(&r);
    EXPECT_TRUE(Reported(c.error)) << c.name << ": " << Error_Last();
    EXPECT_EQ(Reported("Illegal matrix type"), std::string(c.error) == "Illegal matrix type") << c.name;
  }
  // None of the failed sets may change matrix 2.
  EXPECT_EQ(Batch_GetMatrix(2), gfx::Matrix::Identity());
}

// Every built-in with "colour" in its name must also be registered with "color";
// draw_vertex_texture_color exists only in the "color" spelling.
TEST_F(ShapeTest, EveryColourNameHasItsColorTwin) {
  std::vector<std::string> names;
  for (const BuiltinDef& d : Batch_Builtins()) names.push_back(d.name);
  for (const std::string& n : names) {
    size_t at = n.find("colour");
    if (at == std::string::npos) continue;
    std::string twin = n.substr(0, at) + "color" + n.substr(at + 6);
    EXPECT_NE(std::find(names.begin(), names.end(), twin), names.end()) << n;
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "draw_vertex_texture_color"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "draw_vertex_texture_colour"), names.end());
}

TEST_F(ShapeTest, DepthOnlyIn3DMode) {
  // Depth is ignored in 2D mode; in 3D mode 20000 is clamped to 16000, and hidden-surface removal
  // (state 1) follows the mode.
  Draw_SetDepth(20000);
  EXPECT_EQ(Draw_Depth(), 0);
  Draw_SetMode3D(true);
  EXPECT_EQ(Draw_Depth(), 16000);
  EXPECT_EQ(Batch_GetRenderState(1), 1u);  // hidden-surface removal with 3D mode
  Call("draw_point", Nums({0, 0}));
  EXPECT_EQ(Take()[0].vertices[0].z, 16000);
  Draw_SetMode3D(false);
  EXPECT_EQ(Batch_GetRenderState(1), 0u);
}

}  // namespace
