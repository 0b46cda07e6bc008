#include "sprites/frame_draw.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "graphics/batch.h"
#include "graphics/texture.h"

namespace {

bool FromPage(int index, FrameImage& out) {
  const TexturePage* p = TPage_Get(index);
  if (!p || !p->texture) return false;
  out.texture = p->texture;
  out.texelWidth = p->texelWidth;
  out.texelHeight = p->texelHeight;
  return true;
}

}  // namespace

bool FrameImage_FromEntry(const TexturePageEntry& e, FrameImage& out) {
  out = FrameImage{};
  if (!FromPage(e.texturePage, out)) return false;
  out.x = e.x;
  out.y = e.y;
  out.width = e.width;
  out.height = e.height;
  out.xOffset = e.xOffset;
  out.yOffset = e.yOffset;
  out.targetWidth = e.targetWidth != 0 ? e.targetWidth : 1;
  out.targetHeight = e.targetHeight != 0 ? e.targetHeight : 1;
  out.boundingWidth = e.boundingWidth;
  out.boundingHeight = e.boundingHeight;
  return true;
}

bool FrameImage_FromPage(int page, FrameImage& out) {
  out = FrameImage{};
  if (!FromPage(page, out)) return false;
  const TexturePage* p = TPage_Get(page);
  out.width = out.targetWidth = out.boundingWidth = p->width;
  out.height = out.targetHeight = out.boundingHeight = p->height;
  out.ownPage = true;
  return true;
}

// ---- drawing ----

