/*
 * Builds a game data file in memory: each chunk fills its own byte buffer and leaves zero
 * placeholder words for references whose absolute file offsets are unknown until layout.
 * GameDataWriter owns the chunks in file order. Finish interns every referenced string, rebuilds
 * the STRG chunk and computes each chunk's data offset. It then patches every placeholder and
 * emits a FORM header followed by tag, size and data for each chunk. Chunks must be complete
 * before Finish, and RefTo targets must belong to the same writer; WriteGen8, WriteOptn and
 * WriteScripts build chunks on top, and WriteFileBytes stores the result.
 */
#include "pack/writer.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "gamedata/gamedata.h"

// Copies exactly four bytes; tag_ has a fifth element left zero, so Tag() reads as a C string.
ChunkBuilder::ChunkBuilder(const char tag[4]) { std::memcpy(tag_, tag, 4); }

// Keeps the slot offset and a copy of the text; Finish interns the text and patches the zero word
// with the absolute file offset of the string's first character.
void ChunkBuilder::StringRef(std::string_view text) {
  stringFixups_.emplace_back(out_.Size(), std::string(text));
  out_.U32(0);
}

// offsetInChunk is relative to this chunk's data; Finish adds the chunk's data position in the
// file.
void ChunkBuilder::LocalRef(size_t offsetInChunk) {
  localFixups_.emplace_back(out_.Size(), offsetInChunk);
  out_.U32(0);
}

// Keeps a pointer to other, so other must still be alive and owned by the same writer when Finish
// runs.
void ChunkBuilder::RefTo(const ChunkBuilder& other, size_t offsetInOther) {
  foreignFixups_.push_back({out_.Size(), &other, offsetInOther});
  out_.U32(0);
}

size_t ChunkBuilder::ReserveRef() {
  size_t at = out_.Size();
  out_.U32(0);
  return at;
}

void ChunkBuilder::PatchLocalRef(size_t slot, size_t offsetInChunk) { localFixups_.emplace_back(slot, offsetInChunk); }

// A fixup is dropped when its four-byte slot ends past size: Truncate(100) removes a slot at 98
// but keeps one at 96. A size at or above the current size changes nothing.
void ChunkBuilder::Truncate(size_t size) {
  if (size >= out_.Size()) return;
  out_.Bytes().resize(size);
  std::erase_if(stringFixups_, [size](const auto& f) { return f.first + 4 > size; });
  std::erase_if(localFixups_, [size](const auto& f) { return f.first + 4 > size; });
  std::erase_if(foreignFixups_, [size](const auto& f) { return f.at + 4 > size; });
}

// listStart_ is the offset of the first slot, so slot i sits at listStart_ + 4*i; only the latest
// list is tracked, and BeginRecord always refers to the most recent BeginList.
void ChunkBuilder::BeginList(uint32_t count) {
  out_.U32(count);
  listStart_ = out_.Size();
  listCount_ = count;
  out_.Zeros(4ull * count);
}

// Points slot index at the current write position through a local fixup; an index past the count,
// including any call before BeginList, throws.
void ChunkBuilder::BeginRecord(uint32_t index) {
  if (index >= listCount_) throw std::out_of_range("list record index");
  PatchLocalRef(listStart_ + 4ull * index, out_.Size());
}

ChunkBuilder& GameDataWriter::AddChunk(const char tag[4]) {
  chunks_.push_back(std::make_unique<ChunkBuilder>(tag));
  return *chunks_.back();
}

// The erase shifts later chunks down by one, so stringChunk_ either follows the moved chunk or is
// decremented when it lay after it; a chunk not owned here leaves the order unchanged.
void GameDataWriter::PlaceChunkLast(const ChunkBuilder& chunk) {
  for (size_t i = 0; i < chunks_.size(); ++i) {
    if (chunks_[i].get() != &chunk) continue;
    auto moved = std::move(chunks_[i]);
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(i));
    chunks_.push_back(std::move(moved));
    if (stringChunk_ == static_cast<int>(i)) stringChunk_ = static_cast<int>(chunks_.size()) - 1;
    else if (stringChunk_ > static_cast<int>(i)) --stringChunk_;
    return;
  }
}

