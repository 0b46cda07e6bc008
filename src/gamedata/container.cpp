// FORM framing, list framing and the chunk reader registry.
#include <array>
#include <cstring>

#include "gamedata/gamedata.h"

uint32_t GameDataChunk::ListCount() const {
  // The count is the chunk's first 4-byte word, so a chunk shorter than that cannot hold a list
  // and is rejected before the read.
  if (length < 4) ThrowDataError("%s: list chunk of %u bytes has no count", tag, length);
  return file.U32(offset);
}

void GameDataChunk::ValidateList() const {
  uint32_t count = ListCount();
  // The count is widened to 64 bits so the size cannot wrap: in 32 bits a count of 0x40000000
  // would give 0x40000000 * 4 + 4 = 4 and would pass.
  if (static_cast<uint64_t>(count) * 4 + 4 > length)
    ThrowDataError("%s: list count %u is larger than the chunk (%u bytes)", tag, count, length);
  const uint8_t* entries = file.data() + offset + 4;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t ref = ByteView::Load32(entries + 4 * static_cast<size_t>(i));
    // References are offsets from the start of the form. 0 marks an empty slot, and anything below
    // 8 would point into the FORM header.
    if (ref != 0 && (ref < 8 || ref >= file.size()))
      ThrowDataError("%s: entry %u refers to offset %u outside the data", tag, i, ref);
  }
}

// Entry i sits at offset + 4 + 4*i. No bounds check is done here, which is why callers run
// ValidateList first. 4ull keeps the product in 64 bits.
uint32_t GameDataChunk::ListEntry(uint32_t index) const { return file.U32(offset + 4 + 4ull * index); }

bool GameData_WalkChunks(ByteView form, std::vector<GameDataChunk>& chunks, std::string& error) {
  // On failure the vector keeps the chunks walked before the bad one.
  chunks.clear();
  if (form.size() < 8) {
    error = "the file is too short to be a game data file";
    return false;
  }
  // The magic may be spelled either "FORM" or "MROF".
  if (std::memcmp(form.data(), "FORM", 4) != 0 && std::memcmp(form.data(), "MROF", 4) != 0) {
    error = "the file is not a FORM container";
    return false;
  }
  // The length is held in 64 bits so that adding 8 cannot wrap when the word is near 0xFFFFFFFF.
  uint64_t formLength = form.U32(4);
  if (formLength + 8 != form.size()) {
    error = "the form length " + std::to_string(formLength) + " does not match the file size " +
            std::to_string(form.size());
    return false;
  }
  uint64_t pos = 8;
  // Chunks lie back to back, each an 8-byte header (tag, length) followed by its data. Because
  // every chunk is checked to fit, pos ends exactly at the size.
  while (pos < form.size()) {
    if (!form.Contains(pos, 8)) {
      error = "a chunk header at offset " + std::to_string(pos) + " is cut off";
      return false;
    }
    GameDataChunk c;
    c.file = form;
    std::memcpy(c.tag, form.data() + pos, 4);
    for (int i = 0; i < 4; ++i)  // tags are printed in logs: keep them printable
      if (c.tag[i] < 32 || c.tag[i] > 126) c.tag[i] = '?';
    c.length = form.U32(pos + 4);
    c.offset = static_cast<uint32_t>(pos + 8);
    // For example, a chunk header at 8 with length 16 has data in [16, 32), and the next header
    // starts at 32.
    if (!form.Contains(c.offset, c.length)) {
      error = std::string("chunk ") + c.tag + " (" + std::to_string(c.length) + " bytes) runs past the end of the file";
      return false;
    }
    chunks.push_back(c);
    pos = static_cast<uint64_t>(c.offset) + c.length;
  }
  return true;
}

namespace {
struct ReaderSlot {
  // Only the first four bytes are compared; the fifth stays zero from the value-initialisation at
  // registration.
  char tag[5];
  ChunkPass pass;
  ChunkReader reader;
};
std::vector<ReaderSlot>& Readers() {
  // A function-local static is constructed on first use, so registration from other static
  // initialisers finds a ready vector.
  static std::vector<ReaderSlot> r;
  return r;
}
}  // namespace

void GameData_RegisterReader(const char* tag, ChunkPass pass, ChunkReader reader) {
  // Each tag and pass pair has at most one reader: registering again replaces the earlier reader.
  for (auto& s : Readers())
    if (std::memcmp(s.tag, tag, 4) == 0 && s.pass == pass) {
      s.reader = reader;
      return;
    }
  ReaderSlot s{};
  std::memcpy(s.tag, tag, 4);
  s.pass = pass;
  s.reader = reader;
  Readers().push_back(s);
}

void GameData_ClearReaders() { Readers().clear(); }

// The search is linear and the first match wins. It returns nullptr when nothing is registered for
// the tag and pass.
ChunkReader GameData_FindReader(const GameDataChunk& c, ChunkPass pass) {
  for (auto& s : Readers())
    if (s.pass == pass && std::memcmp(s.tag, c.tag, 4) == 0) return s.reader;
  return nullptr;
}
