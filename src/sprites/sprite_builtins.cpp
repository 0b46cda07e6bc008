// The sprite_* built-ins and the sprite drawing built-ins.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "code/error_report.h"
#include "core/console.h"
#include "core/numeric.h"
#include "gamedata/gamedata.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/surface.h"
#include "sprites/sprite.h"
#include "graphics/texture.h"
#include "instance/record.h"
#include "room/room.h"
#include "file/paths.h"

namespace {

void Error(const char* text) { ReportRuntimeError(text, false); }
// The value is rounded half to even, wrapped into 32 bits and cut to its low 24 bits, so -1
// becomes 0xFFFFFF and 16777471 becomes 255.
uint32_t GameColour(const Value& v) { return WrapToUInt32(RoundHalfEven(Arg_Real(v))) & 0xFFFFFF; }
// Uses the current draw alpha.
uint32_t White() { return Draw_VertexColour(0xFFFFFF, Draw_CurrentAlphaByte()); }
uint32_t Colour(const Value& c, const Value& alpha) { return Draw_VertexColour(GameColour(c), Draw_AlphaByte(Arg_Real(alpha))); }

// Null both for an index out of range and for an emptied slot.
CSprite* Arg(const Value& v) { return Sprite_Get(Arg_Index(v)); }

// ---- images from files and the screen ----

bool IsUrl(const char* name) {
  std::string n(name);
  for (auto& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return n.rfind("http://", 0) == 0 || n.rfind("https://", 0) == 0;
}

// A PNG file of the save area or the game's folder; keepAlpha false makes it opaque.
bool LoadImageFile(const char* name, bool keepAlpha, CBitmap32& out) {
  if (!name || IsUrl(name)) return false;  // URLs are downloaded by sprite_add alone
  const std::string path = File_ReadPath(name);
  // An empty path is treated as a failure to load.
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  DecodedImage img;
  // A stream that failed to open is neither good nor at end of file, so it is rejected here.
  if (!in.good() && !in.eof()) return false;
  if (!Image_DecodePng(bytes.data(), bytes.size(), img) || !img.Valid()) return false;
  if (!keepAlpha)
    for (auto& p : img.pixels) p |= 0xFF000000u;
  out = CBitmap32(img.pixels.data(), img.width, img.height);
  return out.valid;
}

bool ScreenImage(double x, double y, double w, double h, CBitmap32& out) {
  // Batched drawing is flushed first so the screen read includes it.
  Batch_Flush();
  std::vector<uint32_t> px;
  int ow = 0, oh = 0;
  // Coordinates and size are rounded to integers, and a read that yields an empty image counts as
  // a failure.
  if (!Graphics_ReadScreen(RoundToInt32(x), RoundToInt32(y), RoundToInt32(w), RoundToInt32(h), px, ow, oh) ||
      ow <= 0 || oh <= 0)
    return false;
  for (auto& p : px) p |= 0xFF000000u;  // the screen has no alpha to keep
  out = CBitmap32(px.data(), ow, oh);
  return out.valid;
}

// A rectangle of a surface as a new image; its alpha stays.
bool SurfaceImage(const Value& id, double x, double y, double w, double h, CBitmap32& out) {
  const int surface = Arg_Index(id);
  if (!Surface_Exists(surface)) {
    ReportRuntimeError("Trying to use non-existing surface.", false);
    return false;
  }
  std::vector<uint32_t> px;
  const int ow = RoundToInt32(w), oh = RoundToInt32(h);
  // A failed surface read leaves out untouched and returns false.
  if (!Surface_ReadPixels(surface, RoundToInt32(x), RoundToInt32(y), ow, oh, px)) return false;
  out = CBitmap32(px.data(), ow, oh);
  return out.valid;
}

// The defaults are those of a new sprite: one frame, transparent and preloaded, origin (0, 0).
struct NewImageSettings {
  int frames = 1;
  bool removeBack = false, smooth = false, precise = false, transparent = true, preload = true;
  int xorigin = 0, yorigin = 0;
};

// What each argument of a new image's settings sets, in argument order; the
// generations and the alpha forms differ only in these lists.
enum class Setting { Frames, RemoveBack, Transparent, Smooth, Precise, Preload, XOrigin, YOrigin };
// (imgnumb, removeback, smooth, xorig, yorig)
constexpr Setting kSettings800[] = {Setting::Frames, Setting::RemoveBack, Setting::Smooth, Setting::XOrigin,
                                    Setting::YOrigin};
// (imgnumb, precise, transparent, smooth, preload, xorig, yorig): transparent also removes the back.
constexpr Setting kSettings700[] = {Setting::Frames,  Setting::Precise, Setting::Transparent, Setting::Smooth,
                                    Setting::Preload, Setting::XOrigin, Setting::YOrigin};
// (imgnumb, precise, preload, xorig, yorig)
constexpr Setting kSettingsAlpha[] = {Setting::Frames, Setting::Precise, Setting::Preload, Setting::XOrigin,
                                      Setting::YOrigin};
// The screen forms take no image count.
constexpr std::span<const Setting> WithoutFrames(std::span<const Setting> s) { return s.subspan(1); }

// Walks the layout and the arguments in step, so the k-th Setting reads the k-th value from a, and
// every generation's argument order fills the same struct. Settings that a layout leaves out keep
// their defaults.
NewImageSettings ReadSettings(const Value* a, std::span<const Setting> layout) {
  NewImageSettings n;
  for (Setting s : layout) {
    const Value& v = *a++;
    switch (s) {
      case Setting::Frames: n.frames = Arg_Index(v); break;
      case Setting::RemoveBack: n.removeBack = Arg_Bool(v); break;
      // In the 700 layout one argument sets both transparency and background removal.
      case Setting::Transparent: n.removeBack = n.transparent = Arg_Bool(v); break;
      case Setting::Smooth: n.smooth = Arg_Bool(v); break;
      case Setting::Precise: n.precise = Arg_Bool(v); break;
      case Setting::Preload: n.preload = Arg_Bool(v); break;
      case Setting::XOrigin: n.xorigin = Arg_Index(v); break;
      case Setting::YOrigin: n.yorigin = Arg_Index(v); break;
    }
  }
  return n;
}

// Fills a sprite from an image as a fresh sprite would be.
void Fill(CSprite& s, const CBitmap32& image, const NewImageSettings& n) {
  // Every box and mask parameter is reset before Sprite_SetStrip, because Sprite_ImagesChanged,
  // which it calls, computes the box and builds the masks from these fields.
  s.xorigin = n.xorigin;
  s.yorigin = n.yorigin;
  s.precise = n.precise;
  s.transparent = n.transparent;
  s.smooth = n.smooth;
  s.preload = n.preload;
  s.bboxMode = kBBoxAutomatic;
  s.maskKind = kMaskPrecise;
  s.separateMasks = true;
  s.maskTolerance = 0;
  // Game-data masks of a sprite being replaced do not survive the new images.
  s.fileMasks = false;
  Sprite_SetStrip(s, image, n.frames, n.removeBack, n.smooth);
}

// A sprite with no frames counts as all run-time.
bool AllRuntime(const CSprite& s) {
  for (const SpriteFrame& f : s.frames)
    if (!f.Runtime()) return false;
  return true;
}

// Masks that follow the box are rebuilt when it changes.
void BoxChanged(CSprite& s) {
  // Rebuilds only masks that follow the box: not stored game-data masks, and not precise pixel
  // masks, which read the pixels instead.
  if (!s.fileMasks && (!s.precise || s.maskKind != kMaskPrecise)) Sprite_BuildMasks(s);
}

// ---- getters ----

#define SPRITE_GETTER(fname, expr)                                      \
  void F_##fname(Value& r, CInstance*, CInstance*, int, Value* a) {    \
    if (const CSprite* s = Arg(a[0])) r = Value_Real(static_cast<double>(expr)); \
  }
// Each getter leaves r as it was when the sprite does not exist.
SPRITE_GETTER(sprite_get_number, s->FrameCount())
SPRITE_GETTER(sprite_get_width, s->width)
SPRITE_GETTER(sprite_get_height, s->height)
SPRITE_GETTER(sprite_get_xoffset, s->xorigin)
SPRITE_GETTER(sprite_get_yoffset, s->yorigin)
SPRITE_GETTER(sprite_get_transparent, s->transparent)
SPRITE_GETTER(sprite_get_smooth, s->smooth)
SPRITE_GETTER(sprite_get_preload, s->preload)
SPRITE_GETTER(sprite_get_precise, s->precise)
SPRITE_GETTER(sprite_get_bbox_mode, s->bboxMode)
SPRITE_GETTER(sprite_get_bbox_left, s->bboxLeft)
SPRITE_GETTER(sprite_get_bbox_right, s->bboxRight)
SPRITE_GETTER(sprite_get_bbox_top, s->bboxTop)
SPRITE_GETTER(sprite_get_bbox_bottom, s->bboxBottom)
#undef SPRITE_GETTER

void F_sprite_exists(Value& r, CInstance*, CInstance*, int, Value* a) { r = Value_Real(Arg(a[0]) != nullptr); }
void F_sprite_get_name(Value& r, CInstance*, CInstance*, int, Value* a) {
  // An index with no sprite gives "<undefined>".
  r = Value_String(Sprite_GetName(Arg_Index(a[0])));
}

// ---- setters ----

void F_sprite_set_offset(Value&, CInstance*, CInstance*, int, Value* a) {
  CSprite* s = Arg(a[0]);
  if (!s) return;
  s->xorigin = Arg_Index(a[1]);
  s->yorigin = Arg_Index(a[2]);
  // The origin moves the culling radius. Sprite_ComputeBBox then refreshes any automatic or full
  // box, a manual one stays, and masks that follow the box are rebuilt.
  Sprite_UpdateCullRadius(*s);
  Sprite_ComputeBBox(*s);
  BoxChanged(*s);
}

void F_sprite_set_bbox_mode(Value&, CInstance*, CInstance*, int, Value* a) {
  CSprite* s = Arg(a[0]);
  const int mode = Arg_Index(a[1]);
  // A missing sprite, a mode outside 0 to 2 or the mode already set makes the call do nothing.
  if (!s || mode < kBBoxAutomatic || mode > kBBoxManual || mode == s->bboxMode) return;
  s->bboxMode = mode;
  Sprite_ComputeBBox(*s);
  BoxChanged(*s);
}

void F_sprite_set_bbox(Value&, CInstance*, CInstance*, int, Value* a) {
  CSprite* s = Arg(a[0]);
  // Only a sprite in manual mode takes a box, and no other checks are made on the four values.
  if (!s || s->bboxMode != kBBoxManual) return;
  s->bboxLeft = Arg_Index(a[1]);
  s->bboxTop = Arg_Index(a[2]);
  s->bboxRight = Arg_Index(a[3]);
  s->bboxBottom = Arg_Index(a[4]);
  BoxChanged(*s);
}

void F_sprite_set_precise(Value&, CInstance*, CInstance*, int, Value* a) {
  CSprite* s = Arg(a[0]);
  if (!s) return;
  s->precise = Arg_Bool(a[1]);
  // Masks are rebuilt at once, since precise chooses between the rectangle and maskKind.
  Sprite_BuildMasks(*s);
}

void F_sprite_collision_mask(Value&, CInstance*, CInstance*, int, Value* a) {
  CSprite* s = Arg(a[0]);
  if (!s) {
    Error("Trying to save non-existing sprite bitmap.");
    return;
  }
  // precise is forced on so that Sprite_BuildMasks uses the maskKind given here.
  s->precise = true;
  s->separateMasks = Arg_Bool(a[1]);
  const int mode = Arg_Index(a[2]);
  // A mode outside 0 to 2 becomes automatic.
  s->bboxMode = mode >= kBBoxAutomatic && mode <= kBBoxManual ? mode : kBBoxAutomatic;
  if (s->bboxMode == kBBoxManual) {
    s->bboxLeft = Arg_Index(a[3]);
    s->bboxTop = Arg_Index(a[4]);
    s->bboxRight = Arg_Index(a[5]);
    s->bboxBottom = Arg_Index(a[6]);
  } else {
    Sprite_ComputeBBox(*s);
  }
  // A kind other than precise, ellipse or diamond falls through Sprite_MakeMask to the rectangle.
  s->maskKind = Arg_Index(a[7]);
  s->maskTolerance = Arg_Real(a[8]);
  Sprite_BuildMasks(*s);
}

// ---- new images ----

int NewSprite(const CBitmap32& image, const NewImageSettings& n) {
  const int index = Sprite_AddEmpty();
  Fill(*Sprite_Get(index), image, n);
  return index;
}

// A URL: the new empty sprite's index at once; the image arrives later.
int AddFromUrl(const char* url, bool keepAlpha, const NewImageSettings& n) {
  // With no network hook installed, no sprite is created and the result is -1.
  if (!Image_FetchHooks().fetch) return -1;
  // The slot is made before the download so its index can be returned at once. It stays an empty
  // sprite with no frames until decoding succeeds, and for good if it fails.
  const int index = Sprite_AddEmpty();
  const std::string name = url;
  // The callback captures the index rather than a pointer and looks the sprite up again, so a
  // sprite deleted in the meantime is skipped.
  Image_FetchHooks().fetch(name, index, [index, keepAlpha, n, name](const uint8_t* bytes, size_t size) {
    // A null buffer means the response had no usable data, and the sprite is left as it is.
    if (!bytes) return;
    DecodedImage img;
    if (!Image_DecodeDownloaded(bytes, size, img) || !img.Valid()) {
      OutputConsole.Output("Failed to decode data in Sprite_Add %s\n", name.c_str());
      return;
    }
    if (!keepAlpha)
      for (auto& p : img.pixels) p |= 0xFF000000u;
    CBitmap32 image(img.pixels.data(), img.width, img.height);
    if (CSprite* s = Sprite_Get(index); s && image.valid) Fill(*s, image, n);
  });
  return index;
}

// (fname, settings...): the new index, or -1 when the file cannot be read.
int AddFromFile(Value* a, bool keepAlpha, std::span<const Setting> layout) {
  // The settings follow the file name, starting at the second argument.
  const NewImageSettings n = ReadSettings(a + 1, layout);
  if (const char* name = Arg_Text(a[0]); name && IsUrl(name)) return AddFromUrl(name, keepAlpha, n);
  CBitmap32 image;
  return LoadImageFile(Arg_Text(a[0]), keepAlpha, image) ? NewSprite(image, n) : -1;
}

void F_sprite_add(Value& r, CInstance*, CInstance*, int, Value* a) {
  // The 800 form keeps the file's alpha.
  r = Value_Real(AddFromFile(a, true, kSettings800));
}
void F_sprite_add_700(Value& r, CInstance*, CInstance*, int, Value* a) {
  // The 700 form makes the image opaque, and its transparent argument removes the background
  // instead.
  r = Value_Real(AddFromFile(a, false, kSettings700));
}
// The file's alpha is kept.
void F_sprite_add_alpha(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(AddFromFile(a, true, kSettingsAlpha));
}

// The checks of sprite_replace: argument count and types, then the sprite.
CSprite* ReplaceTarget(int argc, Value* a, int want) {
  // sprite_replace is registered with -1, so the count is checked here: 7 for the 800 form
  // (sprite, name, five settings) and 9 for the 700 form (sprite, name, seven settings).
  if (argc != want) {
    Error("sprite_replace: illegal argument count");
    return nullptr;
  }
  // The second argument must be a string, and every other argument a real.
  bool ok = a[1].IsString();
  for (int i = 0; i < argc; ++i)
    if (i != 1 && !a[i].IsReal()) ok = false;
  if (!ok) {
    Error("sprite_replace: illegal argument type");
    return nullptr;
  }
  CSprite* s = Arg(a[0]);
  if (!s) Error("Trying to replace non-existing sprite.");
  return s;
}

// (spr, fname, settings...) into a checked sprite: r is 1 once the file is read.
void Replace(Value& r, CSprite* s, Value* a, bool keepAlpha, std::span<const Setting> layout) {
  if (!s) return;
  const NewImageSettings n = ReadSettings(a + 2, layout);
  CBitmap32 image;
  // On a failed read the sprite keeps its frames and r is left unset.
  if (!LoadImageFile(Arg_Text(a[1]), keepAlpha, image)) return;
  // The sprite keeps its name and index while its frames and settings are replaced.
  Fill(*s, image, n);
  r = Value_Real(1);
}

void F_sprite_replace(Value& r, CInstance*, CInstance*, int argc, Value* a) {
  Replace(r, ReplaceTarget(argc, a, 7), a, true, kSettings800);
}
void F_sprite_replace_700(Value& r, CInstance*, CInstance*, int argc, Value* a) {
  Replace(r, ReplaceTarget(argc, a, 9), a, false, kSettings700);
}
void F_sprite_replace_alpha(Value& r, CInstance*, CInstance*, int, Value* a) {
  // The alpha form skips the count and type checks, and a missing sprite is reported and then
  // ignored by Replace.
  CSprite* s = Arg(a[0]);
  if (!s) Error("Trying to replace non-existing sprite.");
  Replace(r, s, a, true, kSettingsAlpha);
}

// (x, y, w, h, settings...)
int CreateFromScreen(Value* a, std::span<const Setting> layout) {
  // The screen forms start their settings at the fifth argument and have no Frames entry, so
  // frames stays 1.
  const NewImageSettings n = ReadSettings(a + 4, layout);
  CBitmap32 image;
  return ScreenImage(Arg_Real(a[0]), Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), image) ? NewSprite(image, n) : -1;
}

