// The engine on the null device: voices and their limits, ids, pitch and gain
// rules, emitters, fades, the frame rhythm, and the null device's own clock.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "audio/audio.h"
#include "audio/codec.h"
#include "audio/mci.h"
#include "core/console.h"
#include "platform/null/audio_null.h"

namespace {

// The null device, with the last value of every source float kept for the test.
class Watched final : public AudioDevice {
 public:
  // Every call is forwarded to this null device at 44100 Hz. floats keeps the last value set per
  // source and float kind, and the tests read kind 0 as gain and kind 1 as pitch.
  std::unique_ptr<AudioDevice> d = AudioDevice_CreateNull(44100);
  std::map<std::pair<uint32_t, int>, float> floats;

  bool GenSources(int n, uint32_t* o) override { return d->GenSources(n, o); }
  void DeleteSources(int n, const uint32_t* i) override { d->DeleteSources(n, i); }
  void SourceBuffer(uint32_t s, uint32_t b) override { d->SourceBuffer(s, b); }
  void SourceLooping(uint32_t s, bool l) override { d->SourceLooping(s, l); }
  void SourceRelative(uint32_t s, bool r) override { d->SourceRelative(s, r); }
  // The value is recorded before forwarding, so the test sees what the engine asked for whatever
  // the device does with it.
  void SourceFloat(uint32_t s, AudioSourceFloat w, float v) override {
    floats[{s, static_cast<int>(w)}] = v;
    d->SourceFloat(s, w, v);
  }
  void SourceVector(uint32_t s, AudioSourceVector w, float x, float y, float z) override { d->SourceVector(s, w, x, y, z); }
  AudioSourceState State(uint32_t s) override { return d->State(s); }
  int BuffersQueued(uint32_t s) override { return d->BuffersQueued(s); }
  int BuffersProcessed(uint32_t s) override { return d->BuffersProcessed(s); }
  void Play(uint32_t s) override { d->Play(s); }
  void Pause(uint32_t s) override { d->Pause(s); }
  void Stop(uint32_t s) override { d->Stop(s); }
  void Queue(uint32_t s, uint32_t b) override { d->Queue(s, b); }
  uint32_t Unqueue(uint32_t s) override { return d->Unqueue(s); }
  uint32_t GenBuffer() override { return d->GenBuffer(); }
  void DeleteBuffer(uint32_t b) override { d->DeleteBuffer(b); }
  void BufferData(uint32_t b, int c, const int16_t* s, size_t n, int r) override { d->BufferData(b, c, s, n, r); }
  AudioBufferInfo BufferInfo(uint32_t b) override { return d->BufferInfo(b); }
  void ListenerGain(float g) override { d->ListenerGain(g); }
  void ListenerVector(AudioSourceVector w, float x, float y, float z) override { d->ListenerVector(w, x, y, z); }
  void ListenerOrientation(const float a[3], const float u[3]) override { d->ListenerOrientation(a, u); }
  void DistanceModel(AudioDistanceModel m) override { d->DistanceModel(m); }
  int GetError() override { return d->GetError(); }
  int SampleRate() const override { return d->SampleRate(); }
  bool Render(int f, int16_t* o) override { return d->Render(f, o); }
};

// Builds a mono 16-bit PCM WAV of silence with the given frame count. The fixed prefix holds the
// RIFF header, with its size left at zero, and the start of a 16-byte format chunk declaring PCM
// and one channel.
std::vector<uint8_t> Wav(int frames, int rate = 44100) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0};
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(static_cast<uint32_t>(rate), 4);
  // Byte rate is rate × 2 and block alignment 2, since a mono 16-bit frame takes two bytes.
  put(static_cast<uint32_t>(rate) * 2, 4);
  put(2, 2);
  put(16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  // Data length is frames × 2, so Wav(44100) carries 88200 bytes of zeros, one second at 44100 Hz.
  put(static_cast<uint32_t>(frames) * 2, 4);
  b.resize(b.size() + static_cast<size_t>(frames) * 2, 0);
  return b;
}

