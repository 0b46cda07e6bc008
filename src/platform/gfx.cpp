#include "platform/gfx.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace gfx {

int BytesPerPixel(TexFormat f) {
  switch (f) {
    case TexFormat::A8R8G8B8: return 4;
    case TexFormat::R16F: return 2;
    case TexFormat::R32F: return 4;
    case TexFormat::A4R4G4B4: return 2;
  }
  return 4;
}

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

uint32_t FvfStride(uint32_t fvf) {
  if (!(fvf & FVF_XYZ)) return 0;
  uint32_t s = 12;
  if (fvf & FVF_NORMAL) s += 12;
  if (fvf & FVF_DIFFUSE) s += 4;
  uint32_t texCount = (fvf >> 8) & 0xF;
  return s + 8 * texCount;
}

// ---- recording backend ----

RecordingDevice::RecordingDevice(int backWidth, int backHeight, int maxTextureSize) : maxTexture_(maxTextureSize) {
  surfaces_.resize(1);
  surfaces_[0].live = true;
  surfaces_[0].renderTarget = true;
  surfaces_[0].w = backWidth;
  surfaces_[0].h = backHeight;
  surfaces_[0].pixels.assign(static_cast<size_t>(backWidth) * backHeight, 0);
  for (uint32_t s = 0; s < RS_COUNT; ++s) rs_[s] = DefaultRenderState(s);
  for (int st = 0; st < kStages; ++st) {
    for (uint32_t s = 0; s < SAMP_COUNT; ++s) samp_[st][s] = DefaultSamplerState(s);
    for (uint32_t s = 0; s < TSS_COUNT; ++s) tss_[st][s] = DefaultTextureStageState(st, s);
  }
  viewport_ = {0, 0, backWidth, backHeight, 0, 1};
}

void RecordingDevice::Log(const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  calls.emplace_back(buf);
}

std::vector<std::string> RecordingDevice::Take() {
  std::vector<std::string> out;
  out.swap(calls);
  return out;
}

bool RecordingDevice::ResizeBackBuffer(int w, int h) {
  Log("ResizeBackBuffer(%d,%d)", w, h);
  if (w <= 0 || h <= 0) return false;
  surfaces_[0].w = w;
  surfaces_[0].h = h;
  surfaces_[0].pixels.assign(static_cast<size_t>(w) * h, 0);
  return true;
}

void RecordingDevice::SetPresentInterval(int interval) { Log("SetPresentInterval(%d)", interval); }
void RecordingDevice::Present() {
  Log("Present()");
  stats_.presents++;
}

Texture RecordingDevice::CreateTexture(int w, int h, TexFormat format, bool rt) {
  if (failCreate || w <= 0 || h <= 0 || w > maxTexture_ || h > maxTexture_) {
    Log("CreateTexture(%d,%d,%d,%d) failed", w, h, static_cast<int>(format), rt ? 1 : 0);
    return 0;
  }
  Surface s;
  s.live = true;
  s.w = w;
  s.h = h;
  s.format = format;
  s.renderTarget = rt;
  s.pixels.assign(static_cast<size_t>(w) * h, 0);
  surfaces_.push_back(std::move(s));
  Texture t = static_cast<Texture>(surfaces_.size() - 1);
  Log("CreateTexture(%d,%d,%d,%d)=%u", w, h, static_cast<int>(format), rt ? 1 : 0, t);
  return t;
}

bool RecordingDevice::UploadTexture(Texture t, int x, int y, int w, int h, const void* pixels, int pitch) {
  Log("UploadTexture(%u,%d,%d,%d,%d)", t, x, y, w, h);
  if (t == 0 || t >= surfaces_.size() || !surfaces_[t].live) return false;
  Surface& s = surfaces_[t];
  if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > s.w || y + h > s.h) return false;
  int bpp = BytesPerPixel(s.format);
  for (int r = 0; r < h; ++r) {
    const uint8_t* src = static_cast<const uint8_t*>(pixels) + static_cast<size_t>(r) * pitch;
    for (int c = 0; c < w; ++c) {
      uint32_t v = 0;
      for (int b = 0; b < bpp; ++b) v |= static_cast<uint32_t>(src[c * bpp + b]) << (8 * b);
      s.pixels[static_cast<size_t>(y + r) * s.w + x + c] = v;
    }
  }
  stats_.textureUploads++;
  return true;
}

void RecordingDevice::FreeTexture(Texture t) {
  Log("FreeTexture(%u)", t);
  if (t == 0 || t >= surfaces_.size()) return;
  surfaces_[t] = Surface{};
  for (auto& b : bound_)
    if (b == t) b = 0;
  for (auto& e : extra_)
    if (e == t) e = 0;
  if (target_ == t) target_ = 0;
}

bool RecordingDevice::TextureSize(Texture t, int& w, int& h) const {
  if (t >= surfaces_.size() || !surfaces_[t].live) return false;
  w = surfaces_[t].w;
  h = surfaces_[t].h;
  return true;
}

void RecordingDevice::SetRenderTarget(Texture t) {
  Log("SetRenderTarget(%u)", t);
  if (t >= surfaces_.size() || !surfaces_[t].live || !surfaces_[t].renderTarget) t = 0;
  target_ = t;
  viewport_ = {0, 0, surfaces_[t].w, surfaces_[t].h, 0, 1};  // as Direct3D resets it
}

void RecordingDevice::SetExtraRenderTarget(int slot, Texture t) {
  Log("SetExtraRenderTarget(%d,%u)", slot, t);
  if (slot <= 0 || slot >= kTargetSlots) return;
  if (t >= surfaces_.size() || !surfaces_[t].live || !surfaces_[t].renderTarget) t = 0;
  extra_[slot] = t;
}

