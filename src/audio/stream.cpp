// COggAudio: four worker threads that keep two buffers a channel filled from
// Ogg Vorbis streams. A worker sees only its own channel records, the stream
// sources it was handed and the device; the main thread talks to it through
// commands under the thread's mutex and reads its messages back in Audio_Tick.
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "audio/audio.h"
#include "audio/codec.h"
#include "core/console.h"

namespace {
// Command bits: play, with loop added for a looping play. Stop is a value of its own and is never
// combined with them.
constexpr int kCmdPlay = 1, kCmdLoop = 2, kCmdStop = 8;
// The messages text of a thread is cut to this size, and each line to kLineLimit.
constexpr size_t kMessageLimit = 2048;
constexpr size_t kLineLimit = 255;
// The length of one service pass; a worker wakes at least this often.
constexpr auto kPass = std::chrono::milliseconds(16);

// Worker-side record of one channel: the device source it streams into, the two buffers it
// alternates between, the open stream, and the command and asset copied in at the start of a pass.
struct SOggChannel {
  uint32_t source = 0;
  uint32_t buffers[2] = {0, 0};
  OggStream vf;
  int state = 0;  // 0 idle, 1 playing, 2 playing looped, 3 draining
  int command = 0;
  bool handled = false;  // a stop command taken this pass
  StreamSource asset;
};
}  // namespace

// quit, wake, the pass counters, messages and the per-slot vectors command, pending, inUse and
// stopPending are shared with the main thread and touched only under mutex.
struct COggAudio::Thread {
  int index = 0;
  std::thread thread;
  bool started = false;
  std::mutex mutex;  // "OggMutex"
  std::condition_variable cv;
  bool quit = false;
  bool wake = false;
  // These counters let Sync wait for a whole pass that began after its call.
  uint64_t passesStarted = 0, passesDone = 0;
  std::string messages;
  std::vector<int> command;
  std::vector<StreamSource> pending;
  std::vector<uint8_t> inUse;
  // A stop posted and not yet carried out: the source still belongs to the
  // stream, so its voice must not be handed to a buffered sound yet.
  std::vector<uint8_t> stopPending;
  // The worker's own.
  std::vector<SOggChannel> channels;
  std::vector<uint8_t> work;

  // Formats one line, cut to kLineLimit characters, and appends it under the lock. The total is
  // cut to kMessageLimit, so any text past that is lost until TakeMessages empties it.
  void Message(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[kLineLimit + 1];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(mutex);
    messages.append(line);
    if (messages.size() > kMessageLimit) messages.resize(kMessageLimit);
  }
};

COggAudio::COggAudio() = default;
COggAudio::~COggAudio() { Quit(); }

// Stops any running workers first. The thread records are made here, but each thread starts only
// on the first Play of one of its channels.
void COggAudio::Init(AudioDevice* device, std::vector<uint32_t> sources) {
  Quit();
  device_ = device;
  sources_ = std::move(sources);
  threads_.clear();
  for (int i = 0; i < kThreads; ++i) {
    threads_.push_back(std::make_unique<Thread>());
    threads_.back()->index = i;
  }
}

bool COggAudio::ThreadStarted(int channel) const {
  if (channel < 0 || threads_.empty()) return false;
  return threads_[static_cast<size_t>(channel % kThreads)]->started;
}

// Channel c belongs to thread c % kThreads at slot c / kThreads; with four threads, channel 6 is
// thread 2, slot 1.
bool COggAudio::Play(int channel, const StreamSource& source, bool loop) {
  if (channel < 0 || channel >= static_cast<int>(sources_.size()) || threads_.empty()) return false;
  Thread& t = *threads_[static_cast<size_t>(channel % kThreads)];
  const size_t slot = static_cast<size_t>(channel / kThreads);
  if (!t.started) {
    // Each worker gets enough slots for its share of sources: ten sources over four threads gives
    // three. Slot s of thread i holds source s * kThreads + i, and an index past the end (thread
    // 3, slot 2 gives 11) holds 0.
    const size_t slots = (sources_.size() + kThreads - 1) / kThreads;
    t.command.assign(slots, 0);
    t.pending.assign(slots, StreamSource{});
    t.inUse.assign(slots, 0);
    t.stopPending.assign(slots, 0);
    t.channels = std::vector<SOggChannel>(slots);
    for (size_t s = 0; s < slots; ++s) {
      size_t k = s * kThreads + static_cast<size_t>(t.index);
      t.channels[s].source = k < sources_.size() ? sources_[k] : 0;
    }
    t.work.assign(kBufferBytes, 0);
    t.quit = false;
    t.messages.clear();
    // If the thread cannot be made, the vectors are emptied and started stays false, so a later
    // Play tries again.
    try {
      t.thread = std::thread([this, &t] { RunThread(t); });
    } catch (const std::system_error& e) {
      OutputConsole.Output("Error %d creating ogg thread\n", e.code().value());
      t.command.clear();
      t.pending.clear();
      t.inUse.clear();
      t.stopPending.clear();
      t.channels.clear();
      t.work.clear();
      return false;
    }
    t.started = true;
  }
  std::lock_guard<std::mutex> lock(t.mutex);
  // The new command replaces any command not yet taken by a pass. The worker copies pending only
  // for a play.
  t.command[slot] = kCmdPlay | (loop ? kCmdLoop : 0);
  t.pending[slot] = source;
  t.inUse[slot] = 1;
  t.stopPending[slot] = 0;  // the play stops the old stream itself
  return true;
}

