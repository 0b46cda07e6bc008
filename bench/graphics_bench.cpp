// The game screen's fixed cost per frame and a page upload, on the headless OpenGL device.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/console.h"
#include "headless_gl.h"
#include "graphics/display.h"
#include "graphics/texture.h"

namespace {

// Begin, clear the screen, stretch into the window, present: no pacing.
void BM_FrameFixedCost(benchmark::State& state) {
  if (!HeadlessGL_Start(640, 480, kDisplayKeepAspect)) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  gfx::Device* d = Graphics().device.get();
  for (auto _ : state) {
    Graphics_FrameBegin();
    d->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF336699, 1, 0);
    Graphics_FrameEnd(true);
  }
  uint32_t px;
  d->ReadPixels(0, 0, 0, 1, 1, &px);  // wait for the last frame
  state.SetLabel(d->Renderer());
  HeadlessGL_Stop();
}
BENCHMARK(BM_FrameFixedCost)->Unit(benchmark::kMicrosecond);

void BM_PageUpload2048(benchmark::State& state) {
  if (!HeadlessGL_Start(64, 64, kDisplayKeepAspect)) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  std::vector<uint32_t> px(2048 * 2048);
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
  for (auto _ : state) {
    int page = TPage_NewFromData(2048, 2048, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4);
    uint32_t one;
    // Sampling the page forces the upload through; read-back of one pixel waits for it.
    Graphics_FrameBegin();
    Texture_Bind(0, TPage_GetTexture(page));
    Graphics_FrameEnd(false);
    Graphics().device->ReadPixels(0, 0, 0, 1, 1, &one);
    TPage_Free(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048 * 2048 * 4);
  HeadlessGL_Stop();
}
BENCHMARK(BM_PageUpload2048)->Unit(benchmark::kMillisecond);

}  // namespace
