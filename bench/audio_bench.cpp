// Mixing 64 simultaneous voices through OpenAL Soft's loopback device, one game
// frame (1470 samples at 44100 Hz) an iteration, as a capture renders them.
// "cpu/audio_s" is the CPU time spent per second of audio produced: the
// physical budget of a real-time mix is 1 (one second per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

#include "platform/openal/audio_al.h"

namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void BM_Mix64Voices(benchmark::State& state) {
  std::string error;
  auto dev = AudioDevice_CreateOpenAL(AudioOutput::Loopback, 44100, error);
  if (!dev) {
    state.SkipWithError(error.c_str());
    return;
  }
  constexpr int kVoices = 64, kFrame = 1470;
  const bool positioned = state.range(0) != 0;
  uint32_t sources[kVoices];
  dev->GenSources(kVoices, sources);
  std::vector<uint32_t> buffers;
  for (int v = 0; v < kVoices; ++v) {
    // One second of a different tone for each voice, at a rate that needs resampling half the time.
    const int rate = v % 2 ? 22050 : 44100;
    std::vector<int16_t> pcm(static_cast<size_t>(rate));
    for (size_t i = 0; i < pcm.size(); ++i)
      pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * (200 + 10 * v) * static_cast<double>(i) / rate));
    buffers.push_back(dev->GenBuffer());
    dev->BufferData(buffers.back(), 1, pcm.data(), pcm.size() * 2, rate);
    dev->SourceBuffer(sources[v], buffers.back());
    dev->SourceLooping(sources[v], true);
    dev->SourceFloat(sources[v], AudioSourceFloat::Gain, 0.5f);
    dev->SourceFloat(sources[v], AudioSourceFloat::Pitch, 1.0f + 0.01f * static_cast<float>(v % 7));
    dev->SourceRelative(sources[v], !positioned);
    if (positioned) dev->SourceVector(sources[v], AudioSourceVector::Position, static_cast<float>(v * 10 - 320), 0, 50);
    dev->Play(sources[v]);
  }
  std::vector<int16_t> out(2 * kFrame);
  const double cpu0 = CpuSeconds();
  int64_t frames = 0;
  for (auto _ : state) {
    dev->Render(kFrame, out.data());
    benchmark::DoNotOptimize(out.data());
    frames += kFrame;
  }
  const double cpu = CpuSeconds() - cpu0;
  const double audioSeconds = static_cast<double>(frames) / 44100.0;
  state.counters["cpu/audio_s"] = audioSeconds > 0 ? cpu / audioSeconds : 0;
  state.counters["voices"] = kVoices;
  for (uint32_t s : sources) dev->Stop(s), dev->SourceBuffer(s, 0);
  dev->DeleteSources(kVoices, sources);
  for (uint32_t b : buffers) dev->DeleteBuffer(b);
}
BENCHMARK(BM_Mix64Voices)->Arg(0)->Arg(1)->ArgNames({"positioned"})->Unit(benchmark::kMicrosecond);

}  // namespace