// A thread that never started has no channels to stop.
void COggAudio::Stop(int channel) {
  if (!ThreadStarted(channel)) return;
  Thread& t = *threads_[static_cast<size_t>(channel % kThreads)];
  std::lock_guard<std::mutex> lock(t.mutex);
  const size_t slot = static_cast<size_t>(channel / kThreads);
  t.command[slot] = kCmdStop;
  t.inUse[slot] = 0;
  t.stopPending[slot] = 1;
}

bool COggAudio::InUse(int channel) {
  if (!ThreadStarted(channel)) return false;
  Thread& t = *threads_[static_cast<size_t>(channel % kThreads)];
  std::lock_guard<std::mutex> lock(t.mutex);
  const size_t slot = static_cast<size_t>(channel / kThreads);
  return t.inUse[slot] != 0 || t.stopPending[slot] != 0;
}

// quit is set under the lock, so the worker sees it either when it copies commands or when its
// wait checks the predicate. join returns once the worker has stopped its channels and deleted its
// buffers.
void COggAudio::Quit() {
  for (auto& tp : threads_) {
    Thread& t = *tp;
    if (!t.started) continue;
    {
      std::lock_guard<std::mutex> lock(t.mutex);
      t.quit = true;
    }
    t.cv.notify_all();
    t.thread.join();
    t.started = false;
    t.channels.clear();
    t.command.clear();
    t.pending.clear();
    t.inUse.clear();
    t.stopPending.clear();
    t.work.clear();
  }
}

// The text is swapped out under the lock and print runs after the lock is released, so a slow
// print does not hold up a worker.
void COggAudio::TakeMessages(const std::function<void(int, const std::string&)>& print) {
  for (auto& tp : threads_) {
    if (!tp->started) continue;
    std::string text;
    {
      std::lock_guard<std::mutex> lock(tp->mutex);
      text.swap(tp->messages);
    }
    if (!text.empty()) print(tp->index, text);
  }
}

void COggAudio::Sync() {
  for (auto& tp : threads_) {
    Thread& t = *tp;
    if (!t.started) continue;
    std::unique_lock<std::mutex> lock(t.mutex);
    // If a pass is running, begun already counts it, so the wait ends only after the next pass,
    // which sees every command posted before this call. With 5 started and 4 done, it waits for 6
    // done. Setting wake ends the worker's sleep at once.
    const uint64_t begun = t.passesStarted;
    t.wake = true;
    t.cv.notify_all();
    t.cv.wait(lock, [&] { return t.passesDone > begun || t.quit; });
  }
}

namespace {

// Decodes up to one work area of samples into buffer; the byte count.
size_t Fill(COggAudio::Thread& t, SOggChannel& c, AudioDevice* dev, uint32_t buffer, bool loop);

}  // namespace

