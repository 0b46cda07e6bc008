// Backgrounds: single images used as room layers, tile sets and for free drawing.
// The table holds the backgrounds of the BGND chunk (images on shared texture
// pages) and those made at run time (a CBitmap32 with a page of its own), the
// background_* and draw_background* built-ins, and the drawing of one background
// in every form.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"
#include "value/builtin.h"

struct FrameImage;
struct GameDataChunk;

struct CBackground {
  int32_t width = 0, height = 0;  // bounding size of the entry; 0 without one
  uint8_t transparent = 0, smooth = 0, preload = 0;
  int32_t texturePage = -1;  // own page of a run-time image; -1 while it uses an entry
  std::unique_ptr<CBitmap32> bitmap;  // run-time image
  uint32_t entryOffset = 0;  // file offset of the TexturePageEntry record (0 = none)
  int32_t entry = -1;        // its index, found on first use (the TPAG chunk may come later)

  bool HasBitmap() const { return bitmap && bitmap->valid; }
};

// ---- The table ---------------------------------------------------------------------------

void Background_RegisterChunkReader();
// The BGND reader itself (tests).
void Background_ReadChunk(const GameDataChunk& chunk);
int32_t Background_Count();  // slots, deleted ones included
bool Background_Exists(int32_t index);
CBackground* Background_Get(int32_t index);  // null when it does not exist
// First match in index order; -1 when none.
int32_t Background_Find(const char* name);
const char* Background_GetName(int32_t index);  // "<undefined>" when missing
// The image of a background as drawing sees it; false when it has none.
bool Background_Frame(int32_t index, FrameImage& out);
// Largest distance from the origin (0, 0) to a corner, rounded up.
double Background_CullRadius(const CBackground& b);
// Frees every background and its pages (game end, tests).
void Background_Clear();

// ---- Run-time backgrounds ----------------------------------------------------------------

// Appends a background holding the image (page made at once); returns its index.
int32_t Background_AddBitmap(CBitmap32 image, bool transparent, bool smooth, bool preload);
// Puts the image into an existing background, replacing its pages.
void Background_SetBitmap(int32_t index, CBitmap32 image, bool transparent, bool smooth, bool preload);
// Appends a background without an image (one whose image is still downloading).
int32_t Background_AddEmpty();
bool Background_Delete(int32_t index);
// A copy of the background's image: its own bitmap, or read back from its page.
bool Background_CopyImage(int32_t index, CBitmap32& out);

// Gradient kinds 0 horizontal, 1 vertical, 2 rectangle, 3 ellipse, 4 double
// horizontal, 5 double vertical; any other kind is black. Sizes at least 1.
CBitmap32 Background_Gradient(int32_t width, int32_t height, uint32_t col1, uint32_t col2, int32_t kind);
// Per channel the nearest integer, halves to even, of c1 (1 - t) + c2 t (game colours).
uint32_t Background_Merge(uint32_t col1, uint32_t col2, double t);

// ---- Drawing -----------------------------------------------------------------------------

// Each reports "Trying to draw non-existing background." for a missing background.
// Colours are vertex colours 0xAARRGGBB.
void Background_Draw(int32_t back, double x, double y, uint32_t colour);
void Background_DrawExt(int32_t back, double x, double y, double xscale, double yscale, double angle,
                        uint32_t colour);
void Background_DrawStretched(int32_t back, double x, double y, double w, double h, uint32_t colour);
void Background_DrawPart(int32_t back, double left, double top, double w, double h, double x, double y,
                         double xscale, double yscale, uint32_t colour);
void Background_DrawGeneral(int32_t back, double left, double top, double w, double h, double x, double y,
                            double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4);
// Tiled in the given directions over the area (left, top, width, height).
void Background_DrawTiled(int32_t back, double x, double y, double xscale, double yscale, bool htiled, bool vtiled,
                          double left, double top, double width, double height, uint32_t colour);

// ---- Built-ins -----------------------------------------------------------------------------

// background_* ("Resource.."); the argument lists of the data generation (700 or 800).
std::vector<BuiltinDef> Background_ResourceBuiltins(int generation);
// draw_background*, background_get_texture, background_get_uvs ("Graphic..").
std::span<const BuiltinDef> Background_GraphicBuiltins();
