/*
 * Backend-independent helpers for the Device interface: pixel sizes of texture formats, row-vector
 * matrix products, and the fresh-device defaults a backend loads into its state tables. It also
 * gives the vertex counts and strides a draw call uses to check and size its upload.
 */
#include "platform/gfx.h"

namespace gfx {

int BytesPerPixel(TexFormat f) {
  switch (f) {
    case TexFormat::A8R8G8B8: return 4;
    case TexFormat::R16F: return 2;
    case TexFormat::R32F: return 4;
    case TexFormat::A4R4G4B4: return 2;
  }
  // Reached only for a value outside the enum; such a format is treated as 32-bit.
  return 4;
}

// Each entry is row i of a times column j of b. With row vectors, v * (a * b) applies a first, so
// Multiply(world, view) transforms by world and then by view.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.at(i, k) * b.at(k, j);
      r.at(i, j) = s;
    }
  return r;
}

// States not listed start at 0, including alpha blending, alpha test, stencil test and dithering.
// Fill mode 3 is solid.
uint32_t DefaultRenderState(uint32_t state) {
  switch (state) {
    case RS_ZENABLE: return 1;  // the device always has a depth-stencil buffer
    case RS_FILLMODE: return 3;
    case RS_SHADEMODE: return SHADE_GOURAUD;
    case RS_ZWRITEENABLE: return 1;
    case RS_SRCBLEND: return BLEND_ONE;
    case RS_DESTBLEND: return BLEND_ZERO;
    case RS_CULLMODE: return CULL_CCW;
    case RS_ZFUNC: return CMP_LESSEQUAL;
    case RS_ALPHAFUNC: return CMP_ALWAYS;
    case RS_STENCILFAIL: case RS_STENCILZFAIL: case RS_STENCILPASS: return STENCILOP_KEEP;
    case RS_STENCILFUNC: return CMP_ALWAYS;
    case RS_STENCILMASK: case RS_STENCILWRITEMASK: case RS_TEXTUREFACTOR: return 0xFFFFFFFFu;
    case RS_LIGHTING: return 1;
    case RS_COLORWRITEENABLE: return 0xF;
    case RS_BLENDOP: case RS_BLENDOPALPHA: return BLENDOP_ADD;
    case RS_SRCBLENDALPHA: return BLEND_ONE;
    case RS_DESTBLENDALPHA: return BLEND_ZERO;
    default: return 0;
  }
}

uint32_t DefaultSamplerState(uint32_t state) {
  switch (state) {
    case SAMP_ADDRESSU: case SAMP_ADDRESSV: case SAMP_ADDRESSW: return TADDRESS_WRAP;
    case SAMP_MAGFILTER: case SAMP_MINFILTER: return TEXF_POINT;
    default: return 0;
  }
}

uint32_t DefaultTextureStageState(int stage, uint32_t state) {
  switch (state) {
    case TSS_COLOROP: return stage == 0 ? TOP_MODULATE : TOP_DISABLE;
    case TSS_ALPHAOP: return stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
    case TSS_COLORARG1: case TSS_ALPHAARG1: return TA_TEXTURE;
    case TSS_COLORARG2: case TSS_ALPHAARG2: return TA_CURRENT;
    default: return 0;
  }
}

// Lists take 1, 2 or 3 vertices per primitive, while strips and fans share vertices: 4 triangles
// in a strip need 6 vertices and 4 lines in a strip need 5. Zero primitives of a strip or fan give
// 0, not 1 or 2.
uint32_t VertexCount(uint32_t primType, uint32_t n) {
  switch (primType) {
    case PT_POINTLIST: return n;
    case PT_LINELIST: return 2 * n;
    case PT_LINESTRIP: return n ? n + 1 : 0;
    case PT_TRIANGLELIST: return 3 * n;
    case PT_TRIANGLESTRIP: case PT_TRIANGLEFAN: return n ? n + 2 : 0;
    default: return 0;
  }
}

// A position is 12 bytes, a normal 12 and a diffuse colour 4. Bits 8-11 give the number of
// texture-coordinate pairs, 8 bytes each. Example: FVF_XYZ | FVF_DIFFUSE | FVF_TEX1 gives 12 + 4 +
// 8 = 24.
uint32_t FvfStride(uint32_t fvf) {
  if (!(fvf & FVF_XYZ)) return 0;
  uint32_t s = 12;
  if (fvf & FVF_NORMAL) s += 12;
  if (fvf & FVF_DIFFUSE) s += 4;
  uint32_t texCount = (fvf >> 8) & 0xF;
  return s + 8 * texCount;
}

}  // namespace gfx
