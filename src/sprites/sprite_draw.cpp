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

// Frames outside [0, FrameCount) fail. Runtime frames resolve through their page index, where a
// negative page fails. Other frames resolve through a texture page entry, where a missing entry
// fails. Every failure, including a bad frame index, logs a console error naming the sprite and
// returns false.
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

// True when the point lies no more than rx outside the cull rectangle horizontally and no more
// than ry outside it vertically. Example: with left 0, x -20 and rx 16, the check 0 - (-20) = 20 >
// 16 fails, so the sprite is culled.
bool WithinRadius(double x, double y, double rx, double ry) {
  const DrawCullRect& r = Draw_CullRect();
  return r.left - x <= rx && x - r.right <= rx && r.top - y <= ry && y - r.bottom <= ry;
}

}  // namespace

bool Sprite_CullSimple(const CSprite& s, double x, double y) {
  // With culling off, every sprite counts as visible.
  if (!Draw_CullingActive()) return true;
  return WithinRadius(x, y, s.cullRadius, s.cullRadius);
}

bool Sprite_CullExt(const CSprite& s, double x, double y, double xscale, double yscale) {
  // The extended test also draws unconditionally in 3D mode.
  if (!Draw_CullingActive() || Draw_Mode3D()) return true;
  // One square margin taken from the larger absolute scale. Example: radius 10 with scales 2 and
  // -3 gives 30 on both axes, whatever the angle.
  const double r = s.cullRadius * std::max(std::fabs(xscale), std::fabs(yscale));
  return WithinRadius(x, y, r, r);
}

bool Sprite_CullGeneral(const CSprite& s, double x, double y, double xscale, double yscale) {
  if (!Draw_CullingActive()) return true;
  // Each axis is scaled separately, and unlike the extended test this one does not check 3D mode.
  return WithinRadius(x, y, s.cullRadius * std::fabs(xscale), s.cullRadius * std::fabs(yscale));
}

void Sprite_DrawSimple(CSprite& s, int64_t frame, double x, double y, uint32_t colour) {
  if (!Sprite_CullSimple(s, x, y)) return;
  FrameImage f;
  // The frame index is wrapped first, then the frame is drawn at the sprite's origin with no
  // transform.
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
  // The fast path applies only to an untransformed, white, opaque instance. It uses the current
  // draw alpha and floors the index with saturation. The extended path truncates instead, so an
  // index of -0.5 becomes -1 here but 0 there.
  if (inst->xscale == 1 && inst->yscale == 1 && inst->angle == 0 && inst->blend == 0xFFFFFF && inst->alpha == 1) {
    Sprite_DrawSimple(*s, SaturateToInt64(std::floor(inst->imageIndex)), inst->x, inst->y,
                      Draw_VertexColour(0xFFFFFF, Draw_CurrentAlphaByte()));
    return;
  }
  // The blend is masked to 24 bits, the instance alpha is converted to a byte, and culling is
  // always requested.
  Sprite_DrawExt(*s, TruncToInt64(inst->imageIndex), inst->x, inst->y, inst->xscale, inst->yscale, inst->angle,
                 Draw_VertexColour(static_cast<uint32_t>(inst->blend) & 0xFFFFFF, Draw_AlphaByte(inst->alpha)), true);
}