void F_sprite_create_from_screen(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(CreateFromScreen(a, WithoutFrames(kSettings800)));
}
void F_sprite_create_from_screen_700(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(CreateFromScreen(a, WithoutFrames(kSettings700)));
}

// (id, x, y, w, h, settings...)
int CreateFromSurface(Value* a, std::span<const Setting> layout) {
  // The surface id comes first, so the settings start at the sixth argument.
  const NewImageSettings n = ReadSettings(a + 5, layout);
  CBitmap32 image;
  return SurfaceImage(a[0], Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), image) ? NewSprite(image, n)
                                                                                                   : -1;
}

void F_sprite_create_from_surface(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(CreateFromSurface(a, WithoutFrames(kSettings800)));
}
void F_sprite_create_from_surface_700(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(CreateFromSurface(a, WithoutFrames(kSettings700)));
}

// Appends an image as a new frame; the first frame of an empty sprite sets its size.
void AppendFrame(CSprite* s, CBitmap32& image, bool removeBack, bool smooth) {
  // The first frame of an empty sprite sets its size, and later frames are resized to that size.
  if (s->frames.empty()) {
    s->width = image.width;
    s->height = image.height;
  } else if (image.width != s->width || image.height != s->height) {
    image.Resize(s->width, s->height);
  }
  if (removeBack) image.RemoveBackground();
  if (smooth) image.SmoothEdges();
  SpriteFrame fr;
  fr.bitmap = std::move(image);
  s->frames.push_back(std::move(fr));
  // Rebuilds the box and masks, and gives a page only to the new frame, since frames that already
  // have one are skipped.
  Sprite_ImagesChanged(*s);
}

