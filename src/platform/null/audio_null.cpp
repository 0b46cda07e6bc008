// The null audio device: no library and no sound, but every source keeps its
// state, buffer queue and play position, moved on only by Render, so the engine
// behaves as it would on a device (sounds end, queues drain) in a fixed rhythm.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "platform/null/audio_null.h"

// Maps the kAudio* codes to text; any other value reads as Unknown Error.
const char* Audio_ErrorText(int code) {
  switch (code) {
    case kAudioNoError: return "No Error";
    case kAudioInvalidName: return "Invalid Name";
    case kAudioInvalidEnum: return "Invalid Enum";
    case kAudioInvalidValue: return "Invalid Value";
    case kAudioInvalidOperation: return "Invalid Operation";
    case kAudioOutOfMemory: return "Out of Memory";
    default: return "Unknown Error";
  }
}

namespace {

// Only sizes are kept, never samples. frames is bytes divided by 2 bytes per sample times
// channels. users counts the sources holding the buffer, whether attached statically or queued,
// and DeleteBuffer checks it.
struct NullBuffer {
  int64_t frames = 0;
  int channels = 1, rate = 44100;
  int32_t bytes = 0;
  int users = 0;
};

// position counts frames into the playing buffer at that buffer's own rate. In a queue, the
// buffers before current are the processed ones.
struct NullSource {
  AudioSourceState state = AudioSourceState::Initial;
  uint32_t buffer = 0;  // static buffer
  bool looping = false;
  float pitch = 1.0f;
  std::deque<uint32_t> queue;
  size_t current = 0;  // index in queue of the playing buffer
  double position = 0;  // frames into the playing buffer
};

// Sources and buffers take ids from one counter that starts at 1, so 0 means no buffer and no id
// names both a source and a buffer. Each overridden method takes m_, so calls from different
// threads, Render included, run one at a time.
class NullDevice final : public AudioDevice {
 public:
  explicit NullDevice(int rate) : rate_(rate > 0 ? rate : 44100) {}

