// The graphics device: a small Direct3D 9 style device of our own. Callers speak
// in Direct3D's enumeration space (render states, sampler and texture-stage
// states, transforms, flexible vertex formats) and with its conventions: row 0
// at the top of every target, pixel centres on integer coordinates, clockwise
// front faces, depth from 0 to 1, pixels as 32-bit 0xAARRGGBB words.
// Backends: OpenGL 3.3 core (platform/gl) and a recording backend for tests
// (platform/record).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gfx {

// Render states (values as Direct3D 9 numbers them).
enum : uint32_t {
  RS_ZENABLE = 7, RS_FILLMODE = 8, RS_SHADEMODE = 9, RS_ZWRITEENABLE = 14, RS_ALPHATESTENABLE = 15,
  RS_SRCBLEND = 19, RS_DESTBLEND = 20, RS_CULLMODE = 22, RS_ZFUNC = 23, RS_ALPHAREF = 24, RS_ALPHAFUNC = 25,
  RS_DITHERENABLE = 26, RS_ALPHABLENDENABLE = 27, RS_FOGENABLE = 28, RS_STENCILENABLE = 52,
  RS_STENCILFAIL = 53, RS_STENCILZFAIL = 54, RS_STENCILPASS = 55, RS_STENCILFUNC = 56, RS_STENCILREF = 57,
  RS_STENCILMASK = 58, RS_STENCILWRITEMASK = 59, RS_TEXTUREFACTOR = 60, RS_LIGHTING = 137,
  RS_COLORWRITEENABLE = 168, RS_BLENDOP = 171, RS_SCISSORTESTENABLE = 174,
  RS_SEPARATEALPHABLENDENABLE = 206, RS_SRCBLENDALPHA = 207, RS_DESTBLENDALPHA = 208, RS_BLENDOPALPHA = 209,
  RS_COUNT = 256
};
enum : uint32_t {
  BLEND_ZERO = 1, BLEND_ONE, BLEND_SRCCOLOR, BLEND_INVSRCCOLOR, BLEND_SRCALPHA, BLEND_INVSRCALPHA,
  BLEND_DESTALPHA, BLEND_INVDESTALPHA, BLEND_DESTCOLOR, BLEND_INVDESTCOLOR, BLEND_SRCALPHASAT,
  BLEND_BOTHSRCALPHA, BLEND_BOTHINVSRCALPHA
};
enum : uint32_t { BLENDOP_ADD = 1, BLENDOP_SUBTRACT, BLENDOP_REVSUBTRACT, BLENDOP_MIN, BLENDOP_MAX };
enum : uint32_t { CMP_NEVER = 1, CMP_LESS, CMP_EQUAL, CMP_LESSEQUAL, CMP_GREATER, CMP_NOTEQUAL, CMP_GREATEREQUAL, CMP_ALWAYS };
enum : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum : uint32_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2 };
enum : uint32_t { STENCILOP_KEEP = 1, STENCILOP_ZERO, STENCILOP_REPLACE, STENCILOP_INCRSAT, STENCILOP_DECRSAT,
                  STENCILOP_INVERT, STENCILOP_INCR, STENCILOP_DECR };

// Sampler states.
enum : uint32_t { SAMP_ADDRESSU = 1, SAMP_ADDRESSV = 2, SAMP_ADDRESSW = 3, SAMP_MAGFILTER = 5, SAMP_MINFILTER = 6,
                  SAMP_MIPFILTER = 7, SAMP_COUNT = 14 };
enum : uint32_t { TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3, TADDRESS_BORDER = 4 };
enum : uint32_t { TEXF_NONE = 0, TEXF_POINT = 1, TEXF_LINEAR = 2, TEXF_ANISOTROPIC = 3 };

// Texture-stage states.
enum : uint32_t { TSS_COLOROP = 1, TSS_COLORARG1 = 2, TSS_COLORARG2 = 3, TSS_ALPHAOP = 4, TSS_ALPHAARG1 = 5,
                  TSS_ALPHAARG2 = 6, TSS_COUNT = 33 };
enum : uint32_t { TOP_DISABLE = 1, TOP_SELECTARG1, TOP_SELECTARG2, TOP_MODULATE, TOP_MODULATE2X, TOP_MODULATE4X,
                  TOP_ADD };
enum : uint32_t { TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3 };

enum : uint32_t { TS_VIEW = 2, TS_PROJECTION = 3, TS_WORLD = 256 };
enum : uint32_t { CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2, CLEAR_STENCIL = 4 };
enum : uint32_t { PT_POINTLIST = 1, PT_LINELIST, PT_LINESTRIP, PT_TRIANGLELIST, PT_TRIANGLESTRIP, PT_TRIANGLEFAN };
// Flexible vertex format bits understood by the device.
enum : uint32_t { FVF_XYZ = 0x002, FVF_NORMAL = 0x010, FVF_DIFFUSE = 0x040, FVF_TEX1 = 0x100, FVF_TEX2 = 0x200 };

constexpr int kStages = 8;  // sampler and texture stages
constexpr int kTargetSlots = 4;  // simultaneous render targets