void AddFromScreen(Value* a, bool removeBack, bool smooth) {
  CSprite* s = Arg(a[0]);
  if (!s) {
    Error("Trying to add to non-existing sprite.");
    return;
  }
  CBitmap32 image;
  if (ScreenImage(Arg_Real(a[1]), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), image))
    AppendFrame(s, image, removeBack, smooth);
}

// (spr, id, x, y, w, h, ...)
void AddFromSurface(Value* a, bool removeBack, bool smooth) {
  CSprite* s = Arg(a[0]);
  if (!s) {
    Error("Trying to add to non-existing sprite.");
    return;
  }
  CBitmap32 image;
  if (SurfaceImage(a[1], Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), Arg_Real(a[5]), image))
    AppendFrame(s, image, removeBack, smooth);
}
void F_sprite_add_from_surface(Value&, CInstance*, CInstance*, int, Value* a) {
  // The 800 form's remove-back and smooth flags follow the rectangle.
  AddFromSurface(a, Arg_Bool(a[6]), Arg_Bool(a[7]));
}
// The 700 form takes neither flag.
void F_sprite_add_from_surface_700(Value&, CInstance*, CInstance*, int, Value* a) { AddFromSurface(a, false, false); }

void F_sprite_add_from_screen(Value&, CInstance*, CInstance*, int, Value* a) {
  AddFromScreen(a, Arg_Bool(a[5]), Arg_Bool(a[6]));
}
void F_sprite_add_from_screen_700(Value&, CInstance*, CInstance*, int, Value* a) { AddFromScreen(a, false, false); }

