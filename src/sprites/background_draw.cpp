// Drawing one background in every form.
#include <array>
#include <cmath>

#include "code/error_report.h"
#include "core/numeric.h"
#include "sprites/background.h"
#include "graphics/batch.h"
#include "sprites/frame_draw.h"
#include "graphics/texture.h"
#include "room/room.h"

namespace {

// The background's image, or the error for a missing one. False: draw nothing.
bool Frame(int32_t back, FrameImage& f, const CBackground** b = nullptr) {
  // Looks the background up before asking for its frame, so a missing index raises a runtime error
  // instead of drawing nothing silently; b is filled only when the background exists, and the
  // result is then whatever Background_Frame returns.
  const CBackground* bg = Background_Get(back);
  if (!bg) {
    ReportRuntimeError("Trying to draw non-existing background.", false);
    return false;
  }
  // The out-pointer is optional: the part and tiled forms pass none because they neither cull nor
  // need the background's size.
  if (b) *b = bg;
  return Background_Frame(back, f);
}

// The culling of the simple, ext and general forms: the image, reaching rx to the
// sides and ry up and down from (x, y), must come near the culling rectangle.
bool Culled(double x, double y, double rx, double ry) {
  // With culling off, nothing is ever culled.
  if (!Draw_CullingActive()) return false;
  const DrawCullRect& c = Draw_CullRect();
  // Culled when (x, y) lies more than the reach beyond any edge, e.g. c.right = 640, x = 700, rx =
  // 50 gives x - c.right = 60 > 50, so the draw is skipped; x = 680 gives 40 and it is kept.
  return !(c.left - x <= rx && x - c.right <= rx && c.top - y <= ry && y - c.bottom <= ry);
}

}  // namespace

void Background_Draw(int32_t back, double x, double y, uint32_t colour) {
  FrameImage f;
  const CBackground* b = nullptr;
  if (!Frame(back, f, &b)) return;
  // The same radius is used on both axes, measured from (x, y), since this form draws with origin
  // 0.
  double r = Background_CullRadius(*b);
  if (Culled(x, y, r, r)) return;
  Frame_DrawSimple(f, x, y, 0, 0, colour);
}

void Background_DrawExt(int32_t back, double x, double y, double xscale, double yscale, double angle,
                        uint32_t colour) {
  FrameImage f;
  const CBackground* b = nullptr;
  if (!Frame(back, f, &b)) return;
  // The larger absolute scale covers flips and any rotation: radius 32 with xscale -2 and yscale
  // 0.5 gives 64 on both axes.
  double r = Background_CullRadius(*b) * std::max(std::fabs(xscale), std::fabs(yscale));
  // In 3D mode this form is never culled.
  if (!Draw_Mode3D() && Culled(x, y, r, r)) return;
  Frame_DrawExt(f, x, y, 0, 0, xscale, yscale, angle, colour);
}

void Background_DrawStretched(int32_t back, double x, double y, double w, double h, uint32_t colour) {
  FrameImage f;
  const CBackground* b = nullptr;
  if (!Frame(back, f, &b)) return;
  // The background's stored width and height are the image size, so the scale is w / width; zero
  // sizes draw nothing.
  Frame_DrawStretched(f, x, y, w, h, b->width, b->height, colour);
}

void Background_DrawPart(int32_t back, double left, double top, double w, double h, double x, double y,
                         double xscale, double yscale, uint32_t colour) {
  FrameImage f;
  // The part form does no culling.
  if (!Frame(back, f)) return;
  Frame_DrawPart(f, left, top, w, h, x, y, xscale, yscale, colour);
}

void Background_DrawGeneral(int32_t back, double left, double top, double w, double h, double x, double y,
                            double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4) {
  FrameImage f;
  const CBackground* b = nullptr;
  if (!Frame(back, f, &b)) return;
  double r = Background_CullRadius(*b);
  // Unlike the ext form, each axis gets its own reach, r scaled by that axis alone.
  if (Culled(x, y, r * std::fabs(xscale), r * std::fabs(yscale))) return;
  Frame_DrawGeneral(f, left, top, w, h, x, y, xscale, yscale, angle, c1, c2, c3, c4);
}

void Background_DrawTiled(int32_t back, double x, double y, double xscale, double yscale, bool htiled, bool vtiled,
                          double left, double top, double width, double height, uint32_t colour) {
  FrameImage f;
  if (!Frame(back, f)) return;
  // No culling; the origin is 0, 0 and the area comes from the caller.
  Frame_DrawTiled(f, x, y, 0, 0, xscale, yscale, htiled, vtiled, left, top, width, height, colour);
}
