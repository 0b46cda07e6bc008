// Textures and texture pages: CTexture over the graphics device, the page table
// that sprites, backgrounds, fonts and surfaces index, the TXTR/TPAG chunk readers,
// and the logic of the texture built-ins.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/containers.h"
#include "image/image.h"
#include "platform/gfx.h"

// Format codes of texture creation.
constexpr int kTexFormatFromImage = 0;
constexpr int kTexFormatA8R8G8B8 = 6;
constexpr int kTexFormatR16F = 9;
constexpr int kTexFormatR32F = 10;
constexpr int kTexFormatA4R4G4B4 = 11;

constexpr uint32_t kTexFlagNeedsResolve = 1u << 0;
constexpr uint32_t kTexFlagDefaultPool = 1u << 3;
constexpr uint32_t kTexFlagManaged = 1u << 4;

struct CTexture {
  int formatCode = kTexFormatA8R8G8B8;
  uint32_t packedSize = 0;  // bits 0-12 width - 1, 13-25 height - 1, 26-31 mip levels - 1
  uint32_t flags = 0;
  gfx::Texture texture = 0;
  int textureWidth = 0, textureHeight = 0;  // the device texture
  int imageWidth = 0, imageHeight = 0;      // the image it was made from
  bool renderTarget = false;
  CArray<uint8_t> shadow;                   // last uploaded pixels, textureWidth * bpp per row
};

// Start at 1 and double while smaller; requests above 4094 give 4096.
int Texture_PowerOfTwo(int size);

// The device every texture lives on (null: no textures can be made).
void Texture_SetDevice(gfx::Device* device);
gfx::Device* Texture_Device();

// Ordinary textures are rounded to powers of two; render targets keep the exact size.
CTexture* Texture_Create(int width, int height, int mipLevels, bool renderTarget, int formatCode);
CTexture* Texture_CreateFromPixels(const uint32_t* pixels, int width, int height);
struct ImageInfo {
  int width = 0, height = 0, bitsPerPixel = 0, formatCode = 0;
};
CTexture* Texture_CreateFromImage(const uint8_t* data, size_t size, ImageInfo* info, int formatCode);
// Rows of width x height pixels (4 or 2 bytes each by format) into the top-left corner.
bool Texture_Upload(CTexture* t, int level, int width, int height, const void* pixels);
// Re-sends a clipped rectangle of the shadow copy.
bool Texture_UploadRect(CTexture* t, int x, int y, int width, int height);
void Texture_Bind(int stage, CTexture* t);
void Texture_Free(CTexture* t);

// The texture-page table.
struct TexturePage {
  CTexture* texture = nullptr;
  int16_t width = 0, height = 0;
  float texelWidth = 1, texelHeight = 1;
  uint8_t inUse = 0;
};

int TPage_NewRenderTarget(int width, int height);
int TPage_Wrap(CTexture* texture, int width, int height);
// Raw pixels when size == width * height * 4, otherwise encoded image data.
int TPage_NewFromData(int width, int height, const uint8_t* data, size_t size);
int TPage_NewFromTxtr(const uint8_t* data, size_t size, uint32_t flags);
int TPage_NewFromBitmap(const CBitmap32* bitmap);
int TPage_NewFromAlpha(int width, int height, const uint8_t* alpha);
bool TPage_Exists(int index);
TexturePage* TPage_Get(int index);
CTexture* TPage_GetTexture(int index);
void TPage_Free(int index);
void TPage_FreeAll();
int TPage_Count();  // slots, free ones included
// width * texel width, height * texel height; 1 for a missing page.
void TPage_UVExtents(int index, float& u, float& v);

// One image's rectangle on a page.
struct TexturePageEntry {
  int16_t x = 0, y = 0, width = 0, height = 0;
  int16_t xOffset = 0, yOffset = 0;
  int16_t targetWidth = 0, targetHeight = 0;
  int16_t boundingWidth = 0, boundingHeight = 0;
  int16_t texturePage = 0;
};

// Handles of entries as the game sees them: never a page index (pages stay far
// below this base; anything from 2048 up that is no page is taken as an entry).
constexpr int32_t kEntryHandleBase = 0x01000000;
int TPE_Add(const TexturePageEntry& e);  // entries made at run time; returns the index
int TPE_Count();
TexturePageEntry* TPE_Get(int index);
// The entry a TPAG record at a file offset became (-1 when none).
int TPE_FindByOffset(uint32_t fileOffset);
int32_t TPE_Handle(int index);
// The page a handle designates: a page index, or an entry's page; -1 when neither.
int Texture_PageOfHandle(double handle);
// [x / page w, y / page h, (x + target w) / page w, (y + target h) / page h], [0,0,1,1] without entry.
std::array<double, 4> TPE_UVs(int index);
void TPE_Clear();

// Chunk readers: TPAG keeps the entries, TXTR makes the pages and renumbers them.
void Texture_RegisterChunkReaders();

// Per-stage switches applied as sampler and texture-stage states.
struct TextureStageSwitches {
  uint8_t interpolate[gfx::kStages] = {};
  uint8_t repeat[gfx::kStages] = {};
  // Stage 0 modulates the texture by the vertex colour and alpha (else the texture alone).
  uint8_t blending = 1;
};
TextureStageSwitches& Texture_Switches();
void Texture_ApplyStageStates();  // re-sends the switches (start-up and reset)

// Hooks of later layers: the batcher's flush, surfaces marked lost, the error report.
struct TextureHooks {
  void (*flushBatch)() = nullptr;
  void (*markSurfacesLost)() = nullptr;
  void (*reportError)(const char* message) = nullptr;  // default: the debug console
};
TextureHooks& Texture_Hooks();

// Texture pages and stage switches as game code sees them (numbers as it passes
// them; the handlers are in draw_device_builtins.cpp).
double TexturePage_Exists(double t);
double Texture_WidthFraction(double t);
double Texture_HeightFraction(double t);
double Texture_TexelWidth(double h);
double Texture_TexelHeight(double h);
double Texture_BindStage(double stage, double h);
double Texture_SetInterpolation(double b);
double Texture_SetStageInterpolation(double stage, double b);
double Texture_SetRepeat(double b);
double Texture_SetStageRepeat(double stage, double b);
double Texture_SetBlending(double b);
double Texture_PreloadPage(double t);
double Texture_SetPriority(double t, double n);
double Texture_FlushAll();

