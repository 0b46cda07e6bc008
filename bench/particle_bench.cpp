// 100,000 live particles: one update of the system, and one drawing of it on the
// recording device (the CPU side alone) and on the headless OpenGL device (the
// whole path); the counters give the bytes each particle takes.
#include <benchmark/benchmark.h>

#include "core/console.h"
#include "headless_gl.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/texture.h"
#include "platform/record/recording_device.h"
#include "particle/particle.h"
#include "stringmath/random.h"

namespace {

constexpr int kParticles = 100000;

// A system full of long-lived particles that move, wiggle, fall and change colour.
ParticleSystem& Fill() {
  // A fixed seed gives every benchmark that calls Fill the same particles.
  Random_SetSeed(1);
  int32_t t = PartType_Create();
  ParticleType& type = *PartType_Get(t);
  type.shape = 1;
  type.sizeMin = 0.05f, type.sizeMax = 0.1f, type.sizeWiggle = 0.02f;
  type.speedMin = 1, type.speedMax = 3, type.dirMin = 0, type.dirMax = 360, type.dirWiggle = 10;
  type.gravity = 0.01f;
  type.colourMode = 1, type.colour[0] = 0x00FFFF, type.colour[1] = 0x0000FF;
  // Lifetimes of 1 << 30 steps keep every particle alive through the run, so the count stays at
  // kParticles.
  type.lifeMin = type.lifeMax = 1 << 30;
  ParticleSystem& s = *PartSystem_Get(PartSystem_Create());
  int32_t e = PartSub_Create(s.emitters);
  // Particles are emitted over 0 to 640 by 0 to 480, the same size as the devices used below.
  s.emitters[e].xmax = 640, s.emitters[e].ymax = 480;
  PartSystem_Burst(s, e, t, kParticles);
  return s;
}

void Counters(benchmark::State& state, const ParticleSystem& s) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.particles.size()));
  state.counters["particles"] = static_cast<double>(s.particles.size());
  // This uses capacity rather than size, so reserved but unused slots count too. A capacity of
  // 131,072 for 100,000 particles would report about 1.31 times sizeof(Particle).
  state.counters["bytes/particle"] =
      static_cast<double>(s.particles.capacity() * sizeof(Particle)) / static_cast<double>(s.particles.size());
}

void BM_ParticleUpdate(benchmark::State& state) {
  ParticleSystem& s = Fill();
  for (auto _ : state) PartSystem_Update(s);
  Counters(state, s);
  // This comes after Counters, since Counters still reads the system's particles.
  Particle_Shutdown();
}
BENCHMARK(BM_ParticleUpdate)->Unit(benchmark::kMillisecond);

void BM_ParticleDrawRecording(benchmark::State& state) {
  OutputConsole.SetEchoToStdout(false);
  gfx::RecordingDevice dev(640, 480);
  // The graphics state is reset before the recording device is attached, so nothing from an
  // earlier benchmark carries over.
  Graphics() = GraphicsState{};
  Texture_SetDevice(&dev);
  ParticleSystem& s = Fill();
  for (auto _ : state) {
    PartSystem_Draw(s);
    Batch_Flush();
    Batch_EndFrame();
    // Recorded calls are dropped each frame, so the list does not grow across iterations.
    dev.calls.clear();
  }
  Counters(state, s);
  Particle_Shutdown();
  Texture_SetDevice(nullptr);
  Batch_Shutdown();
  OutputConsole.SetEchoToStdout(true);
}
BENCHMARK(BM_ParticleDrawRecording)->Unit(benchmark::kMillisecond);

void BM_ParticleDrawGL(benchmark::State& state) {
  if (!HeadlessGL_Start(640, 480)) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  ParticleSystem& s = Fill();
  // Particle textures are made only after the OpenGL device has started.
  Particle_CreateTextures();
  for (auto _ : state) {
    Graphics_FrameBegin();
    PartSystem_Draw(s);
    Batch_Flush();
    Graphics_FrameEnd(true);
  }
  // This waits for queued GPU work, so the real time of the last frames is counted.
  HeadlessGL_Finish();
  Counters(state, s);
  state.SetLabel(Graphics().device->Renderer());
  Particle_Shutdown();
  HeadlessGL_Stop();
}
BENCHMARK(BM_ParticleDrawGL)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