void F_unsupported(Value& r, CInstance*, CInstance*, int, Value*) {
  OutputConsole.Output("unsupported function\n");
  // Stubbed built-ins report to the console and return -1.
  r = Value_Real(-1);
}

// ---- copies ----

void F_sprite_duplicate(Value& r, CInstance*, CInstance*, int, Value* a) {
  const int src = Arg_Index(a[0]);
  if (!Sprite_Exists(src)) {
    Error("Trying to duplicate non-existing sprite.");
    r = Value_Real(-1);
    return;
  }
  const int index = Sprite_AddEmpty();
  // Sprites are held by unique_ptr, so the table growing in Sprite_AddEmpty does not move the
  // source. The copy keeps the new slot's "__newsprite" name and index.
  Sprite_CopyInto(*Sprite_Get(index), *Sprite_Get(src));
  r = Value_Real(index);
}

void F_sprite_assign(Value&, CInstance*, CInstance*, int, Value* a) {
  CSprite* dst = Arg(a[0]);
  const CSprite* src = Arg(a[1]);
  if (!dst || !src) {
    Error("Error assigning a sprite.");
    return;
  }
  Sprite_CopyInto(*dst, *src);
}

void F_sprite_merge(Value&, CInstance*, CInstance*, int, Value* a) {
  CSprite* dst = Arg(a[0]);
  CSprite* src = Arg(a[1]);
  if (!dst) {
    Error("Trying to merge to non-existing sprite.");
    return;
  }
  if (!src) {
    Error("Trying to merge from non-existing sprite.");
    return;
  }
  // Both checks only report an error, and merging goes on with whatever frames hold images.
  if (!AllRuntime(*dst)) Error("sprite_merge() requires the destination sprite to have been duplicated");
  if (!AllRuntime(*src)) Error("sprite_merge() requires the source sprite to have been duplicated");
  // What holds images is merged; file frames of the source have none to resize.
  std::vector<CBitmap32> added;
  for (const SpriteFrame& f : src->frames)
    if (f.Runtime()) added.push_back(f.bitmap);
  if (added.empty()) return;
  // An empty destination takes the size of the first added frame.
  if (dst->frames.empty()) {
    dst->width = added[0].width;
    dst->height = added[0].height;
  }
  for (CBitmap32& b : added) {
    // Frames of another size are resized to the destination's.
    if (b.width != dst->width || b.height != dst->height) b.Resize(dst->width, dst->height);
    SpriteFrame fr;
    fr.bitmap = std::move(b);
    dst->frames.push_back(std::move(fr));
  }
  Sprite_ImagesChanged(*dst);
}

