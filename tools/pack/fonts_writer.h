// FONT chunk: fonts rendered from TTF/OTF files with FreeType into one glyph
// atlas each (a texture-page entry), with their glyph records and kerning pairs,
// followed by the 256-entry character table of sprite fonts.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pack/texture_pages.h"
#include "pack/writer.h"

struct FontGlyphDef {
  uint16_t code = 0;
  int16_t x = 0, y = 0, width = 0, height = 0, shift = 0, offset = 0;
  std::vector<std::pair<uint16_t, int16_t>> kerning;
};

struct FontDef {
  bool present = true;
  std::string name, faceName;
  int32_t size = 12;
  bool bold = false, italic = false;
  int first = 32, last = 127;
  int antiAlias = -1;  // -1: not given
  float xscale = 1, yscale = 1;
  int entry = -1;  // the atlas: a texture-page entry index
  std::vector<FontGlyphDef> glyphs;  // sorted by code
};

// Renders the characters first..last that the face has (and the space) into an
// atlas; false with a message when the file is not a usable font.
bool Font_Render(const std::vector<uint8_t>& fileData, FontDef& font, PackImage& atlas, std::string& error);

void WriteFonts(GameDataWriter& w, const std::vector<FontDef>& fonts, const ChunkBuilder& tpag, size_t entryCount);
