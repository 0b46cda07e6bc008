// Writes game data files: the FORM container, chunk framing, list chunks and a
// string pool whose references point at the first character of each string.
// Later resource writers build their chunks with ChunkBuilder.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"

class GameDataWriter;

class ChunkBuilder {
 public:
  explicit ChunkBuilder(const char tag[4]);
  ByteWriter& Out() { return out_; }
  size_t Pos() const { return out_.Size(); }
  const char* Tag() const { return tag_; }

  // A reference to a pooled string (0 for none when text is null).
  void StringRef(std::string_view text);
  void NullRef() { out_.U32(0); }
  // A reference to a position inside this chunk's data (resolved when laid out).
  void LocalRef(size_t offsetInChunk);
  // A reference to a position inside another chunk's data.
  void RefTo(const ChunkBuilder& other, size_t offsetInOther);
  // Reserves a reference slot to patch with PatchLocalRef later.
  size_t ReserveRef();
  void PatchLocalRef(size_t slot, size_t offsetInChunk);
  // Cuts the data back, dropping references that no longer fit.
  void Truncate(size_t size);

  // List framing: count, then one reference per record. Records are appended
  // after the list; call BeginRecord(i) before writing record i (or skip it for a
  // deleted entry, which stays 0).
  void BeginList(uint32_t count);
  void BeginRecord(uint32_t index);

 private:
  friend class GameDataWriter;
  char tag_[5] = {};
  ByteWriter out_;
  std::vector<std::pair<size_t, std::string>> stringFixups_;
  std::vector<std::pair<size_t, size_t>> localFixups_;
  struct ForeignFixup {
    size_t at;
    const ChunkBuilder* chunk;
    size_t offset;
  };
  std::vector<ForeignFixup> foreignFixups_;
  size_t listStart_ = 0;
  uint32_t listCount_ = 0;
};

class GameDataWriter {
 public:
  ChunkBuilder& AddChunk(const char tag[4]);
  // Moves a chunk to the end of the file order: a chunk can be created early, for
  // references to it, and placed where the format wants it later.
  void PlaceChunkLast(const ChunkBuilder& chunk);
  // The STRG chunk; added at the end automatically when it was not added explicitly.
  void AddStringChunk();
  // Interns a string in the pool (its index in STRG).
  uint32_t InternString(std::string_view text);
  std::vector<uint8_t> Finish();

 private:
  std::vector<std::unique_ptr<ChunkBuilder>> chunks_;
  std::vector<std::string> strings_;
  std::map<std::string, uint32_t, std::less<>> stringIndex_;
  int stringChunk_ = -1;
};

// GEN8 fields the toolchain sets.
struct Gen8Fields {
  bool debuggerDisabled = true;
  int version = 13;
  std::string fileName = "game";
  std::string configName = "Default";
  uint32_t lastInstanceId = 100000;
  uint32_t lastTileId = 10000000;
  uint32_t gameId = 0;
  std::string gameName = "game";
  int32_t major = 1, minor = 0, release = 0, build = 0;
  int32_t width = 640, height = 480;
  uint32_t flags = 0;
  std::string displayName = "game";
  uint64_t featureFlags = 0;
  uint32_t steamAppId = 0;
  std::vector<int32_t> roomOrder;
};
void WriteGen8(GameDataWriter& w, const Gen8Fields& f, const char tag[4] = "GEN8");

struct OptnFields {
  uint32_t words[35] = {};
  std::vector<std::pair<std::string, std::string>> constants;
  OptnFields() { words[0x10 / 4] = 1; }  // show the cursor
};
void WriteOptn(GameDataWriter& w, const OptnFields& f);

// An SCPT record: the script's name, then its code entry or, in the text code
// mode, its source text.
struct ScriptOut {
  std::string name;
  uint32_t entry = 0;
  std::string source;
};
void WriteScripts(GameDataWriter& w, const std::vector<ScriptOut>& scripts, bool textMode);

// Writes bytes to a file; false with errno set on failure.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
