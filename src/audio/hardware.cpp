// "SoundHardware": the one device both sound systems play through, the
// per-frame render of a rendering device and the WAV capture it feeds.
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "audio/sound.h"
#include "core/console.h"

namespace {

std::unique_ptr<AudioDevice> g_device;
bool g_rendering = false;
int64_t g_carry = 0;  // remainder of rate / speed carried from frame to frame
std::vector<int16_t> g_frame;

struct Capture {
  FILE* file = nullptr;
  int rate = 0;
  uint64_t dataBytes = 0;
};
Capture g_capture;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void WriteHeader() {
  uint8_t h[44];
  const uint32_t data = g_capture.dataBytes > 0xFFFFFFD0u ? 0xFFFFFFD0u : static_cast<uint32_t>(g_capture.dataBytes);
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, 2);
  Put32(h + 24, static_cast<uint32_t>(g_capture.rate));
  Put32(h + 28, static_cast<uint32_t>(g_capture.rate) * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data);
  std::fseek(g_capture.file, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, g_capture.file);
  std::fseek(g_capture.file, 0, SEEK_END);
}

void RenderFrame() {
  if (!g_device || !g_rendering) return;
  const AudioHooks& h = Audio_Hooks();
  const int frames = Audio_FrameSamples(g_device->SampleRate(), h.roomSpeed ? h.roomSpeed() : 30);
  if (frames <= 0) return;
  if (g_capture.file) {
    g_frame.resize(2 * static_cast<size_t>(frames));
    if (g_device->Render(frames, g_frame.data())) {
      std::fwrite(g_frame.data(), sizeof(int16_t), g_frame.size(), g_capture.file);
      g_capture.dataBytes += g_frame.size() * sizeof(int16_t);
    }
  } else {
    g_device->Render(frames, nullptr);
  }
}

}  // namespace

void SoundHardware_SetDevice(std::unique_ptr<AudioDevice> device, bool rendering) {
  g_device = std::move(device);
  g_rendering = g_device && rendering;
  g_carry = 0;
}

AudioDevice* SoundHardware_Device() { return g_device.get(); }

bool AudioCapture_Open(const std::string& path, int sampleRate) {
  AudioCapture_Close();
  g_capture.file = std::fopen(path.c_str(), "wb");
  if (!g_capture.file) return false;
  g_capture.rate = sampleRate;
  g_capture.dataBytes = 0;
  WriteHeader();
  return true;
}

void AudioCapture_Close() {
  if (!g_capture.file) return;
  WriteHeader();
  std::fclose(g_capture.file);
  g_capture = Capture{};
}

int Audio_FrameSamples(int sampleRate, int roomSpeed) {
  if (roomSpeed <= 0) roomSpeed = 30;
  g_carry += sampleRate;
  const int64_t frames = g_carry / roomSpeed;
  g_carry %= roomSpeed;
  return static_cast<int>(frames);
}

void Audio_Frame() {
  if (!g_device) return;
  // Streams act on what the last step asked before the frame is mixed, so a
  // capture does not depend on how fast the frames ran; the ticks apply what
  // the step stored (listener, emitters, fades) before the mix too.
  if (g_rendering) Audio_SyncStreams();
  SoundHardware_Tick();
  Audio_Tick();
  RenderFrame();
}

void Audio_EndRun() {
  if (g_device && g_rendering) {
    Audio_SyncStreams();
    RenderFrame();
  }
  AudioCapture_Close();
  Audio_Shutdown();
  Sound_Shutdown();
  g_device.reset();
  g_rendering = false;
}
