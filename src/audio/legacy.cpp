// The legacy sound layer's model: the sound table, hardware slots with four
// sources each, volume fades and the music stream over media commands.
#include <algorithm>
#include <cctype>

#include "audio/audio.h"
#include "audio/mci.h"
#include "audio/codec.h"
#include "audio/sound.h"
#include "core/console.h"

namespace {

// Indexed by sound id. Entries are reset in place rather than erased, so ids stay stable; an entry
// with exists false is a gap that Sound_Get turns into nullptr.
std::vector<CSound> g_sounds;
// Device-side state for loaded sounds, found through CSound::slot. Freed slots stay in the vector
// with inUse false and are reused by NewSlot.
std::vector<SoundSlot> g_slots;
// Gates preloading, Sound_Add/Sound_Replace loading and the per-frame fade tick.
bool g_active = false;
// Multiplied into every source gain set at play and during fades. Sound_GlobalVolume keeps it in
// 0..1.
float g_masterVolume = 1.0f;

// Holds the single music stream. An alias of 0 means no media file is open; otherwise it is the
// number in the "MediaFileN" alias. fadeStep is the volume change applied each frame for
// fadeFrames more frames.
struct Music {
  std::string name;
  int alias = 0;
  float volume = 1.0f;
  float fadeStep = 0;
  int32_t fadeFrames = 0;
};
Music g_music;

AudioDevice* Dev() { return SoundHardware_Device(); }

// Each char is cast to unsigned char first, because passing a negative char to tolower is
// undefined.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
bool EndsWith(const std::string& s, const char* tail) {
  const std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Returns the extension with its dot, or an empty string when the last dot lies in a directory
// part. For example, "a/b.wav" gives ".wav", while "dir.x/file" gives "".
std::string Extension(const std::string& name) {
  size_t dot = name.find_last_of('.');
  size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot);
}

// Converts milliseconds to frames using whole milliseconds per frame. At speed 30, perFrame is 33,
// so 1000 ms gives 30 frames. Zero ms clamps to 1, so callers never divide by zero and a change
// lands on the next tick. A speed above 1000 would make perFrame 0, so max() keeps it at 1.
int32_t FadeFrames(double timeMs) {
  const AudioHooks& h = Audio_Hooks();
  int32_t speed = h.roomSpeed ? h.roomSpeed() : 30;
  if (speed <= 0) speed = 30;
  int64_t perFrame = std::max<int64_t>(1, 1000 / speed);
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(timeMs) / perFrame, 1, INT32_MAX));
}

// Appending can reallocate g_slots, so any SoundSlot pointer or reference taken before this call
// must be fetched again afterwards.
int32_t NewSlot() {
  for (size_t i = 0; i < g_slots.size(); ++i)
    if (!g_slots[i].inUse) {
      g_slots[i] = SoundSlot{};
      g_slots[i].inUse = true;
      return static_cast<int32_t>(i);
    }
  g_slots.emplace_back();
  g_slots.back().inUse = true;
  return static_cast<int32_t>(g_slots.size() - 1);
}

// Each source is stopped and detached from the buffer before the sources and the buffer are
// deleted. GetError then clears any pending error so a later check does not report it. Without a
// device, the handles are only forgotten. The slot ends up default, with inUse false.
void FreeSlot(int32_t i) {
  if (i < 0 || i >= static_cast<int32_t>(g_slots.size())) return;
  SoundSlot& s = g_slots[i];
  if (AudioDevice* d = Dev()) {
    for (uint32_t& src : s.sources)
      if (src) {
        d->Stop(src);
        d->SourceBuffer(src, 0);
        d->DeleteSources(1, &src);
        src = 0;
      }
    if (s.buffer) d->DeleteBuffer(s.buffer);
    d->GetError();
  }
  s = SoundSlot{};
}

// Returns nullptr for -1 or any stale index, meaning the sound is not loaded.
SoundSlot* SlotOf(const CSound& snd) {
  return snd.slot >= 0 && snd.slot < static_cast<int32_t>(g_slots.size()) ? &g_slots[snd.slot] : nullptr;
}

// Maps the 0..1 volume onto the media scale of 0..1000, so 0.5 is sent as 500.
void SetMusicVolume() {
  if (g_music.alias == 0) return;
  std::string reply;
  const int v = static_cast<int>(g_music.volume * 1000.0f);
  char cmd[64];
  std::snprintf(cmd, sizeof cmd, "setaudio MediaFile%d volume to %d", g_music.alias, v);
  if (int e = Mci_SendString(cmd, reply))
    OutputConsole.Output("error setting mp3 volume to %g(%d) - %s\n", static_cast<double>(g_music.volume), v,
                         Mci_ErrorText(e));
}