void F_sprite_delete(Value&, CInstance*, CInstance*, int, Value* a) {
  const int index = Arg_Index(a[0]);
  if (!Sprite_Exists(index)) {
    Error("Trying to delete non-existing sprite.");
    return;
  }
  Sprite_Delete(index);
}

void F_sprite_set_alpha_from_sprite(Value&, CInstance*, CInstance*, int, Value* a) {
  CSprite* dst = Arg(a[0]);
  const CSprite* src = Arg(a[1]);
  // Any failed condition ends the call silently, without an error.
  if (!dst || !src || src->frames.empty() || !AllRuntime(*dst) || !AllRuntime(*src)) return;
  const int n = src->FrameCount();
  for (int i = 0; i < dst->FrameCount(); ++i) {
    SpriteFrame& f = dst->frames[i];
    // Source frames wrap: with 2 source frames, destination frame 3 is combined with source frame
    // 1.
    f.bitmap.AlphaFromBrightness(src->frames[i % n].bitmap);
    // The old page is freed so that Sprite_ImagesChanged makes a new one from the changed pixels.
    if (f.page >= 0) TPage_Free(f.page);
    f.page = -1;
  }
  Sprite_ImagesChanged(*dst);
}

// ---- saving ----

// Through the file policy: into the save area, whole or not at all.
bool WritePng(const std::string& name, const CBitmap32& image) {
  std::vector<uint8_t> bytes;
  return Image_EncodePng(image.pixels.data(), image.width, image.height, bytes) &&
         WriteWholeFile(name.c_str(), bytes.data(), bytes.size());
}

const CSprite* SaveTarget(const Value& spr, const Value& name) {
  const CSprite* s = Arg(spr);
  if (!s) {
    Error("Trying to save non-existing sprite bitmap.");
    return nullptr;
  }
  const char* n = Arg_Text(name);
  // A null or empty file name is refused before anything is written.
  if (!n || !*n) {
    Error("Trying to save sprite bitmap to empty image file name.");
    return nullptr;
  }
  return s;
}

void F_sprite_save(Value&, CInstance*, CInstance*, int, Value* a) {
  const CSprite* s = SaveTarget(a[0], a[2]);
  if (!s) return;
  // The frame index wraps, so -1 on a 4-frame sprite saves frame 3, and an empty sprite gives -1.
  const int frame = s->frames.empty() ? -1 : Sprite_WrapFrame(*s, Arg_Index(a[1]));
  // A file frame holds no bitmap and cannot be saved.
  if (frame < 0 || !s->frames[frame].Runtime()) {
    OutputConsole.Output("sprite_save() failed - no bitmap data available\n");
    return;
  }
  WritePng(Arg_Text(a[2]), s->frames[frame].bitmap);
}