void GameDataWriter::AddStringChunk() {
  if (stringChunk_ >= 0) return;
  AddChunk("STRG");
  stringChunk_ = static_cast<int>(chunks_.size()) - 1;
}

// Ids are indexes into strings_ in first-seen order, and a repeated text returns its existing id;
// std::less<> lets find take the string_view without building a std::string.
uint32_t GameDataWriter::InternString(std::string_view text) {
  auto it = stringIndex_.find(text);
  if (it != stringIndex_.end()) return it->second;
  uint32_t id = static_cast<uint32_t>(strings_.size());
  strings_.emplace_back(text);
  stringIndex_.emplace(std::string(text), id);
  return id;
}

std::vector<uint8_t> GameDataWriter::Finish() {
  // Every string referenced from any chunk joins the pool first.
  for (auto& c : chunks_)
    for (auto& [pos, text] : c->stringFixups_) InternString(text);
  // Adds STRG at the end only when no string chunk was added before.
  AddStringChunk();

  // Lay the STRG chunk out: the list, then each string as length, bytes, zero.
  ChunkBuilder& strg = *chunks_[stringChunk_];
  // STRG is rebuilt from empty, so anything written into its buffer earlier is discarded.
  strg.out_ = ByteWriter();
  strg.localFixups_.clear();
  strg.BeginList(static_cast<uint32_t>(strings_.size()));
  std::vector<size_t> stringAt(strings_.size());
  for (size_t i = 0; i < strings_.size(); ++i) {
    // Each length word starts 4-aligned and the text follows it directly: with one string "ab",
    // count and slot take bytes 0..7, the length sits at 8, the text at 12..13, the zero at 14,
    // and the final alignment pads to 16.
    strg.out_.Align(4);
    strg.out_.U32(static_cast<uint32_t>(strings_[i].size()));
    stringAt[i] = strg.out_.Size();
    strg.out_.Raw(strings_[i].data(), strings_[i].size());
    strg.out_.U8(0);
  }
  strg.out_.Align(4);

  // Chunk data positions in the file.
  std::vector<size_t> dataAt(chunks_.size());
  // The FORM tag and size take the first 8 bytes, and each chunk's data follows its own 8-byte tag
  // and size, so the first chunk's data starts at 16; pos ends as the total file size.
  size_t pos = 8;
  for (size_t i = 0; i < chunks_.size(); ++i) {
    dataAt[i] = pos + 8;
    pos += 8 + chunks_[i]->out_.Size();
  }
  // Every patched reference and the FORM size are 32-bit words.
  if (pos > 0xFFFFFFFFull) throw std::length_error("game data larger than 4 GiB");
  auto strgData = dataAt[stringChunk_];

  for (size_t i = 0; i < chunks_.size(); ++i) {
    ChunkBuilder& c = *chunks_[i];
    for (auto& [at, off] : c.localFixups_) c.out_.PatchU32(at, static_cast<uint32_t>(dataAt[i] + off));
    for (const auto& f : c.foreignFixups_) {
      size_t target = 0;
      for (size_t j = 0; j < chunks_.size(); ++j)
        if (chunks_[j].get() == f.chunk) target = dataAt[j];
      // dataAt entries are never below 16, so a target still 0 means f.chunk is not among this
      // writer's chunks.
      if (!target) throw std::logic_error("reference to a chunk of another writer");
      c.out_.PatchU32(f.at, static_cast<uint32_t>(target + f.offset));
    }
    for (auto& [at, text] : c.stringFixups_)
      c.out_.PatchU32(at, static_cast<uint32_t>(strgData + stringAt[stringIndex_.find(text)->second]));
  }
  // The pool's entries point at each string's record (its length word); references
  // from everywhere else point at the first character.
  for (size_t i = 0; i < strings_.size(); ++i)
    strg.out_.PatchU32(strg.listStart_ + 4 * i, static_cast<uint32_t>(strgData + stringAt[i] - 4));

  ByteWriter file;
  file.Tag("FORM");
  // The FORM size excludes its own 8-byte header.
  file.U32(static_cast<uint32_t>(pos - 8));
  for (auto& c : chunks_) {
    file.Tag(c->tag_);
    file.U32(static_cast<uint32_t>(c->out_.Size()));
    file.Raw(c->out_.Bytes().data(), c->out_.Size());
  }
  return std::move(file.Bytes());
}

