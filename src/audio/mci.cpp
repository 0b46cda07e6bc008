// The media command interpreter.
#include "audio/mci.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <vector>

#include "audio/audio.h"
#include "audio/codec.h"

namespace {

// One open media alias: the device source and the buffer holding the whole decoded sound, its
// sample rate, and two flags. Only "pause" sets paused and only "play" sets playing; Mode
// reconciles playing with the source's real state.
struct MediaFile {
  uint32_t source = 0;
  uint32_t buffer = 0;
  int rate = 0;
  bool paused = false;
  bool playing = false;
};

// Every lookup and insert lower-cases the key, so aliases match without regard to case. The map
// owns each MediaFile, and erasing an entry frees it after Close has released its device objects.
std::map<std::string, std::unique_ptr<MediaFile>> g_files;  // by lower-case alias
// The CD device holds only this open flag. Every CD command other than open and close is refused
// with kMciBadDevice until "open cdaudio" sets it.
bool g_cdOpen = false;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Words separated by spaces; a double-quoted word may hold spaces.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) break;
    std::string w;
    if (text[i] == '"') {
      // An opening quote with no closing one takes the rest of the text; i then lands past the end
      // and the outer loop stops. For `open "my song.mp3" type` this yields open, my song.mp3 and
      // type.
      size_t end = text.find('"', i + 1);
      if (end == std::string::npos) end = text.size();
      w = text.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) w += text[i++];
    }
    out.push_back(w);
  }
  return out;
}

// At most nine digits, so std::stoi on the text stays below 1,000,000,000 and cannot overflow int.
bool IsNumber(const std::string& s) {
  return !s.empty() && s.size() < 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

AudioDevice* Dev() { return SoundHardware_Device(); }

// The source is stopped and the buffer detached from it before either is deleted. The closing
// GetError discards any error so the next command's check does not see it.
void Close(MediaFile& f) {
  if (AudioDevice* d = Dev()) {
    if (f.source) {
      d->Stop(f.source);
      d->SourceBuffer(f.source, 0);
      d->DeleteSources(1, &f.source);
    }
    if (f.buffer) d->DeleteBuffer(f.buffer);
    d->GetError();
  }
}

MediaFile* File(const std::string& alias) {
  auto it = g_files.find(Lower(alias));
  return it == g_files.end() ? nullptr : it->second.get();
}

std::string Mode(MediaFile& f) {
  if (f.paused) return "paused";
  // Asks the device on each call: a sound that ended on its own still has playing set, so this
  // reports "stopped" and clears the flag.
  if (f.playing && Dev() && Dev()->State(f.source) == AudioSourceState::Playing) return "playing";
  f.playing = false;
  return "stopped";
}

// Accepts only the six-word form shown below; an alias that is already open is refused rather than
// replaced.
int OpenMedia(const std::vector<std::string>& w) {
  // open "<file>" type mpegvideo alias <alias>
  if (w.size() != 6 || Lower(w[2]) != "type" || Lower(w[3]) != "mpegvideo" || Lower(w[4]) != "alias")
    return kMciBadArgument;
  if (!Dev()) return kMciNoDevice;
  if (File(w[5])) return kMciBadArgument;
  // Media files are game files: the one path policy decides where they may lie.
  const AudioHooks& hooks = Audio_Hooks();
  const std::string path = hooks.findFile ? hooks.findFile(w[1]) : std::string();
  PcmSound pcm;
  std::string why;
  // A missing path hook, a file that is not found and a failed decode all give kMciCannotOpen.
  if (path.empty() || !Mp3_DecodeFile(path, pcm, why)) return kMciCannotOpen;
  auto f = std::make_unique<MediaFile>();
  AudioDevice* d = Dev();
  // Clears any older error so the check after setup reflects only the calls made here.
  d->GetError();
  if (!d->GenSources(1, &f->source)) return kMciNoDevice;
  f->buffer = d->GenBuffer();
  d->BufferData(f->buffer, pcm.channels, pcm.samples.data(), pcm.Bytes(), pcm.rate);
  d->SourceRelative(f->source, true);
  d->SourceBuffer(f->source, f->buffer);
  f->rate = pcm.rate;
  // One error check covers buffer creation, upload and source setup. On failure Close deletes what
  // was made and the unique_ptr frees the record.
  if (d->GetError() != kAudioNoError) {
    Close(*f);
    return kMciCannotOpen;
  }
  g_files[Lower(w[5])] = std::move(f);
  return kMciOk;
}

int CdCommand(const std::string& verb, const std::vector<std::string>& w, std::string& reply) {
  // "open cdaudio" must be exactly two words; close always succeeds, even when the device is not
  // open.
  if (verb == "open") return w.size() == 2 ? (g_cdOpen = true, kMciOk) : kMciBadArgument;
  if (verb == "close") return g_cdOpen = false, kMciOk;
  if (!g_cdOpen) return kMciBadDevice;
  // Options are lower-cased and every "wait" is dropped, so "set cdaudio time format ms wait"
  // matches the same as the form without it.
  std::vector<std::string> rest;
  for (size_t i = 2; i < w.size(); ++i)
    if (Lower(w[i]) != "wait") rest.push_back(Lower(w[i]));
  // True only when rest holds exactly these words in this order.
  auto is = [&](std::initializer_list<const char*> words) {
    if (rest.size() != words.size()) return false;
    size_t i = 0;
    for (const char* x : words)
      if (rest[i++] != x) return false;
    return true;
  };
  if (verb == "set") {
    if (is({"time", "format", "tmsf"}) || is({"time", "format", "ms"}) || is({"time", "format", "milliseconds"}) ||
        is({"door", "open"}) || is({"door", "closed"}))
      return kMciOk;
    return kMciBadArgument;
  }
  if (verb == "status") {
    // The disc is always reported absent and the mode is always "not ready". Queries that need a
    // disc report kMciNoMedia with an empty reply.
    if (is({"media", "present"})) return reply = "false", kMciOk;
    if (is({"mode"})) return reply = "not ready", kMciOk;
    if (is({"number", "of", "tracks"}) || is({"position"}) || is({"length"}) ||
        (rest.size() == 3 && rest[0] == "length" && rest[1] == "track" && IsNumber(rest[2])))
      return kMciNoMedia;
    return kMciBadArgument;
  }
  if (verb == "play" || verb == "stop" || verb == "pause" || verb == "seek") return kMciNoMedia;
  return kMciUnknownCommand;
}

}  // namespace