void F_sprite_save_strip(Value&, CInstance*, CInstance*, int, Value* a) {
  const CSprite* s = SaveTarget(a[0], a[1]);
  if (!s) return;
  // The strip width is multiplied in 64 bits so the test against kMaxImageSide cannot overflow.
  if (s->frames.empty() || !AllRuntime(*s) || s->width <= 0 || s->height <= 0 ||
      static_cast<int64_t>(s->width) * s->FrameCount() > kMaxImageSide) {
    OutputConsole.Output("sprite_save_strip() failed - Missing bitmap data\n");
    return;
  }
  // Frames sit side by side: with width 32 and 3 frames the strip is 96 wide, and frame 2 starts
  // at x = 64.
  CBitmap32 strip = CBitmap32::Solid(s->width * s->FrameCount(), s->height, 0);
  for (int i = 0; i < s->FrameCount(); ++i) {
    const CBitmap32& b = s->frames[i].bitmap;
    // The copy is limited to the smaller of each frame and the sprite size.
    for (int y = 0; y < std::min(b.height, s->height); ++y)
      for (int x = 0; x < std::min(b.width, s->width); ++x) strip.At(i * s->width + x, y) = b.At(x, y);
  }
  WritePng(Arg_Text(a[1]), strip);
}

// Built-ins that have nothing to do here return 0.
void F_zero(Value& r, CInstance*, CInstance*, int, Value*) { r = Value_Real(0); }

// ---- drawing ----

// subimg floored; a negative one is the calling instance's image.
int64_t Subimage(const Value& v, const CInstance* self) {
  // The value is floored first, so 2.7 draws image 2 and -0.5 becomes -1, which counts as
  // negative. A negative value takes the caller's image_index, floored, or 0 with no instance.
  double f = std::floor(Arg_Real(v));
  if (f < 0) f = self ? std::floor(self->imageIndex) : 0;
  return SaturateToInt64(f);
}

CSprite* DrawTarget(const Value& v) {
  CSprite* s = Sprite_Get(Arg_TruncSat(v));
  if (!s) Error("Trying to draw non-existing sprite.");
  return s;
}

// The subimage wraps over the frame count before the frame image is fetched.
bool Frame(CSprite& s, int64_t subimg, FrameImage& f) { return Sprite_FrameImage(s, Sprite_WrapFrame(s, subimg), f); }

void F_draw_sprite(Value&, CInstance* self, CInstance*, int, Value* a) {
  // The colour is white at the current draw alpha.
  if (CSprite* s = DrawTarget(a[0])) Sprite_DrawSimple(*s, Subimage(a[1], self), Arg_Real(a[2]), Arg_Real(a[3]), White());
}

void F_draw_sprite_ext(Value&, CInstance* self, CInstance*, int, Value* a) {
  if (CSprite* s = DrawTarget(a[0]))
    Sprite_DrawExt(*s, Subimage(a[1], self), Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), Arg_Real(a[5]),
                   Arg_Real(a[6]), Colour(a[7], a[8]), true);
}

void F_draw_self(Value&, CInstance* self, CInstance*, int, Value*) {
  // With no calling instance nothing is drawn.
  if (!self) return;
  CSprite* s = Sprite_Get(self->spriteIndex);
  if (!s) {
    Error("Trying to draw non-existing sprite.");
    return;
  }
  // Every value comes from the instance, and blend is cut to 24 bits before it is combined with
  // the alpha.
  Sprite_DrawExt(*s, SaturateToInt64(std::floor(self->imageIndex)), self->x, self->y, self->xscale, self->yscale,
                 self->angle, Draw_VertexColour(static_cast<uint32_t>(self->blend) & 0xFFFFFF, Draw_AlphaByte(self->alpha)),
                 true);
}

void Stretched(CInstance* self, Value* a, uint32_t colour) {
  CSprite* s = DrawTarget(a[0]);
  FrameImage f;
  // The sprite's own size goes with the frame so the stretch can map it onto the target rectangle.
  if (s && Frame(*s, Subimage(a[1], self), f))
    Frame_DrawStretched(f, Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), Arg_Real(a[5]), s->width, s->height, colour);
}
void F_draw_sprite_stretched(Value&, CInstance* self, CInstance*, int, Value* a) { Stretched(self, a, White()); }
void F_draw_sprite_stretched_ext(Value&, CInstance* self, CInstance*, int, Value* a) {
  Stretched(self, a, Colour(a[6], a[7]));
}

void Part(CInstance* self, Value* a, double xscale, double yscale, uint32_t colour) {
  CSprite* s = DrawTarget(a[0]);
  FrameImage f;
  if (s && Frame(*s, Subimage(a[1], self), f))
    Frame_DrawPart(f, Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), Arg_Real(a[5]), Arg_Real(a[6]), Arg_Real(a[7]), xscale,
                   yscale, colour);
}
// The plain form draws at scale 1 in white.
void F_draw_sprite_part(Value&, CInstance* self, CInstance*, int, Value* a) { Part(self, a, 1, 1, White()); }
void F_draw_sprite_part_ext(Value&, CInstance* self, CInstance*, int, Value* a) {
  Part(self, a, Arg_Real(a[8]), Arg_Real(a[9]), Colour(a[10], a[11]));
}

