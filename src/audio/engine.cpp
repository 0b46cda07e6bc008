// The audio engine's model: assets, voices, emitters, the listener, music and
// the per-frame tick. Runs on the main thread only; streams are handed to
// COggAudio as commands.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/audio.h"
#include "audio/codec.h"
#include "audio/sound.h"
#include "core/console.h"

namespace {

// Holds all engine state. sources holds one device source per channel. Voice i uses source i and
// at most channels - 1 voices exist, so the last source is left for the music voice.
struct Engine {
  bool active = false;
  int channels = kDefaultChannels;
  std::vector<uint32_t> sources;
  std::vector<CAudioVoice> voices;
  CAudioVoice music;
  // These three fields hold a non-streamed music request that arrived while the music voice was
  // still active. Audio_Tick starts it once that voice has been released.
  bool musicPending = false;
  int32_t musicPendingAsset = -1;
  bool musicPendingLoop = false;
  std::vector<CAudioAsset> assets;
  std::vector<CAudioEmitter> emitters;
  CAudioListener listener;
  // Ids are made by ++lastId, so the first id is kFirstVoiceId + 1. Values at or above
  // kFirstVoiceId are read as voice ids and lower values as asset indices.
  int32_t lastId = kFirstVoiceId;
  COggAudio ogg;
};

Engine g;
AudioHooks g_hooks;

// An index outside the voices vector: VoiceAt maps it to g.music, and Detach and Release accept it
// like any other index.
constexpr int32_t kMusicVoice = -2;  // voice index of the music voice

AudioDevice* Dev() { return SoundHardware_Device(); }

void Log(const char* text) { OutputConsole.Output("%s", text); }

// True (and logged with text) when the device reported an error.
bool CheckError(const char* text) {
  int e = Dev()->GetError();
  if (e == kAudioNoError) return false;
  Log(text);
  return true;
}

void LogPendingError(const char* label) {
  int e = Dev()->GetError();
  if (e != kAudioNoError) OutputConsole.Output("OpenAL error: %d (%s)\n", e, label);
}

// Returns null for any negative or too large index.
CAudioAsset* Asset(int32_t i) { return i >= 0 && i < static_cast<int32_t>(g.assets.size()) ? &g.assets[i] : nullptr; }

// Returns 0 for an index outside sources. After a failed CreateSources every entry is also 0.
uint32_t Source(const CAudioVoice& v) {
  return v.sourceIndex >= 0 && v.sourceIndex < static_cast<int32_t>(g.sources.size()) ? g.sources[v.sourceIndex] : 0;
}

CAudioVoice* VoiceAt(int32_t index) {
  if (index == kMusicVoice) return &g.music;
  return index >= 0 && index < static_cast<int32_t>(g.voices.size()) ? &g.voices[index] : nullptr;
}

// A linear search over active voices only, so the id of a released voice gives -1.
int32_t FindVoiceIndex(int32_t id) {
  for (size_t i = 0; i < g.voices.size(); ++i)
    if (g.voices[i].active && g.voices[i].id == id) return static_cast<int32_t>(i);
  return -1;
}

CAudioEmitter* Emitter(int32_t e) {
  return e >= 0 && e < static_cast<int32_t>(g.emitters.size()) ? &g.emitters[e] : nullptr;
}

// The emitter's slots are set to -1 rather than erased, so the other entries keep their positions
// and Attach can reuse the freed slot.
void Detach(int32_t index, CAudioVoice& v) {
  if (CAudioEmitter* em = Emitter(v.emitter))
    for (int32_t& slot : em->voices)
      if (slot == index) slot = -1;
  v.emitter = -1;
}

// Expects e to be a valid emitter index, because g.emitters is indexed without a check.
// Audio_PlaySoundOn checks it before calling.
void Attach(int32_t index, CAudioVoice& v, int32_t e) {
  CAudioEmitter& em = g.emitters[e];
  v.emitter = e;
  for (int32_t& slot : em.voices)
    if (slot < 0) {
      slot = index;
      return;
    }
  em.voices.push_back(index);
}

// Only the bookkeeping changes here; the device source is left as it is.
void Release(int32_t index, CAudioVoice& v) {
  v.active = false;
  v.paused = false;
  v.stopping = false;
  Detach(index, v);
}

bool IsStreamed(const CAudioAsset& a) { return a.streamed || a.compressed; }

float EmitterGain(const CAudioVoice& v) {
  const CAudioEmitter* em = Emitter(v.emitter);
  return em ? em->gain : 1.0f;
}

// The device gain is voice gain × asset gain × emitter gain. For example, 0.5 × 0.8 × 1 gives 0.4.
void ApplyVoiceGain(CAudioVoice& v) {
  const CAudioAsset* a = Asset(v.asset);
  Dev()->SourceFloat(Source(v), AudioSourceFloat::Gain, v.gain * (a ? a->gain : 1.0f) * EmitterGain(v));
}

// Converts milliseconds to game frames at the room speed, which is 30 when no hook is set or the
// hook returns 0 or less. At speed 60, 1000 ms gives 1000/16 = 62 frames. The result is at least
// 1, so fade steps never divide by zero.
int32_t FadeFrames(double timeMs) {
  int32_t speed = g_hooks.roomSpeed ? g_hooks.roomSpeed() : 30;
  if (speed <= 0) speed = 30;
  int64_t perFrame = std::max<int64_t>(1, 1000 / speed);
  int64_t t = static_cast<int64_t>(timeMs);
  return static_cast<int32_t>(std::clamp<int64_t>(t / perFrame, 1, INT32_MAX));
}

// *Stop, pause, resume of one voice.*
void StopVoice(int32_t index, CAudioVoice& v) {
  if (!v.active) return;
  if (v.streamed) {
    g.ogg.Stop(v.sourceIndex);
    v.stopping = true;
    return;
  }
  Dev()->Stop(Source(v));
  if (int e = Dev()->GetError()) OutputConsole.Output("Error stopping sound %d error code %d\n", v.id, e);
  Release(index, v);
}

// The paused flag is set even when the source was not playing. Audio_Tick then skips gain updates
// for the voice, and pitch changes skip it too.
void PauseVoice(CAudioVoice& v) {
  if (!v.active) return;
  uint32_t src = Source(v);
  if (Dev()->State(src) == AudioSourceState::Playing) {
    Dev()->Pause(src);
    if (!v.streamed)
      if (int e = Dev()->GetError()) OutputConsole.Output("Error pausing sound %d error code %d\n", v.id, e);
  }
  v.paused = true;
}

void ResumeVoice(CAudioVoice& v) {
  if (!v.active) return;
  uint32_t src = Source(v);
  if (Dev()->State(src) == AudioSourceState::Paused) {
    Dev()->Play(src);
    if (!v.streamed)
      if (int e = Dev()->GetError()) OutputConsole.Output("Error resuming sound %d error code %d\n", v.id, e);
  }
  v.paused = false;
}

// A voice id reaches only the one voice with that id. An asset index reaches every active voice of
// that asset. The music voice is never visited.
template <class Op>
void ForVoicesOf(int32_t id, Op op) {
  if (id >= kFirstVoiceId) {
    int32_t i = FindVoiceIndex(id);
    if (i >= 0) op(i, g.voices[i]);
    return;
  }
  if (!Asset(id)) return;
  for (size_t i = 0; i < g.voices.size(); ++i)
    if (g.voices[i].active && g.voices[i].asset == id) op(static_cast<int32_t>(i), g.voices[i]);
}

// *Voice allocation.*
int32_t AllocateVoice(float priority, const CAudioAsset& a) {
  const bool streamed = IsStreamed(a);
  for (size_t i = 0; i < g.voices.size(); ++i) {
    CAudioVoice& v = g.voices[i];
    if (!v.active) return static_cast<int32_t>(i);
    if (!v.streamed) {
      AudioSourceState st = Dev()->State(Source(v));
      if (st == AudioSourceState::Stopped || st == AudioSourceState::Initial) {
        Release(static_cast<int32_t>(i), v);
        return static_cast<int32_t>(i);
      }
    } else if (v.stopping && streamed) {
      return static_cast<int32_t>(i);
    }
  }
  if (static_cast<int>(g.voices.size()) < g.channels - 1) {
    CAudioVoice v;
    v.sourceIndex = static_cast<int32_t>(g.voices.size());
    g.voices.push_back(v);
    return static_cast<int32_t>(g.voices.size() - 1);
  }
  int32_t best = -1;
  for (size_t i = 0; i < g.voices.size(); ++i) {
    const CAudioVoice& v = g.voices[i];
    if (!v.active || v.priority >= priority) continue;
    // A streamed voice is never taken for a buffered request.
    if (v.streamed && !streamed) continue;
    if (best < 0 || v.priority < g.voices[best].priority) best = static_cast<int32_t>(i);
  }
  if (best < 0) return -1;
  CAudioVoice& v = g.voices[best];
  // A stolen streamed voice is released at once, unlike in StopVoice, so its slot is free for the
  // new sound.
  if (v.streamed) {
    g.ogg.Stop(v.sourceIndex);
    Release(best, v);
  } else {
    StopVoice(best, v);
  }
  return best;
}

// *Starting a voice.*
void StartVoice(int32_t assetIndex, CAudioVoice& v) {
  CAudioAsset& a = g.assets[assetIndex];
  uint32_t src = Source(v);
  if (IsStreamed(a)) {
    StreamSource s;
    if (a.streamed) {
      if (a.path.empty()) a.path = g_hooks.findFile ? g_hooks.findFile(a.fileName) : std::string();
      if (a.path.empty()) {
        OutputConsole.Output("COggAudio::PlaySound- could not find audio file for sound %s\n", a.name.c_str());
        return;
      }
      s.fromFile = true;
      s.path = a.path;
    } else {
      s.data = a.image.data;
      s.size = a.image.size;
    }
    if (!g.ogg.Play(v.sourceIndex, s, v.loop)) return;
    v.active = true;
    v.streamed = true;
    return;
  }
  // A source keeps its last buffer: without one of its own the voice must not
  // replay whatever the source held before.
  Dev()->SourceBuffer(src, a.buffer);
  Dev()->SourceLooping(src, v.loop);
  Dev()->Play(src);
  v.active = true;
  v.streamed = false;
}

// The common start of the three play functions: the voice index, or the result.
bool BeginPlay(int32_t snd, double priority, bool loop, int32_t& voiceIndex, int32_t& result) {
  result = -1;
  if (!g.active) return false;
  if (!Asset(snd)) {
    OutputConsole.Output("Error: no sound exists for soundid %d\n", snd);
    result = 0;
    return false;
  }
  voiceIndex = AllocateVoice(static_cast<float>(priority), g.assets[snd]);
  if (voiceIndex < 0) return false;
  CAudioVoice& v = g.voices[voiceIndex];
  Detach(voiceIndex, v);
  v.id = ++g.lastId;
  v.priority = static_cast<float>(priority);
  v.asset = snd;
  v.loop = loop;
  v.gain = 1.0f;
  v.pitch = 1.0f;
  v.fadeStep = 0;
  v.fadeFrames = 0;
  v.paused = false;
  v.stopping = false;
  result = v.id;
  return true;
}

// The music voice always takes the last source, which AllocateVoice never hands to a sound voice.
void SetUpMusicVoice() {
  g.music = CAudioVoice{};
  g.music.sourceIndex = g.channels - 1;
}

// On failure every entry is reset to 0. Audio_Init and Audio_ChannelNum carry on either way.
bool CreateSources(int n) {
  g.sources.assign(static_cast<size_t>(n), 0);
  if (!Dev()->GenSources(n, g.sources.data()) || Dev()->GetError() != kAudioNoError) {
    OutputConsole.Output("Error creating audio sources %d\n", n);
    g.sources.assign(static_cast<size_t>(n), 0);
    return false;
  }
  return true;
}

// The source is listener-relative at the origin, so music is not placed in space. Its gain is
// music gain × asset gain.
void StartMusic(int32_t snd, bool loop) {
  CAudioAsset& a = g.assets[snd];
  g.music.loop = loop;
  g.music.asset = snd;
  uint32_t src = Source(g.music);
  Dev()->SourceRelative(src, true);
  Dev()->SourceVector(src, AudioSourceVector::Position, 0, 0, 0);
  Dev()->SourceFloat(src, AudioSourceFloat::Gain, g.music.gain * a.gain);
  Dev()->SourceFloat(src, AudioSourceFloat::Pitch, a.pitch);
  StartVoice(snd, g.music);
}

// Kind 103: the Ogg image decoded once into one buffer.
void DecodeOnLoad(CAudioAsset& a) {
  OutputConsole.Output("Decoding ogg %s ...\n", a.name.c_str());
  OggStream ogg;
  int r = ogg.OpenMemory(a.image.data, a.image.size);
  if (r != 0) {
    OutputConsole.Output("Error %d opening ogg stream for %s\n", r, a.name.c_str());
    return;
  }
  // Any count other than 1 is decoded as stereo.
  const int channels = ogg.Channels() == 1 ? 1 : 2;
  const int64_t frames = ogg.TotalFrames();
  // Bytes are frames × 2 × channels; for example, 44100 stereo frames need 176400 bytes.
  const uint64_t want = frames > 0 ? static_cast<uint64_t>(frames) * 2u * channels : 0;
  std::vector<int16_t> pcm;
  // An unknown length (frames < 0) is refused along with oversized sounds.
  if (want > kMaxDecodedBytes || frames < 0) {
    OutputConsole.Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n",
                         static_cast<int>(std::min<uint64_t>(want, INT32_MAX)), a.name.c_str());
    return;
  }
  pcm.resize(static_cast<size_t>(want / 2));
  size_t got = 0;
  while (got < want) {
    // Reads at most 64 KiB at a time, into the remaining space of the buffer.
    long n = ogg.Read(reinterpret_cast<uint8_t*>(pcm.data()) + got, static_cast<int>(std::min<uint64_t>(want - got, 65536)));
    if (n == 0) break;
    if (n < 0) {
      OutputConsole.Output("ov_read error: %d\n", static_cast<int>(n));
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (got != want)
    OutputConsole.Output("Ogg unexpected decompressed size: %d (expected: %d)\n", static_cast<int>(got),
                         static_cast<int>(want));
  // Trims the buffered size to whole frames: a stereo sound (4 bytes a frame) with 10 bytes read
  // keeps 8.
  got -= got % (2u * channels);
  a.buffer = Dev()->GenBuffer();
  Dev()->BufferData(a.buffer, channels, pcm.data(), got, ogg.Rate());
  LogPendingError("DecompressOgg: alBufferData");
}

}  // namespace

AudioHooks& Audio_Hooks() { return g_hooks; }

// Builds one asset for each SOND record. Kinds 100 and above map as follows: 100 is streamed and
// compressed, 102 is compressed in memory, 103 is decoded on load, and any other kind is buffered.
// Below 100, kind 0 is buffered and every other kind is streamed and compressed.
void Audio_Load() {
  g.assets.clear();
  const SoundData& d = Sound_Data();
  g.assets.resize(d.records.size());
  for (size_t i = 0; i < d.records.size(); ++i) {
    const SoundRecord& r = d.records[i];
    CAudioAsset& a = g.assets[i];
    a.name = std::string(r.name);
    a.gain = r.volume;
    a.kind = r.kind;
    a.fileName = std::string(r.fileName);
    if (r.kind >= 100) {
      a.streamed = r.kind == 100;
      a.compressed = r.kind == 100 || r.kind == 102;
      a.decodeOnLoad = r.kind == 103;
    } else {
      a.streamed = a.compressed = r.kind != 0;
    }
  }
}

// Must follow Audio_Load, whose asset count matches d.records. Assets of absent records, or with
// an audio index past the AUDO list, get no image.
void Audio_WAVs() {
  const SoundData& d = Sound_Data();
  for (size_t i = 0; i < g.assets.size(); ++i) {
    const SoundRecord& r = d.records[i];
    if (!r.present || r.audioIndex >= d.images.size()) continue;
    g.assets[i].image = d.images[r.audioIndex];
    g.assets[i].hasImage = g.assets[i].image.data != nullptr;
  }
}

bool Audio_Active() { return g.active; }

// At least 2 channels, so there is one sound voice besides the music voice. The sources must exist
// before g.ogg.Init receives them.
bool Audio_Init(int channels) {
  if (!Dev()) return false;
  g.channels = std::max(2, channels);
  g.listener = CAudioListener{};
  CreateSources(g.channels);
  g.voices.clear();
  SetUpMusicVoice();
  g.ogg.Init(Dev(), g.sources);
  Dev()->DistanceModel(AudioDistanceModel::Inverse);
  Dev()->ListenerVector(AudioSourceVector::Position, 0, 0, 0);
  Dev()->ListenerVector(AudioSourceVector::Velocity, 0, 0, 0);
  Dev()->ListenerOrientation(g.listener.at, g.listener.up);
  Dev()->GetError();
  g.active = true;
  return true;
}

// Needs Audio_Init and Audio_WAVs first. Streamed assets are read from files later. Kind 103 is
// decoded to a buffer, other compressed assets keep only their image, and the rest are decoded as
// WAVE into a device buffer.
void Audio_PrepareAssets() {
  if (!g.active) return;
  for (CAudioAsset& a : g.assets) {
    if (!a.hasImage) continue;
    if (a.streamed) continue;
    if (a.decodeOnLoad) {
      DecodeOnLoad(a);
      continue;
    }
    if (a.compressed) continue;  // kept in memory for the streaming threads
    PcmSound pcm;
    std::string why;
    if (!Wav_Decode(a.image.data, a.image.size, pcm, why)) {
      OutputConsole.Output("Error loading sound %s: %s\n", a.name.c_str(), why.c_str());
      continue;
    }
    uint32_t b = Dev()->GenBuffer();
    Dev()->BufferData(b, pcm.channels, pcm.samples.data(), pcm.Bytes(), pcm.rate);
    // On a device error the new buffer is deleted, and the asset's buffer field is not set.
    if (Dev()->GetError() != kAudioNoError) {
      Dev()->DeleteBuffer(b);
      Dev()->GetError();
      continue;
    }
    a.buffer = b;
  }
}

// Plays without placement: listener-relative at the origin with no velocity.
int32_t Audio_PlaySound(int32_t snd, double priority, bool loop) {
  int32_t vi, result;
  if (!BeginPlay(snd, priority, loop, vi, result)) return result;
  CAudioVoice& v = g.voices[vi];
  CAudioAsset& a = g.assets[snd];
  uint32_t src = Source(v);
  CheckError("Error before playing sample\n");
  Dev()->SourceFloat(src, AudioSourceFloat::MaxDistance, 100000);
  Dev()->SourceFloat(src, AudioSourceFloat::Gain, a.gain);
  Dev()->SourceFloat(src, AudioSourceFloat::Pitch, a.pitch);
  Dev()->SourceRelative(src, true);
  Dev()->SourceVector(src, AudioSourceVector::Position, 0, 0, 0);
  Dev()->SourceVector(src, AudioSourceVector::Velocity, 0, 0, 0);
  StartVoice(snd, v);
  CheckError("Error playing simple sound\n");
  return result;
}

// Places the source in world space, using the falloff values given as arguments.
int32_t Audio_PlaySoundAt(int32_t snd, double x, double y, double z, double ref, double max, double factor, bool loop,
                          double priority) {
  int32_t vi, result;
  if (!BeginPlay(snd, priority, loop, vi, result)) return result;
  CAudioVoice& v = g.voices[vi];
  CAudioAsset& a = g.assets[snd];
  uint32_t src = Source(v);
  CheckError("Error prior to playing sample\n");
  Dev()->SourceRelative(src, false);
  Dev()->SourceFloat(src, AudioSourceFloat::Gain, a.gain);
  Dev()->SourceFloat(src, AudioSourceFloat::Pitch, a.pitch);
  CheckError("Error setting sample buffer\n");
  Dev()->SourceFloat(src, AudioSourceFloat::MaxDistance, static_cast<float>(max));
  Dev()->SourceFloat(src, AudioSourceFloat::ReferenceDistance, static_cast<float>(ref));
  Dev()->SourceFloat(src, AudioSourceFloat::RolloffFactor, static_cast<float>(factor));
  CheckError("Error playing sample\n");
  Dev()->SourceVector(src, AudioSourceVector::Position, static_cast<float>(x), static_cast<float>(y),
                      static_cast<float>(z));
  Dev()->SourceVector(src, AudioSourceVector::Velocity, 0, 0, 0);
  CheckError("Error updating sample position\n");
  StartVoice(snd, v);
  return result;
}

// The emitter is checked before a voice is taken, so a bad emitter never steals a voice. Gain is
// emitter × asset, and pitch is asset × emitter.
int32_t Audio_PlaySoundOn(int32_t e, int32_t snd, bool loop, double priority) {
  if (!g.active) return -1;
  CheckError("Error prior to playing sample 2\n");
  CAudioEmitter* em = Emitter(e);
  if (!em || !em->active) {
    OutputConsole.Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", e);
    return -1;
  }
  int32_t vi, result;
  if (!BeginPlay(snd, priority, loop, vi, result)) return result;
  em = Emitter(e);
  CAudioVoice& v = g.voices[vi];
  CAudioAsset& a = g.assets[snd];
  Attach(vi, v, e);
  uint32_t src = Source(v);
  Dev()->SourceRelative(src, false);
  Dev()->SourceFloat(src, AudioSourceFloat::MaxDistance, em->falloffMax);
  Dev()->SourceFloat(src, AudioSourceFloat::ReferenceDistance, em->falloffRef);
  Dev()->SourceFloat(src, AudioSourceFloat::RolloffFactor, em->falloffFactor);
  Dev()->SourceFloat(src, AudioSourceFloat::Gain, em->gain * a.gain);
  Dev()->SourceFloat(src, AudioSourceFloat::Pitch, a.pitch * em->pitch);
  Dev()->SourceVector(src, AudioSourceVector::Position, em->x, em->y, em->z);
  Dev()->SourceVector(src, AudioSourceVector::Velocity, em->vx, em->vy, em->vz);
  StartVoice(snd, v);
  return result;
}

void Audio_StopSound(int32_t id) {
  if (g.active) ForVoicesOf(id, [](int32_t i, CAudioVoice& v) { StopVoice(i, v); });
}
void Audio_PauseSound(int32_t id) {
  if (g.active) ForVoicesOf(id, [](int32_t, CAudioVoice& v) { PauseVoice(v); });
}
void Audio_ResumeSound(int32_t id) {
  if (g.active) ForVoicesOf(id, [](int32_t, CAudioVoice& v) { ResumeVoice(v); });
}
// The music voice is not stopped.
void Audio_StopAll() {
  if (!g.active) return;
  for (size_t i = 0; i < g.voices.size(); ++i) StopVoice(static_cast<int32_t>(i), g.voices[i]);
}
void Audio_PauseAll() {
  if (!g.active) return;
  for (CAudioVoice& v : g.voices) PauseVoice(v);
}
void Audio_ResumeAll() {
  if (!g.active) return;
  for (CAudioVoice& v : g.voices) ResumeVoice(v);
}

namespace {
// A paused query needs the device to report Paused. A playing query also counts paused voices, and
// counts every streamed voice until Audio_Tick releases it.
bool VoiceSounding(CAudioVoice& v, bool paused) {
  if (!v.active) return false;
  AudioSourceState st = Dev()->State(Source(v));
  if (paused) return st == AudioSourceState::Paused;
  return v.streamed || st == AudioSourceState::Playing || st == AudioSourceState::Paused;
}
bool QueryVoices(int32_t id, bool paused) {
  if (!g.active) return false;
  bool found = false;
  ForVoicesOf(id, [&](int32_t, CAudioVoice& v) { found = found || VoiceSounding(v, paused); });
  // For an asset index, the music voice is also checked when no sound voice matched.
  if (!found && id < kFirstVoiceId && Asset(id) && g.music.asset == id) found = VoiceSounding(g.music, paused);
  return found;
}
}  // namespace

bool Audio_IsPlaying(int32_t id) { return QueryVoices(id, false); }
bool Audio_IsPaused(int32_t id) { return QueryVoices(id, true); }

bool Audio_Exists(int32_t id) {
  if (!g.active) return false;
  if (id >= kFirstVoiceId) return Audio_IsPlaying(id);
  return Asset(id) != nullptr;
}

int32_t Audio_GetType(int32_t snd) {
  const CAudioAsset* a = g.active ? Asset(snd) : nullptr;
  if (!a) return -1;
  return IsStreamed(*a) ? 1 : 0;
}

void Audio_SoundGain(int32_t id, double gain, double timeMs) {
  if (!g.active) return;
  const float target = static_cast<float>(gain);
  if (id >= kFirstVoiceId) {
    int32_t i = FindVoiceIndex(id);
    if (i < 0) return;
    CAudioVoice& v = g.voices[i];
    if (timeMs > 0) {
      int32_t frames = FadeFrames(timeMs);
      v.fadeStep = (target - v.gain) / static_cast<float>(frames);
      v.fadeFrames = frames;
    } else {
      v.gain = target;
      v.fadeFrames = 0;
      ApplyVoiceGain(v);
    }
    return;
  }
  CAudioAsset* a = Asset(id);
  if (!a) return;
  if (timeMs > 0) {
    int32_t frames = FadeFrames(timeMs);
    a->fadeStep = (target - a->gain) / static_cast<float>(frames);
    a->fadeFrames = frames;
  } else {
    a->gain = target;
    a->fadeFrames = 0;
    for (CAudioVoice& v : g.voices)
      if (v.active && v.asset == id) ApplyVoiceGain(v);
  }
}

void Audio_SoundPitch(int32_t id, double pitch) {
  if (!g.active) return;
  const float p = static_cast<float>(std::clamp(pitch != pitch ? 1.0 : pitch, 0.0039, 256.0));
  if (id >= kFirstVoiceId) {
    int32_t i = FindVoiceIndex(id);
    // Pitch for a single voice is dropped while that voice is paused. An asset's pitch is only
    // stored and is used by later plays.
    if (i < 0 || g.voices[i].paused) return;
    g.voices[i].pitch = p;
    Dev()->SourceFloat(Source(g.voices[i]), AudioSourceFloat::Pitch, p);
    return;
  }
  if (CAudioAsset* a = Asset(id)) a->pitch = p;
}

// A negative length means not yet computed, and the result is cached. For example, 176400 bytes of
// 2-channel 16-bit sound at 44100 Hz gives 1.0 second.
double Audio_SoundLength(int32_t id) {
  if (!g.active) return -1;
  int32_t snd = id;
  if (id >= kFirstVoiceId) {
    int32_t i = FindVoiceIndex(id);
    if (i < 0) return -1;
    snd = g.voices[i].asset;
  }
  CAudioAsset* a = Asset(snd);
  if (!a) return -1;
  if (a->length < 0) {
    if (IsStreamed(*a) || a->buffer == 0) {
      a->length = 0;
    } else {
      AudioBufferInfo info = Dev()->BufferInfo(a->buffer);
      if (info.channels > 0 && info.bits >= 8 && info.frequency > 0)
        a->length = (static_cast<double>(info.size) / info.channels / (info.bits / 8)) / info.frequency;
      else
        a->length = 0;
    }
  }
  return a->length;
}

void Audio_MasterGain(double gain) {
  if (g.active) Dev()->ListenerGain(static_cast<float>(std::max(gain, 0.0)));
}

// Tears down in order: stop the voices and the music, quit the streams, detach buffers, and delete
// the sources. Emitter slots are cleared because the old voice indices are gone, so earlier voice
// ids are no longer found. The sources are then rebuilt for n channels.
void Audio_ChannelNum(int32_t n) {
  if (!g.active || n < 2 || n == g.channels) return;
  OutputConsole.Output("Audio setting channel count to %d\n", n);
  for (size_t i = 0; i < g.voices.size(); ++i) StopVoice(static_cast<int32_t>(i), g.voices[i]);
  Audio_StopMusic();
  g.ogg.Quit();
  for (uint32_t s : g.sources) {
    Dev()->Stop(s);
    Dev()->SourceBuffer(s, 0);
  }
  if (!g.sources.empty()) Dev()->DeleteSources(static_cast<int>(g.sources.size()), g.sources.data());
  Dev()->GetError();
  for (CAudioEmitter& em : g.emitters) std::fill(em.voices.begin(), em.voices.end(), -1);
  g.voices.clear();
  g.musicPending = false;
  g.channels = n;
  CreateSources(n);
  SetUpMusicVoice();
  g.ogg.Init(Dev(), g.sources);
}

void Audio_FalloffSetModel(int32_t model) {
  if (!g.active) return;
  if (model < 0 || model > 6) {
    Log("Attempting to set audio falloff to unknown model\n");
    return;
  }
  Dev()->DistanceModel(static_cast<AudioDistanceModel>(model));
}

// The three listener setters only store values, even while inactive. Audio_Tick sends them to the
// device.
void Audio_ListenerPosition(double x, double y, double z) {
  g.listener.x = static_cast<float>(x);
  g.listener.y = static_cast<float>(y);
  g.listener.z = static_cast<float>(z);
}
void Audio_ListenerVelocity(double x, double y, double z) {
  g.listener.vx = static_cast<float>(x);
  g.listener.vy = static_cast<float>(y);
  g.listener.vz = static_cast<float>(z);
}
void Audio_ListenerOrientation(double ax, double ay, double az, double ux, double uy, double uz) {
  const float at[3] = {static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(az)};
  const float up[3] = {static_cast<float>(ux), static_cast<float>(uy), static_cast<float>(uz)};
  std::copy(at, at + 3, g.listener.at);
  std::copy(up, up + 3, g.listener.up);
}

// Reuses the first inactive emitter. Otherwise it grows the list by 8, returns the first new slot,
// and leaves the other seven as default-constructed for later calls.
int32_t Audio_EmitterCreate() {
  if (!g.active) return -1;
  for (size_t i = 0; i < g.emitters.size(); ++i)
    if (!g.emitters[i].active) {
      g.emitters[i] = CAudioEmitter{};
      g.emitters[i].active = true;
      return static_cast<int32_t>(i);
    }
  size_t first = g.emitters.size();
  g.emitters.resize(first + 8);
  g.emitters[first].active = true;
  return static_cast<int32_t>(first);
}

void Audio_EmitterFree(int32_t e) {
  CAudioEmitter* em = g.active ? Emitter(e) : nullptr;
  if (!em || !em->active) return;
  // Iterates over a copy, because StopVoice can reach Detach, which rewrites em->voices.
  std::vector<int32_t> attached = em->voices;
  for (int32_t vi : attached)
    if (CAudioVoice* v = VoiceAt(vi)) StopVoice(vi, *v);
  // Streamed voices are still stopping after the loop above, so their link to this emitter is cut
  // here.
  for (int32_t vi : em->voices)
    if (CAudioVoice* v = VoiceAt(vi); v && v->emitter == e) v->emitter = -1;
  em->voices.clear();
  em->active = false;
}

bool Audio_EmitterExists(int32_t e) {
  const CAudioEmitter* em = g.active ? Emitter(e) : nullptr;
  return em && em->active;
}

void Audio_EmitterPosition(int32_t e, double x, double y, double z) {
  if (CAudioEmitter* em = g.active ? Emitter(e) : nullptr) {
    em->x = static_cast<float>(x);
    em->y = static_cast<float>(y);
    em->z = static_cast<float>(z);
  }
}
void Audio_EmitterVelocity(int32_t e, double x, double y, double z) {
  if (CAudioEmitter* em = g.active ? Emitter(e) : nullptr) {
    em->vx = static_cast<float>(x);
    em->vy = static_cast<float>(y);
    em->vz = static_cast<float>(z);
  }
}
void Audio_EmitterGain(int32_t e, double gain) {
  CAudioEmitter* em = g.active ? Emitter(e) : nullptr;
  // Negative gains and NaN are ignored. The new gain reaches the sources on the next Audio_Tick.
  if (em && gain >= 0) em->gain = static_cast<float>(gain);
}
void Audio_EmitterPitch(int32_t e, double pitch) {
  CAudioEmitter* em = g.active ? Emitter(e) : nullptr;
  // !(pitch >= 0) rejects NaN as well as negative values. The pitch is applied to unpaused voices
  // at once.
  if (!em || !(pitch >= 0)) return;
  em->pitch = static_cast<float>(pitch);
  for (int32_t vi : em->voices) {
    CAudioVoice* v = VoiceAt(vi);
    if (!v || !v->active || v->paused) continue;
    const CAudioAsset* a = Asset(v->asset);
    Dev()->SourceFloat(Source(*v), AudioSourceFloat::Pitch, (a ? a->pitch : 1.0f) * em->pitch);
  }
}
void Audio_EmitterFalloff(int32_t e, double ref, double max, double factor) {
  CAudioEmitter* em = g.active ? Emitter(e) : nullptr;
  if (!em) return;
  em->falloffRef = static_cast<float>(ref);
  em->falloffMax = static_cast<float>(max);
  em->falloffFactor = static_cast<float>(factor);
  for (int32_t vi : em->voices) {
    CAudioVoice* v = VoiceAt(vi);
    // Only voices that are playing right now get the new falloff values.
    if (!v || !v->active || Dev()->State(Source(*v)) != AudioSourceState::Playing) continue;
    uint32_t src = Source(*v);
    Dev()->SourceFloat(src, AudioSourceFloat::MaxDistance, em->falloffMax);
    Dev()->SourceFloat(src, AudioSourceFloat::ReferenceDistance, em->falloffRef);
    Dev()->SourceFloat(src, AudioSourceFloat::RolloffFactor, em->falloffFactor);
    CheckError("Error updating emitter\n");
  }
}

void Audio_PlayMusic(int32_t snd, bool loop) {
  if (!g.active) return;
  if (!Asset(snd)) {
    OutputConsole.Output("Error: no sound exists for soundid %d\n", snd);
    return;
  }
  // After this, the music voice is still active only while a streamed track is stopping. A
  // buffered track then waits as pending, and a streamed track starts at once.
  Audio_StopMusic();
  if (g.music.active && !IsStreamed(g.assets[snd])) {
    g.musicPending = true;
    g.musicPendingAsset = snd;
    g.musicPendingLoop = loop;
    return;
  }
  StartMusic(snd, loop);
}

void Audio_StopMusic() {
  if (!g.active) return;
  g.musicPending = false;
  StopVoice(kMusicVoice, g.music);
}
void Audio_PauseMusic() {
  if (g.active) PauseVoice(g.music);
}
void Audio_ResumeMusic() {
  if (g.active) ResumeVoice(g.music);
}
bool Audio_MusicIsPlaying() { return g.active && VoiceSounding(g.music, false); }

void Audio_MusicGain(double gain, double timeMs) {
  if (!g.active) return;
  const float target = static_cast<float>(gain);
  if (timeMs > 0) {
    int32_t frames = FadeFrames(timeMs);
    g.music.fadeStep = (target - g.music.gain) / static_cast<float>(frames);
    g.music.fadeFrames = frames;
  } else {
    g.music.gain = target;
    g.music.fadeFrames = 0;
    if (g.music.active) ApplyVoiceGain(g.music);
  }
}

int32_t Audio_AssetCount() { return static_cast<int32_t>(g.assets.size()); }
bool Audio_AssetExists(int32_t snd) { return Asset(snd) != nullptr; }

// Matches a name followed by a dot and an extension with no further dot. "shot" matches "shot.wav"
// but not "shot.a.wav" or "shot".
int32_t Audio_FindAsset(const char* name) {
  if (!name) return -1;
  const size_t n = std::strlen(name);
  for (size_t i = 0; i < g.assets.size(); ++i) {
    const std::string& s = g.assets[i].name;
    if (s.size() > n + 1 && s.compare(0, n, name) == 0 && s[n] == '.' && s.find('.', n + 1) == std::string::npos)
      return static_cast<int32_t>(i);
  }
  return -1;
}

size_t Audio_VoiceCount() { return g.voices.size(); }

namespace {
void FadeVoice(CAudioVoice& v) {
  if (v.fadeFrames <= 0) return;
  v.gain = std::clamp(v.gain + v.fadeStep, 0.0f, 1.0f);
  v.fadeFrames -= 1;
}
}  // namespace

// The order of steps matters. Finished streams are released before a pending track starts, so the
// freed music voice can take it in the same tick. Fades run before the gains are applied.
void Audio_Tick() {
  if (!g.active) return;
  AudioDevice* d = Dev();
  // 1. The listener.
  d->ListenerVector(AudioSourceVector::Position, g.listener.x, g.listener.y, g.listener.z);
  if (int e = d->GetError()) OutputConsole.Output("Error setting listener position %d\n", e);
  d->ListenerVector(AudioSourceVector::Velocity, g.listener.vx, g.listener.vy, g.listener.vz);
  if (int e = d->GetError()) OutputConsole.Output("Error setting listener velocity %d\n", e);
  d->ListenerOrientation(g.listener.at, g.listener.up);
  if (int e = d->GetError()) OutputConsole.Output("Error setting listener orientation %d\n", e);
  // 2.
  LogPendingError("Audio_Tick Start");
  // 3. Streams: messages, then voices whose channel has finished.
  g.ogg.TakeMessages([](int thread, const std::string& text) { OutputConsole.Output("(%d): %s", thread, text.c_str()); });
  for (size_t i = 0; i < g.voices.size(); ++i) {
    CAudioVoice& v = g.voices[i];
    if (v.active && v.streamed && !g.ogg.InUse(v.sourceIndex)) Release(static_cast<int32_t>(i), v);
  }
  if (g.music.active && g.music.streamed && !g.ogg.InUse(g.music.sourceIndex)) Release(kMusicVoice, g.music);
  // 4. A pending music track.
  if (g.musicPending && !g.music.active) {
    g.musicPending = false;
    StartMusic(g.musicPendingAsset, g.musicPendingLoop);
  }
  // 5. Asset fades.
  for (CAudioAsset& a : g.assets) {
    if (a.fadeFrames <= 0) continue;
    a.gain = std::clamp(a.gain + a.fadeStep, 0.0f, 1.0f);
    a.fadeFrames -= 1;
  }
  // 6. Voice fades and gains.
  for (CAudioVoice& v : g.voices) {
    FadeVoice(v);
    if (v.active && !v.paused) ApplyVoiceGain(v);
  }
  FadeVoice(g.music);
  if (g.music.active && !g.music.paused) ApplyVoiceGain(g.music);
  // 7. Emitters.
  for (size_t e = 0; e < g.emitters.size(); ++e) {
    CAudioEmitter& em = g.emitters[e];
    if (!em.active) continue;
    // Voices that have ended, or are no longer active, are unlinked here and their slots set to -1
    // for reuse.
    for (int32_t& slot : em.voices) {
      CAudioVoice* v = VoiceAt(slot);
      if (!v) continue;
      AudioSourceState st = d->State(Source(*v));
      if (v->active && (st == AudioSourceState::Playing || st == AudioSourceState::Paused || v->streamed)) {
        d->SourceVector(Source(*v), AudioSourceVector::Position, em.x, em.y, em.z);
        d->SourceVector(Source(*v), AudioSourceVector::Velocity, em.vx, em.vy, em.vz);
        CheckError("Error updating emitter\n");
      } else {
        v->emitter = -1;
        v->loop = v->paused = v->stopping = false;
        slot = -1;
      }
    }
  }
  // 8.
  LogPendingError("Audio_Tick End");
}

void Audio_SyncStreams() { g.ogg.Sync(); }

// Device objects are freed only while active, but the state is reset every time. Sources lose
// their buffers before the buffers are deleted.
void Audio_Shutdown() {
  if (g.active) {
    for (size_t i = 0; i < g.voices.size(); ++i) StopVoice(static_cast<int32_t>(i), g.voices[i]);
    StopVoice(kMusicVoice, g.music);
    g.ogg.Quit();
    AudioDevice* d = Dev();
    for (uint32_t s : g.sources) {
      d->Stop(s);
      d->SourceBuffer(s, 0);
    }
    if (!g.sources.empty()) d->DeleteSources(static_cast<int>(g.sources.size()), g.sources.data());
    for (CAudioAsset& a : g.assets)
      if (a.buffer) d->DeleteBuffer(a.buffer);
    d->GetError();
  }
  g.ogg.Quit();
  g.active = false;
  g.sources.clear();
  g.voices.clear();
  g.assets.clear();
  g.emitters.clear();
  g.music = CAudioVoice{};
  g.musicPending = false;
  g.lastId = kFirstVoiceId;
  g.channels = kDefaultChannels;
}
