// The recording graphics device: tests check what was drawn without a GPU.
#pragma once
#include <string>
#include <vector>

#include "platform/gfx.h"

namespace gfx {

// Records every call as one text line; keeps texture pixels so that uploads, clears
// and read-backs can be checked without a GPU. Draws are recorded, not rasterised.
class RecordingDevice final : public Device {
 public:
  RecordingDevice(int backWidth, int backHeight, int maxTextureSize = 8192);
  std::vector<std::string> calls;
  bool failCreate = false;  // tests: make texture creation fail

  std::string Renderer() const override { return "recording"; }
  int MaxTextureSize() const override { return maxTexture_; }
  bool ResizeBackBuffer(int width, int height) override;
  int BackBufferWidth() const override { return surfaces_[0].w; }
  int BackBufferHeight() const override { return surfaces_[0].h; }
  void SetPresentInterval(int interval) override;
  void Present() override;
  Texture CreateTexture(int width, int height, TexFormat format, bool renderTarget) override;
  bool UploadTexture(Texture t, int x, int y, int width, int height, const void* pixels, int pitch) override;
  void FreeTexture(Texture t) override;
  bool TextureSize(Texture t, int& width, int& height) const override;
  void SetRenderTarget(Texture t) override;
  Texture RenderTarget() const override { return target_; }
  void SetExtraRenderTarget(int slot, Texture t) override;
  Texture ExtraRenderTarget(int slot) const override;
  bool CopyRect(Texture src, int sx, int sy, int width, int height, Texture dst, int dx, int dy) override;
  int LiveTextureCount() const override;
  void SetViewport(const Viewport& vp) override;
  Viewport GetViewport() const override { return viewport_; }
  void Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) override;
  void SetRenderState(uint32_t state, uint32_t value) override;
  uint32_t GetRenderState(uint32_t state) const override;
  void SetSamplerState(int stage, uint32_t state, uint32_t value) override;
  uint32_t GetSamplerState(int stage, uint32_t state) const override;
  void SetTextureStageState(int stage, uint32_t state, uint32_t value) override;
  uint32_t GetTextureStageState(int stage, uint32_t state) const override;
  void SetTransform(uint32_t which, const Matrix& m) override;
  Matrix GetTransform(uint32_t which) const override;
  void SetTexture(int stage, Texture t) override;
  void DrawPrimitiveUP(uint32_t primType, uint32_t primCount, const void* vertices, uint32_t stride,
                       uint32_t fvf) override;
  bool ReadPixels(Texture t, int x, int y, int width, int height, uint32_t* out) override;

  // Pixels of a texture or the back buffer (tests).
  const std::vector<uint32_t>* Pixels(Texture t) const;
  // Calls recorded since the last Take, then forgets them.
  std::vector<std::string> Take();

 private:
  struct Surface {
    bool live = false;
    int w = 0, h = 0;
    TexFormat format = TexFormat::A8R8G8B8;
    bool renderTarget = false;
    std::vector<uint32_t> pixels;
  };
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::vector<Surface> surfaces_;  // [0] = back buffer
  int maxTexture_;
  Texture target_ = 0;
  Texture extra_[kTargetSlots] = {};  // [0] unused
  Viewport viewport_;
  uint32_t rs_[RS_COUNT];
  uint32_t samp_[kStages][SAMP_COUNT];
  uint32_t tss_[kStages][TSS_COUNT];
  Matrix world_, view_, proj_;
  Texture bound_[kStages] = {};
};

}  // namespace gfx
