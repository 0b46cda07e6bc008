// Bounding boxes and the per-pixel tests: instances placed by hand over sprites
// whose masks are drawn as text, tables of points, rectangles, ellipses, lines
// and instance pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "collision/collision.h"
#include "instance/instance.h"
#include "sprites/sprite.h"

namespace {

// Fed into positions, scales, angles and points to check that boxes and hit tests still give a
// defined result.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class Shapes : public ::testing::Test {
 protected:
  // Makes Instance_EnsureBoundingBox compute boxes with the collision code. TearDown restores the
  // saved hook.
  void SetUp() override {
    Sprite_Clear();
    saved_ = Instance_Hooks().computeBoundingBox;
    Instance_Hooks().computeBoundingBox = Collision_ComputeBoundingBox;
  }
  void TearDown() override {
    Sprite_Clear();
    Instance_Hooks().computeBoundingBox = saved_;
  }

  // A sprite from rows of text ('#' solid), one string list per mask. The box is
  // the union of the solid pixels; frames as many as given (at least one mask's worth).
  static int Make(std::vector<std::vector<std::string>> masks, int ox, int oy, bool precise, int frames = 1) {
    const int spr = Sprite_AddEmpty();
    CSprite& s = *Sprite_Get(spr);
    // Size comes from the first mask: its row count and first row length. Every mask is read with
    // that size.
    s.height = static_cast<int>(masks[0].size());
    s.width = static_cast<int>(masks[0][0].size());
    s.xorigin = ox, s.yorigin = oy;
    s.precise = precise;
    s.frames.resize(static_cast<size_t>(frames));
    // l and t start past the far edge and r and b at -1, so the first solid pixel sets all four.
    // With no solid pixel the box stays (width, height, -1, -1).
    int l = s.width, t = s.height, r = -1, b = -1;
    for (auto& rows : masks) {
      std::vector<uint8_t> m(static_cast<size_t>(s.width) * s.height);
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
          if (rows[y][x] == '#') {
            // Masks are row-major, one byte per pixel.
            m[static_cast<size_t>(y) * s.width + x] = 1;
            // The box takes in the solid pixels of every mask. For Triangle() it is 0, 0, 7, 7.
            l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
          }
      s.masks.push_back(std::move(m));
    }
    s.masksValid = true;
    s.bboxLeft = l, s.bboxTop = t, s.bboxRight = r, s.bboxBottom = b;
    return spr;
  }
  // The lower-left triangle of 8 x 8: pixel (x, y) solid when x <= y.
  static std::vector<std::string> Triangle() {
    std::vector<std::string> rows;
    for (int y = 0; y < 8; ++y) {
      std::string row;
      // Row y holds y + 1 solid pixels: row 0 is "#......." and row 7 is all solid.
      for (int x = 0; x < 8; ++x) row += x <= y ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
  static std::vector<std::string> Full(int w, int h) { return std::vector<std::string>(h, std::string(w, '#')); }

  static void Place(CInstance& i, int sprite, float x, float y, float xs = 1, float ys = 1, float angle = 0) {
    i.spriteIndex = sprite;
    i.maskIndex = -1;
    i.x = x, i.y = y;
    i.xscale = xs, i.yscale = ys, i.angle = angle;
    i.imageIndex = 0;
    // Marks the box stale so the next Box() or collision test recomputes it.
    i.bboxDirty = 1;
  }
  static std::vector<int> Box(CInstance& i) {
    Instance_EnsureBoundingBox(&i);
    return {i.bboxLeft, i.bboxTop, i.bboxRight, i.bboxBottom};
  }

  void (*saved_)(CInstance*) = nullptr;
};

TEST_F(Shapes, BoundingBoxesFollowOriginScaleAndAngle) {
  const int spr = Make({Full(10, 10)}, 5, 5, false);
  const int tri = Make({Triangle()}, 0, 0, true);
  struct Case {
    const char* name;
    int sprite, mask;
    float x, y, xs, ys, angle;
    std::vector<int> box;  // left, top, right, bottom
  };
  const Case cases[] = {
      {"plain", spr, -1, 100, 100, 1, 1, 0, {95, 95, 104, 104}},
      {"scaled 2 across", spr, -1, 100, 100, 2, 1, 0, {90, 95, 109, 104}},
      {"mirrored", spr, -1, 100, 100, -1, 1, 0, {94, 95, 105, 104}},
      {"flipped", spr, -1, 100, 100, 1, -1, 0, {95, 94, 104, 105}},
      {"scale 0", spr, -1, 100, 100, 0, 0, 0, {99, 99, 100, 100}},
      {"half pixel position rounds to even", spr, -1, 100.5f, 101.5f, 1, 1, 0, {96, 96, 105, 105}},
      {"rotated 90", spr, -1, 100, 100, 1, 1, 90, {95, 96, 104, 105}},
      {"rotated 45", tri, -1, 100, 100, 1, 1, 45, {100, 95, 110, 105}},
      {"rotated 180", tri, -1, 100, 100, 1, 1, 180, {93, 93, 100, 100}},
      {"mask sprite first", 99, spr, 100, 100, 1, 1, 0, {95, 95, 104, 104}},
      {"missing mask sprite", spr, 99, 100.7f, 100.2f, 1, 1, 0, {100, 100, 100, 100}},
      {"no sprite truncates", -1, -1, -3.7f, 7.9f, 1, 1, 0, {-3, 7, -3, 7}},
  };
  for (const Case& c : cases) {
    CInstance i;
    Place(i, c.sprite, c.x, c.y, c.xs, c.ys, c.angle);
    i.maskIndex = c.mask;
    EXPECT_EQ(Box(i), c.box) << c.name;
    EXPECT_EQ(i.bboxDirty, 0);
    // The instance's precise flag follows the sprite, and only the triangle is precise.
    EXPECT_EQ(i.precise, c.sprite == tri ? 1 : 0) << c.name;
  }
}

TEST_F(Shapes, BadNumbersGiveDefinedBoxes) {
  const int spr = Make({Full(10, 10)}, 5, 5, true);
  const float values[] = {kNaN, kInf, -kInf, 1e9f, -1e30f};
  for (float v : values) {
    CInstance i;
    Place(i, spr, v, 100, 1, 1, 0);
    Box(i);
    Place(i, spr, 100, 100, v, v, 0);
    Box(i);
    Place(i, spr, 100, 100, 1, 1, v);
    Box(i);
    // Only a cleared dirty flag is checked, not the box values.
    EXPECT_EQ(i.bboxDirty, 0);
  }
  CInstance huge;
  Place(huge, spr, 0, 0, 1e9f, 1e9f);
  // A box too large for int saturates to the 32-bit limits.
  EXPECT_EQ(Box(huge), (std::vector<int>{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}));
}

struct PointCase {
  const char* name;
  float xs, ys, angle;
  int px, py;
  bool precise, box;
};

TEST_F(Shapes, PointsHitThePixelsOfTheMask) {
  const int tri = Make({Triangle()}, 0, 0, true);
  const PointCase cases[] = {
      {"inside the triangle", 1, 1, 0, 100, 107, true, true},
      {"above the diagonal", 1, 1, 0, 107, 100, false, true},
      {"outside the box", 1, 1, 0, 108, 107, false, false},
      {"mirrored: the corner at the origin", -1, 1, 0, 100, 100, true, true},
      {"mirrored: near the origin, low", -1, 1, 0, 99, 106, true, true},
      {"mirrored: far left is empty", -1, 1, 0, 93, 106, false, true},
      {"scaled 2: far corner solid", 2, 2, 0, 114, 115, true, true},
      {"scaled 2: top right empty", 2, 2, 0, 115, 100, false, true},
      {"rotated 90: solid", 1, 1, 90, 105, 97, true, true},
      {"rotated 90: empty", 1, 1, 90, 101, 94, false, true},
      {"flipped: right of the diagonal", 1, -1, 0, 105, 99, false, true},
      {"flipped: bottom row", 1, -1, 0, 101, 93, true, true},
  };
  for (const PointCase& c : cases) {
    CInstance i;
    Place(i, tri, 100, 100, c.xs, c.ys, c.angle);
    EXPECT_EQ(Collision_Point(&i, c.px, c.py, true), c.precise) << c.name;
    EXPECT_EQ(Collision_Point(&i, c.px, c.py, false), c.box) << c.name;
  }
}

TEST_F(Shapes, PointEdgesAndSpecialInstances) {
  const int spr = Make({Full(4, 4)}, 0, 0, false);
  CInstance i;
  Place(i, spr, 10, 10);
  // Points hit anywhere below bbox_right + 1, so 13.99 is still on the last pixel column.
  EXPECT_TRUE(Collision_Point(&i, 13.99f, 13.99f, true));  // bbox_right + 0.99
  EXPECT_FALSE(Collision_Point(&i, 14, 12, true));        // bbox_right + 1
  EXPECT_FALSE(Collision_Point(&i, 9.99f, 12, true));
  // A NaN coordinate never hits.
  EXPECT_FALSE(Collision_Point(&i, kNaN, 12, false));
  i.destroyed = 1;
  // Destroyed instances report no hit.
  EXPECT_FALSE(Collision_Point(&i, 11, 11, false));

  // Without a sprite: a one-pixel box that points and instances never report,
  // while rectangles, ellipses and lines do, even when precise.
  CInstance bare, other;
  Place(bare, -1, 20, 20);
  Place(other, spr, 18, 18);
  EXPECT_FALSE(Collision_Point(&bare, 20, 20, false));
  EXPECT_FALSE(Collision_Instance(&other, &bare, false));
  EXPECT_FALSE(Collision_Instance(&bare, &other, false));
  EXPECT_TRUE(Collision_Rectangle(&bare, 19, 19, 21, 21, true));
  EXPECT_TRUE(Collision_Ellipse(&bare, 15, 15, 25, 25, true));
  EXPECT_TRUE(Collision_Line(&bare, 15, 20, 25, 20, true));
  EXPECT_FALSE(Collision_Rectangle(&bare, 21, 21, 25, 25, true));
}

TEST_F(Shapes, MasksFollowTheImageIndex) {
  // Three frames with their own masks: a pixel in a different corner each.
  const int spr = Make({{"#..", "...", "..."}, {".#.", "...", "..."}, {"..#", "...", "..."}}, 0, 0, true, 3);
  const int shared = Make({{"#..", "...", "..."}}, 0, 0, true, 3);
  struct Case {
    int sprite;
    float index;
    int hitColumn;
  };
  // The image index picks a mask after flooring and wrapping: 1.9 gives 1, and -1, 5 and -4 all
  // give 2. A sprite with three frames but one mask always uses that mask.
  const Case cases[] = {{spr, 0, 0}, {spr, 1.9f, 1}, {spr, -1, 2}, {spr, 5, 2}, {spr, -4, 2}, {shared, 2, 0}, {shared, -1, 0}};
  for (const Case& c : cases) {
    CInstance i;
    Place(i, c.sprite, 0, 0);
    i.imageIndex = c.index;
    for (int col = 0; col < 3; ++col)
      EXPECT_EQ(Collision_Point(&i, static_cast<float>(col), 0, true), col == c.hitColumn)
          << "sprite " << c.sprite << " index " << c.index << " column " << col;
  }
  // Precise without masks stands on the box.
  CSprite& s = *Sprite_Get(spr);
  // Without valid masks, precise tests fall back to the box, so column 2 now hits.
  s.masks.clear();
  s.masksValid = false;
  CInstance i;
  Place(i, spr, 0, 0);
  EXPECT_TRUE(Collision_Point(&i, 2, 0, true));
  EXPECT_TRUE(Collision_Rectangle(&i, 2, 0, 2, 0, true));
  EXPECT_TRUE(Collision_Ellipse(&i, 0, 0, 2, 2, true));
  EXPECT_TRUE(Collision_Line(&i, 0, 0, 2, 0, true));
}

struct ShapeCase {
  const char* name;
  CollisionShape shape;
  float x1, y1, x2, y2;
  bool precise, box;
};

TEST_F(Shapes, RectanglesEllipsesAndLinesAgainstAMask) {
  // A ring of 16 x 16: solid between radius 5 and 8 from the centre (8, 8).
  std::vector<std::string> ring;
  for (int y = 0; y < 16; ++y) {
    std::string row;
    for (int x = 0; x < 16; ++x) {
      // Pixel centres are measured from (8, 8). With origin (8, 8) at (100, 100), the hole is
      // centred there.
      const double d = std::hypot(x + 0.5 - 8, y + 0.5 - 8);
      row += d >= 5 && d <= 8 ? '#' : '.';
    }
    ring.push_back(row);
  }
  const int spr = Make({ring}, 8, 8, true);
  const ShapeCase cases[] = {
      {"rectangle in the hole", CollisionShape::Rectangle, 98, 98, 102, 102, false, true},
      {"rectangle over the ring", CollisionShape::Rectangle, 98, 98, 106, 102, true, true},
      {"rectangle corners reversed", CollisionShape::Rectangle, 106, 102, 98, 98, true, true},
      {"rectangle beside the box", CollisionShape::Rectangle, 108, 90, 120, 110, false, false},
      {"rectangle at bbox_right", CollisionShape::Rectangle, 107, 99, 120, 101, true, true},
      {"ellipse in the hole", CollisionShape::Ellipse, 96, 96, 104, 104, false, true},
      {"ellipse over the ring", CollisionShape::Ellipse, 90, 90, 110, 110, true, true},
      {"ellipse by a box corner, outside it", CollisionShape::Ellipse, 107, 107, 120, 120, false, false},
      {"thin ellipse is a rectangle", CollisionShape::Ellipse, 100.2f, 90, 99.8f, 110, true, true},
      {"line through the hole only", CollisionShape::Line, 99, 99, 101, 101, false, true},
      {"diagonal through the ring", CollisionShape::Line, 80, 80, 120, 120, true, true},
      {"steep line in the hole", CollisionShape::Line, 100, 97, 101, 103, false, true},
      {"horizontal line across", CollisionShape::Line, 50, 100, 150, 100, true, true},
      {"line passing above", CollisionShape::Line, 80, 80, 120, 81, false, false},
  };
  for (const ShapeCase& c : cases) {
    CInstance i;
    Place(i, spr, 100, 100);
    auto test = [&](bool precise) {
      switch (c.shape) {
        case CollisionShape::Rectangle: return Collision_Rectangle(&i, c.x1, c.y1, c.x2, c.y2, precise);
        case CollisionShape::Ellipse: return Collision_Ellipse(&i, c.x1, c.y1, c.x2, c.y2, precise);
        case CollisionShape::Line: return Collision_Line(&i, c.x1, c.y1, c.x2, c.y2, precise);
        default: return false;
      }
    };
    // Each shape is run precise against the ring pixels, then against the box only.
    EXPECT_EQ(test(true), c.precise) << c.name;
    EXPECT_EQ(test(false), c.box) << c.name;
  }
}

TEST_F(Shapes, InstancePairsBoxAndPrecise) {
  const int tri = Make({Triangle()}, 0, 0, true);
  const int block = Make({Full(4, 4)}, 0, 0, false);
  struct Case {
    const char* name;
    int spriteB;
    float bx, by, bxs, bangle;
    bool precise, box;
  };
  const Case cases[] = {
      {"block on the solid half", block, 100, 104, 1, 0, true, true},
      {"block on the empty half", block, 104, 100, 1, 0, false, true},
      {"block beside", block, 108, 100, 1, 0, false, false},
      {"touching edges do not overlap", block, 96, 100, 1, 0, false, false},
      {"mirrored triangle meets the triangle", tri, 107, 100, -1, 0, true, true},
      {"triangles side by side, both empty there", tri, 104, 96, 1, 0, false, true},
      {"rotated 180 fills the other half", tri, 107, 107, 1, 180, true, true},
  };
  for (const Case& c : cases) {
    CInstance a, b;
    Place(a, tri, 100, 100);
    Place(b, c.spriteB, c.bx, c.by, c.bxs, 1, c.bangle);
    EXPECT_EQ(Collision_Instance(&a, &b, true), c.precise) << c.name;
    // The precise test is checked in both orders to show it does not depend on which instance
    // comes first.
    EXPECT_EQ(Collision_Instance(&b, &a, true), c.precise) << c.name;
    EXPECT_EQ(Collision_Instance(&a, &b, false), c.box) << c.name;
  }
  CInstance a;
  Place(a, tri, 0, 0);
  // An instance tested against itself reports no hit.
  EXPECT_FALSE(Collision_Instance(&a, &a, false));
}

// Huge scales and shapes end quickly with a defined verdict.
TEST_F(Shapes, HugeWorkIsBounded) {
  const int tri = Make({Triangle()}, 0, 0, true);
  CInstance a, b;
  // A scale of 1e9 makes boxes saturate. The tests must still return the verdicts below.
  Place(a, tri, 0, 0, 1e9f, 1e9f);
  Place(b, tri, 10, 10, 1e9f, 1e9f);
  EXPECT_TRUE(Collision_Instance(&a, &b, true));
  EXPECT_TRUE(Collision_Rectangle(&a, -1e12f, -1e12f, 1e12f, 1e12f, true));
  EXPECT_TRUE(Collision_Ellipse(&a, -1e12f, -1e12f, 1e12f, 1e12f, true));
  EXPECT_TRUE(Collision_Line(&a, -1e12f, -1e11f, 1e12f, 1e11f, true));
  Place(b, tri, 0, 0, 1, 1);
  EXPECT_FALSE(Collision_Line(&b, -1e12f, -1e12f, -1e12f + 1, 1e12f, true));
  // Only termination is checked here, not the result.
  Collision_Line(&b, -1e12f, -1e12f, 1e12f, 1e12f, true);  // the clipped ends carry float error
  EXPECT_TRUE(Collision_Line(&b, -1e6f, -1e6f, 1e6f, 1e6f, true));
  // An infinite point and a NaN rectangle both give no hit.
  EXPECT_FALSE(Collision_Point(&b, kInf, 0, true));
  EXPECT_FALSE(Collision_Rectangle(&b, kNaN, 0, 4, 4, true));
}

}  // namespace