class Engine : public ::testing::Test {
 protected:
  Watched* dev = nullptr;
  // These are members so that their bytes outlive SetUp, because the images table set there points
  // into them. Asset 0 lasts a second, asset 1 a tenth.
  std::vector<uint8_t> second = Wav(44100), tenth = Wav(4410);

  // The order matters: the device is installed before Audio_Init, and the sound data, records and
  // roomSpeed hook are in place before the assets are loaded and prepared.
  void SetUp() override {
    OutputConsole.SetEchoToStdout(false);
    auto w = std::make_unique<Watched>();
    dev = w.get();
    // The hardware takes ownership; dev keeps a plain pointer for reading back floats, valid until
    // the device is replaced.
    SoundHardware_SetDevice(std::move(w), true);
    SoundData& d = Sound_Data();
    d = SoundData{};
    d.newSystem = true;
    d.images = {{second.data(), second.size()}, {tenth.data(), tenth.size()}};
    d.records.resize(2);
    for (uint32_t i = 0; i < 2; ++i) {
      d.records[i].present = true;
      d.records[i].name = i == 0 ? "sLong.wav" : "sShort.wav";
      d.records[i].kind = 101;
      d.records[i].audioIndex = i;
    }
    // 30 frames a second sets how many samples each Audio_Frame renders (1470 at 44100 Hz) and how
    // many frames a gain fade lasts.
    Audio_Hooks().roomSpeed = [] { return 30; };
    Audio_Load();
    Audio_WAVs();
    ASSERT_TRUE(Audio_Init());
    Audio_PrepareAssets();
  }
  // Ends the run and clears the sound data so the next test starts from an empty table.
  void TearDown() override {
    Audio_EndRun();
    Sound_Data() = SoundData{};
  }
  float Pitch(int32_t voiceSource) { return dev->floats[{static_cast<uint32_t>(voiceSource), 1}]; }
};

// Voice ids start at 200001 and go up by one per voice; the second argument is the priority.
TEST_F(Engine, VoicesAreLimitedAndStolenByPriority) {
  // 128 channels: 127 voices, the last source is the music's.
  std::vector<int32_t> ids;
  for (int i = 0; i < 127; ++i) ids.push_back(Audio_PlaySound(0, 1, false));
  EXPECT_EQ(ids.front(), 200001);
  EXPECT_EQ(ids.back(), 200127);
  EXPECT_EQ(Audio_PlaySound(0, 1, false), -1) << "equal priority does not steal";
  EXPECT_EQ(Audio_PlaySound(0, 0.5, false), -1) << "lower priority does not steal";
  EXPECT_EQ(Audio_VoiceCount(), 127u);
  // Priority 2 beats the 127 voices of priority 1, so one of them is stopped to make room.
  const int32_t high = Audio_PlaySound(1, 2, false);
  EXPECT_EQ(high, 200128) << "ids are never reused";
  EXPECT_FALSE(Audio_IsPlaying(ids[0])) << "the first of the lowest priority was stopped";
  EXPECT_TRUE(Audio_IsPlaying(ids[1]));
  // Every further request at equal priority fails, so the count stays at the limit however often
  // it is asked.
  for (int i = 0; i < 10000; ++i) Audio_PlaySound(0, 1, false);
  EXPECT_EQ(Audio_VoiceCount(), 127u);
}

TEST_F(Engine, FinishedVoicesAreReclaimed) {
  // Asset 1 holds 4410 samples. At 1470 samples a frame it ends during the third frame, and the
  // voice is expected to be freed once the fourth frame has run.
  const int32_t v = Audio_PlaySound(1, 0, false);
  EXPECT_TRUE(Audio_IsPlaying(v));
  // Given an asset number, IsPlaying reports whether any voice of that asset is playing.
  EXPECT_TRUE(Audio_IsPlaying(1));
  for (int f = 0; f < 4; ++f) Audio_Frame();  // 4 frames: 5880 samples, past 4410
  EXPECT_FALSE(Audio_IsPlaying(v));
  const int32_t looped = Audio_PlaySound(1, 0, true);
  for (int f = 0; f < 40; ++f) Audio_Frame();
  EXPECT_TRUE(Audio_IsPlaying(looped));
  Audio_PauseSound(looped);
  EXPECT_TRUE(Audio_IsPaused(looped));
  // Resume and stop given asset 1 act on that asset's voices, here the looped one.
  Audio_ResumeSound(1);
  EXPECT_FALSE(Audio_IsPaused(looped));
  Audio_StopSound(1);
  EXPECT_FALSE(Audio_IsPlaying(1));
}

