// The draw_background* built-ins, background_get_texture and background_get_uvs.
#include "code/error_report.h"
#include "graphics/batch.h"
#include "graphics/texture.h"
#include "room/room.h"
#include "sprites/background.h"
#include "sprites/frame_draw.h"
#include "value/builtin.h"

namespace {

// Background arguments of the draw forms are truncated (Arg_TruncSat), as sprite
// indices are.
uint32_t Col(const Value& colour, const Value& alpha) {
  // Only the low 24 bits of the colour argument are kept, so higher bits never reach the vertex
  // colour; alpha comes from its own real argument.
  return Draw_VertexColour(static_cast<uint32_t>(Arg_Index(colour)) & 0xFFFFFFu, Draw_AlphaByte(Arg_Real(alpha)));
}
// The colour of the forms without a colour argument: white at the current draw alpha.
uint32_t White() { return Draw_VertexColour(0xFFFFFF, Draw_CurrentAlphaByte()); }

// The room area the tiled forms cover; false when no room runs.
bool RoomArea(double& w, double& h) {
  // Without a running room the area stays at whatever the caller set (0 here).
  const CRoom* room = Room_Running();
  if (!room) return false;
  w = room->s.width;
  h = room->s.height;
  return true;
}

void F_draw_background(Value&, CInstance*, CInstance*, int, Value* a) {
  // a[0] is the background, a[1] and a[2] the position.
  Background_Draw(Arg_TruncSat(a[0]), Arg_Real(a[1]), Arg_Real(a[2]), White());
}
void F_draw_background_ext(Value&, CInstance*, CInstance*, int, Value* a) {
  // a[3] and a[4] are the scales, a[5] the angle, a[6] and a[7] colour and alpha.
  Background_DrawExt(Arg_TruncSat(a[0]), Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), Arg_Real(a[5]),
                     Col(a[6], a[7]));
}
void F_draw_background_stretched(Value&, CInstance*, CInstance*, int, Value* a) {
  Background_DrawStretched(Arg_TruncSat(a[0]), Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), White());
}
void F_draw_background_stretched_ext(Value&, CInstance*, CInstance*, int, Value* a) {
  Background_DrawStretched(Arg_TruncSat(a[0]), Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]),
                           Col(a[5], a[6]));
}
void F_draw_background_part(Value&, CInstance*, CInstance*, int, Value* a) {
  // Part of the image at unit scale: a[1] to a[4] the source rectangle, a[5] and a[6] the
  // position.
  Background_DrawPart(Arg_TruncSat(a[0]), Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]),
                      Arg_Real(a[5]), Arg_Real(a[6]), 1, 1, White());
}
void F_draw_background_part_ext(Value&, CInstance*, CInstance*, int, Value* a) {
  Background_DrawPart(Arg_TruncSat(a[0]), Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]),
                      Arg_Real(a[5]), Arg_Real(a[6]), Arg_Real(a[7]), Arg_Real(a[8]), Col(a[9], a[10]));
}
void F_draw_background_general(Value&, CInstance*, CInstance*, int, Value* a) {
  // One alpha, from a[14], is shared by all four corner colours, which come from a[10] to a[13] in
  // the order top-left, top-right, bottom-right, bottom-left.
  uint32_t alpha = Draw_AlphaByte(Arg_Real(a[14]));
  auto c = [&](int i) { return Draw_VertexColour(static_cast<uint32_t>(Arg_Index(a[i])) & 0xFFFFFFu, alpha); };
  Background_DrawGeneral(Arg_TruncSat(a[0]), Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]),
                         Arg_Real(a[5]), Arg_Real(a[6]), Arg_Real(a[7]), Arg_Real(a[8]), Arg_Real(a[9]), c(10), c(11),
                         c(12), c(13));
}
void F_draw_background_tiled(Value&, CInstance*, CInstance*, int, Value* a) {
  double w = 0, h = 0;
  // Returns only when no room runs and the background exists; with no room and a missing
  // background the call goes on so Background_DrawTiled reports the error; with a room the tiles
  // cover (0, 0, room width, room height).
  if (!RoomArea(w, h) && Background_Exists(Arg_TruncSat(a[0]))) return;
  Background_DrawTiled(Arg_TruncSat(a[0]), Arg_Real(a[1]), Arg_Real(a[2]), 1, 1, true, true, 0, 0, w, h, White());
}
void F_draw_background_tiled_ext(Value&, CInstance*, CInstance*, int, Value* a) {
  double w = 0, h = 0;
  // Same rule as draw_background_tiled; a[3] and a[4] are the scales.
  if (!RoomArea(w, h) && Background_Exists(Arg_TruncSat(a[0]))) return;
  Background_DrawTiled(Arg_TruncSat(a[0]), Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), true, true,
                       0, 0, w, h, Col(a[5], a[6]));
}

void F_background_get_texture(Value& r, CInstance*, CInstance*, int, Value* a) {
  // Indexed with Arg_Index, not the truncation of the draw forms.
  int32_t back = Arg_Index(a[0]);
  CBackground* b = Background_Get(back);
  if (!b) {
    ReportRuntimeError("Trying to get texture from non-existing background.", false);
    // A missing background yields -1 after the error.
    r = Value_Real(-1);
    return;
  }
  FrameImage f;
  // The return value is ignored; only the effect on b->entry matters for what follows.
  Background_Frame(back, f);  // finds the entry of a file background
  // A background with its own page answers with the page number; otherwise the entry's handle, or
  // -1 when it has neither.
  if (b->texturePage >= 0)
    r = Value_Real(b->texturePage);
  else
    r = Value_Real(b->entry >= 0 ? TPE_Handle(b->entry) : -1);
}

void F_background_get_uvs(Value& r, CInstance*, CInstance*, int, Value* a) {
  int32_t back = Arg_Index(a[0]);
  // The whole unit square is the answer for a missing background (no error here, unlike
  // background_get_texture) and for one with neither page nor entry.
  std::array<double, 4> uv{0, 0, 1, 1};
  if (CBackground* b = Background_Get(back)) {
    FrameImage f;
    Background_Frame(back, f);
    if (b->texturePage >= 0) {
      float u = 1, v = 1;
      // A whole-page background spans from the page's top-left corner to the extents the page
      // reports.
      TPage_UVExtents(b->texturePage, u, v);
      uv = {0, 0, u, v};
    } else if (b->entry >= 0) {
      uv = TPE_UVs(b->entry);
    }
  }
  // The answer is an array of four reals, written element by element into r.
  for (int i = 0; i < 4; ++i) {
    Value e = Value_Real(uv[i]);
    Value_Assign(&r, &e, i);
  }
}

// The third field matches how many a[] entries each function reads, e.g. 15 for
// draw_background_general, which reads a[0] to a[14].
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

// The span refers to the table above, which lives for the whole program.
std::span<const BuiltinDef> Background_GraphicBuiltins() { return kGraphic; }
