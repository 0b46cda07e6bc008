/*
 * Stands in for a GPU device in tests: most calls other than getters append a formatted line to
 * calls, and textures live as CPU pixel arrays, so uploads, clears, copies and read-backs change
 * real memory while draws only add to counters. A handle is an index into surfaces_, with 0 being
 * the back buffer the constructor makes. CreateTexture appends a slot and FreeTexture empties one
 * without giving it out again. Target, bindings, viewport, transforms and the state tables are
 * plain fields that the getters read back, and Take hands over the log and clears it.
 */
#include "platform/record/recording_device.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace gfx {

// Slot 0 is made live and a render target so SetRenderTarget, Clear and ReadPixels can treat the
// back buffer like any texture; the viewport starts as the whole back buffer.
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

// Lines longer than 255 characters are cut by vsnprintf rather than overflowing buf.
void RecordingDevice::Log(const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  calls.emplace_back(buf);
}

// Swapping leaves calls empty, so the next Take returns only calls made after this one.
std::vector<std::string> RecordingDevice::Take() {
  std::vector<std::string> out;
  out.swap(calls);
  return out;
}

bool RecordingDevice::ResizeBackBuffer(int w, int h) {
  Log("ResizeBackBuffer(%d,%d)", w, h);
  // The call is logged even when it is rejected; a rejected size keeps the old buffer and pixels.
  if (w <= 0 || h <= 0) return false;
  surfaces_[0].w = w;
  surfaces_[0].h = h;
  // A successful resize discards the old contents and fills the new buffer with zero.
  surfaces_[0].pixels.assign(static_cast<size_t>(w) * h, 0);
  return true;
}

void RecordingDevice::SetPresentInterval(int interval) { Log("SetPresentInterval(%d)", interval); }
void RecordingDevice::Present() {
  Log("Present()");
  stats_.presents++;
}

Texture RecordingDevice::CreateTexture(int w, int h, TexFormat format, bool rt) {
  // failCreate and every size check return handle 0, which no texture ever has because slot 0 is
  // the back buffer.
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
  // The handle is the new slot's index; freed slots are never reused, so handles only grow, for
  // example 1, 2, 3 even if 1 was freed before 3 was made.
  Texture t = static_cast<Texture>(surfaces_.size() - 1);
  Log("CreateTexture(%d,%d,%d,%d)=%u", w, h, static_cast<int>(format), rt ? 1 : 0, t);
  return t;
}

