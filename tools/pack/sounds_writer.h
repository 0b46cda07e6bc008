// The "sounds" of a project: WAV, Ogg, MP3 or MIDI files with a kind, a volume
// and a preload flag, written as SOND records and, for the kinds kept inside
// the game data, AUDO file images.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pack/json.h"
#include "pack/project.h"

class GameDataWriter;

struct SoundDef {
  std::string name;        // the resource name code uses
  std::string recordName;  // the name in the record
  std::string fileName;    // the file's own name (no folder)
  std::string extension;   // ".wav", ".ogg", ...
  uint32_t kind = 0;
  float volume = 1.0f;
  bool preload = true;
  bool embedded = true;  // the bytes go into AUDO
  std::vector<uint8_t> bytes;
};

class ProjectSounds {
 public:
  ProjectSounds(std::string dir, std::string file, PackResult& result)
      : dir_(std::move(dir)), file_(std::move(file)), r_(result) {}
  // newAudio: the project selects the audio engine (its kinds and names).
  void Read(const JsonValue& root, bool newAudio);
  const std::map<std::string, int>& Index() const { return index_; }
  const std::vector<SoundDef>& Sounds() const { return sounds_; }
  void WriteSond(GameDataWriter& w) const;
  void WriteAudo(GameDataWriter& w) const;

 private:
  void Error(const JsonValue& at, const std::string& message) {
    r_.errors.push_back(PackError{file_, at.line, at.column, message});
  }
  void ReadOne(const std::string& name, const JsonValue& v, bool newAudio);
  std::string dir_, file_;
  PackResult& r_;
  std::map<std::string, int> index_;
  std::vector<SoundDef> sounds_;
};
