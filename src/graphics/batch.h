// The primitive batcher and the drawing state: every 2D draw asks for room for n
// vertices of one primitive kind, texture and vertex format, writes them in place,
// and the batcher decides when the accumulated run goes to the device in one draw.
// It also owns the render-state and sampler caches, the current colour, alpha and
// depth, the matrices, the clear, the view culling rectangle and the shape built-ins.
#pragma once
#include <cstdint>
#include <span>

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

// The renderer's render-state numbers 1..32 and sampler entries (stage 0..7,
// kind 0 mag filter, 1 min filter, 2 U address, 3 V address); applied at the next flush.
void Batch_SetRenderState(int number, uint32_t value);
uint32_t Batch_GetRenderState(int number);  // the wanted value
void Batch_SetSamplerState(int stage, int kind, uint32_t value);
void Batch_MarkAllDirtyAndApply();  // after device creation and reset
void Batch_ApplyDefaults();         // after device creation and reset

// Matrices: 0 view, 1 projection, 2 world.
void Batch_SetMatrix(int slot, const gfx::Matrix& m);
gfx::Matrix Batch_GetMatrix(int slot);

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

// The view culling rectangle in room coordinates, set per view by the room drawing.
struct DrawCullRect {
  double left = 0, top = 0, right = 0, bottom = 0;
};
void Draw_SetCullRect(const DrawCullRect& r);
const DrawCullRect& Draw_CullRect();
// False while a surface is the target or an orthographic 3D projection is set.
bool Draw_CullingActive();

// The draw_*, colour and matrix built-ins of the batcher ("Graphics.." group).
std::span<const BuiltinDef> Batch_Builtins();
