// The font_*, draw_text*, draw_set_font/halign/valign and string_* built-ins.
#include "font/builtins.h"

#include <array>
#include <string>

#include "code/error_report.h"
#include "core/numeric.h"
#include "font/font.h"
#include "graphics/batch.h"
#include "graphics/texture.h"
#include "sprites/sprite.h"
#include "value/builtin.h"

namespace {

// Every built-in here reports misuse through this one call and then returns by itself.
void Error(const char* text) { ReportRuntimeError(text, false); }

// The text of a text argument; other values are shown by the number rule of text drawing.
class TextArg {
 public:
  // A string is viewed where it lies. Any other value is turned into text by Text_FromNumber and
  // held in own_, which view_ then points into, so a TextArg is read only where it was made, as
  // each caller here does.
  explicit TextArg(const Value& v) {
    if (v.IsString()) {
      view_ = Arg_TextView(v);
    } else {
      own_ = Text_FromNumber(Arg_Real(v));
      view_ = own_;
    }
  }
  std::string_view View() const { return view_; }

 private:
  std::string own_;
  std::string_view view_;
};

// Rounds half to even, wraps to 32 bits and keeps the low 24: 255.5 becomes 256 (0x000100), and
// 16777471 (0x10000FF) keeps only 0xFF.
uint32_t GameColour(const Value& v) { return WrapToUInt32(RoundHalfEven(Arg_Real(v))) & 0xFFFFFF; }

// Shared by every draw_text form: which arguments follow x, y and the text.
void DrawText(const Value* a, bool ext, bool transformed, bool colour) {
  // a[0] to a[2] are always x, y and the text. The optional groups follow from a[3] in a fixed
  // order: separation and width, then x scale, y scale and angle, then the colours and alpha. For
  // draw_text_ext_transformed_colour (13 arguments), angle lands at a[7], the colours at a[8] to
  // a[11] and alpha at a[12].
  TextDraw d;
  d.x = Arg_Real(a[0]);
  d.y = Arg_Real(a[1]);
  int i = 3;
  if (ext) {
    d.sep = Arg_Real(a[i++]);
    d.width = Arg_Real(a[i++]);
  }
  if (transformed) {
    d.transformed = true;
    d.xscale = Arg_Real(a[i++]);
    d.yscale = Arg_Real(a[i++]);
    d.angle = Arg_Real(a[i++]);
  }
  if (colour) {
    d.gradient = true;
    for (uint32_t& c : d.colours) c = GameColour(a[i++]);
    d.alpha = Arg_Real(a[i++]);
  }
  TextArg text(a[2]);
  Text_Draw(text.View(), d);
}

// The flags pick the groups read above, so the counts in kGraphic must match them.
void F_draw_text(Value&, CInstance*, CInstance*, int, Value* a) { DrawText(a, false, false, false); }
void F_draw_text_ext(Value&, CInstance*, CInstance*, int, Value* a) { DrawText(a, true, false, false); }
void F_draw_text_transformed(Value&, CInstance*, CInstance*, int, Value* a) { DrawText(a, false, true, false); }
void F_draw_text_ext_transformed(Value&, CInstance*, CInstance*, int, Value* a) { DrawText(a, true, true, false); }
void F_draw_text_colour(Value&, CInstance*, CInstance*, int, Value* a) { DrawText(a, false, false, true); }
void F_draw_text_ext_colour(Value&, CInstance*, CInstance*, int, Value* a) { DrawText(a, true, false, true); }
void F_draw_text_transformed_colour(Value&, CInstance*, CInstance*, int, Value* a) { DrawText(a, false, true, true); }
void F_draw_text_ext_transformed_colour(Value&, CInstance*, CInstance*, int, Value* a) {
  DrawText(a, true, true, true);
}

// A deleted or out-of-range index is sent on as -1 instead of itself.
void F_draw_set_font(Value&, CInstance*, CInstance*, int, Value* a) {
  const int f = Arg_Index(a[0]);
  Text_SetFont(Font_Exists(f) ? f : -1);
}
void F_draw_set_halign(Value&, CInstance*, CInstance*, int, Value* a) { Text_SetHAlign(Arg_Index(a[0])); }
void F_draw_set_valign(Value&, CInstance*, CInstance*, int, Value* a) { Text_SetVAlign(Arg_Index(a[0])); }

void F_string_width(Value& r, CInstance*, CInstance*, int, Value* a) {
  // The temporary TextArg lives to the end of the full expression, so its view holds through
  // Text_Size. The two -1s stand where the _ext forms pass separation and width.
  Result_Real(r, static_cast<double>(Text_Size(TextArg(a[0]).View(), -1, -1).width));
}
void F_string_height(Value& r, CInstance*, CInstance*, int, Value* a) {
  Result_Real(r, Text_Size(TextArg(a[0]).View(), -1, -1).height);
}
void F_string_width_ext(Value& r, CInstance*, CInstance*, int, Value* a) {
  Result_Real(r, static_cast<double>(Text_Size(TextArg(a[0]).View(), Arg_Real(a[1]), Arg_Real(a[2])).width));
}
void F_string_height_ext(Value& r, CInstance*, CInstance*, int, Value* a) {
  Result_Real(r, Text_Size(TextArg(a[0]).View(), Arg_Real(a[1]), Arg_Real(a[2])).height);
}

// ---- fields ----

CFontMavrin* Arg(const Value& v) { return Font_Get(Arg_Index(v)); }

// False both for an index out of range and for a slot emptied by font_delete.
void F_font_exists(Value& r, CInstance*, CInstance*, int, Value* a) { Result_Bool(r, Arg(a[0]) != nullptr); }
void F_font_get_name(Value& r, CInstance*, CInstance*, int, Value* a) { Result_Text(r, Font_GetName(Arg_Index(a[0]))); }
void F_font_get_fontname(Value& r, CInstance*, CInstance*, int, Value* a) {
  const CFontMavrin* f = Arg(a[0]);
  Result_Text(r, f ? f->faceName : std::string_view("<undefined>"));
}
// A getter sets r only when the font exists; otherwise r stays as the caller passed it. bold and
// italic come back as 0 or 1.
#define FONT_FIELD(fname, expr)                                        \
  void F_##fname(Value& r, CInstance*, CInstance*, int, Value* a) {   \
    if (const CFontMavrin* f = Arg(a[0])) Result_Real(r, static_cast<double>(expr)); \
  }