  bool GenSources(int count, uint32_t* out) override {
    std::lock_guard<std::mutex> lock(m_);
    // A negative count records InvalidValue; a count of zero succeeds and makes nothing.
    if (count < 0) return Fail(kAudioInvalidValue), false;
    for (int i = 0; i < count; ++i) {
      out[i] = next_++;
      sources_[out[i]] = NullSource{};
    }
    return true;
  }
  void DeleteSources(int count, const uint32_t* ids) override {
    std::lock_guard<std::mutex> lock(m_);
    for (int i = 0; i < count; ++i) {
      auto it = sources_.find(ids[i]);
      // An unknown id records InvalidName, but the remaining ids are still deleted.
      if (it == sources_.end()) {
        Fail(kAudioInvalidName);
        continue;
      }
      Detach(it->second);
      sources_.erase(it);
    }
  }
  void SourceBuffer(uint32_t source, uint32_t buffer) override {
    std::lock_guard<std::mutex> lock(m_);
    NullSource* s = Src(source);
    if (!s) return;
    // Buffer 0 is allowed and only detaches. Attaching is refused while the source is Playing or
    // Paused. Detach also empties the queue, so a static buffer replaces any queued ones.
    if (buffer && !buffers_.count(buffer)) return Fail(kAudioInvalidValue);
    if (s->state == AudioSourceState::Playing || s->state == AudioSourceState::Paused)
      return Fail(kAudioInvalidOperation);
    Detach(*s);
    s->buffer = buffer;
    if (buffer) buffers_[buffer].users += 1;
  }
  void SourceLooping(uint32_t source, bool loop) override {
    std::lock_guard<std::mutex> lock(m_);
    if (NullSource* s = Src(source)) s->looping = loop;
  }
  void SourceRelative(uint32_t source, bool) override {
    std::lock_guard<std::mutex> lock(m_);
    Src(source);
  }
  void SourceFloat(uint32_t source, AudioSourceFloat what, float value) override {
    std::lock_guard<std::mutex> lock(m_);
    NullSource* s = Src(source);
    if (!s) return;
    // Negative and non-finite values are rejected for every parameter, but only Pitch is kept,
    // because Step is the only user of a source parameter here.
    if (!std::isfinite(value) || value < 0) return Fail(kAudioInvalidValue);
    if (what == AudioSourceFloat::Pitch) s->pitch = value;
  }
  void SourceVector(uint32_t source, AudioSourceVector, float x, float y, float z) override {
    std::lock_guard<std::mutex> lock(m_);
    if (!Src(source)) return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) Fail(kAudioInvalidValue);
  }
  AudioSourceState State(uint32_t source) override {
    std::lock_guard<std::mutex> lock(m_);
    NullSource* s = Src(source);
    return s ? s->state : AudioSourceState::Initial;
  }
  int BuffersQueued(uint32_t source) override {
    std::lock_guard<std::mutex> lock(m_);
    NullSource* s = Src(source);
    return s ? static_cast<int>(s->queue.size()) : 0;
  }
  int BuffersProcessed(uint32_t source) override {
    std::lock_guard<std::mutex> lock(m_);
    NullSource* s = Src(source);
    return s ? Processed(*s) : 0;
  }
  void Play(uint32_t source) override {
    std::lock_guard<std::mutex> lock(m_);
    NullSource* s = Src(source);
    if (!s) return;
    // Resuming from Paused keeps the place. Any other Play restarts from the first queued buffer,
    // so buffers already processed count as pending again. With neither a static buffer nor a
    // queue, the source ends Stopped at once.
    if (s->state != AudioSourceState::Paused) {
      s->position = 0;
      s->current = 0;
    }
    s->state = AudioSourceState::Playing;
    if (s->buffer == 0 && s->queue.empty()) s->state = AudioSourceState::Stopped;
  }
  void Pause(uint32_t source) override {
    std::lock_guard<std::mutex> lock(m_);
    NullSource* s = Src(source);
    if (s && s->state == AudioSourceState::Playing) s->state = AudioSourceState::Paused;
  }
  void Stop(uint32_t source) override {
    std::lock_guard<std::mutex> lock(m_);
    NullSource* s = Src(source);
    if (!s) return;
    // An Initial source stays Initial. Moving current past the end marks every queued buffer
    // processed and ready for Unqueue, but Processed still answers 0 while the source is Initial.
    if (s->state != AudioSourceState::Initial) s->state = AudioSourceState::Stopped;
    s->current = s->queue.size();
    s->position = 0;
  }
  void Queue(uint32_t source, uint32_t buffer) override {
    std::lock_guard<std::mutex> lock(m_);
    NullSource* s = Src(source);
    if (!s) return;
    // A source with a static buffer cannot queue, and an unknown buffer is refused; both record
    // InvalidOperation.
    if (!buffers_.count(buffer) || s->buffer != 0) return Fail(kAudioInvalidOperation);
    s->queue.push_back(buffer);
    buffers_[buffer].users += 1;
  }
  uint32_t Unqueue(uint32_t source) override {
    std::lock_guard<std::mutex> lock(m_);
    NullSource* s = Src(source);
    if (!s) return 0;
    // Only a processed buffer can come off. current drops with the pop so it still names the same
    // playing buffer: queue [5,6,7] with current 2 returns 5 and leaves [6,7] with current 1.
    if (Processed(*s) <= 0) return Fail(kAudioInvalidValue), 0u;
    uint32_t b = s->queue.front();
    s->queue.pop_front();
    if (s->current > 0) s->current -= 1;
    buffers_[b].users -= 1;
    return b;
  }

  uint32_t GenBuffer() override {
    std::lock_guard<std::mutex> lock(m_);
    uint32_t id = next_++;
    buffers_[id] = NullBuffer{};
    return id;
  }
  void DeleteBuffer(uint32_t buffer) override {
    std::lock_guard<std::mutex> lock(m_);
    auto it = buffers_.find(buffer);
    if (it == buffers_.end()) return Fail(kAudioInvalidName);
    if (it->second.users > 0) return Fail(kAudioInvalidOperation);
    buffers_.erase(it);
  }
  void BufferData(uint32_t buffer, int channels, const int16_t*, size_t bytes, int rate) override {
    std::lock_guard<std::mutex> lock(m_);
    auto it = buffers_.find(buffer);
    if (it == buffers_.end()) return Fail(kAudioInvalidName);
    // The size must hold whole frames. For stereo, 4000 bytes gives 4000/4 = 1000 frames, while
    // 4001 bytes is rejected.
    if ((channels != 1 && channels != 2) || rate <= 0 || bytes % (2u * channels) != 0 || bytes > 0x7FFFFFFFu)
      return Fail(kAudioInvalidValue);
    it->second.channels = channels;
    it->second.rate = rate;
    it->second.bytes = static_cast<int32_t>(bytes);
    it->second.frames = static_cast<int64_t>(bytes / (2u * channels));
  }
  AudioBufferInfo BufferInfo(uint32_t buffer) override {
    std::lock_guard<std::mutex> lock(m_);
    auto it = buffers_.find(buffer);
    if (it == buffers_.end()) return Fail(kAudioInvalidName), AudioBufferInfo{};
    return {it->second.bytes, 16, it->second.channels, it->second.rate};
  }

