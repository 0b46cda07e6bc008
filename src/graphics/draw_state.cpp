// The drawing state behind every 2D draw: current colour and alpha, depth, corner
// ids, the engine-level settings that feed the render-state cache, the circle
// tables, the view culling rectangle, and the colour helpers.
#include <algorithm>
#include <bit>
#include <cmath>

#include "core/numeric.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/texture.h"

namespace {

// gameColour holds red in the low byte, as Channels reads it, and vertexColour is that colour
// already combined with alphaByte. The tables have 65 entries: up to 64 segments plus the closing
// angle. Construction builds 24 segments.
struct DrawState {
  uint32_t gameColour = 0;
  uint32_t alphaByte = 255;
  uint32_t vertexColour = 0xFF000000u;
  float depth = 0;
  bool mode3D = false;
  bool hidden = true;
  bool cornerIds = false;
  bool ortho = false;
  int precision = 0;
  double cosTable[65] = {};
  double sinTable[65] = {};
  DrawCullRect cull;
  DrawState() { Build(24); }
  void Build(int n) {
    precision = n;
    for (int i = 0; i <= n; ++i) {
      double a = 2 * M_PI * i / n;
      cosTable[i] = std::cos(a);
      sinTable[i] = std::sin(a);
    }
  }
};

// A function-local static built on first use, so the tables exist before any draw.
DrawState& S() {
  static DrawState s;
  return s;
}

// Render state 1 is on only while both hidden and 3D mode are set.
void UpdateHidden() { Batch_SetRenderState(1, S().hidden && S().mode3D ? 1 : 0); }

}  // namespace

// Clamped to 0..1, then truncated: 0.5 gives 127, 1 gives 255, and negatives and NaN give 0.
uint32_t Draw_AlphaByte(double alpha) {
  if (!(alpha >= 0)) alpha = 0;  // NaN too
  if (alpha > 1) alpha = 1;
  return static_cast<uint32_t>(alpha * 255);
}

uint32_t Draw_CurrentColour() { return S().vertexColour; }
uint32_t Draw_CurrentGameColour() { return S().gameColour; }
uint32_t Draw_CurrentAlphaByte() { return S().alphaByte; }

void Draw_SetColour(uint32_t gameColour) {
  DrawState& s = S();
  s.gameColour = gameColour & 0xFFFFFF;
  // Recomputed here and in Draw_SetAlpha, the only two places in this file that write vertexColour
  // after construction.
  s.vertexColour = Draw_VertexColour(s.gameColour, s.alphaByte);
}

void Draw_SetAlpha(double alpha) {
  DrawState& s = S();
  s.alphaByte = Draw_AlphaByte(alpha);
  s.vertexColour = Draw_VertexColour(s.gameColour, s.alphaByte);
}

// Depth applies only in 3D mode; 2D vertices get 0.
float Draw_Depth() { return S().mode3D ? S().depth : 0.0f; }
void Draw_SetDepth(float depth) { S().depth = std::clamp(depth, -16000.0f, 16000.0f); }
bool Draw_Mode3D() { return S().mode3D; }
bool Draw_CornerIds() { return S().cornerIds; }
void Draw_SetCornerIds(bool on) { S().cornerIds = on; }

void Draw_SetMode3D(bool on) {
  if (S().mode3D == on) return;
  // Vertices already batched are flushed under the old mode before it changes.
  Batch_Flush();
  S().mode3D = on;
  UpdateHidden();
}
void Draw_SetHidden(bool on) {
  S().hidden = on;
  UpdateHidden();
}
void Draw_SetZWrite(bool on) { Batch_SetRenderState(4, on ? 1 : 0); }
void Draw_SetCulling(bool on) { Batch_SetRenderState(8, on ? 2 : 0); }
void Draw_SetLighting(bool on) { Batch_SetRenderState(21, on ? 1 : 0); }
void Draw_SetShading(bool smooth) { Batch_SetRenderState(3, smooth ? 2 : 1); }
void Draw_SetFog(bool on, uint32_t gameColour, double start, double end) {
  Batch_SetRenderState(13, on ? 1 : 0);
  Batch_SetRenderState(15, Draw_VertexColour(gameColour & 0xFFFFFF, 255));
  Batch_SetRenderState(16, 3);  // linear
  // Fog start and end are stored as the bit patterns of floats in the integer state.
  Batch_SetRenderState(17, std::bit_cast<uint32_t>(static_cast<float>(start)));
  Batch_SetRenderState(18, std::bit_cast<uint32_t>(static_cast<float>(end)));
}
void Draw_SetAlphaBlend(uint32_t value) { Batch_SetRenderState(12, value); }
void Draw_SetOrthoProjection(bool on) { S().ortho = on; }