// The format must hold exactly one %d, which receives the alias. Returns true only for kMciOk.
bool MciCommand(const char* format, int alias, std::string& reply) {
  char cmd[128];
  std::snprintf(cmd, sizeof cmd, format, alias);
  return Mci_SendString(cmd, reply) == kMciOk;
}

}  // namespace

void Sound_SetActive(bool active) { g_active = active; }
bool Sound_Active() { return g_active; }

// Rebuilds the table with one entry per record, so sound ids equal record positions. Absent
// records stay default entries.
void Sound_Init() {
  OutputConsole.Output("Sound_Init()\n");
  g_sounds.clear();
  const SoundData& d = Sound_Data();
  g_sounds.resize(d.records.size());
  for (size_t i = 0; i < d.records.size(); ++i) {
    const SoundRecord& r = d.records[i];
    CSound& s = g_sounds[i];
    if (!r.present) continue;
    s.exists = true;
    s.name = std::string(r.name);
    s.kind = static_cast<int32_t>(r.kind);
    s.extension = std::string(r.fileType);
    s.fileName = std::string(r.fileName);
    s.effects = r.effects;
    s.volume = r.volume;
    s.pan = r.pan;
    s.preload = r.preload != 0;
    s.audioIndex = r.audioIndex;
  }
}

// Must run after Sound_Init. It points each sound at its image bytes held by Sound_Data; an
// out-of-range audioIndex leaves data unset.
void Wave_Init() {
  OutputConsole.Output("Wave_Init()\n");
  const SoundData& d = Sound_Data();
  for (CSound& s : g_sounds)
    if (s.exists && s.audioIndex < d.images.size()) {
      s.data = d.images[s.audioIndex].data;
      s.size = d.images[s.audioIndex].size;
    }
}

void Sound_LoadPreloaded() {
  if (!g_active) return;
  for (size_t i = 0; i < g_sounds.size(); ++i)
    if (g_sounds[i].exists && g_sounds[i].preload) Sound_Load(static_cast<int32_t>(i));
}

int32_t Sound_Count() { return static_cast<int32_t>(g_sounds.size()); }

CSound* Sound_Get(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(g_sounds.size()) || !g_sounds[index].exists) return nullptr;
  return &g_sounds[index];
}

