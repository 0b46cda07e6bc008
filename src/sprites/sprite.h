// Sprites: animated images with an origin, a bounding box and collision masks.
// They come from the SPRT chunk (frames are rectangles on the shared pages) or are
// made at run time from image files and the screen (each frame a CBitmap32 with a
// page of its own). This header is the model, its look-ups and drawing; the
// sprite_* and draw_sprite* built-ins sit on top of it.
#pragma once
#include <functional>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gamedata/gamedata.h"
#include "sprites/frame_draw.h"
#include "image/image.h"
#include "value/builtin.h"

class CInstance;

constexpr int kBBoxAutomatic = 0, kBBoxFull = 1, kBBoxManual = 2;
constexpr int kMaskPrecise = 0, kMaskRectangle = 1, kMaskEllipse = 2, kMaskDiamond = 3;

// One frame: a page rectangle of the game data (entry), or a run-time image on
// a page of its own.
struct SpriteFrame {
  uint32_t entryOffset = 0;  // file frames: the TPAG record, resolved on first use
  int entry = -1;            // TexturePageEntry index; -1 none
  bool resolved = true;
  CBitmap32 bitmap;          // run-time frames (valid)
  int page = -1;             // the bitmap's page; -1 until made
  bool Runtime() const { return bitmap.valid; }
};
// The texture-page entry of a file frame, looked up on first use; -1 when none.
int Sprite_FrameEntry(SpriteFrame& fr);

class CSprite {
 public:
  std::string name;
  int index = -1;
  int width = 0, height = 0;
  int bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
  int bboxMode = kBBoxAutomatic;
  bool transparent = true, smooth = false, preload = true, precise = false;
  int xorigin = 0, yorigin = 0;
  int cullRadius = 0;
  std::vector<SpriteFrame> frames;
  // One byte per pixel (1 solid), width * height each: one per frame, or fewer
  // (then frame i uses mask i mod count).
  std::vector<std::vector<uint8_t>> masks;
  bool sharedMask = false;
  bool masksValid = false;
  bool fileMasks = false;  // the masks stored in the game data, kept while not precise
  // How run-time masks are built again after a change (sprite_collision_mask).
  bool separateMasks = true;
  int maskKind = kMaskPrecise;
  double maskTolerance = 0;

  int FrameCount() const { return static_cast<int>(frames.size()); }
  // The mask of frame i (i wraps, negatives included); null without masks.
  const std::vector<uint8_t>* Mask(int frame) const;
};

// ---- The table -------------------------------------------------------------------

void Sprite_RegisterChunkReader();  // SPRT
// The SPRT reader: replaces the table; throws DataError for a corrupt record.
void Sprite_ReadChunk(const GameDataChunk& chunk);
bool Sprite_Exists(int index);
CSprite* Sprite_Get(int index);  // null when missing
int Sprite_Count();              // slots, empty ones included
// First match in index order; -1 when none.
int Sprite_Find(const char* name);
// The name of an index; "<undefined>" when missing.
const char* Sprite_GetName(int index);
// Appends an empty sprite named "__newsprite<N>"; returns its index.
int Sprite_AddEmpty();
// Frees the sprite's pages and empties its slot (the index is not reused).
void Sprite_Delete(int index);
// Frees every sprite (game end, tests).
void Sprite_Clear();
// Frame index wrapped into [0, count) (negatives too); 0 without frames.
int Sprite_WrapFrame(const CSprite& s, int64_t frame);

// ---- Geometry, boxes and masks --------------------------------------------------------

// Largest distance from the origin to a corner of the image, each rounded up.
int Sprite_CullRadius(int width, int height, int xorigin, int yorigin);
void Sprite_UpdateCullRadius(CSprite& s);
// The box by its mode (manual keeps it).
void Sprite_ComputeBBox(CSprite& s);
// Rebuilds the masks from the sprite's mask parameters (precise or not).
void Sprite_BuildMasks(CSprite& s);
// The mask of one kind over a frame's pixels (kind 0) or the bounding box.
std::vector<uint8_t> Sprite_MakeMask(const CSprite& s, const CBitmap32* pixels, int kind, double tolerance);
// The pixels of a frame at the sprite's size (run-time images, or read back from
// the page of a file frame); invalid when there are none.
CBitmap32 Sprite_FramePixels(CSprite& s, int frame);

// ---- Run-time images ----------------------------------------------------------------------

// Splits an image into count frames side by side (width / count each).
bool Sprite_SetStrip(CSprite& s, const CBitmap32& image, int count, bool removeBack, bool smooth);
// Makes the pages of run-time frames that have none (and frees nothing else).
void Sprite_MakeTextures(CSprite& s);
// Downloads of images named by an http:// or https:// URL, filled in by the
// network layer. fetch starts the download of url for the resource at index; on
// the game thread, once the response is in, done(bytes, size) runs (bytes is null
// unless the response had status 200 and data) and then the image-loaded event.
// False when no download was started.
using ImageFetchDone = std::function<void(const uint8_t* bytes, size_t size)>;
struct ImageFetchHooks {
  std::function<bool(const std::string& url, int32_t index, ImageFetchDone done)> fetch;
};
ImageFetchHooks& Image_FetchHooks();
// Decodes downloaded image data by its first bytes: JPEG (FF D8 FF), GIF ("GIF8")
// or PNG (89 "PNG"); false for anything else.
bool Image_DecodeDownloaded(const uint8_t* bytes, size_t size, DecodedImage& out);

// Frees the pages of every run-time frame.
void Sprite_FreeTextures(CSprite& s);
// After new images: size-dependent values, box and masks, pages.
void Sprite_ImagesChanged(CSprite& s);
// A copy with its own pages (file frames become run-time images when their
// pixels can be read back).
void Sprite_CopyInto(CSprite& dst, const CSprite& src);

// ---- Drawing --------------------------------------------------------------------------------

// The frame as drawing sees it; false (logged with the sprite's name) when it cannot be drawn.
bool Sprite_FrameImage(CSprite& s, int frame, FrameImage& out);
// Culling decisions (true: draw) against the view culling rectangle.
bool Sprite_CullSimple(const CSprite& s, double x, double y);
bool Sprite_CullExt(const CSprite& s, double x, double y, double xscale, double yscale);
bool Sprite_CullGeneral(const CSprite& s, double x, double y, double xscale, double yscale);

void Sprite_DrawSimple(CSprite& s, int64_t frame, double x, double y, uint32_t colour);
void Sprite_DrawExt(CSprite& s, int64_t frame, double x, double y, double xscale, double yscale, double angle,
                    uint32_t colour, bool cull);
// Default drawing of an instance without a Draw event.
void Sprite_DrawInstance(CInstance* inst);

// ---- Built-ins -------------------------------------------------------------------------------

// sprite_* ("Resource.."), by data generation (700 or 800).
std::vector<BuiltinDef> Sprite_ResourceBuiltins(int generation);
// draw_sprite*, draw_self, sprite_get_texture, sprite_get_uvs ("Graphic..").
std::span<const BuiltinDef> Sprite_GraphicBuiltins();
