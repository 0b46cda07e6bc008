// Drawing sprites: the frame as a page rectangle, culling against the view, the
// default drawing of instances and their bounding boxes.
#include <algorithm>
#include <cmath>

#include "core/console.h"
#include "core/numeric.h"
#include "graphics/batch.h"
#include "sprites/sprite.h"
#include "graphics/texture.h"
#include "instance/record.h"

bool Sprite_FrameImage(CSprite& s, int frame, FrameImage& out) {
  bool ok = false;
  if (frame >= 0 && frame < s.FrameCount()) {
    SpriteFrame& fr = s.frames[frame];
    if (fr.Runtime()) {
      ok = fr.page >= 0 && FrameImage_FromPage(fr.page, out);
    } else {
      const TexturePageEntry* e = TPE_Get(Sprite_FrameEntry(fr));
      ok = e && FrameImage_FromEntry(*e, out);
    }
  }
  if (!ok) OutputConsole.Output("Error attempting to draw sprite %s\n", s.name.c_str());
  return ok;
}

namespace {

bool WithinRadius(double x, double y, double rx, double ry) {
  const DrawCullRect& r = Draw_CullRect();
  return r.left - x <= rx && x - r.right <= rx && r.top - y <= ry && y - r.bottom <= ry;
}

}  // namespace

bool Sprite_CullSimple(const CSprite& s, double x, double y) {
  if (!Draw_CullingActive()) return true;
  return WithinRadius(x, y, s.cullRadius, s.cullRadius);
}

bool Sprite_CullExt(const CSprite& s, double x, double y, double xscale, double yscale) {
  if (!Draw_CullingActive() || Draw_Mode3D()) return true;
  const double r = s.cullRadius * std::max(std::fabs(xscale), std::fabs(yscale));
  return WithinRadius(x, y, r, r);
}

bool Sprite_CullGeneral(const CSprite& s, double x, double y, double xscale, double yscale) {
  if (!Draw_CullingActive()) return true;
  return WithinRadius(x, y, s.cullRadius * std::fabs(xscale), s.cullRadius * std::fabs(yscale));
}

void Sprite_DrawSimple(CSprite& s, int64_t frame, double x, double y, uint32_t colour) {
  if (!Sprite_CullSimple(s, x, y)) return;
  FrameImage f;
  if (Sprite_FrameImage(s, Sprite_WrapFrame(s, frame), f)) Frame_DrawSimple(f, x, y, s.xorigin, s.yorigin, colour);
}

void Sprite_DrawExt(CSprite& s, int64_t frame, double x, double y, double xscale, double yscale, double angle,
                    uint32_t colour, bool cull) {
  if (cull && !Sprite_CullExt(s, x, y, xscale, yscale)) return;
  FrameImage f;
  if (Sprite_FrameImage(s, Sprite_WrapFrame(s, frame), f))
    Frame_DrawExt(f, x, y, s.xorigin, s.yorigin, xscale, yscale, angle, colour);
}

void Sprite_DrawInstance(CInstance* inst) {
  CSprite* s = Sprite_Get(inst->spriteIndex);
  if (!s) return;
  if (inst->xscale == 1 && inst->yscale == 1 && inst->angle == 0 && inst->blend == 0xFFFFFF && inst->alpha == 1) {
    Sprite_DrawSimple(*s, SaturateToInt64(std::floor(inst->imageIndex)), inst->x, inst->y,
                      Draw_VertexColour(0xFFFFFF, Draw_CurrentAlphaByte()));
    return;
  }
  Sprite_DrawExt(*s, TruncToInt64(inst->imageIndex), inst->x, inst->y, inst->xscale, inst->yscale, inst->angle,
                 Draw_VertexColour(static_cast<uint32_t>(inst->blend) & 0xFFFFFF, Draw_AlphaByte(inst->alpha)), true);
}

void Sprite_ComputeInstanceBBox(CInstance* inst) {
  const CSprite* s = Sprite_Get(inst->maskIndex >= 0 ? inst->maskIndex : inst->spriteIndex);
  inst->bboxDirty = 0;
  if (!s) {
    inst->bboxLeft = inst->bboxRight = TruncToInt32(inst->x);
    inst->bboxTop = inst->bboxBottom = TruncToInt32(inst->y);
    inst->precise = 0;
    return;
  }
  const int L = s->bboxLeft, T = s->bboxTop, R = s->bboxRight, B = s->bboxBottom;
  const int ox = s->xorigin, oy = s->yorigin;
  if (inst->angle == 0) {
    const double sx = inst->xscale, sy = inst->yscale;
    int32_t left = RoundToInt32((L - ox) * sx + inst->x);
    int32_t right = RoundToInt32((static_cast<double>(R) - L + 1) * sx + left - 1);
    if (right < left) std::swap(left, right);
    int32_t top = RoundToInt32((T - oy) * sy + inst->y);
    int32_t bottom = RoundToInt32((static_cast<double>(B) - T + 1) * sy + top - 1);
    if (bottom < top) std::swap(top, bottom);
    inst->bboxLeft = left, inst->bboxRight = right, inst->bboxTop = top, inst->bboxBottom = bottom;
  } else {
    // Single precision throughout, as the collision tests expect.
    const float sx = inst->xscale, sy = inst->yscale;
    const float u0 = static_cast<float>(std::min(L, R) - ox) * sx;
    const float u1 = static_cast<float>(std::max(L, R) - ox + 1) * sx - 1;
    const float w0 = static_cast<float>(std::min(T, B) - oy) * sy;
    const float w1 = static_cast<float>(std::max(T, B) - oy + 1) * sy - 1;
    const float r = inst->angle * 3.1415927f / 180.0f;
    const float c = std::cos(r), sn = std::sin(r);
    inst->bboxLeft = RoundToInt32(inst->x + std::min(c * u0, c * u1) + std::min(sn * w0, sn * w1));
    inst->bboxRight = RoundToInt32(inst->x + std::max(c * u0, c * u1) + std::max(sn * w0, sn * w1));
    inst->bboxTop = RoundToInt32(inst->y + std::min(c * w0, c * w1) - std::max(sn * u0, sn * u1));
    inst->bboxBottom = RoundToInt32(inst->y + std::max(c * w0, c * w1) - std::min(sn * u0, sn * u1));
  }
  inst->precise = s->precise;
}
