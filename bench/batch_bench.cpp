// Sprites per second through the batcher: 10,000 quads a frame drawn with the
// simple sprite form, from one texture page or spread over four, on the recording
// device (the CPU side alone) and on the headless OpenGL device (the whole path).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/console.h"
#include "headless_gl.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "sprites/frame_draw.h"
#include "graphics/texture.h"
#include "platform/record/recording_device.h"

namespace {

constexpr int kQuads = 10000;

// Four 256 x 256 pages, each with a 32 x 32 image at its corner.
std::vector<FrameImage> MakeImages() {
  std::vector<uint32_t> px(256 * 256, 0xFFFFFFFF);
  std::vector<FrameImage> images;
  for (int p = 0; p < 4; ++p) {
    int page = TPage_NewFromData(256, 256, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4);
    TexturePageEntry e;
    e.width = e.height = e.targetWidth = e.targetHeight = e.boundingWidth = e.boundingHeight = 32;
    e.texturePage = static_cast<int16_t>(page);
    FrameImage f;
    if (page < 0 || !FrameImage_FromEntry(e, f)) return {};
    images.push_back(f);
  }
  return images;
}

// One frame of quads; pages = 1 draws all from the first page, 4 cycles through
// the pages in runs of 16 (as instances of a few objects interleave by depth).
void DrawQuads(const std::vector<FrameImage>& images, int pages) {
  for (int i = 0; i < kQuads; ++i) {
    const FrameImage& f = images[pages == 1 ? 0 : (i / 16) % pages];
    Frame_DrawSimple(f, (i * 7) % 608, (i * 13) % 448, 0, 0, 0xFFFFFFFF);
  }
}

void BM_BatchQuadsRecording(benchmark::State& state) {
  OutputConsole.SetEchoToStdout(false);
  gfx::RecordingDevice dev(640, 480);
  Graphics() = GraphicsState{};
  Texture_SetDevice(&dev);
  std::vector<FrameImage> images = MakeImages();
  const int pages = static_cast<int>(state.range(0));
  int64_t draws = 0;
  for (auto _ : state) {
    int64_t before = Batch_Counters().drawCalls;
    DrawQuads(images, pages);
    Batch_Flush();
    Batch_EndFrame();
    draws += Batch_Counters().drawCalls - before;
    dev.calls.clear();
  }
  state.SetItemsProcessed(state.iterations() * kQuads);
  state.counters["draws/frame"] = static_cast<double>(draws) / static_cast<double>(state.iterations());
  TPage_FreeAll();
  Texture_SetDevice(nullptr);
  Batch_Shutdown();
  OutputConsole.SetEchoToStdout(true);
}
BENCHMARK(BM_BatchQuadsRecording)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_BatchQuadsGL(benchmark::State& state) {
  if (!HeadlessGL_Start(640, 480)) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  std::vector<FrameImage> images = MakeImages();
  const int pages = static_cast<int>(state.range(0));
  int64_t draws = 0;
  for (auto _ : state) {
    Graphics_FrameBegin();
    int64_t before = Batch_Counters().drawCalls;
    DrawQuads(images, pages);
    Batch_Flush();
    draws += Batch_Counters().drawCalls - before;
    Graphics_FrameEnd(true);
  }
  HeadlessGL_Finish();
  state.SetItemsProcessed(state.iterations() * kQuads);
  state.counters["draws/frame"] = static_cast<double>(draws) / static_cast<double>(state.iterations());
  state.SetLabel(Graphics().device->Renderer());
  HeadlessGL_Stop();
}
BENCHMARK(BM_BatchQuadsGL)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