// Numbers below 200000 name assets and those above name voices, so 199999 is an asset number with
// no asset behind it.
TEST_F(Engine, NumbersNameAssetsBelow200000AndVoicesAbove) {
  EXPECT_TRUE(Audio_Exists(0));
  EXPECT_FALSE(Audio_Exists(2));
  EXPECT_FALSE(Audio_Exists(200000));
  EXPECT_FALSE(Audio_Exists(199999));
  // A missing asset gives 0, unlike the -1 of a request that finds no free voice.
  EXPECT_EQ(Audio_PlaySound(199999, 0, false), 0) << "a missing asset";
  EXPECT_EQ(Audio_GetType(0), 0);
  EXPECT_EQ(Audio_GetType(5), -1);
  // Lengths are in seconds: 44100 frames at 44100 Hz is 1.0 and 4410 is 0.1; a voice number gives
  // -1.
  EXPECT_DOUBLE_EQ(Audio_SoundLength(0), 1.0);
  EXPECT_DOUBLE_EQ(Audio_SoundLength(1), 0.1);
  EXPECT_DOUBLE_EQ(Audio_SoundLength(200500), -1.0);
  // Names are matched without their .wav ending.
  EXPECT_EQ(Audio_FindAsset("sLong"), 0);
  EXPECT_EQ(Audio_FindAsset("sShort"), 1);
  EXPECT_EQ(Audio_FindAsset("sLong.wav"), -1);
}

TEST_F(Engine, PitchIsClampedOnPlayingVoices) {
  const int32_t v = Audio_PlaySound(0, 0, false);
  const uint32_t src = 1;  // the first source generated
  struct Case {
    double pitch;
    float expected;
  };
  // Pitch is clamped to between 0.0039 and 256, so 0 and -5 both give the lower bound and 1000 the
  // upper one.
  for (const Case& c : {Case{0, 0.0039f}, Case{1000, 256.0f}, Case{-5, 0.0039f}, Case{2, 2.0f}}) {
    Audio_SoundPitch(v, c.pitch);
    EXPECT_FLOAT_EQ(Pitch(src), c.expected) << c.pitch;
  }
  Audio_PauseSound(v);
  // The paused voice keeps pitch 2 from the last case, because the new value is not sent to its
  // source.
  Audio_SoundPitch(v, 3);
  EXPECT_FLOAT_EQ(Pitch(src), 2.0f) << "a paused voice is left alone";
}

TEST_F(Engine, GainFadesOverFramesAndStaysInRange) {
  const int32_t v = Audio_PlaySound(0, 0, true);
  const std::pair<uint32_t, int> gain{1, 0};
  Audio_SoundGain(v, 0.5, 0);
  EXPECT_FLOAT_EQ(dev->floats[gain], 0.5f) << "time 0: at once";
  Audio_SoundGain(v, 1.0, 1000);  // 1000 ms at 30 frames a second: 30 frames
  // The fade moves a step each frame. After 29 of its 30 frames the gain is still short of 1, and
  // the thirtieth reaches it.
  for (int f = 0; f < 29; ++f) Audio_Frame();
  EXPECT_LT(dev->floats[gain], 1.0f);
  Audio_Frame();
  EXPECT_NEAR(dev->floats[gain], 1.0f, 1e-5);
  // A target of 3 lies beyond the range, and five frames of its fade must never push the gain
  // above 1.
  Audio_SoundGain(v, 3.0, 100);
  for (int f = 0; f < 5; ++f) Audio_Frame();
  EXPECT_LE(dev->floats[gain], 1.0f) << "never above 1";
}

