// Drawing one background in every form, and the draw_background* built-ins.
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
  const CBackground* bg = Background_Get(back);
  if (!bg) {
    ReportRuntimeError("Trying to draw non-existing background.", false);
    return false;
  }
  if (b) *b = bg;
  return Background_Frame(back, f);
}

// The culling of the simple, ext and general forms: the image, reaching rx to the
// sides and ry up and down from (x, y), must come near the culling rectangle.
bool Culled(double x, double y, double rx, double ry) {
  if (!Draw_CullingActive()) return false;
  const DrawCullRect& c = Draw_CullRect();
  return !(c.left - x <= rx && x - c.right <= rx && c.top - y <= ry && y - c.bottom <= ry);
}

}  // namespace

void Background_Draw(int32_t back, double x, double y, uint32_t colour) {
  FrameImage f;
  const CBackground* b = nullptr;
  if (!Frame(back, f, &b)) return;
  double r = Background_CullRadius(*b);
  if (Culled(x, y, r, r)) return;
  Frame_DrawSimple(f, x, y, 0, 0, colour);
}

void Background_DrawExt(int32_t back, double x, double y, double xscale, double yscale, double angle,
                        uint32_t colour) {
  FrameImage f;
  const CBackground* b = nullptr;
  if (!Frame(back, f, &b)) return;
  double r = Background_CullRadius(*b) * std::max(std::fabs(xscale), std::fabs(yscale));
  if (!Draw_Mode3D() && Culled(x, y, r, r)) return;
  Frame_DrawExt(f, x, y, 0, 0, xscale, yscale, angle, colour);
}

void Background_DrawStretched(int32_t back, double x, double y, double w, double h, uint32_t colour) {
  FrameImage f;
  const CBackground* b = nullptr;
  if (!Frame(back, f, &b)) return;
  Frame_DrawStretched(f, x, y, w, h, b->width, b->height, colour);
}

void Background_DrawPart(int32_t back, double left, double top, double w, double h, double x, double y,
                         double xscale, double yscale, uint32_t colour) {
  FrameImage f;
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
  if (Culled(x, y, r * std::fabs(xscale), r * std::fabs(yscale))) return;
  Frame_DrawGeneral(f, left, top, w, h, x, y, xscale, yscale, angle, c1, c2, c3, c4);
}

void Background_DrawTiled(int32_t back, double x, double y, double xscale, double yscale, bool htiled, bool vtiled,
                          double left, double top, double width, double height, uint32_t colour) {
  FrameImage f;
  if (!Frame(back, f)) return;
  Frame_DrawTiled(f, x, y, 0, 0, xscale, yscale, htiled, vtiled, left, top, width, height, colour);
}

// ---- Built-ins ---------------------------------------------------------------------------------

