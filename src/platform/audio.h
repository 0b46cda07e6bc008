// The audio device the sound engine talks to: sources, buffers, buffer queues,
// one listener and a distance model, in the shape of OpenAL's interface. Two
// backends: OpenAL Soft (platform/openal: a real output device, or its loopback
// device for rendering into memory) and a null device (platform/null) that keeps
// every source's state and play position without producing sound.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

enum class AudioSourceState { Initial, Playing, Paused, Stopped };

// Error codes as the engine logs them (OpenAL's numbering).
constexpr int kAudioNoError = 0;
constexpr int kAudioInvalidName = 0xA001;
constexpr int kAudioInvalidEnum = 0xA002;
constexpr int kAudioInvalidValue = 0xA003;
constexpr int kAudioInvalidOperation = 0xA004;
constexpr int kAudioOutOfMemory = 0xA005;
const char* Audio_ErrorText(int code);

enum class AudioSourceFloat { Gain, Pitch, MaxDistance, ReferenceDistance, RolloffFactor };
enum class AudioSourceVector { Position, Velocity };
// The distance models: none, then inverse, inverse clamped, linear, linear
// clamped, exponent, exponent clamped (the order of the game's falloff constants).
enum class AudioDistanceModel { None, Inverse, InverseClamped, Linear, LinearClamped, Exponent, ExponentClamped };

struct AudioBufferInfo {
  int32_t size = 0, bits = 0, channels = 0, frequency = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;

  // Every call may be made from any thread; the device serialises them.
  // Ids are non-zero; 0 means none.
  virtual bool GenSources(int count, uint32_t* out) = 0;
  virtual void DeleteSources(int count, const uint32_t* ids) = 0;
  virtual void SourceBuffer(uint32_t source, uint32_t buffer) = 0;  // 0 detaches
  virtual void SourceLooping(uint32_t source, bool loop) = 0;
  virtual void SourceRelative(uint32_t source, bool relative) = 0;
  virtual void SourceFloat(uint32_t source, AudioSourceFloat what, float value) = 0;
  virtual void SourceVector(uint32_t source, AudioSourceVector what, float x, float y, float z) = 0;
  virtual AudioSourceState State(uint32_t source) = 0;
  virtual int BuffersQueued(uint32_t source) = 0;
  virtual int BuffersProcessed(uint32_t source) = 0;
  virtual void Play(uint32_t source) = 0;
  virtual void Pause(uint32_t source) = 0;
  virtual void Stop(uint32_t source) = 0;
  virtual void Queue(uint32_t source, uint32_t buffer) = 0;
  virtual uint32_t Unqueue(uint32_t source) = 0;  // 0 when nothing was processed

  virtual uint32_t GenBuffer() = 0;
  virtual void DeleteBuffer(uint32_t buffer) = 0;
  // 16-bit signed interleaved samples, 1 or 2 channels.
  virtual void BufferData(uint32_t buffer, int channels, const int16_t* samples, size_t bytes, int rate) = 0;
  virtual AudioBufferInfo BufferInfo(uint32_t buffer) = 0;

  virtual void ListenerGain(float gain) = 0;
  virtual void ListenerVector(AudioSourceVector what, float x, float y, float z) = 0;
  virtual void ListenerOrientation(const float at[3], const float up[3]) = 0;
  virtual void DistanceModel(AudioDistanceModel model) = 0;

  // The first error since the last call (kAudioNoError when none); clears it.
  virtual int GetError() = 0;

  // Rate of the mix, in frames a second.
  virtual int SampleRate() const = 0;
  // Advances the device by frames: a rendering device mixes them into out
  // (stereo 16-bit, 2 * frames values; out may be null to discard), the null
  // device moves its sources on. A device that plays in real time ignores it and
  // returns false.
  virtual bool Render(int frames, int16_t* out) = 0;
};

// Where a real device sends its mix: the speakers, or memory (a loopback device
// that renders only when asked).
enum class AudioOutput { Speakers, Loopback };