// Texture format codes of the texture layer.
enum class TexFormat : int { A8R8G8B8 = 6, R16F = 9, R32F = 10, A4R4G4B4 = 11 };
int BytesPerPixel(TexFormat f);

using Texture = uint32_t;  // 0: none; for SetRenderTarget, 0 is the back buffer

struct Viewport {
  int x = 0, y = 0, width = 0, height = 0;
  float minZ = 0, maxZ = 1;
  bool operator==(const Viewport&) const = default;
};

// Row-vector matrices as Direct3D keeps them: v' = v * M, m[row * 4 + col].
struct Matrix {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  static Matrix Identity() { return {}; }
  float& at(int r, int c) { return m[r * 4 + c]; }
  float at(int r, int c) const { return m[r * 4 + c]; }
  bool operator==(const Matrix&) const = default;
};
Matrix Multiply(const Matrix& a, const Matrix& b);  // a then b

struct Stats {
  int64_t drawCalls = 0;
  int64_t primitives = 0;
  int64_t textureChanges = 0;
  int64_t textureUploads = 0;
  int64_t presents = 0;
};

// The state a fresh Direct3D 9 device starts with (dithering stays off).
uint32_t DefaultRenderState(uint32_t state);
uint32_t DefaultSamplerState(uint32_t state);
uint32_t DefaultTextureStageState(int stage, uint32_t state);

class Device {
 public:
  virtual ~Device() = default;

  virtual std::string Renderer() const = 0;  // "renderer | version" of the backend
  virtual int MaxTextureSize() const = 0;

  // The back buffer (render target 0 = Texture 0) and presentation.
  virtual bool ResizeBackBuffer(int width, int height) = 0;
  virtual int BackBufferWidth() const = 0;
  virtual int BackBufferHeight() const = 0;
  virtual void SetPresentInterval(int interval) = 0;  // 0 immediate, 1 wait for the vertical blank
  virtual void Present() = 0;

  // Textures. Sizes are exact (the texture layer rounds); 0 on failure.
  virtual Texture CreateTexture(int width, int height, TexFormat format, bool renderTarget) = 0;
  // Uploads rows of pixels into the rectangle; pitch in bytes.
  virtual bool UploadTexture(Texture t, int x, int y, int width, int height, const void* pixels, int pitch) = 0;
  virtual void FreeTexture(Texture t) = 0;
  virtual bool TextureSize(Texture t, int& width, int& height) const = 0;

  virtual void SetRenderTarget(Texture t) = 0;  // 0: the back buffer
  virtual Texture RenderTarget() const = 0;
  // Further simultaneous targets (slots 1 .. kTargetSlots - 1; 0: none). Slot 0 is
  // SetRenderTarget; the others stay bound when it changes.
  virtual void SetExtraRenderTarget(int slot, Texture t) = 0;
  virtual Texture ExtraRenderTarget(int slot) const = 0;
  // Copies a rectangle between two render targets (same size, cut to both); false
  // when either is not a live render target.
  virtual bool CopyRect(Texture src, int sx, int sy, int width, int height, Texture dst, int dx, int dy) = 0;
  // Textures alive on the device, the back buffer not counted.
  virtual int LiveTextureCount() const = 0;
  virtual void SetViewport(const Viewport& vp) = 0;
  virtual Viewport GetViewport() const = 0;
  // Clears the current viewport of the current target (flags CLEAR_*).
  virtual void Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) = 0;

  virtual void SetRenderState(uint32_t state, uint32_t value) = 0;
  virtual uint32_t GetRenderState(uint32_t state) const = 0;
  virtual void SetSamplerState(int stage, uint32_t state, uint32_t value) = 0;
  virtual uint32_t GetSamplerState(int stage, uint32_t state) const = 0;
  virtual void SetTextureStageState(int stage, uint32_t state, uint32_t value) = 0;
  virtual uint32_t GetTextureStageState(int stage, uint32_t state) const = 0;
  virtual void SetTransform(uint32_t which, const Matrix& m) = 0;
  virtual Matrix GetTransform(uint32_t which) const = 0;
  virtual void SetTexture(int stage, Texture t) = 0;

  // Draws primCount primitives from vertices in memory (streamed to the device).
  virtual void DrawPrimitiveUP(uint32_t primType, uint32_t primCount, const void* vertices, uint32_t stride,
                               uint32_t fvf) = 0;
  // Reads a rectangle of a target (0: the back buffer) as rows of 0xAARRGGBB, top row first.
  virtual bool ReadPixels(Texture t, int x, int y, int width, int height, uint32_t* out) = 0;

  const Stats& GetStats() const { return stats_; }
  void ResetStats() { stats_ = {}; }

 protected:
  Stats stats_;
};

// Number of vertices for primCount primitives of a kind (0 for an unknown kind).
uint32_t VertexCount(uint32_t primType, uint32_t primCount);
// Bytes of one vertex of a flexible vertex format (0 when it has no position).
uint32_t FvfStride(uint32_t fvf);

}  // namespace gfx
