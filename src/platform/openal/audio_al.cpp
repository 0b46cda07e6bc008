// The OpenAL Soft backend: the only code that sees OpenAL. The loopback device
// (ALC_SOFT_loopback) mixes only when Render asks, so a capture holds exactly
// the frames the game asked for, paced or not.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/openal/audio_al.h"

namespace {

// Maps the portable parameter to its AL enum; a value outside AudioSourceFloat falls back to
// AL_GAIN.
ALenum SourceFloatParam(AudioSourceFloat what) {
  switch (what) {
    case AudioSourceFloat::Gain: return AL_GAIN;
    case AudioSourceFloat::Pitch: return AL_PITCH;
    case AudioSourceFloat::MaxDistance: return AL_MAX_DISTANCE;
    case AudioSourceFloat::ReferenceDistance: return AL_REFERENCE_DISTANCE;
    case AudioSourceFloat::RolloffFactor: return AL_ROLLOFF_FACTOR;
  }
  return AL_GAIN;
}

// Each method calls OpenAL under m_ and then reads alGetError through Keep. An error raised by one
// call is therefore taken before another thread's call can overwrite or consume it.
class OpenALDevice final : public AudioDevice {
 public:
  OpenALDevice(ALCdevice* device, ALCcontext* context, bool loopback, int rate)
      : device_(device), context_(context), loopback_(loopback), rate_(rate) {}
  ~OpenALDevice() override {
    // The context stops being current before it is destroyed. The device is closed last because
    // the context was created on it.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
  }

