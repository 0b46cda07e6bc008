// Characters per second of text drawing: 10,000 characters a frame in the
// built-in font (100 strings of 100), which should reach the device as one draw
// call, on the recording device (the CPU side: layout and quads) and on the
// headless OpenGL device (the whole path).
#include <benchmark/benchmark.h>

#include <string>

#include "core/console.h"
#include "headless_gl.h"
#include "font/font.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/texture.h"
#include "platform/record/recording_device.h"

namespace {

constexpr int kStrings = 100, kCharsPerString = 100;

std::string Line(int i) {
  std::string s;
  for (int k = 0; k < kCharsPerString; ++k) s.push_back(static_cast<char>('!' + (i * 7 + k) % 94));
  return s;
}

void DrawText(const std::vector<std::string>& lines) {
  TextDraw d;
  for (int i = 0; i < kStrings; ++i) {
    d.x = (i % 2) * 20;
    // x alternates between 0 and 20, and y wraps below 470, so string 40 is drawn at y = 520 % 470
    // = 50.
    d.y = (i * 13) % 470;
    Text_Draw(lines[i], d);
  }
}

// The lines are built once, outside the timed loop.
std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < kStrings; ++i) lines.push_back(Line(i));
  return lines;
}

void BM_TextRecording(benchmark::State& state) {
  OutputConsole.SetEchoToStdout(false);
  gfx::RecordingDevice dev(640, 480);
  Graphics() = GraphicsState{};
  Texture_SetDevice(&dev);
  Text_SetFont(-1);
  const std::vector<std::string> lines = Lines();
  int64_t draws = 0;
  for (auto _ : state) {
    // Draw calls are counted as the difference across the draw and the flush, then averaged per
    // iteration for draws/frame.
    const int64_t before = Batch_Counters().drawCalls;
    DrawText(lines);
    Batch_Flush();
    Batch_EndFrame();
    draws += Batch_Counters().drawCalls - before;
    // The recording is emptied each frame, so the recorded calls do not pile up across iterations.
    dev.calls.clear();
  }
  state.SetItemsProcessed(state.iterations() * kStrings * kCharsPerString);
  state.counters["draws/frame"] = static_cast<double>(draws) / static_cast<double>(state.iterations());
  // Texture pages are freed while the recording device is still attached.
  TPage_FreeAll();
  Texture_SetDevice(nullptr);
  Batch_Shutdown();
  OutputConsole.SetEchoToStdout(true);
}
BENCHMARK(BM_TextRecording)->Unit(benchmark::kMicrosecond);

void BM_TextGL(benchmark::State& state) {
  if (!HeadlessGL_Start(640, 480)) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  Text_SetFont(-1);
  const std::vector<std::string> lines = Lines();
  int64_t draws = 0;
  for (auto _ : state) {
    Graphics_FrameBegin();
    // The count is taken after Graphics_FrameBegin and read back before Graphics_FrameEnd, so only
    // the text's own draw calls are counted.
    const int64_t before = Batch_Counters().drawCalls;
    DrawText(lines);
    Batch_Flush();
    draws += Batch_Counters().drawCalls - before;
    Graphics_FrameEnd(true);
  }
  // This waits for the device to finish before the real time is read.
  HeadlessGL_Finish();
  state.SetItemsProcessed(state.iterations() * kStrings * kCharsPerString);
  state.counters["draws/frame"] = static_cast<double>(draws) / static_cast<double>(state.iterations());
  state.SetLabel(Graphics().device->Renderer());
  HeadlessGL_Stop();
}
BENCHMARK(BM_TextGL)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
