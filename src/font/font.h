// Fonts: the FONT chunk's fonts (glyph atlases on texture pages), sprite fonts
// made from a sprite's frames, system fonts rendered glyph by glyph with FreeType
// into a cache page, and the built-in font used when no font is set. This header
// is the model: the table, glyph look-up, the drawing state and text drawing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "font/layout.h"
#include "gamedata/gamedata.h"

class FontFace;
struct CTexture;

struct FontGlyph {
  uint16_t code = 0;
  int16_t x = -1, y = -1;  // rectangle in the atlas entry (or on the page); -1 while not cached
  int16_t width = 0, height = 0;
  int16_t shift = 0;   // advance in pixels
  int16_t offset = 0;  // left edge from the pen
  int frame = -1;      // sprite fonts: the frame drawn
  std::vector<std::pair<uint16_t, int16_t>> kerning;  // (other character, amount)
};

// The glyph cache of a system font: a 512 x 512 page of equal cells, handed out
// from the end of the list and moved to its front.
struct FontGlyphCache {
  static constexpr int kSide = 512;
  int page = -1;
  int cellWidth = 0, cellHeight = 0;
  struct Cell {
    int x = 0, y = 0;
    int code = -1;  // the glyph holding the cell, -1 none
  };
  std::vector<Cell> cells;  // front: most recently assigned
};

class CFontMavrin {
 public:
  CFontMavrin();
  ~CFontMavrin();
  std::string name, faceName;
  int size = 0;
  bool bold = false, italic = false;
  int charset = 0;
  int antiAlias = 3;
  int first = 0, last = 0;
  int spriteIndex = -1;
  int texturePage = -1;        // -1 while the atlas entry is used
  uint32_t entryOffset = 0;    // the atlas TPAG record in the game data
  int entry = -1;              // its TexturePageEntry, once resolved
  bool entryResolved = true;
  int atlasWidth = 0, atlasHeight = 0;
  double xscale = 1, yscale = 1;
  double margin = 0.5;
  std::vector<FontGlyph> glyphs;  // sorted by code
  int lineHeight = 0;             // the largest glyph height ("max")
  std::unique_ptr<FontFace> face;  // system fonts
  std::vector<uint8_t> fileData;
  std::unique_ptr<FontGlyphCache> cache;

  const FontGlyph* Find(uint16_t code) const;  // by bisection; null when missing
  FontGlyph* Find(uint16_t code);
  int Advance(uint16_t code) const {
    const FontGlyph* g = Find(code);
    return g ? g->shift : 0;
  }
  bool IsSystem() const { return cache != nullptr || face != nullptr; }
  // Sorts the glyphs by code (the first of equal codes stays) and takes the
  // line height from them.
  void SortGlyphs();
};

// ---- The table ------------------------------------------------------------------

void Font_RegisterChunkReader();  // FONT
// The FONT reader: replaces the table; throws DataError for a corrupt record.
void Font_ReadChunk(const GameDataChunk& chunk);
bool Font_Exists(int index);
CFontMavrin* Font_Get(int index);  // null when missing
int Font_Count();                  // slots, empty ones included
int Font_Find(const char* name);   // -1 when none
const char* Font_GetName(int index);  // "<undefined>" when missing
// Appends a font; returns its index.
int Font_Append(std::unique_ptr<CFontMavrin> font);
// Puts a font into an existing slot (the old one is freed).
void Font_Replace(int index, std::unique_ptr<CFontMavrin> font);
void Font_Delete(int index);
void Font_Clear();
// Entry i of the FONT chunk's character table (i in 0..255; i itself without one).
uint16_t Font_CodeTableEntry(int i);
// The atlas entry of a font of the game data (-1 when none).
int Font_AtlasEntry(CFontMavrin& f);

// The built-in font (made on first use; its page once a device exists).
CFontMavrin& Font_BuiltIn();
// Textures of fonts with a run-time atlas (the built-in font's page).
void Font_InitTextures();

// ---- System fonts ----------------------------------------------------------------

// A font from a file of the save area or the game's folder, rendered with
// FreeType; without glyphs when the file cannot be used (logged).
std::unique_ptr<CFontMavrin> Font_MakeSystem(const std::string& fileName, int size, bool bold, bool italic, int first,
                                             int last);
// The same from the file's bytes (tests, the fuzz target).
std::unique_ptr<CFontMavrin> Font_MakeSystemFromData(std::vector<uint8_t> data, const std::string& fileName, int size,
                                                     bool bold, bool italic, int first, int last);
// Makes sure a glyph of a system font has a cache cell; false when it cannot.
bool Font_CacheGlyph(CFontMavrin& f, FontGlyph& g);
void Font_ShutdownFreeType();

// ---- Sprite fonts ------------------------------------------------------------------

// Frame i shows codes[i] (the list is cut to the frame count); null when the
// sprite does not exist.
std::unique_ptr<CFontMavrin> Font_MakeFromSprite(int sprite, const Text16& codes, bool proportional, int sep);

// ---- Drawing state and text ---------------------------------------------------------------

constexpr int kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2;
constexpr int kAlignTop = 0, kAlignMiddle = 1, kAlignBottom = 2;
struct TextState {
  int font = -1;  // -1: the built-in font
  int halign = kAlignLeft, valign = kAlignTop;
};
TextState& Text_State();
void Text_SetFont(int font);
void Text_SetHAlign(int a);  // anything but centre and right is left
void Text_SetVAlign(int a);  // anything but middle and bottom is top
// The current font, the built-in one when the index is missing.
CFontMavrin& Text_CurrentFont();

struct TextDraw {
  double x = 0, y = 0;
  double sep = -1, width = -1;
  bool transformed = false;
  double xscale = 1, yscale = 1, angle = 0;
  bool gradient = false;
  uint32_t colours[4] = {};  // game colours c1..c4 (gradient)
  double alpha = 1;          // gradient alpha
};
void Text_Draw(std::string_view text, const TextDraw& d);
TextSize Text_Size(std::string_view text, double sep, double width);
