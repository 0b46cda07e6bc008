// Shapes: points, lines, rectangles, ellipses, rounded rectangles, triangles,
// arrows, buttons and health bars, written as untextured 24-byte vertices.
// Points, lines and outlines get the +1 offset so that they light the same
// pixels as the filled forms.
#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/batch.h"

namespace {

// Fills one vertex: the position narrowed to float, the depth from Draw_Depth (0 outside 3D mode),
// the colour, and the two trailing fields zeroed.
inline void Put(Vertex24& v, double x, double y, uint32_t c) {
  v = {static_cast<float>(x), static_cast<float>(y), Draw_Depth(), c, 0, 0};
}

// Untextured vertices from the batcher; a null result means no room, and each caller then draws
// nothing.
Vertex24* Alloc(int kind, int count) { return Batch_Alloc24(kind, nullptr, count); }

// A right or bottom edge on a whole number moves out a little, so that it is
// inside the rasterised area.
double MoveOut(double v) { return v == std::floor(v) ? v + 0.01 : v; }

}  // namespace

void Draw_Point(double x, double y, uint32_t c) {
  if (Vertex24* v = Alloc(gfx::PT_POINTLIST, 1)) Put(v[0], x + 1, y + 1, c);
}

void Draw_Line(double x1, double y1, double x2, double y2, uint32_t c1, uint32_t c2) {
  Vertex24* v = Alloc(gfx::PT_LINELIST, 2);
  if (!v) return;
  Put(v[0], x1 + 1, y1 + 1, c1);
  Put(v[1], x2 + 1, y2 + 1, c2);
}

void Draw_LineWidth(double x1, double y1, double x2, double y2, double w, uint32_t c1, uint32_t c2) {
  double m = std::hypot(x2 - x1, y2 - y1);
  // A zero-length or non-finite line has no direction.
  if (m == 0 || !std::isfinite(m)) return;
  // t and u are the unit direction turned a quarter and scaled to half the width. From (0,0) to
  // (10,0) with width 4 they give t = 0 and u = 2, and after the +1 shift the quad (1,3), (11,3),
  // (11,-1), (1,-1).
  double t = (y2 - y1) * w / 2 / m, u = (x2 - x1) * w / 2 / m;
  x1 += 1, y1 += 1, x2 += 1, y2 += 1;
  Vertex24* v = Alloc(gfx::PT_TRIANGLEFAN, 4);
  if (!v) return;
  // Each end in its own colour, across the whole width.
  Put(v[0], x1 - t, y1 + u, c1);
  Put(v[1], x2 - t, y2 + u, c2);
  Put(v[2], x2 + t, y2 - u, c2);
  Put(v[3], x1 + t, y1 - u, c1);
}

void Draw_Rectangle(double x1, double y1, double x2, double y2, uint32_t c, bool outline) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (!outline) {
    // Two triangles spanning x1 to x2 + 1, so corners (0,0) and (9,9) fill a 10 x 10 block.
    Vertex24* v = Alloc(gfx::PT_TRIANGLELIST, 6);
    if (!v) return;
    Put(v[0], x1, y1, c);
    Put(v[1], x2 + 1, y1, c);
    Put(v[2], x2 + 1, y2 + 1, c);
    Put(v[3], x2 + 1, y2 + 1, c);
    Put(v[4], x1, y2 + 1, c);
    Put(v[5], x1, y1, c);
    return;
  }
  // Index i & 3 wraps the fifth point back to the first, closing the loop.
  const double xs[4] = {x1 + 1, x2 + 1, x2 + 1, x1 + 1}, ys[4] = {y1 + 1, y1 + 1, y2 + 1, y2 + 1};
  if (Vertex24* v = Alloc(gfx::PT_LINESTRIP, 5))
    for (int i = 0; i < 5; ++i) Put(v[i], xs[i & 3], ys[i & 3], c);
  // The strip leaves the corner pixels to the rasteriser's end rule: light them.
  if (Vertex24* v = Alloc(gfx::PT_POINTLIST, 4))
    for (int i = 0; i < 4; ++i) Put(v[i], xs[i], ys[i], c);
}

