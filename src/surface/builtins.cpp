// The surface_* built-ins and the draw_surface* forms: argument checks around the
// surface model of the device layer, the sprite draw forms and the PNG writer.
#include "surface/surface_builtins.h"

#include <cstdint>
#include <string>
#include <vector>

#include "code/error_report.h"
#include "core/console.h"
#include "core/numeric.h"
#include "file/paths.h"
#include "graphics/batch.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "image/image.h"
#include "room/room.h"
#include "sprites/frame_draw.h"

namespace {

// Every argument problem in this file is reported through this one helper, always with false as
// the second argument.
void Error(const char* text) { ReportRuntimeError(text, false); }

// The live surface an argument names; reports it otherwise.
const SurfaceRecord* Used(const Value& v) {
  // Looks the surface up by index. When no live surface matches, the problem is reported and null
  // is returned, so callers just return.
  const SurfaceRecord* r = Surface_Get(Arg_Index(v));
  if (!r) Error("Trying to use non-existing surface.");
  return r;
}

// The argument is rounded and wrapped, and only its low 24 bits are kept as the colour.
uint32_t GameColour(const Value& v) { return WrapToUInt32(RoundHalfEven(Arg_Real(v))) & 0xFFFFFF; }
// White at the current drawing alpha, used by the forms that take no colour argument.
uint32_t White() { return Draw_VertexColour(0xFFFFFF, Draw_CurrentAlphaByte()); }
// Combines a game colour argument with an alpha argument into one vertex colour.
uint32_t Colour(const Value& c, const Value& alpha) {
  return Draw_VertexColour(GameColour(c), Draw_AlphaByte(Arg_Real(alpha)));
}

// The surface's page as the one image of a frame without origin or border.
bool Image(const Value& id, FrameImage& f, const SurfaceRecord** record = nullptr) {
  // Fails, after Used has reported, when the surface does not exist or its page cannot be made
  // into a frame image.
  const SurfaceRecord* r = Used(id);
  if (!r || !FrameImage_FromPage(r->page, f)) return false;
  f.ownPage = false;  // the half-pixel shift belongs to run-time sprite frames
  if (record) *record = r;
  return true;
}

// ---- the table ----

void F_surface_create(Value& result, CInstance*, CInstance*, int, Value* a) {
  const int32_t w = Arg_Index(a[0]), h = Arg_Index(a[1]);
  // Preset so that rejected dimensions leave -1 as the result.
  Result_Real(result, -1);
  // A zero or negative width or height is reported and no surface is made.
  if (w <= 0 || h <= 0) return Error("Invalid surface dimensions");
  Result_Real(result, Surface_Create(w, h));
}

void F_surface_free(Value&, CInstance*, CInstance*, int, Value* a) { Surface_Free(Arg_Index(a[0])); }

void F_surface_exists(Value& result, CInstance*, CInstance*, int, Value* a) {
  Result_Bool(result, Surface_Exists(Arg_Index(a[0])));
}

void F_surface_get_width(Value& result, CInstance*, CInstance*, int, Value* a) {
  // Unlike the drawing and saving forms, these getters look the surface up without a report and
  // give -1 when it is missing.
  const SurfaceRecord* r = Surface_Get(Arg_Index(a[0]));
  Result_Real(result, r ? r->width : -1);
}
void F_surface_get_height(Value& result, CInstance*, CInstance*, int, Value* a) {
  const SurfaceRecord* r = Surface_Get(Arg_Index(a[0]));
  Result_Real(result, r ? r->height : -1);
}
void F_surface_get_texture(Value& result, CInstance*, CInstance*, int, Value* a) {
  const SurfaceRecord* r = Surface_Get(Arg_Index(a[0]));
  Result_Real(result, r ? r->page : -1);
}

// ---- targets ----

void F_surface_set_target(Value& result, CInstance*, CInstance*, int, Value* a) {
  // Passes 0 as the first argument, where the _ext form passes its own first argument.
  Result_Bool(result, Surface_SetTarget(0, Arg_Index(a[0])));
}
void F_surface_set_target_ext(Value& result, CInstance*, CInstance*, int, Value* a) {
  Result_Bool(result, Surface_SetTarget(Arg_Index(a[0]), Arg_Index(a[1])));
}
void F_surface_reset_target(Value& result, CInstance*, CInstance*, int, Value*) {
  Result_Bool(result, Surface_ResetTarget());
}

// ---- drawing ----

void F_draw_surface(Value&, CInstance*, CInstance*, int, Value* a) {
  FrameImage f;
  if (Image(a[0], f)) Frame_DrawSimple(f, Arg_Real(a[1]), Arg_Real(a[2]), 0, 0, White());
}

void F_draw_surface_ext(Value&, CInstance*, CInstance*, int, Value* a) {
  FrameImage f;
  if (Image(a[0], f))
    Frame_DrawExt(f, Arg_Real(a[1]), Arg_Real(a[2]), 0, 0, Arg_Real(a[3]), Arg_Real(a[4]), Arg_Real(a[5]),
                  Colour(a[6], a[7]));
}

// The surface's own width and height go to Frame_DrawStretched along with the four position and
// size arguments; Image supplies the record for this.
void Stretched(Value* a, uint32_t colour) {
  FrameImage f;
  const SurfaceRecord* r = nullptr;
  if (Image(a[0], f, &r))
    Frame_DrawStretched(f, Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), r->width, r->height,
                        colour);
}
void F_draw_surface_stretched(Value&, CInstance*, CInstance*, int, Value* a) { Stretched(a, White()); }
void F_draw_surface_stretched_ext(Value&, CInstance*, CInstance*, int, Value* a) { Stretched(a, Colour(a[5], a[6])); }

