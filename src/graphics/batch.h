// The primitive batcher and the drawing state: every 2D draw asks for room for n
// vertices of one primitive kind, texture and vertex format, writes them in place,
// and the batcher decides when the accumulated run goes to the device in one draw.
// It also owns the render-state and sampler caches, the current colour, alpha and
// depth, the matrices, the clear, the view culling rectangle and the shape built-ins.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/gfx.h"
#include "value/builtin.h"

struct CTexture;

// The two vertex layouts 2D drawing writes (sizes 16 and 24 of the allocator).
struct Vertex16 {
  float x, y, z;
  uint32_t colour;  // 0xAARRGGBB
};
struct Vertex24 {
  float x, y, z;
  uint32_t colour;  // 0xAARRGGBB
  float u, v;
};
static_assert(sizeof(Vertex16) == 16 && sizeof(Vertex24) == 24);

// Primitive kinds: the pr_* constants (gfx::PT_POINTLIST .. gfx::PT_TRIANGLEFAN).

// Room for count vertices of a kind, texture (null: none) and vertex size (16, 24,
// 36) or FVF code, to be written at once. Continues the open batch when it can.
void* Batch_Alloc(int kind, CTexture* texture, uint32_t vertexSizeOrFvf, int count);
inline Vertex24* Batch_Alloc24(int kind, CTexture* texture, int count) {
  return static_cast<Vertex24*>(Batch_Alloc(kind, texture, 24, count));
}
inline Vertex16* Batch_Alloc16(int kind, int count) {
  return static_cast<Vertex16*>(Batch_Alloc(kind, nullptr, 16, count));
}
// Draws the open batch, then applies pending render and sampler states.
void Batch_Flush();
// Frame end bookkeeping (buffers recycled after 3 frames, frame counter).
void Batch_EndFrame();
// Draws vertices the caller keeps (static buffers): flushes, binds the texture to
// the base stage and draws them at once.
void Batch_DrawBuffer(int kind, int vertexCount, CTexture* texture, const void* vertices, uint32_t vertexSizeOrFvf);
// A texture being freed: the open batch forgets it.
void Batch_ForgetTexture(CTexture* texture);
// Another device (or none): the open batch is dropped and every state is sent again.
void Batch_DeviceChanged();
// Bytes of one vertex of a flexible vertex format code.
uint32_t Batch_FvfStride(uint32_t fvf);

// The renderer's render-state numbers 1..32 and sampler entries (stage 0..7,
// kind 0 mag filter, 1 min filter, 2 U address, 3 V address); applied at the next flush.
void Batch_SetRenderState(int number, uint32_t value);
uint32_t Batch_GetRenderState(int number);  // the wanted value
void Batch_SetSamplerState(int stage, int kind, uint32_t value);
void Batch_MarkAllDirtyAndApply();  // after device creation and reset
void Batch_ApplyDefaults();         // after device creation and reset

// Matrices: 0 view, 1 projection, 2 world. A projection set while the 2D flag
// (Graphics().mode2D) is on gets the half-pixel shift on the device; the slot keeps
// the matrix as given.
void Batch_SetMatrix(int slot, const gfx::Matrix& m);
gfx::Matrix Batch_GetMatrix(int slot);
const gfx::Matrix& Batch_WorldView();            // world x view
const gfx::Matrix& Batch_WorldViewProjection();  // world x view x projection

// Clear after a flush: colour 0xAABBGGRR (game colour, alpha in the top byte),
// flags gfx::CLEAR_*.
void Batch_Clear(uint32_t colourWithAlpha, float depth, uint32_t flags);

struct BatchCounters {
  int64_t drawCalls = 0;
  int64_t textureChanges = 0;
  int64_t triangles = 0;
  int64_t largestBatch = 0;
};
BatchCounters& Batch_Counters();
// Forgets buffers, batch and cached states (device released, tests).
void Batch_Shutdown();

// The vertex-buffer pool as tests and the debug overlay see it, in creation order.
struct BatchBufferInfo {
  uint32_t fvf = 0, stride = 0;
  int capacity = 0, used = 0;
  int64_t stamp = 0;
  uint32_t flags = 0;      // kBatchBuffer*
  uint32_t lastLock = 0;   // kBatchLock* of the last lock
};
constexpr uint32_t kBatchBufferLocked = 1, kBatchBufferDynamic = 2, kBatchBufferLockedThisFrame = 4;
constexpr uint32_t kBatchLockNoOverwrite = 0x1000, kBatchLockDiscard = 0x2000;
std::vector<BatchBufferInfo> Batch_Pool();
int64_t Batch_FrameNumber();
int Batch_OpenKind();  // -1 when no batch is open

// Later layers: shaders (base-texture stage, matrices, switching off for manual
// clears) and vertex declarations (codes with bit 24 set).
struct BatchHooks {
  std::function<int()> baseTextureStage;  // -1 or unset: stage 0
  std::function<void()> matricesChanged;
  std::function<int()> currentShader;     // -1: none
  std::function<void(int)> setShader;
  std::function<uint32_t(uint32_t code)> declarationStride;
  std::function<void(uint32_t kind, uint32_t primCount, const void* vertices, uint32_t stride, uint32_t code)>
      drawDeclaration;
};
BatchHooks& Batch_Hooks();