Texture RecordingDevice::ExtraRenderTarget(int slot) const {
  return slot > 0 && slot < kTargetSlots ? extra_[slot] : 0;
}

bool RecordingDevice::CopyRect(Texture src, int sx, int sy, int w, int h, Texture dst, int dx, int dy) {
  Log("CopyRect(%u,%d,%d,%d,%d,%u,%d,%d)", src, sx, sy, w, h, dst, dx, dy);
  auto rt = [&](Texture t) { return t < surfaces_.size() && surfaces_[t].live && surfaces_[t].renderTarget; };
  if (!rt(src) || !rt(dst) || w <= 0 || h <= 0) return false;
  const Surface& s = surfaces_[src];
  Surface& d = surfaces_[dst];
  if (sx < 0 || sy < 0 || dx < 0 || dy < 0 || sx + w > s.w || sy + h > s.h || dx + w > d.w || dy + h > d.h)
    return false;
  std::vector<uint32_t> rows(static_cast<size_t>(w) * h);  // src and dst may be the same target
  for (int r = 0; r < h; ++r)
    std::copy_n(&s.pixels[static_cast<size_t>(sy + r) * s.w + sx], w, &rows[static_cast<size_t>(r) * w]);
  for (int r = 0; r < h; ++r)
    std::copy_n(&rows[static_cast<size_t>(r) * w], w, &d.pixels[static_cast<size_t>(dy + r) * d.w + dx]);
  return true;
}

int RecordingDevice::LiveTextureCount() const {
  int n = 0;
  for (size_t i = 1; i < surfaces_.size(); ++i) n += surfaces_[i].live;
  return n;
}

void RecordingDevice::SetViewport(const Viewport& vp) {
  Log("SetViewport(%d,%d,%d,%d)", vp.x, vp.y, vp.width, vp.height);
  viewport_ = vp;
}

void RecordingDevice::Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) {
  Log("Clear(%u,%08x)", flags, argb);
  (void)z;
  (void)stencil;
  if (!(flags & CLEAR_TARGET)) return;
  Surface& s = surfaces_[target_];
  int x0 = std::max(0, viewport_.x), y0 = std::max(0, viewport_.y);
  int x1 = std::min(s.w, viewport_.x + viewport_.width), y1 = std::min(s.h, viewport_.y + viewport_.height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) s.pixels[static_cast<size_t>(y) * s.w + x] = argb;
}

void RecordingDevice::SetRenderState(uint32_t state, uint32_t value) {
  Log("SetRenderState(%u,%u)", state, value);
  if (state < RS_COUNT) rs_[state] = value;
}
uint32_t RecordingDevice::GetRenderState(uint32_t state) const { return state < RS_COUNT ? rs_[state] : 0; }

void RecordingDevice::SetSamplerState(int stage, uint32_t state, uint32_t value) {
  Log("SetSamplerState(%d,%u,%u)", stage, state, value);
  if (stage >= 0 && stage < kStages && state < SAMP_COUNT) samp_[stage][state] = value;
}
uint32_t RecordingDevice::GetSamplerState(int stage, uint32_t state) const {
  return stage >= 0 && stage < kStages && state < SAMP_COUNT ? samp_[stage][state] : 0;
}
void RecordingDevice::SetTextureStageState(int stage, uint32_t state, uint32_t value) {
  Log("SetTextureStageState(%d,%u,%u)", stage, state, value);
  if (stage >= 0 && stage < kStages && state < TSS_COUNT) tss_[stage][state] = value;
}
uint32_t RecordingDevice::GetTextureStageState(int stage, uint32_t state) const {
  return stage >= 0 && stage < kStages && state < TSS_COUNT ? tss_[stage][state] : 0;
}

void RecordingDevice::SetTransform(uint32_t which, const Matrix& m) {
  Log("SetTransform(%u)", which);
  if (which == TS_WORLD) world_ = m;
  else if (which == TS_VIEW) view_ = m;
  else if (which == TS_PROJECTION) proj_ = m;
}
Matrix RecordingDevice::GetTransform(uint32_t which) const {
  return which == TS_WORLD ? world_ : which == TS_VIEW ? view_ : which == TS_PROJECTION ? proj_ : Matrix{};
}

void RecordingDevice::SetTexture(int stage, Texture t) {
  Log("SetTexture(%d,%u)", stage, t);
  if (stage < 0 || stage >= kStages) return;
  if (bound_[stage] != t) stats_.textureChanges++;
  bound_[stage] = t;
}

void RecordingDevice::DrawPrimitiveUP(uint32_t primType, uint32_t primCount, const void*, uint32_t stride,
                                      uint32_t fvf) {
  Log("DrawPrimitiveUP(%u,%u,%u,%x)", primType, primCount, stride, fvf);
  stats_.drawCalls++;
  stats_.primitives += primCount;
}

bool RecordingDevice::ReadPixels(Texture t, int x, int y, int w, int h, uint32_t* out) {
  Log("ReadPixels(%u,%d,%d,%d,%d)", t, x, y, w, h);
  if (t >= surfaces_.size() || !surfaces_[t].live) return false;
  const Surface& s = surfaces_[t];
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > s.w || y + h > s.h) return false;
  for (int r = 0; r < h; ++r)
    std::copy_n(&s.pixels[static_cast<size_t>(y + r) * s.w + x], w, out + static_cast<size_t>(r) * w);
  return true;
}

const std::vector<uint32_t>* RecordingDevice::Pixels(Texture t) const {
  return t < surfaces_.size() && surfaces_[t].live ? &surfaces_[t].pixels : nullptr;
}

}  // namespace gfx