void Draw_RectangleColour(double x1, double y1, double x2, double y2, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, bool outline) {
  // The far edges become x2 + 1 and y2 + 1 before ordering, and MoveOut then nudges a whole-number
  // edge, so x2 = 9 gives 10.01. Colours c1 to c4 run clockwise from (x1, y1).
  double right = x2 + 1, bottom = y2 + 1;
  if (x1 > right) std::swap(x1, right);
  if (y1 > bottom) std::swap(y1, bottom);
  right = MoveOut(right);
  bottom = MoveOut(bottom);
  Vertex24* v = Alloc(outline ? gfx::PT_LINESTRIP : gfx::PT_TRIANGLEFAN, 5);
  if (!v) return;
  Put(v[0], x1, y1, c1);
  Put(v[1], right, y1, c2);
  Put(v[2], right, bottom, c3);
  Put(v[3], x1, bottom, c4);
  Put(v[4], x1, y1, c1);
}

void Draw_RoundRect(double x1, double y1, double x2, double y2, uint32_t centre, uint32_t edge, bool outline) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x2 = MoveOut(x2);
  y2 = MoveOut(y2);
  double width = x2 - x1, height = y2 - y1;
  // Radii are 10, or the side when it is shorter; hx and hy reach from the centre to each corner
  // arc's centre. A 0..99 by 0..49 box gives edges 99.01 and 49.01, hx = 44.505 and hy = 19.505.
  double rx = std::min(10.0, width), ry = std::min(10.0, height);
  double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  double hx = width / 2 - rx / 2, hy = height / 2 - ry / 2;
  const int n = Draw_CirclePrecision(), q = n / 4;
  // Precision is a multiple of 4, so four quarter arcs of q + 1 points fill v[1] to v[n + 4]; a
  // closing copy of v[1] plus v[0] make n + 6.
  Vertex24* v = Alloc(outline ? gfx::PT_LINESTRIP : gfx::PT_TRIANGLEFAN, n + 6);
  if (!v) return;
  const double ax[4] = {cx + hx, cx - hx, cx - hx, cx + hx}, ay[4] = {cy + hy, cy + hy, cy - hy, cy - hy};
  int k = 1;
  for (int arc = 0; arc < 4; ++arc)
    for (int i = arc * q; i <= (arc + 1) * q; ++i)
      Put(v[k++], ax[arc] + Draw_CircleCos(i) * rx / 2, ay[arc] + Draw_CircleSin(i) * ry / 2, edge);
  v[k] = v[1];
  // For the outline, v[0] repeats the first arc point so the strip starts on the edge; for the
  // fill, it is the fan's centre.
  if (outline) v[0] = v[1];
  else Put(v[0], cx, cy, centre);
}

void Draw_Triangle(double x1, double y1, double x2, double y2, double x3, double y3, uint32_t c1, uint32_t c2,
                   uint32_t c3, bool outline) {
  Vertex24* v = Alloc(outline ? gfx::PT_LINESTRIP : gfx::PT_TRIANGLELIST, outline ? 4 : 3);
  if (!v) return;
  Put(v[0], x1, y1, c1);
  Put(v[1], x2, y2, c2);
  Put(v[2], x3, y3, c3);
  if (outline) v[3] = v[0];
}

void Draw_Ellipse(double x1, double y1, double x2, double y2, uint32_t centre, uint32_t edge, bool outline) {
  double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  double rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
  const int n = Draw_CirclePrecision();
  if (outline) {
    // The table has n + 1 entries, so i = n returns to the starting point.
    Vertex24* v = Alloc(gfx::PT_LINESTRIP, n + 1);
    if (!v) return;
    for (int i = 0; i <= n; ++i) Put(v[i], cx + Draw_CircleCos(i) * rx, cy + Draw_CircleSin(i) * ry, edge);
    return;
  }
  Vertex24* v = Alloc(gfx::PT_TRIANGLELIST, 3 * n);
  if (!v) return;
  for (int i = 0; i < n; ++i) {
    Put(v[3 * i], cx, cy, centre);
    Put(v[3 * i + 1], cx + Draw_CircleCos(i) * rx, cy + Draw_CircleSin(i) * ry, edge);
    Put(v[3 * i + 2], cx + Draw_CircleCos(i + 1) * rx, cy + Draw_CircleSin(i + 1) * ry, edge);
  }
}