// Arguments 1 to 6 are passed on in order. The plain form uses scale 1 and white; the _ext form
// reads scales from arguments 7 and 8 and colour from 9 and 10.
void Part(Value* a, double xscale, double yscale, uint32_t colour) {
  FrameImage f;
  if (Image(a[0], f))
    Frame_DrawPart(f, Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), Arg_Real(a[5]), Arg_Real(a[6]),
                   xscale, yscale, colour);
}
void F_draw_surface_part(Value&, CInstance*, CInstance*, int, Value* a) { Part(a, 1, 1, White()); }
void F_draw_surface_part_ext(Value&, CInstance*, CInstance*, int, Value* a) {
  Part(a, Arg_Real(a[7]), Arg_Real(a[8]), Colour(a[9], a[10]));
}

void F_draw_surface_general(Value&, CInstance*, CInstance*, int, Value* a) {
  FrameImage f;
  if (!Image(a[0], f)) return;
  // One alpha byte from argument 14 is shared by the four colours in arguments 10 to 13.
  const uint32_t alpha = Draw_AlphaByte(Arg_Real(a[14]));
  Frame_DrawGeneral(f, Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), Arg_Real(a[5]), Arg_Real(a[6]),
                    Arg_Real(a[7]), Arg_Real(a[8]), Arg_Real(a[9]), Draw_VertexColour(GameColour(a[10]), alpha),
                    Draw_VertexColour(GameColour(a[11]), alpha), Draw_VertexColour(GameColour(a[12]), alpha),
                    Draw_VertexColour(GameColour(a[13]), alpha));
}

// Over the room's area; without a running room there is none to cover.
void Tiled(Value* a, double xscale, double yscale, uint32_t colour) {
  FrameImage f;
  if (!Image(a[0], f)) return;
  // With no running room nothing is drawn and nothing is reported.
  const CRoom* room = Room_Running();
  if (!room) return;
  // Tiles in both directions over the rectangle from 0,0 to the room's width and height. The _ext
  // form takes its scales from arguments 3 and 4.
  Frame_DrawTiled(f, Arg_Real(a[1]), Arg_Real(a[2]), 0, 0, xscale, yscale, true, true, 0, 0, room->s.width,
                  room->s.height, colour);
}
void F_draw_surface_tiled(Value&, CInstance*, CInstance*, int, Value* a) { Tiled(a, 1, 1, White()); }
void F_draw_surface_tiled_ext(Value&, CInstance*, CInstance*, int, Value* a) {
  Tiled(a, Arg_Real(a[3]), Arg_Real(a[4]), Colour(a[5], a[6]));
}

// ---- reading, saving, copying ----

void GetPixel(Value& result, Value* a, bool withAlpha) {
  // A missing surface or a failed read leaves result untouched.
  if (!Used(a[0])) return;
  std::vector<uint32_t> px;
  if (!Surface_ReadPixels(Arg_Index(a[0]), Arg_Index(a[1]), Arg_Index(a[2]), 1, 1, px)) return;
  const uint32_t p = px[0];
  // The low and third bytes of the pixel swap places and the middle byte stays, so 0x80112233
  // gives 0x332211.
  const uint32_t bgr = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
  if (!withAlpha) return Result_Real(result, bgr);
  // The top byte is put back and the whole read as signed, so 0x80112233 gives 0x80332211, which
  // is -2144132591.
  Result_Real(result, static_cast<int32_t>((p & 0xFF000000u) | bgr));
}
void F_surface_getpixel(Value& result, CInstance*, CInstance*, int, Value* a) { GetPixel(result, a, false); }
void F_surface_getpixel_ext(Value& result, CInstance*, CInstance*, int, Value* a) { GetPixel(result, a, true); }