bool RecordingDevice::UploadTexture(Texture t, int x, int y, int w, int h, const void* pixels, int pitch) {
  Log("UploadTexture(%u,%d,%d,%d,%d)", t, x, y, w, h);
  // Handle 0 is refused here, so the back buffer cannot be uploaded to, and freed handles fail
  // through live.
  if (t == 0 || t >= surfaces_.size() || !surfaces_[t].live) return false;
  Surface& s = surfaces_[t];
  // The rectangle must lie wholly inside the texture; a zero width or height passes and copies
  // nothing.
  if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > s.w || y + h > s.h) return false;
  int bpp = BytesPerPixel(s.format);
  for (int r = 0; r < h; ++r) {
    // pitch is the byte step between source rows, so padded rows are skipped over.
    const uint8_t* src = static_cast<const uint8_t*>(pixels) + static_cast<size_t>(r) * pitch;
    for (int c = 0; c < w; ++c) {
      uint32_t v = 0;
      // Bytes are packed low byte first: with four bytes 0x11 0x22 0x33 0x44 the stored pixel is
      // 0x44332211.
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
  // Resetting to a default Surface marks the slot dead and releases its pixels; freeing handle 0
  // or an unknown handle is ignored.
  surfaces_[t] = Surface{};
  // Any binding, extra target or current target that named the freed texture falls back to 0.
  for (auto& b : bound_)
    if (b == t) b = 0;
  for (auto& e : extra_)
    if (e == t) e = 0;
  if (target_ == t) target_ = 0;
}

// Unlike UploadTexture, this accepts handle 0 and reports the back buffer size.
bool RecordingDevice::TextureSize(Texture t, int& w, int& h) const {
  if (t >= surfaces_.size() || !surfaces_[t].live) return false;
  w = surfaces_[t].w;
  h = surfaces_[t].h;
  return true;
}

void RecordingDevice::SetRenderTarget(Texture t) {
  Log("SetRenderTarget(%u)", t);
  // A handle that is unknown, freed or not a render target silently selects the back buffer
  // instead.
  if (t >= surfaces_.size() || !surfaces_[t].live || !surfaces_[t].renderTarget) t = 0;
  target_ = t;
  viewport_ = {0, 0, surfaces_[t].w, surfaces_[t].h, 0, 1};  // as Direct3D resets it
}

void RecordingDevice::SetExtraRenderTarget(int slot, Texture t) {
  Log("SetExtraRenderTarget(%d,%u)", slot, t);
  // Slot 0 is the main target set by SetRenderTarget, so only slots 1 to kTargetSlots-1 are
  // accepted here.
  if (slot <= 0 || slot >= kTargetSlots) return;
  if (t >= surfaces_.size() || !surfaces_[t].live || !surfaces_[t].renderTarget) t = 0;
  extra_[slot] = t;
}

Texture RecordingDevice::ExtraRenderTarget(int slot) const {
  return slot > 0 && slot < kTargetSlots ? extra_[slot] : 0;
}

bool RecordingDevice::CopyRect(Texture src, int sx, int sy, int w, int h, Texture dst, int dx, int dy) {
  Log("CopyRect(%u,%d,%d,%d,%d,%u,%d,%d)", src, sx, sy, w, h, dst, dx, dy);
  // Both ends must be live render targets; the back buffer qualifies as slot 0 is one.
  auto rt = [&](Texture t) { return t < surfaces_.size() && surfaces_[t].live && surfaces_[t].renderTarget; };
  if (!rt(src) || !rt(dst) || w <= 0 || h <= 0) return false;
  const Surface& s = surfaces_[src];
  Surface& d = surfaces_[dst];
  if (sx < 0 || sy < 0 || dx < 0 || dy < 0 || sx + w > s.w || sy + h > s.h || dx + w > d.w || dy + h > d.h)
    return false;
  // Copying through a separate buffer keeps overlapping rectangles on one surface correct, as no
  // destination pixel is written before every source pixel has been read.
  std::vector<uint32_t> rows(static_cast<size_t>(w) * h);  // src and dst may be the same target
  for (int r = 0; r < h; ++r)
    std::copy_n(&s.pixels[static_cast<size_t>(sy + r) * s.w + sx], w, &rows[static_cast<size_t>(r) * w]);
  for (int r = 0; r < h; ++r)
    std::copy_n(&rows[static_cast<size_t>(r) * w], w, &d.pixels[static_cast<size_t>(dy + r) * d.w + dx]);
  return true;
}

int RecordingDevice::LiveTextureCount() const {
  int n = 0;
  // Starts at 1 so the back buffer is never counted.
  for (size_t i = 1; i < surfaces_.size(); ++i) n += surfaces_[i].live;
  return n;
}

void RecordingDevice::SetViewport(const Viewport& vp) {
  Log("SetViewport(%d,%d,%d,%d)", vp.x, vp.y, vp.width, vp.height);
  viewport_ = vp;
}

// Only the colour is cleared; z and stencil are accepted and ignored.
void RecordingDevice::Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) {
  Log("Clear(%u,%08x)", flags, argb);
  (void)z;
  (void)stencil;
  if (!(flags & CLEAR_TARGET)) return;
  Surface& s = surfaces_[target_];
  // The cleared area is the viewport clipped to the target: a viewport x of -5 and width 20 on a
  // 10-pixel-wide target clears columns 0 to 9.
  int x0 = std::max(0, viewport_.x), y0 = std::max(0, viewport_.y);
  int x1 = std::min(s.w, viewport_.x + viewport_.width), y1 = std::min(s.h, viewport_.y + viewport_.height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) s.pixels[static_cast<size_t>(y) * s.w + x] = argb;
}

void RecordingDevice::SetRenderState(uint32_t state, uint32_t value) {
  Log("SetRenderState(%u,%u)", state, value);
  // Out-of-range states are logged but not stored, and their getter returns 0.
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
  // Any other transform kind is logged and dropped, and GetTransform returns a default Matrix for
  // it.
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
  // textureChanges counts only real changes, so binding the same handle again adds nothing.
  if (bound_[stage] != t) stats_.textureChanges++;
  bound_[stage] = t;
}

// Vertices are not read; the call only adds one draw and primCount primitives to the stats.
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
  // out must hold w*h pixels; rows are written tightly packed, w pixels each.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > s.w || y + h > s.h) return false;
  for (int r = 0; r < h; ++r)
    std::copy_n(&s.pixels[static_cast<size_t>(y + r) * s.w + x], w, out + static_cast<size_t>(r) * w);
  return true;
}

// Returns null for unknown or freed handles; the pointer stays valid only until surfaces_ grows or
// the slot is freed or resized.
const std::vector<uint32_t>* RecordingDevice::Pixels(Texture t) const {
  return t < surfaces_.size() && surfaces_[t].live ? &surfaces_[t].pixels : nullptr;
}

}  // namespace gfx