int Draw_CirclePrecision() { return S().precision; }
void Draw_SetCirclePrecision(int n) {
  // Clamped to 4..64 and rounded down to a multiple of 4: 30 gives 28, 70 gives 64, and 2 gives 4.
  n = std::clamp(n, 4, 64);
  S().Build(n - n % 4);
}
// Indexes outside 0..precision are clamped onto the table's ends.
double Draw_CircleCos(int i) { return S().cosTable[std::clamp(i, 0, S().precision)]; }
double Draw_CircleSin(int i) { return S().sinTable[std::clamp(i, 0, S().precision)]; }

void Draw_SetCullRect(const DrawCullRect& r) { S().cull = r; }
const DrawCullRect& Draw_CullRect() { return S().cull; }
bool Draw_CullingActive() {
  // Culling is off under an orthographic projection and while a surface is the target. It is on
  // when drawing to the screen's texture, or when there is no device or screen yet.
  if (S().ortho) return false;
  const GraphicsState& g = Graphics();
  gfx::Device* d = Texture_Device();
  return !d || !g.screen || d->RenderTarget() == g.screen->texture;
}

// ---- colours ---------------------------------------------------------------------------

namespace {
// trunc(x + 0.5) capped at 255.
int Scale255(double x) { return std::min(255, static_cast<int>(std::trunc(x + 0.5))); }

void Channels(uint32_t c, double& r, double& g, double& b) {
  r = (c & 0xFF) / 255.0;
  g = ((c >> 8) & 0xFF) / 255.0;
  b = ((c >> 16) & 0xFF) / 255.0;
}
}  // namespace

double Colour_MakeRGB(double r, double g, double b) {
  // Each channel is truncated and packed with red lowest: (255, 128, 0) gives 0x0080FF.
  return (std::trunc(b) * 256 + std::trunc(g)) * 256 + std::trunc(r);
}

uint32_t Colour_MakeHSV(double hIn, double sIn, double vIn) {
  // Inputs are rounded, then wrapped to a byte, so 256 becomes 0 and -1 becomes 255; hue is then
  // rescaled to degrees. h = 0, s = 255, v = 255 gives pure red, 0x0000FF.
  int hb = static_cast<int>(RoundToInt64(hIn) & 0xFF), sb = static_cast<int>(RoundToInt64(sIn) & 0xFF),
      vb = static_cast<int>(RoundToInt64(vIn) & 0xFF);
  double h = hb * 360.0 / 255.0, s = sb / 255.0, v = vb / 255.0;
  if (h >= 360) h = 0;
  double r, g, b;
  if (s == 0) {
    r = g = b = v;
  } else {
    h /= 60;
    int sector = static_cast<int>(std::floor(h));
    double f = h - sector;
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
      case 0: r = v, g = t, b = p; break;
      case 1: r = q, g = v, b = p; break;
      case 2: r = p, g = v, b = t; break;
      case 3: r = p, g = q, b = v; break;
      case 4: r = t, g = p, b = v; break;
      default: r = v, g = p, b = q; break;
    }
  }
  return static_cast<uint32_t>(Scale255(r * 255)) | (static_cast<uint32_t>(Scale255(g * 255)) << 8) |
         (static_cast<uint32_t>(Scale255(b * 255)) << 16);
}

// Hue in degrees is mapped back onto 0..255: pure green 0x00FF00 gives 120 degrees, then 85.
int Colour_Hue(uint32_t c) {
  double r, g, b;
  Channels(c, r, g, b);
  double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  double h = 0;
  if (d > 0) {
    if (mx == r) h = 60 * (g - b) / d;
    else if (mx == g) h = 60 * (2 + (b - r) / d);
    else h = 60 * (4 + (r - g) / d);
    if (h < 0) h += 360;
  }
  return Scale255(h * 255 / 360);
}

int Colour_Saturation(uint32_t c) {
  double r, g, b;
  Channels(c, r, g, b);
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  return Scale255(mx > 0 ? (mx - mn) / mx * 255 : 0);
}

int Colour_Value(uint32_t c) {
  double r, g, b;
  Channels(c, r, g, b);
  return Scale255(std::max({r, g, b}) * 255);
}

// Each of the low three bytes is interpolated, f = 0 giving c1 and f = 1 giving c2; channels 0 and
// 200 at f = 0.25 give 50. The top byte of the result is 0.
uint32_t Colour_Merge(uint32_t c1, uint32_t c2, double f) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    double a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
    int v = RoundToInt32(a * (1 - f) + b * f);
    out |= static_cast<uint32_t>(v & 0xFF) << shift;
  }
  return out;
}