  void ListenerGain(float gain) override {
    std::lock_guard<std::mutex> lock(m_);
    // Written as !(gain >= 0) so that NaN is rejected too, which gain < 0 would let through.
    if (!(gain >= 0)) Fail(kAudioInvalidValue);
  }
  void ListenerVector(AudioSourceVector, float, float, float) override {}
  void ListenerOrientation(const float*, const float*) override {}
  void DistanceModel(AudioDistanceModel) override {}

  // Returns the first error recorded since the last call and clears it; later errors in between
  // were dropped by Fail.
  int GetError() override {
    std::lock_guard<std::mutex> lock(m_);
    int e = error_;
    error_ = kAudioNoError;
    return e;
  }
  int SampleRate() const override { return rate_; }

  // The output is silence, 2 interleaved samples per frame. Only Playing sources advance, and the
  // result is true only when out was given.
  bool Render(int frames, int16_t* out) override {
    std::lock_guard<std::mutex> lock(m_);
    if (out) std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(std::max(frames, 0)));
    for (auto& [id, s] : sources_)
      if (s.state == AudioSourceState::Playing) Advance(s, frames);
    return out != nullptr;
  }

 private:
  void Fail(int code) {
    if (error_ == kAudioNoError) error_ = code;
  }
  NullSource* Src(uint32_t id) {
    auto it = sources_.find(id);
    if (it == sources_.end()) return Fail(kAudioInvalidName), nullptr;
    return &it->second;
  }
  void Detach(NullSource& s) {
    if (s.buffer) buffers_[s.buffer].users -= 1;
    s.buffer = 0;
    for (uint32_t b : s.queue) buffers_[b].users -= 1;
    s.queue.clear();
    s.current = 0;
  }
  // A source with a static buffer never has processed buffers, and neither does one still Initial.
  int Processed(const NullSource& s) const {
    if (s.buffer) return 0;
    if (s.state == AudioSourceState::Initial) return 0;
    return static_cast<int>(std::min(s.current, s.queue.size()));
  }
  int64_t Frames(uint32_t b) const {
    auto it = buffers_.find(b);
    return it == buffers_.end() ? 0 : it->second.frames;
  }
  // Converts device frames to buffer frames as frames × pitch × buffer rate / device rate. For
  // example, 512 frames at pitch 1 on a 22050 buffer with a 44100 device move 256 frames.
  double Step(uint32_t b, int frames, float pitch) const {
    auto it = buffers_.find(b);
    int rate = it == buffers_.end() ? rate_ : it->second.rate;
    return static_cast<double>(frames) * pitch * rate / rate_;
  }
  void Advance(NullSource& s, int frames) {
    if (s.buffer) {
      int64_t len = Frames(s.buffer);
      s.position += Step(s.buffer, frames, s.pitch);
      // A zero-length buffer stops even when looping. A looping buffer wraps: length 1000 and
      // position 900 plus 256 gives 1156, kept as 156.
      if (len <= 0 || s.position >= static_cast<double>(len)) {
        if (s.looping && len > 0) {
          s.position = std::fmod(s.position, static_cast<double>(len));
        } else {
          s.state = AudioSourceState::Stopped;
          s.position = 0;
        }
      }
      return;
    }
    // A queue: move through its buffers; at the end of the last one the source stops.
    double left = frames;
    while (s.current < s.queue.size()) {
      uint32_t b = s.queue[s.current];
      int64_t len = Frames(b);
      double rateStep = Step(b, 1, s.pitch);
      // need is the number of device frames that finish this buffer. With 1000-frame buffers at
      // the device rate, position 900 and 512 frames: need is 100 and left becomes 412, then the
      // next buffer needs 1000, so its position becomes 412. The looping flag is not used for a
      // queue.
      double need = rateStep > 0 ? (static_cast<double>(len) - s.position) / rateStep : 0;
      if (left < need) {
        s.position += left * rateStep;
        return;
      }
      left -= need;
      s.position = 0;
      s.current += 1;
    }
    s.state = AudioSourceState::Stopped;
  }

  std::mutex m_;
  // The device rate, 44100 when the constructor gets 0 or less; Step divides by it.
  int rate_;
  uint32_t next_ = 1;
  int error_ = kAudioNoError;
  std::unordered_map<uint32_t, NullSource> sources_;
  std::unordered_map<uint32_t, NullBuffer> buffers_;
};

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice_CreateNull(int sampleRate) { return std::make_unique<NullDevice>(sampleRate); }