// ---- Drawing state --------------------------------------------------------------

// Game colour c (0xBBGGRR) and alpha byte a as a vertex colour 0xAARRGGBB.
inline uint32_t Draw_VertexColour(uint32_t c, uint32_t a) {
  return (a << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
// Alpha 0..1 (clamped) as a byte, truncated.
uint32_t Draw_AlphaByte(double alpha);
uint32_t Draw_CurrentColour();    // 0xAARRGGBB
uint32_t Draw_CurrentGameColour();  // 0xBBGGRR
uint32_t Draw_CurrentAlphaByte();
float Draw_Depth();  // z of 2D vertices
void Draw_SetDepth(float depth);  // 3D mode: clamped to [-16000, 16000]
bool Draw_Mode3D();
bool Draw_CornerIds();  // draw_enable_corner_id
void Draw_SetCornerIds(bool on);
// Corner id bits of a quad corner (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left).
inline uint32_t Draw_CornerBits(int corner) {
  static constexpr uint32_t kBits[4] = {0, 0x1, 0x10001, 0x10000};
  return kBits[corner & 3];
}

void Draw_SetColour(uint32_t gameColour);
void Draw_SetAlpha(double alpha);
// Engine-level drawing state that feeds the render-state cache.
void Draw_SetMode3D(bool on);     // flushes; hidden-surface removal follows
void Draw_SetHidden(bool on);
void Draw_SetZWrite(bool on);
void Draw_SetCulling(bool on);
void Draw_SetLighting(bool on);
void Draw_SetShading(bool smooth);
void Draw_SetFog(bool on, uint32_t gameColour, double start, double end);
void Draw_SetAlphaBlend(uint32_t value);
void Draw_SetOrthoProjection(bool on);  // a 3D orthographic projection: no view culling

// Circle precision: n vertices per circle, a multiple of 4 in [4, 64].
int Draw_CirclePrecision();
void Draw_SetCirclePrecision(int n);  // clamped and reduced to a multiple of 4
double Draw_CircleCos(int i);         // cos(2 pi i / n), i = 0 .. n
double Draw_CircleSin(int i);

// The view culling rectangle in room coordinates, set per view by the room drawing.
struct DrawCullRect {
  double left = 0, top = 0, right = 0, bottom = 0;
};
void Draw_SetCullRect(const DrawCullRect& r);
const DrawCullRect& Draw_CullRect();
// False while a surface is the target or an orthographic 3D projection is set.
bool Draw_CullingActive();

// ---- Shapes (vertex colours 0xAARRGGBB) ---------------------------------------------

void Draw_Point(double x, double y, uint32_t c);
void Draw_Line(double x1, double y1, double x2, double y2, uint32_t c1, uint32_t c2);
void Draw_LineWidth(double x1, double y1, double x2, double y2, double w, uint32_t c1, uint32_t c2);
void Draw_Rectangle(double x1, double y1, double x2, double y2, uint32_t c, bool outline);
void Draw_RectangleColour(double x1, double y1, double x2, double y2, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, bool outline);
void Draw_RoundRect(double x1, double y1, double x2, double y2, uint32_t centre, uint32_t edge, bool outline);
void Draw_Triangle(double x1, double y1, double x2, double y2, double x3, double y3, uint32_t c1, uint32_t c2,
                   uint32_t c3, bool outline);
void Draw_Ellipse(double x1, double y1, double x2, double y2, uint32_t centre, uint32_t edge, bool outline);
void Draw_Arrow(double x1, double y1, double x2, double y2, double size, uint32_t c);
void Draw_Button(double x1, double y1, double x2, double y2, bool up);
void Draw_Healthbar(double x1, double y1, double x2, double y2, double amount, uint32_t backCol, uint32_t minCol,
                    uint32_t maxCol, int direction, bool showBack, bool showBorder);

// ---- Colours (game colours 0xBBGGRR) -----------------------------------------------------

double Colour_MakeRGB(double r, double g, double b);
uint32_t Colour_MakeHSV(double h, double s, double v);
int Colour_Hue(uint32_t c);
int Colour_Saturation(uint32_t c);
int Colour_Value(uint32_t c);
uint32_t Colour_Merge(uint32_t c1, uint32_t c2, double f);

// The draw_*, colour built-ins of the batcher ("Graphic.." group) and its "3D.."
// group members (matrix_get/set, draw_enable_alphablend, draw_texture_flush).
std::span<const BuiltinDef> Batch_Builtins();
std::span<const BuiltinDef> Batch_3DBuiltins();
// The window, display, screen and texture built-ins of the device layer, by group.
std::span<const BuiltinDef> Display_GraphicBuiltins();
std::span<const BuiltinDef> Display_KorvoBuiltins();
std::span<const BuiltinDef> Texture_ShaderGroupBuiltins();