  bool GenSources(int count, uint32_t* out) override {
    std::lock_guard<std::mutex> lock(m_);
    // A count of 0 or less allocates nothing. Any AL error is reported as OutOfMemory, and out is
    // left untouched.
    std::vector<ALuint> ids(static_cast<size_t>(count > 0 ? count : 0));
    alGenSources(count, ids.data());
    if (alGetError() != AL_NO_ERROR) return Fail(kAudioOutOfMemory), false;
    for (int i = 0; i < count; ++i) out[i] = ids[static_cast<size_t>(i)];
    return true;
  }
  void DeleteSources(int count, const uint32_t* ids) override {
    std::lock_guard<std::mutex> lock(m_);
    // Copied to ALuint so the call does not depend on uint32_t and ALuint being the same type.
    std::vector<ALuint> v(ids, ids + count);
    alDeleteSources(count, v.data());
    Keep();
  }
  void SourceBuffer(uint32_t source, uint32_t buffer) override { Locked([&] { alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer)); }); }
  void SourceLooping(uint32_t source, bool loop) override { Locked([&] { alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE); }); }
  void SourceRelative(uint32_t source, bool rel) override {
    Locked([&] { alSourcei(source, AL_SOURCE_RELATIVE, rel ? AL_TRUE : AL_FALSE); });
  }
  void SourceFloat(uint32_t source, AudioSourceFloat what, float value) override {
    Locked([&] { alSourcef(source, SourceFloatParam(what), value); });
  }
  void SourceVector(uint32_t source, AudioSourceVector what, float x, float y, float z) override {
    Locked([&] { alSource3f(source, what == AudioSourceVector::Position ? AL_POSITION : AL_VELOCITY, x, y, z); });
  }
  AudioSourceState State(uint32_t source) override {
    ALint st = AL_INITIAL;
    // If the query fails, st keeps AL_INITIAL, so an unknown id reads as Initial.
    Locked([&] { alGetSourcei(source, AL_SOURCE_STATE, &st); });
    switch (st) {
      case AL_PLAYING: return AudioSourceState::Playing;
      case AL_PAUSED: return AudioSourceState::Paused;
      case AL_STOPPED: return AudioSourceState::Stopped;
      default: return AudioSourceState::Initial;
    }
  }
  int BuffersQueued(uint32_t source) override {
    ALint n = 0;
    Locked([&] { alGetSourcei(source, AL_BUFFERS_QUEUED, &n); });
    return n;
  }
  int BuffersProcessed(uint32_t source) override {
    ALint n = 0;
    Locked([&] { alGetSourcei(source, AL_BUFFERS_PROCESSED, &n); });
    return n;
  }
  void Play(uint32_t source) override { Locked([&] { alSourcePlay(source); }); }
  void Pause(uint32_t source) override { Locked([&] { alSourcePause(source); }); }
  void Stop(uint32_t source) override { Locked([&] { alSourceStop(source); }); }
  void Queue(uint32_t source, uint32_t buffer) override {
    Locked([&] {
      ALuint b = buffer;
      alSourceQueueBuffers(source, 1, &b);
    });
  }
  // With nothing processed the call fails, b stays 0, and Keep records the AL error.
  uint32_t Unqueue(uint32_t source) override {
    ALuint b = 0;
    Locked([&] { alSourceUnqueueBuffers(source, 1, &b); });
    return b;
  }

  // Returns 0 when generation fails.
  uint32_t GenBuffer() override {
    ALuint b = 0;
    Locked([&] { alGenBuffers(1, &b); });
    return b;
  }
  void DeleteBuffer(uint32_t buffer) override {
    Locked([&] {
      ALuint b = buffer;
      alDeleteBuffers(1, &b);
    });
  }
  void BufferData(uint32_t buffer, int channels, const int16_t* samples, size_t bytes, int rate) override {
    std::lock_guard<std::mutex> lock(m_);
    // Applies the same checks as the null device except the whole-frame test; the channel count
    // picks the 16-bit mono or stereo format.
    if ((channels != 1 && channels != 2) || rate <= 0 || bytes > 0x7FFFFFFFu) return Fail(kAudioInvalidValue);
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples, static_cast<ALsizei>(bytes),
                 rate);
    Keep();
  }
  AudioBufferInfo BufferInfo(uint32_t buffer) override {
    AudioBufferInfo info;
    Locked([&] {
      alGetBufferi(buffer, AL_SIZE, &info.size);
      alGetBufferi(buffer, AL_BITS, &info.bits);
      alGetBufferi(buffer, AL_CHANNELS, &info.channels);
      alGetBufferi(buffer, AL_FREQUENCY, &info.frequency);
    });
    return info;
  }

  void ListenerGain(float gain) override { Locked([&] { alListenerf(AL_GAIN, gain); }); }
  void ListenerVector(AudioSourceVector what, float x, float y, float z) override {
    Locked([&] { alListener3f(what == AudioSourceVector::Position ? AL_POSITION : AL_VELOCITY, x, y, z); });
  }
  // Packs at, then up, into the six floats AL_ORIENTATION takes.
  void ListenerOrientation(const float at[3], const float up[3]) override {
    Locked([&] {
      const ALfloat v[6] = {at[0], at[1], at[2], up[0], up[1], up[2]};
      alListenerfv(AL_ORIENTATION, v);
    });
  }
  void DistanceModel(AudioDistanceModel model) override {
    // Indexed by the enum's numeric value, so this order must follow AudioDistanceModel's
    // declaration.
    static const ALenum kModels[] = {AL_NONE,
                                     AL_INVERSE_DISTANCE,
                                     AL_INVERSE_DISTANCE_CLAMPED,
                                     AL_LINEAR_DISTANCE,
                                     AL_LINEAR_DISTANCE_CLAMPED,
                                     AL_EXPONENT_DISTANCE,
                                     AL_EXPONENT_DISTANCE_CLAMPED};
    Locked([&] { alDistanceModel(kModels[static_cast<int>(model)]); });
  }

  int GetError() override {
    std::lock_guard<std::mutex> lock(m_);
    // Keep runs first so that an AL error still pending is counted. The result may be an AL code
    // or a kAudio* code from Fail.
    Keep();
    int e = error_;
    error_ = kAudioNoError;
    return e;
  }
  int SampleRate() const override { return rate_; }

  bool Render(int frames, int16_t* out) override {
    // Only the loopback device mixes on request, so a playback device, or a frame count of 0 or
    // less, returns false.
    if (!loopback_ || frames <= 0) return false;
    std::lock_guard<std::mutex> lock(m_);
    if (out) {
      alcRenderSamplesSOFT(device_, out, frames);
    } else {
      // Without out, the mix still runs into scratch_, so sources move on exactly as if the frames
      // were heard; 512 frames need 1024 samples of 16-bit stereo.
      scratch_.resize(2 * static_cast<size_t>(frames));
      alcRenderSamplesSOFT(device_, scratch_.data(), frames);
    }
    return out != nullptr;
  }

 private:
  // Runs f under the lock, then records any AL error it raised.
  template <class F>
  void Locked(F&& f) {
    std::lock_guard<std::mutex> lock(m_);
    f();
    Keep();
  }
  // OpenAL keeps one error flag for everyone; the first one is kept for GetError.
  void Keep() {
    // Reading the error clears AL's flag. A later error is dropped while an earlier one is still
    // unreported.
    ALenum e = alGetError();
    if (e != AL_NO_ERROR && error_ == kAudioNoError) error_ = static_cast<int>(e);
  }
  void Fail(int code) {
    if (error_ == kAudioNoError) error_ = code;
  }

  std::mutex m_;
  ALCdevice* device_;
  ALCcontext* context_;
  bool loopback_;
  int rate_;
  int error_ = kAudioNoError;
  // Render's target when the caller passes no output buffer.
  std::vector<int16_t> scratch_;
};

}  // namespace

