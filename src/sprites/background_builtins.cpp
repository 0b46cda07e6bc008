// The background_* built-ins of the resource group, in the argument lists of the
// data generation of the game.
#include <strings.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "code/error_report.h"
#include "core/console.h"
#include "core/numeric.h"
#include "sprites/background.h"
#include "sprites/sprite.h"
#include "graphics/display.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "file/paths.h"

namespace {

// The low 24 bits of the index. For example, -1 gives 0xFFFFFF.
uint32_t Colour(const Value& v) { return static_cast<uint32_t>(Arg_Index(v)) & 0xFFFFFFu; }
void Error(const char* text) { ReportRuntimeError(text, false); }

bool IsUrl(const char* name) {
  return strncasecmp(name, "http://", 7) == 0 || strncasecmp(name, "https://", 8) == 0;
}

// How the pixels of a loaded file are treated.
struct LoadMode {
  bool removeBack = false;
  bool smooth = false;
  bool opaque = false;  // generation 700 without "_alpha": the file's alpha is dropped
};

// The image of a local PNG file named by game code (save area, then game folder).
bool LoadImageFile(const char* name, const LoadMode& mode, CBitmap32& out) {
  // Empty path, unreadable file or failed decode all give false. The alpha is made opaque before
  // background removal and smoothing, so those two steps see the dropped alpha.
  if (!name || !*name) return false;
  if (IsUrl(name)) return false;  // only background_add downloads (asynchronously)
  std::string path = File_ReadPath(name);
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  DecodedImage img;
  if (bytes.empty() || !Image_DecodePng(bytes.data(), bytes.size(), img) || !img.Valid()) return false;
  out = CBitmap32(img.pixels.data(), img.width, img.height);
  if (!out.valid) return false;
  if (mode.opaque)
    for (uint32_t& p : out.pixels) p |= 0xFF000000u;
  if (mode.removeBack) out.RemoveBackground();
  if (mode.smooth) out.SmoothEdges();
  return true;
}

// Sizes of images made from numbers: at least 1, and refused beyond what a
// texture could ever hold (a clear error instead of a huge allocation).
bool ImageSize(const char* function, const Value& w, const Value& h, int32_t& width, int32_t& height) {
  // Zero and negative sizes become 1. The pixel limit is 64 << 20 = 67,108,864, so for example
  // 10000 x 10000 is refused whatever the side limit allows.
  width = std::max(1, Arg_Index(w));
  height = std::max(1, Arg_Index(h));
  constexpr int64_t kMaxPixels = 64ll << 20;  // as many as a decoded image file may have
  if (width <= kMaxImageSide && height <= kMaxImageSide && int64_t{width} * height <= kMaxPixels) return true;
  std::string text = std::string(function) + ": an image of " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels is too large";
  Error(text.c_str());
  return false;
}

// ---- Queries -------------------------------------------------------------------------------------

void F_background_exists(Value& r, CInstance*, CInstance*, int, Value* a) {
  // 1 or 0.
  r = Value_Real(Background_Exists(Arg_Index(a[0])));
}
void F_background_get_name(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_String(Background_GetName(Arg_Index(a[0])));
}
template <typename F>
void Field(Value& r, const Value& back, F field) {
  const CBackground* b = Background_Get(Arg_Index(back));
  // A missing or deleted background gives 0 for every field.
  r = Value_Real(b ? static_cast<double>(field(*b)) : 0.0);
}
void F_background_get_width(Value& r, CInstance*, CInstance*, int, Value* a) {
  Field(r, a[0], [](const CBackground& b) { return b.width; });
}
void F_background_get_height(Value& r, CInstance*, CInstance*, int, Value* a) {
  Field(r, a[0], [](const CBackground& b) { return b.height; });
}
void F_background_get_transparent(Value& r, CInstance*, CInstance*, int, Value* a) {
  Field(r, a[0], [](const CBackground& b) { return b.transparent; });
}
void F_background_get_smooth(Value& r, CInstance*, CInstance*, int, Value* a) {
  Field(r, a[0], [](const CBackground& b) { return b.smooth; });
}
void F_background_get_preload(Value& r, CInstance*, CInstance*, int, Value* a) {
  Field(r, a[0], [](const CBackground& b) { return b.preload; });
}

// ---- Adding and replacing from files ---------------------------------------------------------

// A URL: the new empty background's index at once; the image arrives later.
int32_t AddFromUrl(const char* url, const LoadMode& mode, bool transparent, bool smooth, bool preload) {
  // Without a fetch hook nothing is added and -1 is returned. The callback captures the name, mode
  // and flags by value because it runs after this returns. A null byte pointer leaves the
  // background empty. The Background_Exists check skips a background deleted while the download
  // ran.
  if (!Image_FetchHooks().fetch) return -1;
  const int32_t index = Background_AddEmpty();
  const std::string name = url;
  Image_FetchHooks().fetch(name, index, [=](const uint8_t* bytes, size_t size) {
    if (!bytes) return;
    DecodedImage img;
    if (!Image_DecodeDownloaded(bytes, size, img) || !img.Valid()) {
      OutputConsole.Output("Failed to decode data in Sprite_Add %s\n", name.c_str());
      return;
    }
    CBitmap32 out(img.pixels.data(), img.width, img.height);
    if (!out.valid || !Background_Exists(index)) return;
    if (mode.opaque)
      for (uint32_t& p : out.pixels) p |= 0xFF000000u;
    if (mode.removeBack) out.RemoveBackground();
    if (mode.smooth) out.SmoothEdges();
    Background_SetBitmap(index, std::move(out), transparent, smooth, preload);
  });
  return index;
}

int32_t Add(const Value& name, const LoadMode& mode, bool transparent, bool smooth, bool preload) {
  // URLs go to the download path first, because LoadImageFile refuses them.
  if (const char* url = Arg_Text(name); url && IsUrl(url)) return AddFromUrl(url, mode, transparent, smooth, preload);
  CBitmap32 img;
  if (!LoadImageFile(Arg_Text(name), mode, img)) return -1;
  return Background_AddBitmap(std::move(img), transparent, smooth, preload);
}

// 1 on success, -1 when the file cannot be loaded (the background is unchanged).
int32_t Replace(const Value& back, const Value& name, const LoadMode& mode, bool transparent, bool smooth,
                bool preload) {
  int32_t index = Arg_Index(back);
  if (!Background_Exists(index)) {
    Error("Trying to replace non-existing background.");
    // A missing background gives 0, unlike the -1 of an unloadable file.
    return 0;
  }
  CBitmap32 img;
  if (!LoadImageFile(Arg_Text(name), mode, img)) return -1;
  Background_SetBitmap(index, std::move(img), transparent, smooth, preload);
  return 1;
}

void F_background_add(Value& r, CInstance*, CInstance*, int, Value* a) {
  bool rb = Arg_Bool(a[1]), sm = Arg_Bool(a[2]);
  // Generation 800: the transparent and smooth arguments also select background removal and edge
  // smoothing. The file's alpha is kept and the page is always preloaded.
  r = Value_Real(Add(a[0], {rb, sm, false}, rb, sm, true));
}
void F_background_add_700(Value& r, CInstance*, CInstance*, int, Value* a) {
  bool tr = Arg_Bool(a[1]), sm = Arg_Bool(a[2]);
  // Generation 700: the file's alpha is dropped and the fourth argument chooses preloading.
  r = Value_Real(Add(a[0], {tr, sm, true}, tr, sm, Arg_Bool(a[3])));
}
void F_background_add_alpha(Value& r, CInstance*, CInstance*, int, Value* a) {
  // The file's alpha is used as it is, with no removal or smoothing and both flags false.
  r = Value_Real(Add(a[0], {}, false, false, Arg_Bool(a[1])));
}
void F_background_replace(Value& r, CInstance*, CInstance*, int, Value* a) {
  bool rb = Arg_Bool(a[2]), sm = Arg_Bool(a[3]);
  r = Value_Real(Replace(a[0], a[1], {rb, sm, false}, rb, sm, true));
}
void F_background_replace_700(Value& r, CInstance*, CInstance*, int, Value* a) {
  bool tr = Arg_Bool(a[2]), sm = Arg_Bool(a[3]);
  r = Value_Real(Replace(a[0], a[1], {tr, sm, true}, tr, sm, Arg_Bool(a[4])));
}
void F_background_replace_alpha(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(Replace(a[0], a[1], {}, false, false, Arg_Bool(a[2])));
}

void F_unsupported(Value& r, CInstance*, CInstance*, int, Value*) {
  // Unsupported built-ins log a line and return -1.
  OutputConsole.Output("unsupported function\n");
  r = Value_Real(-1);
}

// ---- Made from numbers and the screen --------------------------------------------------------------

void CreateColour(Value& r, Value* a, bool preload) {
  int32_t w, h;
  // Set first so that a refused size returns -1.
  r = Value_Real(-1);
  if (!ImageSize("background_create_color", a[0], a[1], w, h)) return;
  r = Value_Real(Background_AddBitmap(CBitmap32::Solid(w, h, Colour(a[2])), false, false, preload));
}
void F_background_create_color(Value& r, CInstance*, CInstance*, int, Value* a) { CreateColour(r, a, true); }
void F_background_create_color_700(Value& r, CInstance*, CInstance*, int, Value* a) {
  // Preloads when the fourth argument is above 0.5.
  CreateColour(r, a, Arg_Real(a[3]) > 0.5);
}

void CreateGradient(Value& r, Value* a, bool preload) {
  int32_t w, h;
  r = Value_Real(-1);
  if (!ImageSize("background_create_gradient", a[0], a[1], w, h)) return;
  // The kind is passed through; Background_Gradient makes any kind outside 0..5 black.
  CBitmap32 img = Background_Gradient(w, h, Colour(a[2]), Colour(a[3]), Arg_Index(a[4]));
  r = Value_Real(Background_AddBitmap(std::move(img), false, false, preload));
}
void F_background_create_gradient(Value& r, CInstance*, CInstance*, int, Value* a) { CreateGradient(r, a, true); }
void F_background_create_gradient_700(Value& r, CInstance*, CInstance*, int, Value* a) {
  CreateGradient(r, a, Arg_Real(a[5]) > 0.5);
}

void FromScreen(Value& r, Value* a, bool transparent, bool smooth, bool preload) {
  r = Value_Real(-1);
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  // The screen reader decides the final size through w and h. An empty result adds nothing.
  if (!Graphics_ReadScreen(Arg_Index(a[0]), Arg_Index(a[1]), Arg_Index(a[2]), Arg_Index(a[3]), px, w, h) || w <= 0 || h <= 0)
    return;
  CBitmap32 img(px.data(), w, h);
  if (!img.valid) return;
  if (transparent) img.RemoveBackground();
  if (smooth) img.SmoothEdges();
  r = Value_Real(Background_AddBitmap(std::move(img), transparent, smooth, preload));
}
// (id, x, y, w, h, ...): the surface's alpha stays.
void FromSurface(Value& r, Value* a, bool transparent, bool smooth, bool preload) {
  r = Value_Real(-1);
  const int surface = Arg_Index(a[0]);
  // The error is reported and r stays -1.
  if (!Surface_Exists(surface)) return Error("Trying to use non-existing surface.");
  std::vector<uint32_t> px;
  // The fourth and fifth arguments are the size of the pixel rectangle read and of the new image.
  const int w = Arg_Index(a[3]), h = Arg_Index(a[4]);
  if (!Surface_ReadPixels(surface, Arg_Index(a[1]), Arg_Index(a[2]), w, h, px)) return;
  CBitmap32 img(px.data(), w, h);
  if (!img.valid) return;
  if (transparent) img.RemoveBackground();
  if (smooth) img.SmoothEdges();
  r = Value_Real(Background_AddBitmap(std::move(img), transparent, smooth, preload));
}
void F_background_create_from_surface(Value& r, CInstance*, CInstance*, int, Value* a) {
  FromSurface(r, a, Arg_Bool(a[5]), Arg_Bool(a[6]), true);
}
void F_background_create_from_surface_700(Value& r, CInstance*, CInstance*, int, Value* a) {
  FromSurface(r, a, Arg_Bool(a[5]), Arg_Bool(a[6]), Arg_Bool(a[7]));
}

void F_background_create_from_screen(Value& r, CInstance*, CInstance*, int, Value* a) {
  FromScreen(r, a, Arg_Bool(a[4]), Arg_Bool(a[5]), false);
}
void F_background_create_from_screen_700(Value& r, CInstance*, CInstance*, int, Value* a) {
  FromScreen(r, a, Arg_Bool(a[4]), Arg_Bool(a[5]), Arg_Bool(a[6]));
}

// ---- Copies, deletion, saving ------------------------------------------------------------------------

// A new background (or dst) holding a copy of src's image and flags.
void CopyInto(int32_t dst, int32_t src) {
  // src must exist; both callers check this first.
  const CBackground* s = Background_Get(src);
  CBitmap32 img;
  bool hasImage = Background_CopyImage(src, img);
  bool tr = s->transparent, sm = s->smooth, pl = s->preload;
  // Without an image, for example one still downloading or one whose page cannot be read back, dst
  // gets an empty bitmap. Background_SetBitmap then sets its size to 0, so the saved size is put
  // back after.
  int32_t w = s->width, h = s->height;
  Background_SetBitmap(dst, hasImage ? std::move(img) : CBitmap32(), tr, sm, pl);
  if (!hasImage) {  // no pixels to be had: keep the size at least
    CBackground* d = Background_Get(dst);
    d->width = w;
    d->height = h;
  }
}

void F_background_duplicate(Value& r, CInstance*, CInstance*, int, Value* a) {
  int32_t src = Arg_Index(a[0]);
  if (!Background_Exists(src)) {
    Error("Trying to duplicate non-existing background.");
    r = Value_Real(-1);
    return;
  }
  // The new slot is appended first and then filled, so the returned index is the slot's final one.
  int32_t dst = Background_AddBitmap(CBitmap32(), false, false, false);
  CopyInto(dst, src);
  r = Value_Real(dst);
}

void F_background_assign(Value&, CInstance*, CInstance*, int, Value* a) {
  int32_t dst = Arg_Index(a[0]), src = Arg_Index(a[1]);
  if (!Background_Exists(dst) || !Background_Exists(src)) {
    Error("Error assigning a background.");
    return;
  }
  // Assigning a background to itself changes nothing.
  if (dst != src) CopyInto(dst, src);
}

void F_background_delete(Value&, CInstance*, CInstance*, int, Value* a) {
  if (!Background_Delete(Arg_Index(a[0]))) Error("Trying to delete non-existing background.");
}

void F_background_save(Value&, CInstance*, CInstance*, int, Value* a) {
  // Only a run-time bitmap can be saved; a background drawn from the game's texture pages logs a
  // message instead.
  const CBackground* b = Background_Get(Arg_Index(a[0]));
  if (!b) {
    Error("Trying to save non-existing background bitmap.");
    return;
  }
  const char* name = Arg_Text(a[1]);
  if (!name || !*name) {
    Error("Trying to save background bitmap to empty image file name.");
    return;
  }
  if (!b->HasBitmap()) {
    OutputConsole.Output("background_save() failed - no bitmap data available\n");
    return;
  }
  std::vector<uint8_t> bytes;
  // The name is passed on as given, without File_ReadPath.
  if (Image_EncodePng(b->bitmap->pixels.data(), b->bitmap->width, b->bitmap->height, bytes))
    WriteWholeFile(name, bytes.data(), bytes.size());
}

void F_background_set_alpha_from_background(Value&, CInstance*, CInstance*, int, Value* a) {
  int32_t dst = Arg_Index(a[0]), src = Arg_Index(a[1]);
  CBackground* d = Background_Get(dst);
  const CBackground* s = Background_Get(src);
  // Both backgrounds need bitmaps of their own, such as those made by background_duplicate.
  if (!d || !s || !d->HasBitmap() || !s->HasBitmap()) {
    OutputConsole.Output("Both bitmaps need to be duplicated first\n");
    return;
  }
  // A copy is changed and then set, so Background_SetBitmap rebuilds dst's page while keeping its
  // flags.
  CBitmap32 img = *d->bitmap;
  img.AlphaFromBrightness(*s->bitmap);
  Background_SetBitmap(dst, std::move(img), d->transparent, d->smooth, d->preload);
}

// Built-ins present in every generation, listed first. Both names background_get_name and
// background_name call the same function.
const BuiltinDef kCommonFirst[] = {
    {"background_exists", F_background_exists, 1},
    {"background_get_name", F_background_get_name, 1},
    {"background_name", F_background_get_name, 1},
    {"background_get_width", F_background_get_width, 1},
    {"background_get_height", F_background_get_height, 1},
    {"background_get_transparent", F_background_get_transparent, 1},
    {"background_get_smooth", F_background_get_smooth, 1},
    {"background_get_preload", F_background_get_preload, 1},
};
const BuiltinDef kGeneration800[] = {
    {"background_add", F_background_add, 3},
    {"background_replace", F_background_replace, 4},
    {"background_create_color", F_background_create_color, 3},
    {"background_create_gradient", F_background_create_gradient, 5},
    {"background_create_from_screen", F_background_create_from_screen, 6},
    {"background_create_from_surface", F_background_create_from_surface, 7},
    {"background_add_background", F_unsupported, 1},
    {"background_replace_background", F_unsupported, 2},
};
const BuiltinDef kGeneration700[] = {
    {"background_add", F_background_add_700, 4},
    {"background_replace", F_background_replace_700, 5},
    {"background_create_color", F_background_create_color_700, 4},
    {"background_create_gradient", F_background_create_gradient_700, 6},
    {"background_create_from_screen", F_background_create_from_screen_700, 7},
    {"background_create_from_surface", F_background_create_from_surface_700, 8},
    {"background_add_alpha", F_background_add_alpha, 2},
    {"background_replace_alpha", F_background_replace_alpha, 3},
};
const BuiltinDef kCommonLast[] = {
    {"background_duplicate", F_background_duplicate, 1},
    {"background_assign", F_background_assign, 2},
    {"background_delete", F_background_delete, 1},
    {"background_save", F_background_save, 2},
    {"background_set_alpha_from_background", F_background_set_alpha_from_background, 2},
};

}  // namespace

// Any generation other than 700 gets the 800 argument lists. The common lists go first and last
// around the generation's own.
std::vector<BuiltinDef> Background_ResourceBuiltins(int generation) {
  std::vector<BuiltinDef> out(std::begin(kCommonFirst), std::end(kCommonFirst));
  if (generation == 700) out.insert(out.end(), std::begin(kGeneration700), std::end(kGeneration700));
  else out.insert(out.end(), std::begin(kGeneration800), std::end(kGeneration800));
  out.insert(out.end(), std::begin(kCommonLast), std::end(kCommonLast));
  return out;
}