// Returns the first existing sound whose name matches exactly, including case, or -1.
int32_t Sound_Find(const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < g_sounds.size(); ++i)
    if (g_sounds[i].exists && g_sounds[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

// *Loading a sound.*
bool Sound_Load(int32_t index) {
  // A sound that already has a slot returns true at once, so repeated calls cost nothing. A failed
  // WAV decode or buffer upload turns the sound into kind 3 with a music slot, and the call still
  // returns true.
  CSound* snd = Sound_Get(index);
  if (!snd || !Dev()) return false;
  if (SlotOf(*snd)) return true;
  snd->slot = NewSlot();
  // The slot is fetched by index only after NewSlot, because NewSlot may have reallocated g_slots.
  SoundSlot& slot = g_slots[snd->slot];
  if (snd->kind != 0 && Lower(snd->extension) == ".mp3") {
    slot.music = true;
  } else if (snd->kind >= 0 && snd->kind <= 2) {
    PcmSound pcm;
    std::string why;
    AudioDevice* d = Dev();
    // Clears stale errors so the check after BufferData reflects only this upload.
    d->GetError();
    if (!Wav_Decode(snd->data, snd->size, pcm, why)) {
      OutputConsole.Output("ALUT error on load %08x(%d) : %s\n", 1u, 1, why.c_str());
      snd->kind = 3;
      slot.music = true;
    } else {
      slot.buffer = d->GenBuffer();
      d->BufferData(slot.buffer, pcm.channels, pcm.samples.data(), pcm.Bytes(), pcm.rate);
      if (int e = d->GetError()) {
        OutputConsole.Output("AL error on load %08x(%d)\n", static_cast<unsigned>(e), e);
        d->DeleteBuffer(slot.buffer);
        slot.buffer = 0;
        snd->kind = 3;
        slot.music = true;
      } else {
        // Four sources share one buffer, so up to four overlapping plays of the same sound can
        // sound at once.
        d->GenSources(4, slot.sources);
        for (uint32_t src : slot.sources) d->SourceBuffer(src, slot.buffer);
        if (int e = d->GetError()) OutputConsole.Output("AL error on load %08x(%d)\n", static_cast<unsigned>(e), e);
      }
    }
  } else {
    slot.music = true;
  }
  slot.volume = snd->volume;
  return true;
}

// MIDI names are played as the same-named .mp3, keeping the original base. For example,
// "Theme.MID" becomes "Theme.mp3". Other sounds rotate through their four sources, so a fifth play
// restarts the first source from the beginning. The final Sound_Volume call with 0 ms sets the
// sound's own volume on the next tick.
void Sound_Play(int32_t index, bool loop) {
  CSound* snd = Sound_Get(index);
  if (!snd || !Sound_Load(index)) return;
  const std::string f = Lower(snd->fileName);
  if (EndsWith(f, ".mp3")) {
    Music_Play(snd->fileName, loop);
  } else if (EndsWith(f, ".mid") || EndsWith(f, ".midi")) {
    std::string name = snd->fileName.substr(0, snd->fileName.size() - (EndsWith(f, ".mid") ? 4 : 5)) + ".mp3";
    Music_Play(name, loop);
  } else if (SoundSlot* slot = SlotOf(*snd); slot && slot->sources[0]) {
    uint32_t src = slot->sources[slot->next];
    slot->next = (slot->next + 1) % 4;
    AudioDevice* d = Dev();
    d->Stop(src);
    d->SourceFloat(src, AudioSourceFloat::Gain, slot->volume * g_masterVolume);
    d->SourceLooping(src, loop);
    d->Play(src);
    d->GetError();
  }
  Sound_Volume(index, snd->volume, 0);
}

namespace {
// Yields the exact name Sound_Play passed to Music_Play, so it can be compared with g_music.name.
std::string PlayName(const CSound& snd) {
  const std::string f = Lower(snd.fileName);
  if (EndsWith(f, ".mid")) return snd.fileName.substr(0, snd.fileName.size() - 4) + ".mp3";
  if (EndsWith(f, ".midi")) return snd.fileName.substr(0, snd.fileName.size() - 5) + ".mp3";
  return snd.fileName;
}
// Decided by file name alone, not by kind or by the slot's music flag.
bool IsMusicFile(const CSound& snd) {
  const std::string f = Lower(snd.fileName);
  return EndsWith(f, ".mp3") || EndsWith(f, ".mid") || EndsWith(f, ".midi");
}
}  // namespace

// Stops the music only if the current track came from this sound, so another sound's music keeps
// playing.
void Sound_Stop(int32_t index) {
  CSound* snd = Sound_Get(index);
  if (!snd) return;
  if (IsMusicFile(*snd)) {
    if (!g_music.name.empty() && g_music.name == PlayName(*snd)) Music_Stop();
    return;
  }
  if (SoundSlot* slot = SlotOf(*snd))
    for (uint32_t src : slot->sources)
      if (src) Dev()->Stop(src);
}

void Sound_StopAll() {
  for (SoundSlot& slot : g_slots)
    if (slot.inUse)
      for (uint32_t src : slot.sources)
        if (src) Dev()->Stop(src);
  Music_Stop();
}

// For music, only the exact media mode reply "playing" counts; "paused" returns false.
bool Sound_IsPlaying(int32_t index) {
  CSound* snd = Sound_Get(index);
  if (!snd) return false;
  if (IsMusicFile(*snd)) {
    if (g_music.alias == 0 || g_music.name != PlayName(*snd)) return false;
    std::string reply;
    if (!MciCommand("status MediaFile%d mode", g_music.alias, reply)) return false;
    return reply == "playing";
  }
  SoundSlot* slot = SlotOf(*snd);
  if (!slot) return false;
  for (uint32_t src : slot->sources)
    if (src && Dev()->State(src) == AudioSourceState::Playing) return true;
  return false;
}

// The step is the distance to the target divided by the frame count. For example, volume 1.0,
// target 0.4 and 1000 ms at speed 30 give 30 frames and a step of -0.02. Fades on music are
// applied to the shared stream.
void Sound_Volume(int32_t index, double value, double timeMs) {
  CSound* snd = Sound_Get(index);
  if (!snd || !Sound_Load(index)) return;
  const int32_t frames = FadeFrames(timeMs);
  SoundSlot* slot = SlotOf(*snd);
  if (IsMusicFile(*snd) || (slot && slot->music)) {
    g_music.fadeStep = (static_cast<float>(value) - g_music.volume) / static_cast<float>(frames);
    g_music.fadeFrames = frames;
  } else if (slot) {
    slot->fadeStep = (static_cast<float>(value) - slot->volume) / static_cast<float>(frames);
    slot->fadeFrames = frames;
  }
}

void Sound_GlobalVolume(double value) { g_masterVolume = static_cast<float>(std::clamp(value, 0.0, 1.0)); }

// Frees the device resources but keeps the table entry, so a later play loads the sound again.
void Sound_Discard(int32_t index) {
  CSound* snd = Sound_Get(index);
  if (!snd) return;
  FreeSlot(snd->slot);
  snd->slot = -1;
}

namespace {
// The findFile hook resolves the name; an empty result means not found. The file is read in 64 KiB
// chunks and reading stops once the total passes kMaxDecodedBytes, so up to one extra chunk may be
// kept. snd is replaced only after a successful open, and data points at the owned bytes.
bool ReadSoundFile(const std::string& fname, CSound& snd, int32_t kind, bool preload) {
  const AudioHooks& h = Audio_Hooks();
  const std::string path = h.findFile ? h.findFile(fname) : std::string();
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > kMaxDecodedBytes) break;
  }
  std::fclose(f);
  snd = CSound{};
  snd.exists = true;
  snd.name = fname;
  snd.extension = Extension(fname);
  snd.fileName = fname;
  snd.owned = std::move(bytes);
  snd.data = snd.owned.data();
  snd.size = snd.owned.size();
  snd.kind = kind;
  snd.preload = preload;
  return true;
}
}  // namespace

