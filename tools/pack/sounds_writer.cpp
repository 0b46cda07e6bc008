/*
 * Reads the manifest's "sounds" object into SoundDef records and writes them as the SOND chunk
 * and, for the embedded sounds, the AUDO chunk. Read first maps every name to its manifest
 * position, and ReadOne then appends exactly one SoundDef per entry, so positions in Sounds()
 * match Index() even when an entry has errors. ReadOne checks the keys, the file extension and the
 * kind against newAudio, decides whether the file travels inside the game data, and loads its
 * bytes. WriteSond numbers the embedded sounds in order and WriteAudo writes the same sounds in
 * the same order, so those numbers are AUDO record indices.
 */
#include "pack/sounds_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "pack/writer.h"

namespace {

// A manifest kind name, the number written for it, and whether it belongs to the audio engine
// (true) or the legacy layer (false).
struct KindName {
  const char* name;
  uint32_t kind;
  bool newAudio;
};
// The engine's kinds, then the legacy layer's.
constexpr KindName kKinds[] = {
    {"streamed", 100, true},  {"uncompressed", 101, true}, {"compressed", 102, true},
    {"decodeOnLoad", 103, true}, {"normal", 0, false},      {"music", 1, false},
    {"3d", 2, false},         {"multimedia", 3, false},
};

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void ProjectSounds::Read(const JsonValue& root, bool newAudio) {
  const JsonValue* list = root.Find("sounds");
  // A manifest without "sounds" simply has no sounds; it is not an error.
  if (!list) return;
  if (!list->IsObject()) {
    Error(*list, "\"sounds\" must be an object of name: sound");
    return;
  }
  for (size_t i = 0; i < list->keys.size(); ++i) index_[list->keys[i]] = static_cast<int>(i);
  for (size_t i = 0; i < list->keys.size(); ++i) ReadOne(list->keys[i], list->items[i], newAudio);
}

void ProjectSounds::ReadOne(const std::string& name, const JsonValue& v, bool newAudio) {
  SoundDef s;
  s.name = name;
  // A placeholder holding only the name is pushed first, so the entry keeps its slot through every
  // early return; only a sound that passes all checks replaces it at the end.
  const size_t index = sounds_.size();
  sounds_.push_back(s);
  if (!v.IsObject()) {
    Error(v, "sound \"" + name + "\" must be an object");
    return;
  }
  // The error count at the start lets the later checks tell whether this sound has added errors.
  const size_t errors = r_.errors.size();
  const JsonValue* file = nullptr;
  const JsonValue* kind = nullptr;
  for (size_t k = 0; k < v.keys.size(); ++k) {
    const std::string& key = v.keys[k];
    const JsonValue& item = v.items[k];
    if (key == "file") file = &item;
    else if (key == "kind") kind = &item;
    else if (key == "volume") {
      // Both ends of the range are allowed, so 0 and 1 are valid volumes.
      if (item.kind == JsonValue::Kind::Number && item.number >= 0 && item.number <= 1)
        s.volume = static_cast<float>(item.number);
      else Error(item, "\"volume\" must be a number from 0 to 1");
    } else if (key == "preload") {
      if (item.kind == JsonValue::Kind::Bool) s.preload = item.boolean;
      else Error(item, "\"preload\" must be true or false");
    } else {
      Error(item, "unknown key \"" + key + "\"");
    }
  }
  // A missing, non-string or empty "file" is rejected; the error points at the value if there is
  // one, else at the sound's object.
  if (!file || file->kind != JsonValue::Kind::String || file->text.empty()) {
    Error(file ? *file : v, "sound \"" + name + "\" needs \"file\": a WAV, OGG, MP3 or MID file");
    return;
  }
  const std::string& rel = file->text;
  const size_t slash = rel.find_last_of('/');
  // Only the part after the last slash is kept and the extension is lower-cased: "audio/Hit.WAV"
  // gives fileName "Hit.WAV" and extension ".wav".
  s.fileName = rel.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = s.fileName.find_last_of('.');
  s.extension = dot == std::string::npos ? std::string() : Lower(s.fileName.substr(dot));
  static const char* const kExtensions[] = {".wav", ".ogg", ".mp3", ".mid", ".midi"};
  if (std::find(std::begin(kExtensions), std::end(kExtensions), s.extension) == std::end(kExtensions)) {
    Error(*file, "sound \"" + name + "\": the file must end in .wav, .ogg, .mp3, .mid or .midi");
    return;
  }
  // Default kinds: the engine keeps WAV uncompressed and Ogg compressed in
  // memory; the legacy layer plays WAV as a normal sound and the rest as music.
  if (newAudio) s.kind = s.extension == ".wav" ? 101 : 102;
  else s.kind = s.extension == ".wav" ? 0 : 1;
  // An explicit kind replaces the default only when it is a string naming a kind of the selected
  // layer; any other value, including a non-string, is reported as an error.
  if (kind) {
    const KindName* found = nullptr;
    if (kind->kind == JsonValue::Kind::String)
      for (const KindName& k : kKinds)
        if (kind->text == k.name) found = &k;
    if (!found) {
      Error(*kind, "\"kind\" must be one of streamed, uncompressed, compressed, decodeOnLoad (the audio engine) or "
                   "normal, music, 3d, multimedia (the legacy sounds)");
    } else if (found->newAudio != newAudio) {
      Error(*kind, std::string("kind \"") + found->name + "\" needs \"newAudio\" " +
                       (found->newAudio ? "on" : "off") + " in the options");
    } else {
      s.kind = found->kind;
    }
  }
  // Later checks run only on a sound with no errors so far, so one fault does not produce a chain
  // of follow-on errors.
  if (r_.errors.size() != errors) return;
  // With newAudio, kind 101 demands WAV and every other kind demands Ogg; so an .mp3 or .mid file
  // always fails here, and a .wav given kind "compressed" fails too.
  if (newAudio && s.kind == 101 && s.extension != ".wav")
    Error(*file, "sound \"" + name + "\": an uncompressed sound must be a WAV file");
  if (newAudio && s.kind != 101 && s.extension != ".ogg")
    Error(*file, "sound \"" + name + "\": a compressed or streamed sound must be an Ogg Vorbis file");
  if (r_.errors.size() != errors) return;
  // Streamed sounds and the legacy layer's music are read from the game's folder
  // at run time; everything else travels inside the game data.
  const bool music = !newAudio && (s.extension == ".mp3" || s.extension == ".mid" || s.extension == ".midi");
  // Only streamed engine sounds and legacy MP3 or MIDI files stay outside; a legacy .ogg defaults
  // to kind 1 (music) and is still embedded, because the music test goes by extension.
  s.embedded = !(newAudio && s.kind == 100) && !music;
  // The engine finds an asset by its name followed by the file's extension.
  s.recordName = newAudio ? name + s.extension : name;
  if (s.embedded) {
    // A path starting with '/' is used as it is, anything else is taken relative to the project
    // folder; rel is known to be non-empty here.
    const std::string path = rel[0] == '/' ? rel : dir_ + "/" + rel;
    struct stat st{};
    std::ifstream in;
    // The stat check lets only a regular file be opened, so a directory or a missing path leaves
    // the stream closed and ends in the error below.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
      Error(*file, "cannot open the sound file " + rel);
      return;
    }
    // The whole file is read as raw bytes, unchanged.
    s.bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  sounds_[index] = std::move(s);
}

// No SOND chunk is written when the project has no sounds.
void ProjectSounds::WriteSond(GameDataWriter& w) const {
  if (sounds_.empty()) return;
  ChunkBuilder& c = w.AddChunk("SOND");
  c.BeginList(static_cast<uint32_t>(sounds_.size()));
  uint32_t image = 0;
  for (size_t i = 0; i < sounds_.size(); ++i) {
    const SoundDef& s = sounds_[i];
    c.BeginRecord(static_cast<uint32_t>(i));
    ByteWriter& o = c.Out();
    c.StringRef(s.recordName);
    o.U32(s.kind);
    c.StringRef(s.extension);
    c.StringRef(s.fileName);
    o.U32(0);  // effects
    o.F32(s.volume);
    o.F32(0);  // pan
    o.U32(s.preload ? 1 : 0);
    // The AUDO number counts only embedded sounds, and the others get 0xFFFFFFFF: embedded,
    // streamed, embedded gives 0, 0xFFFFFFFF, 1.
    o.U32(s.embedded ? image++ : 0xFFFFFFFFu);
  }
}

void ProjectSounds::WriteAudo(GameDataWriter& w) const {
  uint32_t count = 0;
  // The embedded count is needed up front because the list's size is written before its records,
  // and with none the chunk is left out.
  for (const SoundDef& s : sounds_) count += s.embedded ? 1 : 0;
  if (count == 0) return;
  ChunkBuilder& c = w.AddChunk("AUDO");
  c.BeginList(count);
  uint32_t i = 0;
  for (const SoundDef& s : sounds_) {
    if (!s.embedded) continue;
    c.BeginRecord(i++);
    c.Out().U32(static_cast<uint32_t>(s.bytes.size()));
    c.Out().Raw(s.bytes.data(), s.bytes.size());
    // Each file image is its byte length, the bytes, then padding to a 4-byte boundary.
    c.Out().Align(4);
  }
}