FONT_FIELD(font_get_size, f->size)
FONT_FIELD(font_get_bold, f->bold)
FONT_FIELD(font_get_italic, f->italic)
FONT_FIELD(font_get_first, f->first)
FONT_FIELD(font_get_last, f->last)
#undef FONT_FIELD

// ---- new fonts ----

std::string NewName(int index) { return "__newfont" + std::to_string(index); }

// Reads the font_add layout: name, size, bold, italic, first, last. first is raised to 0 and last
// lowered to 255, so -5 and 300 give 0 to 255. font_replace passes a + 1 to skip its index.
std::unique_ptr<CFontMavrin> SystemFromArgs(const Value* a) {
  const int first = std::max(0, Arg_Index(a[4]));
  const int last = std::min(255, Arg_Index(a[5]));
  return Font_MakeSystem(std::string(Arg_TextView(a[0])), Arg_Index(a[1]), Arg_Bool(a[2]), Arg_Bool(a[3]), first,
                         last);
}

// Codes first + i from the FONT chunk's table (table) or as they are.
Text16 CodesFrom(int first, int frames, bool table) {
  // Makes one code per sprite frame and stops at the first one out of range. With table, each code
  // goes through the FONT character table and only 0 to 255 pass, so first 250 with 10 frames
  // gives 6 codes. Without table, codes run up to 0xFFFF. The 64-bit sum keeps first + i from
  // overflowing.
  Text16 codes;
  for (int i = 0; i < frames; ++i) {
    const int64_t c = static_cast<int64_t>(first) + i;
    if (table) {
      if (c < 0 || c > 255) break;
      codes.push_back(Font_CodeTableEntry(static_cast<int>(c)));
    } else {
      if (c < 0 || c > 0xFFFF) break;
      codes.push_back(static_cast<uint16_t>(c));
    }
  }
  return codes;
}

// Gives 0 for a missing sprite, so CodesFrom yields no codes and SpriteFont reports the failure
// when no font comes back.
int FrameCount(int sprite) {
  const CSprite* s = Sprite_Get(sprite);
  return s ? s->FrameCount() : 0;
}

