// GEN8 (general information) and OPTN (options) records.
#include "gamedata/gamedata.h"

namespace {
std::string_view OptString(const ByteView& file, uint32_t ref) {
  // Reference 0 means "no string" and yields an empty view instead of a read at offset 0.
  if (ref == 0) return {};
  return file.String(ref);
}
}  // namespace

// Returns the offset, within the chunk data, of the room-order count word. For example, version 11
// gives 112, and version 5 gives 36.
uint32_t Gen8_RoomOrderOffset(int v) {
  if (v < 8) return 36;
  switch (v) {
    case 10: return 104;
    case 11: return 112;
    case 12: return 120;
    case 13: return 124;
    default: return 100;  // 8, 9 and anything above 13
  }
}

void Gen8_Read(const GameDataChunk& chunk, GameInfo& info, bool /*prepass*/) {
  ByteView d = chunk.Data();
  const ByteView& f = chunk.file;
  // Resetting first keeps fields such as displayName from a previous read of the same info when
  // the newer fields are not read this time.
  info = GameInfo{};
  info.present = true;
  // GEN7 and GENL both give generation 700.
  info.dataGeneration = chunk.Is("GEN8") ? 800 : 700;
  // The debugger flag is bit 0 of the first byte, and the format version is the second byte.
  info.debuggerDisabled = (d.U8(0) & 1) != 0;
  info.version = d.U8(1);
  const int v = info.version;
  info.fileName = OptString(f, d.U32(4));
  info.configName = OptString(f, d.U32(8));
  info.lastInstanceId = d.U32(12);
  info.lastTileId = d.U32(16);
  info.gameId = d.U32(20);
  // Before version 8 the room order overlaps the name field; a room index there is no string.
  uint32_t nameRef = d.U32(40);
  if (v >= 8 || f.IsValidString(nameRef)) info.gameName = OptString(f, nameRef);
  // Before version 8 the room order may end before the version words.
  auto word = [&](uint32_t off) { return v >= 8 || d.Contains(off, 4) ? d.I32(off) : 0; };
  info.versionMajor = word(44);
  info.versionMinor = word(48);
  info.versionRelease = word(52);
  info.versionBuild = word(56);
  // Before version 8 the defaults 1024x768 and flags 0 remain.
  if (v > 7) {
    info.defaultWidth = d.I32(60);
    info.defaultHeight = d.I32(64);
    info.flags = d.U32(68);
  }
  if (v > 9) info.displayName = OptString(f, d.U32(100));
  if (v > 10) info.value104 = d.U64(104);
  // Below version 12 every feature bit is set.
  info.featureFlags = v >= 12 ? d.U64(112) : ~0ull;
  if (v > 12) info.steamAppId = d.U32(120);
  info.steam = (info.flags & kGen8FlagSteam) != 0;

  // The room order is a count word followed by that many 4-byte room indices. The product is taken
  // in 64 bits.
  uint32_t r = Gen8_RoomOrderOffset(v);
  uint32_t k = d.U32(r);
  if (static_cast<uint64_t>(k) * 4 > d.size() - (r + 4))
    ThrowDataError("GEN8: room order of %u entries is larger than the chunk", k);
  info.roomOrder.resize(k);
  for (uint32_t i = 0; i < k; ++i) info.roomOrder[i] = d.I32(r + 4 + 4ull * i);
}

void Optn_Read(const GameDataChunk& chunk, GameOptions& o, int gen8Version, bool inAWindow) {
  ByteView d = chunk.Data();
  // 0x90 bytes cover the 35 option words (0x00 to 0x88) and the constant count at 0x8C.
  if (d.size() < 0x90) ThrowDataError("OPTN: record of %zu bytes is shorter than its 35 words", d.size());
  o = GameOptions{};
  for (int i = 0; i < 35; ++i) o.words[i] = d.U32(4ull * i);
  // Before GEN8 version 5 the last option word (offset 0x88) is forced to 0.
  if (gen8Version < 5) o.words[0x88 / 4] = 0;
  auto sw = [&](uint32_t off) { return o.words[off / 4] != 0; };
  // The window switch from the command line overrides the full-screen option.
  o.fullScreen = sw(0x00) && !inAWindow;
  o.newAudio = sw(0x08);
  o.showCursor = sw(0x10);
  // Only the low 24 bits are kept and the alpha byte is forced opaque: 0x12345678 becomes
  // 0xFF345678.
  o.windowColour = 0xFF000000u | (o.words[0x20 / 4] & 0xFFFFFFu);
  o.changeDisplayMode = sw(0x24);
  o.colourDepth = static_cast<int32_t>(o.words[0x28 / 4]);
  o.resolution = static_cast<int32_t>(o.words[0x2C / 4]);
  o.frequency = static_cast<int32_t>(o.words[0x30 / 4]);
  o.altEnterFullScreen = sw(0x3C);
  o.freezeWhenInactive = sw(0x58);
  o.errorsFatal = sw(0x80);
  o.unsetVariableError = sw(0x84);
  uint32_t m = d.U32(0x8C);
  // Constants follow at 0x90 as 8-byte pairs, a name reference at 0x90 + 8i and a value reference
  // at 0x94 + 8i.
  if (static_cast<uint64_t>(m) * 8 > d.size() - 0x90)
    ThrowDataError("OPTN: constant count %u is larger than the chunk", m);
  o.constants.reserve(m);
  for (uint32_t i = 0; i < m; ++i) {
    std::string_view name = OptString(chunk.file, d.U32(0x90 + 8ull * i));
    std::string_view value = OptString(chunk.file, d.U32(0x94 + 8ull * i));
    o.constants.emplace_back(name, value);
  }
}