void COggAudio::RunThread(Thread& t) {
  AudioDevice* dev = device_;
  // Stops the source and unqueues every queued buffer so the buffers can be refilled or deleted,
  // then closes the stream; the buffers stay allocated.
  auto stopChannel = [&](SOggChannel& c) {
    dev->Stop(c.source);
    int queued = dev->BuffersQueued(c.source);
    for (int i = 0; i < queued; ++i) dev->Unqueue(c.source);
    dev->GetError();
    c.vf.Close();
    c.state = 0;
  };
  auto notInUse = [&](size_t slot) {
    std::lock_guard<std::mutex> lock(t.mutex);
    // A newer play command keeps the channel.
    if (!(t.command[slot] & kCmdPlay)) t.inUse[slot] = 0;
  };
  for (;;) {
    const auto begin = std::chrono::steady_clock::now();
    bool quit;
    {
      // Commands are copied and cleared under the lock and then handled without it, so Play and
      // Stop never wait on decoding.
      std::lock_guard<std::mutex> lock(t.mutex);
      for (size_t s = 0; s < t.channels.size(); ++s) {
        t.channels[s].command = t.command[s];
        // handled is set only for a plain stop, since a play replaces the old stream itself.
        t.channels[s].handled = t.command[s] == kCmdStop;
        if (t.command[s] & kCmdPlay) t.channels[s].asset = t.pending[s];
        t.command[s] = 0;
      }
      quit = t.quit;
      t.passesStarted += 1;
    }
    if (quit) break;
    for (size_t s = 0; s < t.channels.size(); ++s) {
      SOggChannel& c = t.channels[s];
      if (c.command == 0 && c.state == 0) continue;
      // Any play or stop first tears down a running stream.
      if (((c.command & kCmdPlay) || c.command == kCmdStop) && c.state != 0) stopChannel(c);
      if (c.command & kCmdPlay) {
        const bool loop = (c.command & kCmdLoop) != 0;
        int r = c.asset.fromFile ? c.vf.OpenFile(c.asset.path) : c.vf.OpenMemory(c.asset.data, c.asset.size);
        if (r != 0) {
          if (c.asset.fromFile && r == -2) t.Message("Could not open Ogg file %s\n", c.asset.path.c_str());
          else if (c.asset.fromFile) t.Message("ov_open error %d\n", r);
          else t.Message("ov_open_callbacks error %d\n", r);
          c.state = 0;
          notInUse(s);
        } else {
          c.state = loop ? 2 : 1;
          if (!c.buffers[0]) c.buffers[0] = dev->GenBuffer();
          if (!c.buffers[1]) c.buffers[1] = dev->GenBuffer();
          dev->GetError();
          // The source is detached from any static buffer and its looping is turned off, because
          // looping here is done by rewinding the stream in Fill.
          dev->SourceBuffer(c.source, 0);
          if (int e = dev->GetError()) t.Message("AL Error %x detaching buffer", e);
          dev->SourceLooping(c.source, false);
          if (int e = dev->GetError()) t.Message("AL Error %x set looping to false", e);
          size_t n0 = Fill(t, c, dev, c.buffers[0], loop);
          size_t n1 = n0 > 0 ? Fill(t, c, dev, c.buffers[1], loop) : 0;
          // A stream that yields nothing for the first buffer ends at once and frees the channel.
          if (n0 == 0) {
            stopChannel(c);
            notInUse(s);
            c.command = 0;
            continue;
          }
          dev->Queue(c.source, c.buffers[0]);
          if (n1 > 0) dev->Queue(c.source, c.buffers[1]);
          dev->Play(c.source);
        }
      }
      c.command = 0;
      if (c.state == 0) continue;
      // Service: refill what has played; at the end of the data, drain.
      int processed = dev->BuffersProcessed(c.source);
      for (int i = 0; i < processed; ++i) {
        uint32_t b = dev->Unqueue(c.source);
        if (!b) break;
        // Once draining (state 3), played buffers are not refilled. The first buffer that fills
        // with nothing starts the drain.
        size_t n = c.state == 3 ? 0 : Fill(t, c, dev, b, c.state == 2);
        if (n > 0) dev->Queue(c.source, b);
        else c.state = 3;
      }
      // In a drain, a stopped source means every buffer has played. Otherwise the source ran dry
      // before a refill and is restarted.
      if (dev->State(c.source) == AudioSourceState::Stopped) {
        if (c.state == 3) {
          stopChannel(c);
          notInUse(s);
        } else {
          dev->Play(c.source);  // an underrun
        }
      }
    }
    std::unique_lock<std::mutex> lock(t.mutex);
    // Stops taken at the start of this pass are done, unless another command came since.
    for (size_t s = 0; s < t.channels.size(); ++s)
      if (t.channels[s].handled && t.command[s] == 0) t.stopPending[s] = 0;
    t.passesDone += 1;
    t.cv.notify_all();
    // The next pass begins 16 ms after this one began, or sooner when Sync sets wake or Quit sets
    // quit.
    const auto until = begin + kPass;
    t.cv.wait_until(lock, until, [&] { return t.quit || t.wake; });
    t.wake = false;
  }
  // On quit, every running channel is stopped and both buffers of each channel are deleted. The
  // final passesDone increment releases any Sync still waiting.
  for (SOggChannel& c : t.channels) {
    if (c.state != 0) stopChannel(c);
    for (uint32_t& b : c.buffers)
      if (b) {
        dev->DeleteBuffer(b);
        b = 0;
      }
  }
  dev->GetError();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.passesDone += 1;
  t.cv.notify_all();
}

namespace {

size_t Fill(COggAudio::Thread& t, SOggChannel& c, AudioDevice* dev, uint32_t buffer, bool loop) {
  size_t got = 0;
  bool wrapped = false;  // a stream with no samples at all must not spin
  // Fills the whole work area unless the stream ends. A looping stream rewinds and keeps reading,
  // and wrapped blocks a second rewind with no data in between, which would otherwise loop forever
  // on an empty stream.
  while (got < t.work.size()) {
    long n = c.vf.Read(t.work.data() + got, static_cast<int>(t.work.size() - got));
    if (n == 0) {
      if (!loop || wrapped) break;
      if (int r = c.vf.RawSeekStart()) {
        t.Message("ov_raw_seek error %d\n", r);
        break;
      }
      wrapped = true;
      continue;
    }
    if (n < 0) {
      t.Message("ov_read error: %d\n", static_cast<int>(n));
      // A read error returns 0, which the caller handles as the end of the stream.
      return 0;
    }
    wrapped = false;
    got += static_cast<size_t>(n);
  }
  const int channels = c.vf.Channels() == 1 ? 1 : 2;
  // Trims to whole frames of 16-bit samples: for stereo, 16382 bytes become 16380.
  got -= got % (2u * static_cast<size_t>(channels));
  if (got > 0) dev->BufferData(buffer, channels, reinterpret_cast<const int16_t*>(t.work.data()), got, c.vf.Rate());
  return got;
}

}  // namespace