namespace {

constexpr double kPi = 3.14159265358979323846;
// Beyond this many quads a tiled draw stops: no view needs more, and a huge area
// or a tiny step from game code must not stall the frame.
constexpr int64_t kMaxTiles = 1 << 20;

struct Corner {
  double x, y;
};

uint32_t WithCornerId(uint32_t colour, int corner) {
  return Draw_CornerIds() ? (colour & ~0x00010001u) | Draw_CornerBits(corner) : colour;
}

bool Finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Two triangles TL, TR, BR and BR, BL, TL. Corners and colours in the order
// top-left, top-right, bottom-right, bottom-left.
void EmitQuad(CTexture* texture, const Corner (&c)[4], double uL, double vT, double uR, double vB,
              const uint32_t (&colour)[4]) {
  Vertex24* v = Batch_Alloc24(gfx::PT_TRIANGLELIST, texture, 6);
  if (!v) return;
  const float z = Draw_Depth();
  const double u[4] = {uL, uR, uR, uL};
  const double w[4] = {vT, vT, vB, vB};
  static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
  for (int i = 0; i < 6; ++i) {
    int k = kOrder[i];
    v[i] = Vertex24{static_cast<float>(c[k].x), static_cast<float>(c[k].y), z, WithCornerId(colour[k], k),
                    static_cast<float>(u[k]), static_cast<float>(w[k])};
  }
}

void EmitQuad(CTexture* texture, const Corner (&c)[4], double uL, double vT, double uR, double vB, uint32_t colour) {
  const uint32_t colours[4] = {colour, colour, colour, colour};
  EmitQuad(texture, c, uL, vT, uR, vB, colours);
}

// The entry's whole rectangle on its page.
void EntryUVs(const FrameImage& f, double& uL, double& vT, double& uR, double& vB) {
  uL = f.x * f.texelWidth;
  vT = f.y * f.texelHeight;
  uR = (f.x + f.width) * f.texelWidth;
  vB = (f.y + f.height) * f.texelHeight;
}

void AxisQuad(const FrameImage& f, double left, double top, double right, double bottom, uint32_t colour) {
  double uL, vT, uR, vB;
  EntryUVs(f, uL, vT, uR, vB);
  const Corner c[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  EmitQuad(f.texture, c, uL, vT, uR, vB, colour);
}

// Local corners rotated by angle (degrees) about (x, y); below a thousandth of a
// radian the rotation is left out so that unrotated quads stay exact.
void Rotate(Corner (&c)[4], double x, double y, double angle) {
  const double theta = angle * kPi / 180.0;
  if (std::fabs(theta) < 0.001) {
    for (Corner& k : c) k = {x + k.x, y + k.y};
    return;
  }
  const double cs = std::cos(theta), sn = std::sin(theta);
  for (Corner& k : c) k = {x + k.x * cs + k.y * sn, y - k.x * sn + k.y * cs};
}

// The source rectangle of the part forms, cut to the entry: where it starts inside
// the stored image, how far the crop of the border moves the quad, and what is left.
struct PartSource {
  double startX = 0, startY = 0;  // inside the stored image, in image pixels
  double cropX = 0, cropY = 0;    // image pixels of the rectangle that fall in the cropped border
  double w = 0, h = 0;
};

bool CutPart(const FrameImage& f, double left, double top, double w, double h, PartSource& s) {
  if (f.xOffset > left) {
    s.cropX = f.xOffset - left;
    w -= s.cropX;
  } else {
    s.startX = left - f.xOffset;
  }
  if (f.yOffset > top) {
    s.cropY = f.yOffset - top;
    h -= s.cropY;
  } else {
    s.startY = top - f.yOffset;
  }
  // What lies past the stored image is transparent border: never read the
  // neighbours on the page.
  s.w = std::min(w, f.targetWidth - s.startX);
  s.h = std::min(h, f.targetHeight - s.startY);
  return s.w > 0 && s.h > 0;
}

// The half-pixel shift of rotated quads from a page of their own.
void OwnPageShift(const FrameImage& f, Corner (&c)[4], double angle) {
  if (!f.ownPage) return;
  const double theta = angle * kPi / 180.0;
  const double cs = std::cos(theta), sn = std::sin(theta);
  const double dx = -0.5 * cs - 0.5 * sn, dy = 0.5 * sn - 0.5 * cs;
  for (Corner& k : c) k = {k.x + dx, k.y + dy};
}

// Start of the first tile and the number of tiles along one direction.
void TileRun(double anchor, double step, double from, double length, double& first, int64_t& count) {
  double n = std::fmod(anchor, step);
  if (n > 0) n -= step;
  // Bring n into [from - step, from + length) by whole steps, counted rather than
  // looped so that far-away anchors cost nothing.
  // The two bounded loops only mend rounding of the counted steps.
  const double end = from + length;
  if (n + step < from) n += std::ceil((from - step - n) / step) * step;
  for (int i = 0; i < 4 && n + step < from; ++i) n += step;
  if (n >= end) n -= (std::floor((n - end) / step) + 1) * step;
  for (int i = 0; i < 4 && n >= end; ++i) n -= step;
  first = n - step;
  count = first < end ? static_cast<int64_t>(std::min(std::ceil((end - first) / step), double(kMaxTiles))) : 0;
}

}  // namespace

void Frame_DrawSimple(const FrameImage& f, double x, double y, double xorigin, double yorigin, uint32_t colour) {
  const double left = x - xorigin + f.xOffset, top = y - yorigin + f.yOffset;
  if (!Finite({left, top})) return;
  AxisQuad(f, left, top, left + f.targetWidth, top + f.targetHeight, colour);
}

void Frame_DrawExt(const FrameImage& f, double x, double y, double xorigin, double yorigin, double xscale,
                   double yscale, double angle, uint32_t colour) {
  if (!Finite({x, y, xorigin, yorigin, xscale, yscale, angle})) return;
  const double L = (f.xOffset - xorigin) * xscale, T = (f.yOffset - yorigin) * yscale;
  const double R = L + f.targetWidth * xscale, B = T + f.targetHeight * yscale;
  Corner c[4] = {{L, T}, {R, T}, {R, B}, {L, B}};
  Rotate(c, x, y, angle);
  double uL, vT, uR, vB;
  EntryUVs(f, uL, vT, uR, vB);
  EmitQuad(f.texture, c, uL, vT, uR, vB, colour);
}

void Frame_DrawStretched(const FrameImage& f, double x, double y, double w, double h, double imageWidth,
                         double imageHeight, uint32_t colour) {
  if (!(w > 0 && h > 0 && imageWidth > 0 && imageHeight > 0)) return;
  Frame_DrawExt(f, x, y, 0, 0, w / imageWidth, h / imageHeight, 0, colour);
}

void Frame_DrawPart(const FrameImage& f, double left, double top, double w, double h, double x, double y,
                    double xscale, double yscale, uint32_t colour) {
  if (!Finite({left, top, w, h, x, y, xscale, yscale})) return;
  PartSource s;
  if (!CutPart(f, left, top, w, h, s)) return;
  x += std::trunc(s.cropX * xscale);
  y += std::trunc(s.cropY * yscale);
  // The stored rectangle may be a scaled copy of the image: step through it by that ratio.
  const double su = f.width / f.targetWidth, sv = f.height / f.targetHeight;
  const double uL = (f.x + s.startX * su) * f.texelWidth, uR = (f.x + s.startX * su + s.w * su) * f.texelWidth;
  const double vT = (f.y + s.startY * sv) * f.texelHeight, vB = (f.y + s.startY * sv + s.h * sv) * f.texelHeight;
  Corner c[4] = {{x, y}, {x + s.w * xscale, y}, {x + s.w * xscale, y + s.h * yscale}, {x, y + s.h * yscale}};
  OwnPageShift(f, c, 0);
  EmitQuad(f.texture, c, uL, vT, uR, vB, colour);
}

void Frame_DrawGeneral(const FrameImage& f, double left, double top, double w, double h, double x, double y,
                       double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                       uint32_t c4) {
  if (!Finite({left, top, w, h, x, y, xscale, yscale, angle})) return;
  PartSource s;
  if (!CutPart(f, left, top, w, h, s)) return;
  const double theta = angle * kPi / 180.0;
  const double cs = std::cos(theta), sn = std::sin(theta);
  // A cropped border moves the anchor along the rotated image edges.
  if (s.cropX > 0) {
    x += std::trunc(s.cropX * cs * xscale);
    y -= std::trunc(s.cropX * sn * xscale);
  }
  if (s.cropY > 0) {
    x += std::trunc(s.cropY * sn * yscale);
    y += std::trunc(s.cropY * cs * yscale);
  }
  const double uL = (f.x + s.startX) * f.texelWidth, uR = (f.x + s.startX + s.w) * f.texelWidth;
  const double vT = (f.y + s.startY) * f.texelHeight, vB = (f.y + s.startY + s.h) * f.texelHeight;
  const double W = s.w * xscale, H = s.h * yscale;
  Corner c[4] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
  Rotate(c, x, y, angle);
  OwnPageShift(f, c, angle);
  const uint32_t colours[4] = {c1, c2, c3, c4};
  EmitQuad(f.texture, c, uL, vT, uR, vB, colours);
}

void Frame_DrawPos(const FrameImage& f, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                   double y4, uint32_t colour) {
  if (!Finite({x1, y1, x2, y2, x3, y3, x4, y4})) return;
  const Corner c[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  double uL, vT, uR, vB;
  EntryUVs(f, uL, vT, uR, vB);
  EmitQuad(f.texture, c, uL, vT, uR, vB, colour);
}

void Frame_DrawTiled(const FrameImage& f, double x, double y, double xorigin, double yorigin, double xscale,
                     double yscale, bool htiled, bool vtiled, double left, double top, double width, double height,
                     uint32_t colour) {
  if (!Finite({x, y, xorigin, yorigin, xscale, yscale, left, top, width, height})) return;
  const double sx = std::trunc(xscale * f.boundingWidth), sy = std::trunc(yscale * f.boundingHeight);
  if (sx <= 0 || sy <= 0) return;
  const double ax = std::trunc((f.xOffset - xorigin) * xscale) + std::trunc(x);
  const double ay = std::trunc((f.yOffset - yorigin) * yscale) + std::trunc(y);
  double firstX = ax, firstY = ay;
  int64_t nx = 1, ny = 1;
  if (htiled) TileRun(ax, sx, left, width, firstX, nx);
  if (vtiled) TileRun(ay, sy, top, height, firstY, ny);
  if (nx <= 0 || ny <= 0 || nx > kMaxTiles / ny) return;
  const double tw = f.targetWidth * xscale, th = f.targetHeight * yscale;
  for (int64_t j = 0; j < ny; ++j) {
    const double ty = firstY + static_cast<double>(j) * sy;
    for (int64_t i = 0; i < nx; ++i) {
      const double tx = firstX + static_cast<double>(i) * sx;
      AxisQuad(f, tx, ty, tx + tw, ty + th, colour);
    }
  }
}