// Fixed layout: flags and version bytes at 0..3, string refs at 4 and 8, ids at 12..23, 16 zero
// bytes, the name ref at 40, numbers and size at 44..67, flags at 68, zeros through 99, then
// version-gated fields from 100.
void WriteGen8(GameDataWriter& w, const Gen8Fields& f, const char tag[4]) {
  ChunkBuilder& c = w.AddChunk(tag);
  ByteWriter& o = c.Out();
  o.U8(f.debuggerDisabled ? 1 : 0);
  o.U8(static_cast<uint8_t>(f.version));
  o.U16(0);
  c.StringRef(f.fileName);
  c.StringRef(f.configName);
  o.U32(f.lastInstanceId);
  o.U32(f.lastTileId);
  o.U32(f.gameId);
  o.Zeros(16);
  c.StringRef(f.gameName);
  o.I32(f.major);
  o.I32(f.minor);
  o.I32(f.release);
  o.I32(f.build);
  o.I32(f.width);
  o.I32(f.height);
  o.U32(f.flags);
  o.Zeros(24);  // reserved
  o.U32(0);     // 96: not used
  uint32_t r = Gen8_RoomOrderOffset(f.version);
  if (f.version >= 10) c.StringRef(f.displayName);
  if (f.version >= 11) o.U64(0);
  if (f.version >= 12) o.U64(f.featureFlags);
  if (f.version >= 13) o.U32(f.steamAppId);
  while (o.Size() < r) o.U8(0);
  c.Truncate(r);  // V < 8 and V > 13 place the room order over the fields above
  o.U32(static_cast<uint32_t>(f.roomOrder.size()));
  for (int32_t room : f.roomOrder) o.I32(room);
}

void WriteOptn(GameDataWriter& w, const OptnFields& f) {
  ChunkBuilder& c = w.AddChunk("OPTN");
  ByteWriter& o = c.Out();
  // The 35 option words come first, then the constant count and a name and value ref per constant.
  for (int i = 0; i < 35; ++i) o.U32(f.words[i]);
  o.U32(static_cast<uint32_t>(f.constants.size()));
  for (auto& [name, value] : f.constants) {
    c.StringRef(name);
    c.StringRef(value);
  }
}

// Every index gets BeginRecord, so no slot stays 0; each record is two words, the name ref and
// then the source ref or the entry.
void WriteScripts(GameDataWriter& w, const std::vector<ScriptOut>& scripts, bool textMode) {
  ChunkBuilder& scpt = w.AddChunk("SCPT");
  scpt.BeginList(static_cast<uint32_t>(scripts.size()));
  for (size_t i = 0; i < scripts.size(); ++i) {
    scpt.BeginRecord(static_cast<uint32_t>(i));
    scpt.StringRef(scripts[i].name);
    if (textMode) scpt.StringRef(scripts[i].source);
    else scpt.Out().U32(scripts[i].entry);
  }
}

// Writes to path plus ".tmp" and renames only after fwrite and fclose both succeed, so path is not
// touched by a failed write; fclose is checked because buffered data can fail to flush there. The
// temporary file is removed on any failure.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}