const char* Mci_ErrorText(int code) {
  switch (code) {
    case kMciOk: return "The specified command was carried out.";
    case kMciUnknownCommand: return "Unknown command.";
    case kMciBadDevice: return "The specified device is not open or is not recognized.";
    case kMciBadArgument: return "A parameter or value was specified that is not valid for this command.";
    case kMciCannotOpen: return "The file cannot be played: it is missing, damaged or not in a known format.";
    case kMciNoMedia: return "There is no media in the device.";
    case kMciNoDevice: return "There is no audio device.";
    default: return "Unknown error.";
  }
}

int Mci_SendString(const std::string& command, std::string& reply) {
  reply.clear();
  std::vector<std::string> w = Words(command);
  // Both a verb and a device or alias are required. The verb list is checked before any device, so
  // an unknown verb never reaches one.
  if (w.size() < 2) return kMciUnknownCommand;
  const std::string verb = Lower(w[0]);
  static const char* const kVerbs[] = {"open", "close", "set", "play", "pause", "resume", "stop", "seek", "setaudio",
                                       "status"};
  if (std::find_if(std::begin(kVerbs), std::end(kVerbs), [&](const char* v) { return verb == v; }) == std::end(kVerbs))
    return kMciUnknownCommand;
  // This test comes before the alias lookup, so "cdaudio" always means the CD device.
  if (Lower(w[1]) == "cdaudio") return CdCommand(verb, w, reply);
  if (verb == "open") return OpenMedia(w);
  // "close all" must be exactly two words, and it also marks the CD device closed.
  if (verb == "close" && Lower(w[1]) == "all" && w.size() == 2) {
    Mci_CloseAll();
    return kMciOk;
  }
  MediaFile* f = File(w[1]);
  if (!f) return kMciBadDevice;
  std::vector<std::string> rest;
  for (size_t i = 2; i < w.size(); ++i)
    if (Lower(w[i]) != "wait") rest.push_back(Lower(w[i]));
  AudioDevice* d = Dev();
  // A close with any option word falls through and ends in kMciBadArgument.
  if (verb == "close" && rest.empty()) {
    Close(*f);
    g_files.erase(Lower(w[1]));
    return kMciOk;
  }
  // These time-format and seek options are accepted but change nothing.
  if (verb == "set") {
    if (rest == std::vector<std::string>{"time", "format", "milliseconds"} ||
        rest == std::vector<std::string>{"time", "format", "ms"} ||
        rest == std::vector<std::string>{"seek", "exactly", "on"} ||
        rest == std::vector<std::string>{"seek", "exactly", "off"})
      return kMciOk;
    return kMciBadArgument;
  }
  // When paused, play resumes from the current position and keeps the earlier looping. Otherwise
  // Stop rewinds the source and "repeat" selects looping, so "play a repeat" on a stopped file
  // restarts it looped.
  if (verb == "play" && (rest.empty() || rest == std::vector<std::string>{"repeat"})) {
    if (!f->paused) {
      d->Stop(f->source);
      d->SourceLooping(f->source, !rest.empty());
    }
    d->Play(f->source);
    f->playing = true;
    f->paused = false;
    return kMciOk;
  }
  // Each of these returns kMciOk even when it changes nothing, such as pause on a file that is not
  // playing.
  if ((verb == "pause" || verb == "resume" || verb == "stop") && rest.empty()) {
    if (verb == "pause" && Mode(*f) == "playing") {
      d->Pause(f->source);
      f->paused = true;
    } else if (verb == "resume" && f->paused) {
      d->Play(f->source);
      f->paused = false;
    } else if (verb == "stop") {
      d->Pause(f->source);
      f->paused = false;
      f->playing = false;
    }
    return kMciOk;
  }
  // Stopping the source rewinds it. The flags are cleared so the next play starts from the
  // beginning.
  if (verb == "seek" && rest == std::vector<std::string>{"to", "start"}) {
    d->Stop(f->source);
    f->paused = false;
    f->playing = false;
    return kMciOk;
  }
  // Volume 0 to 1000 maps linearly to gain: 500 gives 0.5, and 2500 is clamped to 1000, giving
  // 1.0.
  if (verb == "setaudio" && rest.size() == 3 && rest[0] == "volume" && rest[1] == "to" && IsNumber(rest[2])) {
    int v = std::min(std::stoi(rest[2]), 1000);
    d->SourceFloat(f->source, AudioSourceFloat::Gain, static_cast<float>(v) / 1000.0f);
    return kMciOk;
  }
  if (verb == "status" && rest == std::vector<std::string>{"mode"}) {
    reply = Mode(*f);
    return kMciOk;
  }
  return kMciBadArgument;
}

// Releases every file's device objects before the map frees the records, and marks the CD device
// closed.
void Mci_CloseAll() {
  for (auto& [alias, f] : g_files) Close(*f);
  g_files.clear();
  g_cdOpen = false;
}