// Returns the new id, or -1 when the file cannot be read. push_back may reallocate g_sounds, so
// earlier CSound pointers become invalid.
int32_t Sound_Add(const std::string& fname, int32_t kind, bool preload) {
  CSound snd;
  if (!ReadSoundFile(fname, snd, kind, preload)) return -1;
  g_sounds.push_back(std::move(snd));
  const int32_t index = static_cast<int32_t>(g_sounds.size() - 1);
  if (preload && g_active) Sound_Load(index);
  return index;
}

// The new file is read before the old sound is touched, so a failed read leaves the old sound
// intact.
bool Sound_Replace(int32_t index, const std::string& fname, int32_t kind, bool preload) {
  if (!Sound_Get(index)) return false;
  CSound snd;
  if (!ReadSoundFile(fname, snd, kind, preload)) return false;
  Sound_Stop(index);
  Sound_Discard(index);
  g_sounds[index] = std::move(snd);
  if (preload && g_active) Sound_Load(index);
  return true;
}

// The entry is cleared in place, so later ids do not shift.
bool Sound_Delete(int32_t index) {
  if (!Sound_Get(index)) return false;
  Sound_Stop(index);
  Sound_Discard(index);
  g_sounds[index] = CSound{};
  return true;
}

// Called once per frame and applies one fade step to each fading slot. Gain is pushed only to
// sources that are playing; a stopped source gets slot->volume when next played.
void SoundHardware_Tick() {
  if (!g_active || !Dev()) return;
  AudioDevice* d = Dev();
  for (SoundSlot& slot : g_slots) {
    if (!slot.inUse || slot.fadeFrames <= 0) continue;
    slot.volume = std::clamp(slot.volume + slot.fadeStep, 0.0f, 1.0f);
    slot.fadeFrames -= 1;
    for (uint32_t src : slot.sources)
      if (src && d->State(src) == AudioSourceState::Playing)
        d->SourceFloat(src, AudioSourceFloat::Gain, slot.volume * g_masterVolume);
  }
  if (g_music.fadeFrames > 0) {
    g_music.volume = std::clamp(g_music.volume + g_music.fadeStep, 0.0f, 1.0f);
    g_music.fadeFrames -= 1;
    SetMusicVolume();
  }
  if (int e = d->GetError()) OutputConsole.Output("OpenAL error: %d (%s)\n", e, "SoundHardware_Tick");
}

