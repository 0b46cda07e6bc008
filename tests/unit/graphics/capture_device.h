// A recording device that also keeps the vertices of every draw, so that drawing
// tests can check the geometry and the runs the batcher hands over.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "graphics/batch.h"
#include "platform/record/recording_device.h"

// One draw as the device received it, tagged with the texture bound on stage 0 at that moment.
struct CapturedDraw {
  uint32_t kind = 0, primCount = 0, stride = 0, fvf = 0;
  gfx::Texture texture = 0;
  std::vector<Vertex24> vertices;  // 24-byte draws only
};

// Forwards every device call to a RecordingDevice, which keeps the call log and the state. On each
// draw it also stores a CapturedDraw, so that tests can inspect the runs.
class CaptureDevice final : public gfx::Device {
 public:
  CaptureDevice(int w, int h) : rec(w, h, 4096) {}
  // rec holds the readable call log and answers every Get* query, so state checks go through it.
  gfx::RecordingDevice rec;
  // Grows by one entry per DrawPrimitiveUP and is emptied only by Forget.
  std::vector<CapturedDraw> draws;

  // All 24-byte vertices drawn so far, in order.
  std::vector<Vertex24> Vertices() const {
    std::vector<Vertex24> all;
    for (const auto& d : draws) all.insert(all.end(), d.vertices.begin(), d.vertices.end());
    return all;
  }
  // Recorded calls that start with a prefix ("DrawPrimitiveUP", "SetRenderState(27,").
  size_t Count(const std::string& prefix) const {
    // rfind from position 0 matches only at the start, so this is a prefix test;
    // "SetRenderState(27," therefore counts calls for state 27 only.
    size_t n = 0;
    for (const auto& c : rec.calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  // Only the logs are cleared; render, sampler and transform state in rec stay as they were, so
  // Get* calls still see earlier settings.
  void Forget() {
    rec.calls.clear();
    draws.clear();
  }

  std::string Renderer() const override { return rec.Renderer(); }
  int MaxTextureSize() const override { return rec.MaxTextureSize(); }
  bool ResizeBackBuffer(int w, int h) override { return rec.ResizeBackBuffer(w, h); }
  int BackBufferWidth() const override { return rec.BackBufferWidth(); }
  int BackBufferHeight() const override { return rec.BackBufferHeight(); }
  void SetPresentInterval(int i) override { rec.SetPresentInterval(i); }
  void Present() override { rec.Present(); }
  gfx::Texture CreateTexture(int w, int h, gfx::TexFormat f, bool rt) override {
    return rec.CreateTexture(w, h, f, rt);
  }
  bool UploadTexture(gfx::Texture t, int x, int y, int w, int h, const void* p, int pitch) override {
    return rec.UploadTexture(t, x, y, w, h, p, pitch);
  }
  void FreeTexture(gfx::Texture t) override { rec.FreeTexture(t); }
  bool TextureSize(gfx::Texture t, int& w, int& h) const override { return rec.TextureSize(t, w, h); }
  void SetRenderTarget(gfx::Texture t) override { rec.SetRenderTarget(t); }
  gfx::Texture RenderTarget() const override { return rec.RenderTarget(); }
  void SetExtraRenderTarget(int slot, gfx::Texture t) override { rec.SetExtraRenderTarget(slot, t); }
  gfx::Texture ExtraRenderTarget(int slot) const override { return rec.ExtraRenderTarget(slot); }
  bool CopyRect(gfx::Texture s, int sx, int sy, int w, int h, gfx::Texture d, int dx, int dy) override {
    return rec.CopyRect(s, sx, sy, w, h, d, dx, dy);
  }
  int LiveTextureCount() const override { return rec.LiveTextureCount(); }
  void SetViewport(const gfx::Viewport& vp) override { rec.SetViewport(vp); }
  gfx::Viewport GetViewport() const override { return rec.GetViewport(); }
  void Clear(uint32_t f, uint32_t c, float z, uint32_t s) override { rec.Clear(f, c, z, s); }
  void SetRenderState(uint32_t s, uint32_t v) override { rec.SetRenderState(s, v); }
  uint32_t GetRenderState(uint32_t s) const override { return rec.GetRenderState(s); }
  void SetSamplerState(int st, uint32_t s, uint32_t v) override { rec.SetSamplerState(st, s, v); }
  uint32_t GetSamplerState(int st, uint32_t s) const override { return rec.GetSamplerState(st, s); }
  void SetTextureStageState(int st, uint32_t s, uint32_t v) override { rec.SetTextureStageState(st, s, v); }
  uint32_t GetTextureStageState(int st, uint32_t s) const override { return rec.GetTextureStageState(st, s); }
  void SetTransform(uint32_t w, const gfx::Matrix& m) override { rec.SetTransform(w, m); }
  gfx::Matrix GetTransform(uint32_t w) const override { return rec.GetTransform(w); }
  // Only stage 0 is remembered for tagging draws, while every stage is still forwarded.
  void SetTexture(int stage, gfx::Texture t) override {
    if (stage == 0) bound_ = t;
    rec.SetTexture(stage, t);
  }
  void DrawPrimitiveUP(uint32_t kind, uint32_t count, const void* v, uint32_t stride, uint32_t fvf) override {
    CapturedDraw d{kind, count, stride, fvf, bound_, {}};
    // Only 24-byte strides are copied as Vertex24. gfx::VertexCount turns the primitive count back
    // into a vertex count, so a run of three merged quads comes back as 18 vertices.
    if (stride == sizeof(Vertex24)) {
      d.vertices.resize(gfx::VertexCount(kind, count));
      std::memcpy(d.vertices.data(), v, d.vertices.size() * sizeof(Vertex24));
    }
    // The capture is stored before forwarding, so draws and rec.calls list the draws in the same
    // order.
    draws.push_back(std::move(d));
    rec.DrawPrimitiveUP(kind, count, v, stride, fvf);
  }
  bool ReadPixels(gfx::Texture t, int x, int y, int w, int h, uint32_t* out) override {
    return rec.ReadPixels(t, x, y, w, h, out);
  }

 private:
  // 0 until a texture is set on stage 0.
  gfx::Texture bound_ = 0;
};
