/*
 * Tests how points move between window, port and room coordinates. Display_WindowToRoom is driven
 * by a MouseMapContext that holds the client and back-buffer sizes, game size, keep-aspect flag,
 * port scale, room size and view slots. WindowToRoomThrough and RoomToPort are checked as inverse
 * mappings for a single slot. The keep-aspect stretch rectangle is also tested. The look-at and
 * orthographic matrices are checked to send a room rectangle onto clip space.
 */
#include <gtest/gtest.h>

#include "graphics/display.h"

namespace {

// Builds an active slot (first field 1) with no surface (-1). The arguments give the view
// rectangle in the room, then the port rectangle, then the angle.
ViewPortSlot Slot(double xv, double yv, double wv, double hv, double xp, double yp, double wp, double hp,
                  double angle = 0) {
  return ViewPortSlot{1, xv, yv, wv, hv, xp, yp, wp, hp, angle, -1};
}

// One case covers the client size (also used as the back-buffer size), game size, keep-aspect flag
// and port scales sx and sy. Slots are given as (index, slot) pairs so that gaps between indices
// are possible. The case ends with the window point and the expected room point.
struct MouseCase {
  const char* name;
  int clientW, clientH, gameW, gameH;
  bool keepAspect;
  double sx, sy;
  std::vector<std::pair<int, ViewPortSlot>> slots;
  int wx, wy;
  IntPoint want;
};

class MouseTable : public testing::TestWithParam<MouseCase> {};

TEST_P(MouseTable, MapsWindowToRoom) {
  const MouseCase& c = GetParam();
  ViewPortMapping views;
  // Only the listed indices are filled, and activeCount counts them.
  for (auto& [i, s] : c.slots) {
    views.slots[i] = s;
    views.activeCount++;
  }
  MouseMapContext ctx;
  ctx.clientWidth = ctx.backWidth = c.clientW;
  ctx.clientHeight = ctx.backHeight = c.clientH;
  ctx.gameWidth = c.gameW;
  ctx.gameHeight = c.gameH;
  ctx.keepAspect = c.keepAspect;
  ctx.portScaleX = c.sx;
  ctx.portScaleY = c.sy;
  ctx.roomRunning = true;
  ctx.roomWidth = 640;
  ctx.roomHeight = 480;
  ctx.views = &views;
  EXPECT_EQ(Display_WindowToRoom(ctx, c.wx, c.wy), c.want) << c.name;
}

// Worked numbers for the cases. Zoomed: x is 101 * 320/640 = 50.5 and y is 51 * 240/480 = 25.5.
// Scaled ports: window x 400 / 0.5 = 800, which is 160 into port 1, plus 2000 gives 2160. Rotated:
// 100 pixels right of the centre lands 100 below it. Keep-aspect: the 960-wide game area starts at
// 160, so the centre gives (640 - 160) / 1.5 = 320, and the left bar gives (120 - 160) / 1.5 ≈
// -26.7, where -26 is expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, MouseTable,
    testing::Values(
        MouseCase{"one view offset into the room", 640, 480, 640, 480, false, 1, 1,
                  {{0, Slot(100, 50, 640, 480, 0, 0, 640, 480)}}, 10, 20, {110, 70}},
        MouseCase{"one view zoomed 2x", 640, 480, 640, 480, false, 1, 1,
                  {{0, Slot(0, 0, 320, 240, 0, 0, 640, 480)}}, 101, 51, {50, 26}},  // 50.5 -> 50, 25.5 -> 26
        // Two overlapping ports: the higher-numbered view wins where both contain the point.
        MouseCase{"two overlapping views", 640, 480, 640, 480, false, 1, 1,
                  {{0, Slot(0, 0, 640, 480, 0, 0, 640, 480)}, {1, Slot(1000, 1000, 320, 240, 0, 0, 320, 240)}},
                  10, 10, {1010, 1010}},
        MouseCase{"two views, point only in the lower one", 640, 480, 640, 480, false, 1, 1,
                  {{0, Slot(0, 0, 640, 480, 0, 0, 640, 480)}, {1, Slot(1000, 1000, 320, 240, 0, 0, 320, 240)}},
                  500, 400, {500, 400}},
        // A view rotated by 90 degrees around its centre (320, 240).
        MouseCase{"rotated view", 640, 480, 640, 480, false, 1, 1,
                  {{0, Slot(0, 0, 640, 480, 0, 0, 640, 480, 90)}}, 420, 240, {320, 340}},
        // Ports laid out over 1280x480 on a 640x480 screen: sx = 0.5.
        MouseCase{"ports scaled differently", 640, 480, 640, 480, false, 0.5, 1,
                  {{0, Slot(0, 0, 640, 480, 0, 0, 640, 480)}, {1, Slot(2000, 0, 640, 480, 640, 0, 640, 480)}},
                  400, 100, {2160, 100}},
        // A 4:3 game in a 16:9 window: pillar bars of 160 pixels; inside them x is outside the room.
        MouseCase{"4:3 in 16:9, centre", 1280, 720, 640, 480, true, 1, 1,
                  {{0, Slot(0, 0, 640, 480, 0, 0, 640, 480)}}, 640, 360, {320, 240}},
        MouseCase{"4:3 in 16:9, left bar", 1280, 720, 640, 480, true, 1, 1,
                  {{0, Slot(0, 0, 640, 480, 0, 0, 640, 480)}}, 120, 360, {-26, 240}}),
    [](const auto& info) {
      // Test names may hold only letters, digits and '_', so every other character is replaced.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(MouseMapping, WithoutViewsScalesToTheRoom) {
  MouseMapContext ctx;
  ctx.clientWidth = ctx.backWidth = 320;
  ctx.clientHeight = ctx.backHeight = 240;
  ctx.gameWidth = 320;
  ctx.gameHeight = 240;
  ctx.roomRunning = true;
  ctx.roomWidth = 640;
  ctx.roomHeight = 480;
  // With no views, a window point is scaled by room size over game size: 10 * 640/320 = 20 and 21
  // * 2 = 42. Once the room is not running, the window point comes back unchanged.
  EXPECT_EQ(Display_WindowToRoom(ctx, 10, 21), (IntPoint{20, 42}));
  ctx.roomRunning = false;
  EXPECT_EQ(Display_WindowToRoom(ctx, 10, 21), (IntPoint{10, 21}));
}

TEST(MouseMapping, RotatedViewRoundTripsThroughRoomToPort) {
  // The round trip through a view rotated by 30 degrees is allowed 1 pixel of slack, because both
  // directions end in integer points.
  ViewPortSlot s = Slot(100, 100, 400, 300, 0, 0, 400, 300, 30);
  MouseMapContext ctx;
  ctx.clientWidth = ctx.backWidth = ctx.gameWidth = 400;
  ctx.clientHeight = ctx.backHeight = ctx.gameHeight = 300;
  for (auto [wx, wy] : {std::pair{10, 10}, {200, 150}, {390, 20}, {123, 287}}) {
    IntPoint room = Display_WindowToRoomThrough(ctx, s, wx, wy);
    IntPoint back = Display_RoomToPort(&s, room.x, room.y);
    EXPECT_NEAR(back.x, wx, 1) << wx << "," << wy;
    EXPECT_NEAR(back.y, wy, 1) << wx << "," << wy;
  }
  // With a null slot the room point is only rounded: 5.4 becomes 5 and 7.6 becomes 8.
  EXPECT_EQ(Display_RoomToPort(nullptr, 5.4, 7.6), (IntPoint{5, 8}));
}

// Keep-aspect uses the smaller of the two scales. For 1280x720 against 640x480 that is min(2, 1.5)
// = 1.5, giving 960x720 at x = (1280 - 960) / 2 = 160. For 640x720 the scale is 1, giving 640x480
// at y = (720 - 480) / 2 = 120.
TEST(StretchRect, KeepAspectBars) {
  struct Case {
    int W, H, gw, gh;
    bool keep;
    double x, y, w, h;
  } cases[] = {
      {1280, 720, 640, 480, true, 160, 0, 960, 720},   // pillar bars
      {640, 720, 640, 480, true, 0, 120, 640, 480},    // bars above and below
      {1280, 960, 640, 480, true, 0, 0, 1280, 960},    // same aspect
      {1280, 720, 640, 480, false, 0, 0, 1280, 720},   // stretched
  };
  for (const Case& c : cases) {
    FloatRect r = Display_StretchRect(c.W, c.H, c.gw, c.gh, c.keep);
    EXPECT_DOUBLE_EQ(r.x, c.x);
    EXPECT_DOUBLE_EQ(r.y, c.y);
    EXPECT_DOUBLE_EQ(r.w, c.w);
    EXPECT_DOUBLE_EQ(r.h, c.h);
  }
}

TEST(Projection, ViewMapsRoomCornersToClipCorners) {
  // Room rectangle (100, 50, 200, 100): its top-left goes to clip (-1, 1), bottom-right to (1, -1).
  gfx::Matrix v = Display_LookAtLH(200, 100, -16000, 200, 100, 0, 0, 1, 0);
  gfx::Matrix p = Display_OrthoLH(200, -100, 1, 32000);
  gfx::Matrix m = gfx::Multiply(v, p);
  // Treats points as rows multiplied by the matrix, with the translation in row 3. Only x and y
  // are computed, so z and w are ignored.
  auto apply = [&](float x, float y) {
    return std::pair{x * m.at(0, 0) + y * m.at(1, 0) + m.at(3, 0), x * m.at(0, 1) + y * m.at(1, 1) + m.at(3, 1)};
  };
  auto [x0, y0] = apply(100, 50);
  auto [x1, y1] = apply(300, 150);
  EXPECT_NEAR(x0, -1, 1e-5);
  EXPECT_NEAR(y0, 1, 1e-5);
  EXPECT_NEAR(x1, 1, 1e-5);
  EXPECT_NEAR(y1, -1, 1e-5);
}

}  // namespace