// The name uses the count taken before the append, which is the new index: with 5 slots, empty
// ones included, the font is "__newfont5" in slot 5.
void F_font_add(Value& r, CInstance*, CInstance*, int, Value* a) {
  std::unique_ptr<CFontMavrin> f = SystemFromArgs(a);
  const int index = Font_Count();
  f->name = NewName(index);
  Result_Real(r, Font_Append(std::move(f)));
}

// A sprite font into a new slot (font < 0) or an existing one.
void SpriteFont(Value& r, int font, int sprite, const Text16& codes, const Value& prop, const Value& sep) {
  // A null font is reported and answered with -1, and any target slot is left as it was.
  std::unique_ptr<CFontMavrin> f = Font_MakeFromSprite(sprite, codes, Arg_Bool(prop), Arg_Index(sep));
  if (!f) {
    Error(font < 0 ? "Trying to create font from non-existing sprite."
                   : "Trying to replace font from non-existing sprite.");
    Result_Real(r, -1);
    return;
  }
  if (font < 0) {
    f->name = NewName(Font_Count());
    Result_Real(r, Font_Append(std::move(f)));
  } else {
    // Keeping the old name lets Font_Find still find this slot. ReplaceTarget has already made
    // sure the slot exists.
    f->name = Font_Get(font)->name;
    Font_Replace(font, std::move(f));
    Result_Real(r, font);
  }
}

void F_font_add_sprite(Value& r, CInstance*, CInstance*, int, Value* a) {
  const int spr = Arg_Index(a[0]);
  // Codes come through the character table here, while font_replace_sprite uses first as the code
  // itself.
  SpriteFont(r, -1, spr, CodesFrom(Arg_Index(a[1]), FrameCount(spr), true), a[2], a[3]);
}
void F_font_add_sprite_ext(Value& r, CInstance*, CInstance*, int, Value* a) {
  SpriteFont(r, -1, Arg_Index(a[0]), Text_DecodeUtf8(Arg_TextView(a[1])), a[2], a[3]);
}

// The index of an existing font to replace; -1 after the error.
int ReplaceTarget(const Value& v) {
  // Shared by the font_replace forms: on -1 the caller returns without setting r.
  const int font = Arg_Index(v);
  if (!Font_Exists(font)) {
    Error("Trying to replace non-existing font.");
    return -1;
  }
  return font;
}

void F_font_replace(Value& r, CInstance*, CInstance*, int, Value* a) {
  const int font = ReplaceTarget(a[0]);
  if (font < 0) return;
  std::unique_ptr<CFontMavrin> f = SystemFromArgs(a + 1);
  f->name = Font_Get(font)->name;
  Font_Replace(font, std::move(f));
  Result_Real(r, font);
}
void F_font_replace_sprite(Value& r, CInstance*, CInstance*, int, Value* a) {
  const int font = ReplaceTarget(a[0]);
  if (font < 0) return;
  const int spr = Arg_Index(a[1]);
  SpriteFont(r, font, spr, CodesFrom(Arg_Index(a[2]), FrameCount(spr), false), a[3], a[4]);
}
void F_font_replace_sprite_ext(Value& r, CInstance*, CInstance*, int, Value* a) {
  const int font = ReplaceTarget(a[0]);
  if (font < 0) return;
  SpriteFont(r, font, Arg_Index(a[1]), Text_DecodeUtf8(Arg_TextView(a[2])), a[3], a[4]);
}

void F_font_delete(Value&, CInstance*, CInstance*, int, Value* a) {
  const int font = Arg_Index(a[0]);
  if (!Font_Exists(font)) {
    Error("Trying to delete non-existing font.");
    return;
  }
  Batch_Flush();  // queued quads may still use the font's cache page
  // The slot is emptied, not removed, so later fonts keep their indices. The destructor frees a
  // cache page the font owns.
  Font_Delete(font);
}

void F_font_set_cache_size(Value&, CInstance*, CInstance*, int, Value*) {}

// ---- textures ----

CFontMavrin* TextureTarget(const Value& v) {
  CFontMavrin* f = Arg(v);
  if (!f) Error("trying to get texture from non-existing font");
  return f;
}

// The page of a font that has one of its own (built-in, system fonts); -1 otherwise.
int OwnPage(const CFontMavrin& f) { return f.cache ? f.cache->page : f.texturePage; }

