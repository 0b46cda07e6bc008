// Corrupt game data files: each must end with a clear logged error and no crash
// (the sanitizers watch every read).
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"

namespace {
std::vector<uint8_t> WithSprites() {
  GameDataWriter w;
  Gen8Fields g;
  g.roomOrder = {0};
  WriteGen8(w, g);
  OptnFields o;
  o.constants = {{"a", "1"}};
  WriteOptn(w, o);
  ChunkBuilder& s = w.AddChunk("SPRT");
  s.BeginList(2);
  s.BeginRecord(0);
  s.Out().U32(1);
  s.BeginRecord(1);
  s.Out().U32(2);
  return w.Finish();
}

struct CorruptCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* logged;
};
}  // namespace

// Several damage functions shrink the buffer and then rewrite the FORM length at offset 4 to size
// - 8, so the form-level check still passes and the error has to come from the chunk or record
// check named in `logged`.
TEST(CorruptFiles, EachFailsWithAClearError) {
  const CorruptCase cases[] = {
      {"truncated chunk", [](auto& b) { b.resize(b.size() - 10), PutU32(b, 4, static_cast<uint32_t>(b.size() - 8)); },
       "runs past the end of the file"},
      {"cut chunk header", [](auto& b) { b.resize(ChunkData(b, "SPRT") - 4), PutU32(b, 4, static_cast<uint32_t>(b.size() - 8)); },
       "is cut off"},
      {"list reference past the end", [](auto& b) { PutU32(b, ChunkData(b, "SPRT") + 4, 0x7FFFFFF0u); },
       "outside the data"},
      {"list count larger than the chunk", [](auto& b) { PutU32(b, ChunkData(b, "SPRT"), 1000000); },
       "is larger than the chunk"},
      {"string without its zero byte",
       [](auto& b) {
         // The STRG list's first entry points at the string's length word, so rec + 4 + length is
         // the byte just after the text; for a 4-byte string at rec that is rec + 8, where the
         // terminating zero should be.
         uint32_t rec = GetU32(b, ChunkData(b, "STRG") + 4);
         b[rec + 4 + GetU32(b, rec)] = 'x';
       },
       "zero byte"},
      {"string length past the end",
       [](auto& b) {
         // A length of 0xFFFFFFF0 makes the text's end lie far past the file, so the loader must
         // bound it before reading.
         uint32_t rec = GetU32(b, ChunkData(b, "STRG") + 4);
         PutU32(b, rec, 0xFFFFFFF0u);
       },
       "string at"},
      {"pool record starting in the last bytes of the file",
       [](auto& b) { PutU32(b, ChunkData(b, "STRG") + 4, static_cast<uint32_t>(b.size() - 2)); },
       "STRG: string 0"},
      {"GEN8 name reference past the end", [](auto& b) { PutU32(b, ChunkData(b, "GEN8") + 40, 0x40000000u); },
       "GEN8"},
      {"GEN8 room order count larger than the chunk", [](auto& b) { PutU32(b, ChunkData(b, "GEN8") + 124, 0x10000000u); },
       "room order"},
      {"OPTN constant count larger than the chunk", [](auto& b) { PutU32(b, ChunkData(b, "OPTN") + 0x8C, 0x20000000u); },
       "constant count"},
      {"OPTN constant reference into the middle of nowhere", [](auto& b) { PutU32(b, ChunkData(b, "OPTN") + 0x90, 9); },
       "OPTN"},
      {"not a FORM", [](auto& b) { b[0] = 'X'; }, "not a FORM"},
      {"form length mismatch", [](auto& b) { PutU32(b, 4, GetU32(b, 4) + 4); }, "does not match"},
  };
  // Each case starts from freshly built bytes, and the first load must succeed, so any failure
  // after `damage` comes from the damage alone.
  for (const CorruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = WithSprites();
    ASSERT_TRUE(LoadBytes(bytes));
    c.damage(bytes);
    LogCapture log;
    EXPECT_FALSE(LoadBytes(bytes));
    EXPECT_TRUE(log.Has(c.logged)) << log.text;
    // Freed after every case so the next case starts with nothing loaded.
    GameData_Free();
  }
}

TEST(CorruptFiles, TinyAndEmptyBlocksAreRejected) {
  // Sizes run from empty up to exactly the 8-byte FORM header; from 4 bytes on the tag reads FORM,
  // so rejection cannot rest on the tag alone, and at 8 the length word is zero.
  for (size_t n : {0, 1, 4, 7, 8}) {
    std::vector<uint8_t> b(n, 0);
    if (n >= 4) b[0] = 'F', b[1] = 'O', b[2] = 'R', b[3] = 'M';
    LogCapture log;
    EXPECT_FALSE(LoadBytes(b)) << n;
    GameData_Free();
  }
}