// On any failure, everything opened so far is released and error gets a reason; on success, error
// is left unchanged.
std::unique_ptr<AudioDevice> AudioDevice_CreateOpenAL(AudioOutput output, int sampleRate, std::string& error) {
  ALCdevice* device = nullptr;
  bool loopback = output == AudioOutput::Loopback;
  if (loopback) {
    // The library sets up its output backends on first use; a loopback run
    // needs none of them (and must not depend on the machine's sound server).
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    // With a null device, this asks about extensions that need no open device.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
      error = "the OpenAL library has no loopback device";
      return nullptr;
    }
    device = alcLoopbackOpenDeviceSOFT(nullptr);
  } else {
    device = alcOpenDevice(nullptr);
  }
  if (!device) {
    error = "no OpenAL device could be opened";
    return nullptr;
  }
  std::vector<ALCint> attrs;
  if (loopback) {
    // Checked before the context is made, so a rate the loopback mixer cannot render fails here
    // with its own reason.
    if (!alcIsRenderFormatSupportedSOFT(device, sampleRate, ALC_STEREO_SOFT, ALC_SHORT_SOFT)) {
      alcCloseDevice(device);
      error = "the loopback device cannot render 16-bit stereo at this rate";
      return nullptr;
    }
    // A plain stereo mix: no head-related filtering and no limiter, so levels
    // and panning are those the sources ask for.
    attrs = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT, ALC_FREQUENCY, sampleRate,
             ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE};
  }
  // The attribute list ends with 0; for a playback device it holds only that 0, which asks for the
  // defaults.
  attrs.push_back(0);
  ALCcontext* context = alcCreateContext(device, attrs.data());
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    error = "no OpenAL context could be made";
    return nullptr;
  }
  // A loopback device renders at the requested rate. A playback device reports its own rate, and
  // the request is kept only if the device reports nothing.
  int rate = sampleRate;
  if (!loopback) {
    ALCint f = 0;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &f);
    if (f > 0) rate = f;
  }
  // Clears any error left over from setup, so the first GetError reports only later calls.
  alGetError();
  return std::make_unique<OpenALDevice>(device, context, loopback, rate);
}