// Turns the encoder's failing stage into the console message; PngWriteStage::None has none.
const char* StageMessage(PngWriteStage s) {
  switch (s) {
    case PngWriteStage::CreateWriteStruct: return "[write_png_file] png_create_write_struct failed\n";
    case PngWriteStage::CreateInfoStruct: return "[write_png_file] png_create_info_struct failed\n";
    case PngWriteStage::InitIo: return "[write_png_file] Error during init_io\n";
    case PngWriteStage::Header: return "[write_png_file] Error during writing header\n";
    case PngWriteStage::Bytes: return "[write_png_file] Error during writing bytes";
    case PngWriteStage::End: return "[write_png_file] Error during end of write";
    case PngWriteStage::None: break;
  }
  return nullptr;
}

// Through the file policy: into the save area (folders made first), whole or not at all.
void Save(Value* a, int x, int y, int w, int h) {
  // A missing surface is reported by Used; an empty or absent file name is reported here. A failed
  // pixel read returns silently.
  const SurfaceRecord* r = Used(a[0]);
  if (!r) return;
  const char* name = Arg_Text(a[1]);
  if (!name || !*name) return Error("Trying to save surface to empty image file name.");
  std::vector<uint32_t> px;
  if (!Surface_ReadPixels(Arg_Index(a[0]), x, y, w, h, px)) return;
  std::vector<uint8_t> bytes;
  PngWriteStage failed;
  // If encoding fails, only the stage message goes to the console and no file is written.
  if (!Image_EncodePngStaged(px.data(), w, h, bytes, failed)) {
    if (const char* m = StageMessage(failed)) OutputConsole.Output("%s", m);
    return;
  }
  WriteWholeFile(name, bytes.data(), bytes.size());
}
void F_surface_save(Value&, CInstance*, CInstance*, int, Value* a) {
  // A missing surface gives a 0 by 0 area, but Save still reports it through Used.
  const SurfaceRecord* r = Surface_Get(Arg_Index(a[0]));
  Save(a, 0, 0, r ? r->width : 0, r ? r->height : 0);
}
void F_surface_save_part(Value&, CInstance*, CInstance*, int, Value* a) {
  Save(a, Arg_Index(a[2]), Arg_Index(a[3]), Arg_Index(a[4]), Arg_Index(a[5]));
}

void F_surface_copy(Value&, CInstance*, CInstance*, int, Value* a) {
  const SurfaceRecord* dest = Used(a[0]);
  // The source is looked up only when the destination exists, so at most one missing surface is
  // reported.
  const SurfaceRecord* src = dest ? Used(a[3]) : nullptr;
  if (!src) return;
  // The whole source is copied, placed at arguments 1 and 2 in the destination.
  Surface_CopyPart(Arg_Index(a[0]), Arg_Index(a[1]), Arg_Index(a[2]), Arg_Index(a[3]), 0, 0, src->width, src->height);
}
void F_surface_copy_part(Value&, CInstance*, CInstance*, int, Value* a) {
  // The || stops at the first missing surface, so only one report is made.
  if (!Used(a[0]) || !Used(a[3])) return;
  Surface_CopyPart(Arg_Index(a[0]), Arg_Index(a[1]), Arg_Index(a[2]), Arg_Index(a[3]), Arg_Index(a[4]),
                   Arg_Index(a[5]), Arg_Index(a[6]), Arg_Index(a[7]));
}

// Each count is one more than the highest argument index its handler reads, because the handlers
// index args without checking argc; draw_surface_general reads up to a[14] and so takes 15.
const BuiltinDef kBuiltins[] = {
    {"surface_create", F_surface_create, 2},
    {"surface_free", F_surface_free, 1},
    {"surface_exists", F_surface_exists, 1},
    {"surface_get_width", F_surface_get_width, 1},
    {"surface_get_height", F_surface_get_height, 1},
    {"surface_get_texture", F_surface_get_texture, 1},
    {"surface_set_target", F_surface_set_target, 1},
    {"surface_set_target_ext", F_surface_set_target_ext, 2},
    {"surface_reset_target", F_surface_reset_target, 0},
    {"draw_surface", F_draw_surface, 3},
    {"draw_surface_ext", F_draw_surface_ext, 8},
    {"draw_surface_stretched", F_draw_surface_stretched, 5},
    {"draw_surface_stretched_ext", F_draw_surface_stretched_ext, 7},
    {"draw_surface_part", F_draw_surface_part, 7},
    {"draw_surface_part_ext", F_draw_surface_part_ext, 11},
    {"draw_surface_general", F_draw_surface_general, 15},
    {"draw_surface_tiled", F_draw_surface_tiled, 3},
    {"draw_surface_tiled_ext", F_draw_surface_tiled_ext, 7},
    {"surface_save", F_surface_save, 2},
    {"surface_save_part", F_surface_save_part, 6},
    {"surface_getpixel", F_surface_getpixel, 3},
    {"surface_getpixel_ext", F_surface_getpixel_ext, 3},
    {"surface_copy", F_surface_copy, 4},
    {"surface_copy_part", F_surface_copy_part, 8},
};

}  // namespace

// A view of the file's static table, valid for the life of the process.
std::span<const BuiltinDef> Surface_Builtins() { return kBuiltins; }