// Emitter ids are slots in a table; the first create gives slot 0.
TEST_F(Engine, EmittersTakeVoicesAndFreeThem) {
  const int32_t e = Audio_EmitterCreate();
  EXPECT_EQ(e, 0);
  EXPECT_TRUE(Audio_EmitterExists(e));
  EXPECT_FALSE(Audio_EmitterExists(1)) << "the table grew by 8, only the first is active";
  EXPECT_EQ(Audio_EmitterCreate(), 1);
  Audio_EmitterPitch(e, 2);
  // A voice on an emitter takes the emitter's pitch, so its source is set to 2.
  const int32_t v = Audio_PlaySoundOn(e, 0, true, 0);
  EXPECT_FLOAT_EQ(Pitch(1), 2.0f);
  // Freeing an emitter stops the voices playing on it, and playing on a freed id returns -1.
  Audio_EmitterFree(e);
  EXPECT_FALSE(Audio_IsPlaying(v));
  EXPECT_FALSE(Audio_EmitterExists(e));
  EXPECT_EQ(Audio_PlaySoundOn(e, 0, true, 0), -1);
  EXPECT_EQ(Audio_EmitterCreate(), 0) << "a free slot is reused";
}

// Even after asking for one channel, three voices still start, so that request does not cut the
// voice limit to one.
TEST_F(Engine, ChannelCountChanges) {
  Audio_ChannelNum(1);
  for (int i = 0; i < 3; ++i) Audio_PlaySound(0, 0, false);
  EXPECT_EQ(Audio_VoiceCount(), 3u);
  // Changing to 4 channels stops every voice. Afterwards exactly three of ten requests start, one
  // fewer than the channel count, as 128 channels give 127 voices.
  Audio_ChannelNum(4);
  EXPECT_EQ(Audio_VoiceCount(), 0u);
  int played = 0;
  for (int i = 0; i < 10; ++i) played += Audio_PlaySound(0, 0, false) > 0;
  EXPECT_EQ(played, 3);
}

// All 127 voice sources are filled first to show that the music does not need one of them.
TEST_F(Engine, MusicHasItsOwnSource) {
  for (int i = 0; i < 127; ++i) Audio_PlaySound(0, 0, false);
  Audio_PlayMusic(0, true);
  EXPECT_TRUE(Audio_MusicIsPlaying());
  Audio_StopAll();
  EXPECT_TRUE(Audio_MusicIsPlaying()) << "stop-all leaves the music";
  Audio_StopMusic();
  EXPECT_FALSE(Audio_MusicIsPlaying());
}

TEST(AudioFrames, SamplesPerFrameKeepTheRate) {
  struct Case {
    int speed;
    std::vector<int> frames;
  };
  // 44100 / 32 is 1378.125, so seven frames give 1378 and the carried eighths add up to 1379 on
  // the eighth: 7 × 1378 + 1379 = 11025 = 44100 × 8 / 32.
  const Case cases[] = {{30, {1470, 1470}}, {60, {735, 735}}, {32, {1378, 1378, 1378, 1378, 1378, 1378, 1378, 1379}}};
  for (const Case& c : cases) {
    SoundHardware_SetDevice(nullptr, false);  // resets the carried remainder
    int total = 0;
    for (int want : c.frames) {
      const int got = Audio_FrameSamples(44100, c.speed);
      EXPECT_EQ(got, want) << c.speed;
      total += got;
    }
    // The carried remainder keeps the sum equal to the exact share of the rate for the frames
    // rendered.
    EXPECT_EQ(total, 44100 * static_cast<int>(c.frames.size()) / c.speed) << c.speed;
  }
}