void F_draw_sprite_general(Value&, CInstance* self, CInstance*, int, Value* a) {
  CSprite* s = DrawTarget(a[0]);
  if (!s) return;
  const double x = Arg_Real(a[6]), y = Arg_Real(a[7]), xs = Arg_Real(a[8]), ys = Arg_Real(a[9]);
  // Culling runs first, so a sprite outside the view is rejected before its frame image is
  // fetched.
  if (!Sprite_CullGeneral(*s, x, y, xs, ys)) return;
  FrameImage f;
  if (!Frame(*s, Subimage(a[1], self), f)) return;
  // One alpha is shared by the four corner colours.
  const uint32_t alpha = Draw_AlphaByte(Arg_Real(a[15]));
  Frame_DrawGeneral(f, Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), Arg_Real(a[5]), x, y, xs, ys, Arg_Real(a[10]),
                    Draw_VertexColour(GameColour(a[11]), alpha), Draw_VertexColour(GameColour(a[12]), alpha),
                    Draw_VertexColour(GameColour(a[13]), alpha), Draw_VertexColour(GameColour(a[14]), alpha));
}

void F_draw_sprite_pos(Value&, CInstance* self, CInstance*, int, Value* a) {
  CSprite* s = DrawTarget(a[0]);
  FrameImage f;
  if (s && Frame(*s, Subimage(a[1], self), f))
    Frame_DrawPos(f, Arg_Real(a[2]), Arg_Real(a[3]), Arg_Real(a[4]), Arg_Real(a[5]), Arg_Real(a[6]), Arg_Real(a[7]),
                  Arg_Real(a[8]), Arg_Real(a[9]), Draw_VertexColour(0xFFFFFF, Draw_AlphaByte(Arg_Real(a[10]))));
}

void Tiled(CInstance* self, Value* a, double xscale, double yscale, uint32_t colour) {
  CSprite* s = DrawTarget(a[0]);
  FrameImage f;
  if (!s || !Frame(*s, Subimage(a[1], self), f)) return;
  // The room's area is what gets covered: without a room there is none.
  const CRoom* room = Room_Running();
  if (!room) return;
  // Tiling repeats from (x, y) and the sprite's origin in both directions over the room's area,
  // from (0, 0) to the room's width and height.
  Frame_DrawTiled(f, Arg_Real(a[2]), Arg_Real(a[3]), s->xorigin, s->yorigin, xscale, yscale, true, true, 0, 0,
                  room->s.width, room->s.height, colour);
}
void F_draw_sprite_tiled(Value&, CInstance* self, CInstance*, int, Value* a) { Tiled(self, a, 1, 1, White()); }
void F_draw_sprite_tiled_ext(Value&, CInstance* self, CInstance*, int, Value* a) {
  Tiled(self, a, Arg_Real(a[4]), Arg_Real(a[5]), Colour(a[6], a[7]));
}

// ---- textures of frames ----

CSprite* TextureTarget(const Value& v) {
  CSprite* s = Arg(v);
  if (!s) Error("Trying to get texture from non-existing sprite.");
  return s;
}

void F_sprite_get_texture(Value& r, CInstance* self, CInstance*, int, Value* a) {
  // -1 is the result unless a texture is found below.
  r = Value_Real(-1);
  CSprite* s = TextureTarget(a[0]);
  if (!s || s->frames.empty()) return;
  SpriteFrame& fr = s->frames[Sprite_WrapFrame(*s, Subimage(a[1], self))];
  if (fr.Runtime()) {
    // A run-time frame answers with its page number, which is -1 when no page has been made yet.
    r = Value_Real(fr.page);
    return;
  }
  // A file frame answers with the handle of its page entry, and one without an entry leaves -1.
  if (const int entry = Sprite_FrameEntry(fr); entry >= 0) r = Value_Real(TPE_Handle(entry));
}

void F_sprite_get_uvs(Value& r, CInstance* self, CInstance*, int, Value* a) {
  // The full range from 0 to 1 is the answer for a missing or empty sprite.
  std::array<double, 4> uv = {0, 0, 1, 1};
  if (CSprite* s = TextureTarget(a[0]); s && !s->frames.empty()) {
    SpriteFrame& fr = s->frames[Sprite_WrapFrame(*s, Subimage(a[1], self))];
    if (fr.Runtime()) {
      float u = 1, v = 1;
      // A run-time page reports the extent its image covers, starting from 1 by 1.
      TPage_UVExtents(fr.page, u, v);
      uv = {0, 0, u, v};
    } else {
      uv = TPE_UVs(Sprite_FrameEntry(fr));
    }
  }
  for (int i = 3; i >= 0; --i) {
    Value e = Value_Real(uv[i]);
    Value_Assign(&r, &e, i);
  }
}

