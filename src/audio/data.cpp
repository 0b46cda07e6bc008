// The SOND and AUDO chunk readers, shared by the engine and the legacy layer:
// records are checked against the form and kept as views into it.
#include "audio/audio.h"
#include "core/bytes.h"
#include "gamedata/gamedata.h"

namespace {
SoundData g_data;
constexpr uint32_t kSoundRecordSize = 36;
}  // namespace

SoundData& Sound_Data() { return g_data; }

void SoundData_ReadSond(const GameDataChunk& c) {
  c.ValidateList();
  const ByteView f = c.file;
  const uint32_t n = c.ListCount();
  g_data.records.assign(n, SoundRecord{});
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = c.ListEntry(i);
    if (at == 0) continue;
    if (at < c.offset || at + uint64_t{kSoundRecordSize} > uint64_t{c.offset} + c.length)
      ThrowDataError("SOND: sound %u at offset %u lies outside the chunk", i, at);
    SoundRecord& r = g_data.records[i];
    r.present = true;
    auto str = [&](uint32_t off) { return f.U32(off) ? f.String(f.U32(off)) : std::string_view(); };
    r.name = str(at);
    r.kind = f.U32(at + 4);
    r.fileType = str(at + 8);
    r.fileName = str(at + 12);
    r.effects = f.U32(at + 16);
    r.volume = f.F32(at + 20);
    r.pan = f.F32(at + 24);
    r.preload = f.U32(at + 28);
    r.audioIndex = f.U32(at + 32);
    if (!(r.volume == r.volume)) r.volume = 1.0f;  // a NaN volume would poison every gain
  }
}

void SoundData_ReadAudo(const GameDataChunk& c) {
  c.ValidateList();
  const ByteView f = c.file;
  const uint32_t n = c.ListCount();
  g_data.images.assign(n, AudioFileImage{});
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = c.ListEntry(i);
    if (at == 0) continue;
    const uint32_t size = f.U32(at);
    if (!f.Contains(at + 4ull, size)) ThrowDataError("AUDO: file %u at offset %u (%u bytes) runs past the end", i, at, size);
    g_data.images[i] = AudioFileImage{f.data() + at + 4, size};
  }
}