// The null device advances each source by the rendered output frames, scaled by the buffer's own
// rate against its 44100 Hz clock.
TEST(NullDevice, SourcesRunOutAndQueuesDrain) {
  auto d = AudioDevice_CreateNull(44100);
  uint32_t s[2];
  ASSERT_TRUE(d->GenSources(2, s));
  const std::vector<int16_t> pcm(4410, 0);
  const uint32_t b = d->GenBuffer();
  d->BufferData(b, 1, pcm.data(), pcm.size() * 2, 22050);  // 0.2 s
  d->SourceBuffer(s[0], b);
  d->Play(s[0]);
  // 4410 samples at 22050 Hz last 8820 output frames, so the source is still playing after 4410
  // and stopped after 8820.
  d->Render(4410, nullptr);
  EXPECT_EQ(d->State(s[0]), AudioSourceState::Playing);
  d->Render(4410, nullptr);
  EXPECT_EQ(d->State(s[0]), AudioSourceState::Stopped);
  // Two queued buffers of 4410 samples each at 44100 Hz. Rendering 5000 frames finishes the first,
  // so one buffer counts as processed and Unqueue returns the oldest. Another 5000 frames pass the
  // total of 8820 and stop the source.
  const uint32_t q1 = d->GenBuffer(), q2 = d->GenBuffer();
  d->BufferData(q1, 1, pcm.data(), pcm.size() * 2, 44100);
  d->BufferData(q2, 1, pcm.data(), pcm.size() * 2, 44100);
  d->Queue(s[1], q1);
  d->Queue(s[1], q2);
  d->Play(s[1]);
  d->Render(5000, nullptr);
  EXPECT_EQ(d->BuffersProcessed(s[1]), 1);
  EXPECT_EQ(d->Unqueue(s[1]), q1);
  d->Render(5000, nullptr);
  EXPECT_EQ(d->State(s[1]), AudioSourceState::Stopped);
  EXPECT_EQ(d->GetError(), kAudioNoError);
  // Buffer b is still attached to s[0], so the delete is refused and reported through GetError.
  d->DeleteBuffer(b);
  EXPECT_EQ(d->GetError(), kAudioInvalidOperation) << "a buffer in use stays";
  // No source 99 was generated, so its name is invalid.
  d->SourceBuffer(99, b);
  EXPECT_EQ(d->GetError(), kAudioInvalidName);
}

// The cases run in order and share state. cdaudio names a bad device until the second case opens
// it and stays open until the last case closes it; in between it reports no media present.
TEST(MediaCommands, OnlyTheKnownStrings) {
  SoundHardware_SetDevice(AudioDevice_CreateNull(44100), true);
  struct Case {
    const char* command;
    int code;
    const char* reply;
  };
  const Case cases[] = {
      {"status cdaudio mode", kMciBadDevice, ""},
      {"open cdaudio", kMciOk, ""},
      {"status cdaudio media present", kMciOk, "false"},
      {"status cdaudio mode wait", kMciOk, "not ready"},
      {"status cdaudio number of tracks", kMciNoMedia, ""},
      {"set cdaudio time format tmsf wait", kMciOk, ""},
      {"set cdaudio time format frames", kMciBadArgument, ""},
      {"set cdaudio door open", kMciOk, ""},
      {"play cdaudio from 1 to 3", kMciNoMedia, ""},
      {"capability cdaudio can eject", kMciUnknownCommand, ""},
      {"", kMciUnknownCommand, ""},
      {"play", kMciUnknownCommand, ""},
      {"play MediaFile1", kMciBadDevice, ""},
      {"open \"missing.mp3\" type mpegvideo alias MediaFile1", kMciCannotOpen, ""},
      {"open \"missing.mp3\" type waveaudio alias MediaFile1", kMciBadArgument, ""},
      {"close cdaudio", kMciOk, ""},
  };
  for (const Case& c : cases) {
    // The reply starts stale so that each case checks it is overwritten, and cleared to empty when
    // the command gives no text.
    std::string reply = "stale";
    EXPECT_EQ(Mci_SendString(c.command, reply), c.code) << c.command;
    EXPECT_EQ(reply, c.reply) << c.command;
  }
  // Closes the devices opened by the cases before the audio device is removed.
  Mci_CloseAll();
  SoundHardware_SetDevice(nullptr, false);
}

}  // namespace