namespace {

// Background arguments of the draw forms are truncated, as sprite indices are.
int32_t Back(const Value& v) { return TruncToInt32(Arg_Real(v)); }
double R(const Value& v) { return Arg_Real(v); }
uint32_t Col(const Value& colour, const Value& alpha) {
  return Draw_VertexColour(static_cast<uint32_t>(Arg_Index(colour)) & 0xFFFFFFu, Draw_AlphaByte(Arg_Real(alpha)));
}
uint32_t White() { return Draw_VertexColour(0xFFFFFF, Draw_CurrentAlphaByte()); }

// The room area the tiled forms cover; false when no room runs.
bool RoomArea(double& w, double& h) {
  const CRoom* room = Room_Running();
  if (!room) return false;
  w = room->s.width;
  h = room->s.height;
  return true;
}

void F_draw_background(Value&, CInstance*, CInstance*, int, Value* a) {
  Background_Draw(Back(a[0]), R(a[1]), R(a[2]), White());
}
void F_draw_background_ext(Value&, CInstance*, CInstance*, int, Value* a) {
  Background_DrawExt(Back(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), Col(a[6], a[7]));
}
void F_draw_background_stretched(Value&, CInstance*, CInstance*, int, Value* a) {
  Background_DrawStretched(Back(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), White());
}
void F_draw_background_stretched_ext(Value&, CInstance*, CInstance*, int, Value* a) {
  Background_DrawStretched(Back(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), Col(a[5], a[6]));
}
void F_draw_background_part(Value&, CInstance*, CInstance*, int, Value* a) {
  Background_DrawPart(Back(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), 1, 1, White());
}
void F_draw_background_part_ext(Value&, CInstance*, CInstance*, int, Value* a) {
  Background_DrawPart(Back(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]),
                      Col(a[9], a[10]));
}
void F_draw_background_general(Value&, CInstance*, CInstance*, int, Value* a) {
  uint32_t alpha = Draw_AlphaByte(R(a[14]));
  auto c = [&](int i) { return Draw_VertexColour(static_cast<uint32_t>(Arg_Index(a[i])) & 0xFFFFFFu, alpha); };
  Background_DrawGeneral(Back(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]),
                         R(a[9]), c(10), c(11), c(12), c(13));
}
void F_draw_background_tiled(Value&, CInstance*, CInstance*, int, Value* a) {
  double w = 0, h = 0;
  if (!RoomArea(w, h) && Background_Exists(Back(a[0]))) return;
  Background_DrawTiled(Back(a[0]), R(a[1]), R(a[2]), 1, 1, true, true, 0, 0, w, h, White());
}
void F_draw_background_tiled_ext(Value&, CInstance*, CInstance*, int, Value* a) {
  double w = 0, h = 0;
  if (!RoomArea(w, h) && Background_Exists(Back(a[0]))) return;
  Background_DrawTiled(Back(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), true, true, 0, 0, w, h, Col(a[5], a[6]));
}

void F_background_get_texture(Value& r, CInstance*, CInstance*, int, Value* a) {
  int32_t back = Arg_Index(a[0]);
  CBackground* b = Background_Get(back);
  if (!b) {
    ReportRuntimeError("Trying to get texture from non-existing background.", false);
    r = Value_Real(-1);
    return;
  }
  FrameImage f;
  Background_Frame(back, f);  // finds the entry of a file background
  if (b->texturePage >= 0) r = Value_Real(b->texturePage);
  else r = Value_Real(b->entry >= 0 ? TPE_Handle(b->entry) : -1);
}

void F_background_get_uvs(Value& r, CInstance*, CInstance*, int, Value* a) {
  int32_t back = Arg_Index(a[0]);
  std::array<double, 4> uv{0, 0, 1, 1};
  if (CBackground* b = Background_Get(back)) {
    FrameImage f;
    Background_Frame(back, f);
    if (b->texturePage >= 0) {
      float u = 1, v = 1;
      TPage_UVExtents(b->texturePage, u, v);
      uv = {0, 0, u, v};
    } else if (b->entry >= 0) {
      uv = TPE_UVs(b->entry);
    }
  }
  for (int i = 0; i < 4; ++i) {
    Value e = Value_Real(uv[i]);
    Value_Assign(&r, &e, i);
  }
}

const BuiltinDef kGraphic[] = {
    {"draw_background", F_draw_background, 3},
    {"draw_background_ext", F_draw_background_ext, 8},
    {"draw_background_stretched", F_draw_background_stretched, 5},
    {"draw_background_stretched_ext", F_draw_background_stretched_ext, 7},
    {"draw_background_part", F_draw_background_part, 7},
    {"draw_background_part_ext", F_draw_background_part_ext, 11},
    {"draw_background_general", F_draw_background_general, 15},
    {"draw_background_tiled", F_draw_background_tiled, 3},
    {"draw_background_tiled_ext", F_draw_background_tiled_ext, 7},
    {"background_get_texture", F_background_get_texture, 1},
    {"background_get_uvs", F_background_get_uvs, 1},
};

}  // namespace

std::span<const BuiltinDef> Background_GraphicBuiltins() { return kGraphic; }