void Draw_Arrow(double x1, double y1, double x2, double y2, double size, uint32_t c) {
  double m = std::hypot(x2 - x1, y2 - y1);
  if (m == 0 || !std::isfinite(m)) return;
  size = std::min(size, m);
  Draw_Line(x1, y1, x2, y2, c, c);
  // Size is first capped at the length, and l and g scale the direction to it. The head's base
  // sits size back from the tip, with corners size/3 to either side: (0,0) to (20,0) with size 9
  // gives (11,3), (20,0), (11,-3).
  double l = size * (x2 - x1) / m, g = size * (y2 - y1) / m;
  Vertex24* v = Alloc(gfx::PT_TRIANGLELIST, 3);
  if (!v) return;
  Put(v[0], x2 - l - g / 3, y2 - g + l / 3, c);
  Put(v[1], x2, y2, c);
  Put(v[2], x2 - l + g / 3, y2 - g - l / 3, c);
}

void Draw_Button(double x1, double y1, double x2, double y2, bool up) {
  uint32_t a = Draw_CurrentAlphaByte();
  // The triangles split the box on its (x2, y1) to (x1, y2) diagonal, upper-left light and
  // lower-right dark, swapped when the button is down; the face is then inset by 2 pixels.
  uint32_t light = Draw_VertexColour(0xFFFFFF, a), dark = Draw_VertexColour(0x808080, a);
  if (!up) std::swap(light, dark);
  if (Vertex24* v = Alloc(gfx::PT_TRIANGLELIST, 6)) {
    Put(v[0], x1, y1, light);
    Put(v[1], x2, y1, light);
    Put(v[2], x1, y2, light);
    Put(v[3], x1, y2, dark);
    Put(v[4], x2, y1, dark);
    Put(v[5], x2, y2, dark);
  }
  Draw_Rectangle(x1 + 2, y1 + 2, x2 - 2, y2 - 2, Draw_CurrentColour(), false);
}

void Draw_Healthbar(double x1, double y1, double x2, double y2, double amount, uint32_t backCol, uint32_t minCol,
                    uint32_t maxCol, int direction, bool showBack, bool showBorder) {
  uint32_t a = Draw_CurrentAlphaByte();
  uint32_t black = Draw_VertexColour(0, a);
  if (showBack) {
    uint32_t b = Draw_VertexColour(backCol, a);
    Draw_RectangleColour(x1, y1, x2, y2, b, b, b, b, false);
  }
  if (showBorder) Draw_Rectangle(x1, y1, x2, y2, black, true);
  amount = std::clamp(amount, 0.0, 100.0);
  // std::clamp leaves NaN as NaN, so this test returns for 0 and NaN alike.
  if (!(amount > 0)) return;
  double bx1 = x1, by1 = y1, bx2 = x2, by2 = y2;
  // Direction 1 fills from the right, 2 from the top, 3 from the bottom, and any other value from
  // the left.
  switch (direction) {
    case 1: bx1 = x2 - (x2 - x1) * amount / 100; break;
    case 2: by2 = y1 + (y2 - y1) * amount / 100; break;
    case 3: by1 = y2 - (y2 - y1) * amount / 100; break;
    default: bx2 = x1 + (x2 - x1) * amount / 100; break;
  }
  uint32_t half = Colour_Merge(minCol, maxCol, 0.5);
  // The colour runs from min to the midpoint over 0..50 and from the midpoint to max over 50..100;
  // amount 75 merges the midpoint and maxCol at 0.5.
  uint32_t col =
      amount <= 50 ? Colour_Merge(minCol, half, amount / 50) : Colour_Merge(half, maxCol, (amount - 50) / 50);
  uint32_t c = Draw_VertexColour(col, a);
  Draw_RectangleColour(bx1, by1, bx2, by2, c, c, c, c, false);
  // Drawn again so that the bar does not cover it.
  if (showBorder) Draw_Rectangle(x1, y1, x2, y2, black, true);
}
