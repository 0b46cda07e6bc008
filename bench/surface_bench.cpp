// A frame that creates a 256 x 256 surface, draws into it, draws it on the screen
// and frees it, on the headless OpenGL device: time per frame, and the process's
// resident memory and live textures before and after 1,000 such frames.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>

#include "core/console.h"
#include "headless_gl.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "sprites/frame_draw.h"

namespace {

long ResidentKiB() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void SurfaceFrame() {
  Graphics_FrameBegin();
  int id = Surface_Create(256, 256);
  if (id >= 0 && Surface_SetTarget(0, id)) {
    Batch_Clear(0xFF000000u, 1, gfx::CLEAR_TARGET);
    Draw_Rectangle(16, 16, 239, 239, 0xFFFF8000u, false);
    Draw_Ellipse(32, 32, 223, 223, 0xFF00FF00u, 0xFF0000FFu, false);
    Surface_ResetTarget();
    FrameImage f;
    if (FrameImage_FromPage(Surface_Get(id)->page, f)) Frame_DrawSimple(f, 8, 8, 0, 0, 0xFFFFFFFFu);
  }
  Surface_Free(id);
  Graphics_FrameEnd(false);
}

void BM_SurfaceCreateDrawFree256(benchmark::State& state) {
  const bool started = HeadlessGL_Start(320, 240);
  Graphics_Hooks().endSurfaceTarget = Surface_EndTarget;
  if (!started) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  gfx::Device* d = Graphics().device.get();
  for (int i = 0; i < 50; ++i) SurfaceFrame();  // the driver's own first allocations
  uint32_t px;
  d->ReadPixels(0, 0, 0, 1, 1, &px);
  const long before = ResidentKiB();
  const int texturesBefore = d->LiveTextureCount();
  for (auto _ : state) SurfaceFrame();
  d->ReadPixels(0, 0, 0, 1, 1, &px);  // wait for the last frame
  state.counters["rss_before_KiB"] = static_cast<double>(before);
  state.counters["rss_growth_KiB"] = static_cast<double>(ResidentKiB() - before);
  state.counters["textures_growth"] = d->LiveTextureCount() - texturesBefore;
  state.SetLabel(d->Renderer());
  Surface_Shutdown();
  HeadlessGL_Stop();
}
BENCHMARK(BM_SurfaceCreateDrawFree256)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