// r holds -1 up front so every early return answers -1. A font's own page comes first. Otherwise
// the atlas entry, looked up on first use, gives its handle, and a font with neither stays -1.
void F_font_get_texture(Value& r, CInstance*, CInstance*, int, Value* a) {
  Result_Real(r, -1);
  CFontMavrin* f = TextureTarget(a[0]);
  if (!f) return;
  if (OwnPage(*f) >= 0) Result_Real(r, OwnPage(*f));
  else if (const int entry = Font_AtlasEntry(*f); entry >= 0) Result_Real(r, TPE_Handle(entry));
}

// Defaults to the whole texture. A font with its own page takes that page's extents as the far
// corner, and other non-sprite fonts take their atlas entry's UVs. Sprite fonts and missing fonts
// keep 0, 0, 1, 1.
void F_font_get_uvs(Value& r, CInstance*, CInstance*, int, Value* a) {
  std::array<double, 4> uv = {0, 0, 1, 1};
  if (CFontMavrin* f = TextureTarget(a[0])) {
    if (OwnPage(*f) >= 0) {
      float u = 1, v = 1;
      TPage_UVExtents(OwnPage(*f), u, v);
      uv = {0, 0, u, v};
    } else if (f->spriteIndex < 0) {
      uv = TPE_UVs(Font_AtlasEntry(*f));
    }
  }
  for (int i = 3; i >= 0; --i) {
    Value e = Value_Real(uv[i]);
    Value_Assign(&r, &e, i);
  }
}

// Each count is the exact number of arguments the function above reads, and the _color names share
// the _colour functions.
const BuiltinDef kGraphic[] = {
    {"draw_set_font", F_draw_set_font, 1},
    {"draw_set_halign", F_draw_set_halign, 1},
    {"draw_set_valign", F_draw_set_valign, 1},
    {"draw_text", F_draw_text, 3},
    {"draw_text_ext", F_draw_text_ext, 5},
    {"draw_text_transformed", F_draw_text_transformed, 6},
    {"draw_text_ext_transformed", F_draw_text_ext_transformed, 8},
    {"draw_text_colour", F_draw_text_colour, 8},
    {"draw_text_ext_colour", F_draw_text_ext_colour, 10},
    {"draw_text_transformed_colour", F_draw_text_transformed_colour, 11},
    {"draw_text_ext_transformed_colour", F_draw_text_ext_transformed_colour, 13},
    {"draw_text_color", F_draw_text_colour, 8},
    {"draw_text_ext_color", F_draw_text_ext_colour, 10},
    {"draw_text_transformed_color", F_draw_text_transformed_colour, 11},
    {"draw_text_ext_transformed_color", F_draw_text_ext_transformed_colour, 13},
    {"string_width", F_string_width, 1},
    {"string_height", F_string_height, 1},
    {"string_width_ext", F_string_width_ext, 3},
    {"string_height_ext", F_string_height_ext, 3},
    {"font_get_texture", F_font_get_texture, 1},
    {"font_get_uvs", F_font_get_uvs, 1},
};

const BuiltinDef kResource[] = {
    {"font_exists", F_font_exists, 1},
    {"font_get_name", F_font_get_name, 1},
    {"font_name", F_font_get_name, 1},
    {"font_get_fontname", F_font_get_fontname, 1},
    {"font_get_size", F_font_get_size, 1},
    {"font_get_bold", F_font_get_bold, 1},
    {"font_get_italic", F_font_get_italic, 1},
    {"font_get_first", F_font_get_first, 1},
    {"font_get_last", F_font_get_last, 1},
    {"font_add", F_font_add, 6},
    {"font_add_sprite", F_font_add_sprite, 4},
    {"font_add_sprite_ext", F_font_add_sprite_ext, 4},
    {"font_replace", F_font_replace, 7},
    {"font_replace_sprite", F_font_replace_sprite, 5},
    {"font_replace_sprite_ext", F_font_replace_sprite_ext, 5},
    {"font_delete", F_font_delete, 1},
    {"font_set_cache_size", F_font_set_cache_size, 2},
};

}  // namespace

std::span<const BuiltinDef> Font_GraphicBuiltins() { return kGraphic; }
std::span<const BuiltinDef> Font_ResourceBuiltins() { return kResource; }