// *Music.*
void Music_Play(const std::string& name, bool loop) {
  // Music_Stop always leaves alias at 0, so the increment makes every track open as MediaFile1.
  Music_Stop();
  g_music.name = name;
  // Media files are found through the file policy, which takes both plain and
  // absolute names; the game folder is where a plain name is looked for last.
  const std::string& path = name;
  g_music.alias += 1;
  const int n = g_music.alias;
  std::string reply;
  // The path is quoted so names with spaces reach the media layer as one argument.
  std::string open = "open \"" + path + "\" type mpegvideo alias MediaFile" + std::to_string(n);
  if (int e = Mci_SendString(open, reply)) {
    OutputConsole.Output("error opening mp3 file %s - %s\n", path.c_str(), Mci_ErrorText(e));
    g_music.alias = 0;  // nothing is open
    return;
  }
  char cmd[96];
  std::snprintf(cmd, sizeof cmd, "set MediaFile%d time format milliseconds", n);
  if (int e = Mci_SendString(cmd, reply))
    OutputConsole.Output("error opening set file time format for %s - %s\n", path.c_str(), Mci_ErrorText(e));
  std::snprintf(cmd, sizeof cmd, "set MediaFile%d seek exactly on", n);
  if (int e = Mci_SendString(cmd, reply))
    OutputConsole.Output("error opening set file seek exactly for %s - %s\n", path.c_str(), Mci_ErrorText(e));
  // With loop set, the repeat flag makes the media layer restart the track at its end.
  std::snprintf(cmd, sizeof cmd, loop ? "play MediaFile%d repeat" : "play MediaFile%d", n);
  if (int e = Mci_SendString(cmd, reply))
    OutputConsole.Output("error playing file for %s - %s\n", path.c_str(), Mci_ErrorText(e));
  // Applies the volume kept from earlier fades, so music volume carries over between tracks.
  SetMusicVolume();
}

// The name is cleared even when nothing is open. If the status query fails, the alias is dropped
// without sending a close.
void Music_Stop() {
  g_music.name.clear();
  if (g_music.alias == 0) return;
  const int n = g_music.alias;
  std::string reply;
  char cmd[96];
  std::snprintf(cmd, sizeof cmd, "status MediaFile%d mode", n);
  if (int e = Mci_SendString(cmd, reply)) {
    OutputConsole.Output("error getting mp3 status - %s\n", Mci_ErrorText(e));
    g_music.alias = 0;
    return;
  }
  // The track is rewound before it is stopped, so a reopened alias would start from the beginning.
  if (reply == "playing" || reply == "paused") {
    std::snprintf(cmd, sizeof cmd, "seek MediaFile%d to start", n);
    if (int e = Mci_SendString(cmd, reply)) OutputConsole.Output("error stopping mp3 file seeking - %s\n", Mci_ErrorText(e));
    std::snprintf(cmd, sizeof cmd, "stop MediaFile%d", n);
    if (int e = Mci_SendString(cmd, reply)) OutputConsole.Output("error stopping mp3 - %s\n", Mci_ErrorText(e));
  }
  // The file is closed whatever its mode, so that finished tracks do not pile up.
  std::snprintf(cmd, sizeof cmd, "close MediaFile%d", n);
  if (int e = Mci_SendString(cmd, reply)) OutputConsole.Output("error closing mp3 - %s\n", Mci_ErrorText(e));
  g_music.alias = 0;
}

// MciCommand reports only success, so the message always shows kMciBadDevice's text.
void Music_Pause() {
  if (g_music.alias == 0) return;
  std::string reply;
  if (!MciCommand("pause MediaFile%d", g_music.alias, reply))
    OutputConsole.Output("error pausing mp3 file - %s\n", Mci_ErrorText(kMciBadDevice));
}

void Music_Resume() {
  if (g_music.alias == 0) return;
  std::string reply;
  if (!MciCommand("resume MediaFile%d", g_music.alias, reply))
    OutputConsole.Output("error resuming mp3 file - %s\n", Mci_ErrorText(kMciBadDevice));
}

const std::string& Music_Name() { return g_music.name; }

// Music is stopped before all media handles close, and slots are freed while the device still
// exists; Audio_EndRun resets the device only after this call. Master volume and the active flag
// return to their start values.
void Sound_Shutdown() {
  Music_Stop();
  Mci_CloseAll();
  for (size_t i = 0; i < g_slots.size(); ++i) FreeSlot(static_cast<int32_t>(i));
  g_slots.clear();
  g_sounds.clear();
  g_music = Music{};
  g_masterVolume = 1.0f;
  g_active = false;
}