// The third field is the argument count each built-in takes.
const BuiltinDef kGraphic[] = {
    {"draw_self", F_draw_self, 0},
    {"draw_sprite", F_draw_sprite, 4},
    {"draw_sprite_ext", F_draw_sprite_ext, 9},
    {"draw_sprite_stretched", F_draw_sprite_stretched, 6},
    {"draw_sprite_stretched_ext", F_draw_sprite_stretched_ext, 8},
    {"draw_sprite_part", F_draw_sprite_part, 8},
    {"draw_sprite_part_ext", F_draw_sprite_part_ext, 12},
    {"draw_sprite_general", F_draw_sprite_general, 16},
    {"draw_sprite_pos", F_draw_sprite_pos, 11},
    {"draw_sprite_tiled", F_draw_sprite_tiled, 4},
    {"draw_sprite_tiled_ext", F_draw_sprite_tiled_ext, 8},
    {"sprite_get_texture", F_sprite_get_texture, 2},
    {"sprite_get_uvs", F_sprite_get_uvs, 2},
};

// Registered under both generations.
const BuiltinDef kResourceCommon[] = {
    {"sprite_exists", F_sprite_exists, 1},
    {"sprite_get_name", F_sprite_get_name, 1},
    {"sprite_name", F_sprite_get_name, 1},
    {"sprite_get_number", F_sprite_get_number, 1},
    {"sprite_get_width", F_sprite_get_width, 1},
    {"sprite_get_height", F_sprite_get_height, 1},
    {"sprite_get_xoffset", F_sprite_get_xoffset, 1},
    {"sprite_get_yoffset", F_sprite_get_yoffset, 1},
    {"sprite_get_transparent", F_sprite_get_transparent, 1},
    {"sprite_get_smooth", F_sprite_get_smooth, 1},
    {"sprite_get_preload", F_sprite_get_preload, 1},
    {"sprite_get_precise", F_sprite_get_precise, 1},
    {"sprite_get_bbox_mode", F_sprite_get_bbox_mode, 1},
    {"sprite_get_bbox_left", F_sprite_get_bbox_left, 1},
    {"sprite_get_bbox_right", F_sprite_get_bbox_right, 1},
    {"sprite_get_bbox_top", F_sprite_get_bbox_top, 1},
    {"sprite_get_bbox_bottom", F_sprite_get_bbox_bottom, 1},
    {"sprite_set_offset", F_sprite_set_offset, 3},
    {"sprite_set_bbox_mode", F_sprite_set_bbox_mode, 2},
    {"sprite_set_bbox", F_sprite_set_bbox, 5},
    {"sprite_set_precise", F_sprite_set_precise, 2},
    {"sprite_collision_mask", F_sprite_collision_mask, 9},
    {"sprite_duplicate", F_sprite_duplicate, 1},
    {"sprite_assign", F_sprite_assign, 2},
    {"sprite_merge", F_sprite_merge, 2},
    {"sprite_delete", F_sprite_delete, 1},
    {"sprite_set_alpha_from_sprite", F_sprite_set_alpha_from_sprite, 2},
    {"sprite_save", F_sprite_save, 3},
    {"sprite_get_tpe", F_zero, 2},
    {"sprite_set_cache_size", F_zero, 2},
    {"sprite_set_cache_size_ext", F_zero, 3},
};

// sprite_replace is listed with -1 so ReplaceTarget checks the count itself. Two entries return -1
// through F_unsupported.
const BuiltinDef kResource800[] = {
    {"sprite_add", F_sprite_add, 6},
    {"sprite_replace", F_sprite_replace, -1},
    {"sprite_create_from_screen", F_sprite_create_from_screen, 8},
    {"sprite_add_from_screen", F_sprite_add_from_screen, 7},
    {"sprite_create_from_surface", F_sprite_create_from_surface, 9},
    {"sprite_add_from_surface", F_sprite_add_from_surface, 8},
    {"sprite_add_sprite", F_unsupported, 1},
    {"sprite_replace_sprite", F_unsupported, 2},
    {"sprite_save_strip", F_sprite_save_strip, 2},
};

// The 700 lists replace those of generation 800 and add the alpha forms.
const BuiltinDef kResource700[] = {
    {"sprite_add", F_sprite_add_700, 8},
    {"sprite_replace", F_sprite_replace_700, -1},
    {"sprite_create_from_screen", F_sprite_create_from_screen_700, 10},
    {"sprite_add_from_screen", F_sprite_add_from_screen_700, 5},
    {"sprite_create_from_surface", F_sprite_create_from_surface_700, 11},
    {"sprite_add_from_surface", F_sprite_add_from_surface_700, 6},
    {"sprite_add_alpha", F_sprite_add_alpha, 6},
    {"sprite_replace_alpha", F_sprite_replace_alpha, 7},
};

}  // namespace

std::vector<BuiltinDef> Sprite_ResourceBuiltins(int generation) {
  std::vector<BuiltinDef> out(std::begin(kResourceCommon), std::end(kResourceCommon));
  // Only 700 selects the older list, and any other generation gets the 800 one.
  if (generation == 700)
    out.insert(out.end(), std::begin(kResource700), std::end(kResource700));
  else
    out.insert(out.end(), std::begin(kResource800), std::end(kResource800));
  return out;
}

std::span<const BuiltinDef> Sprite_GraphicBuiltins() { return kGraphic; }
