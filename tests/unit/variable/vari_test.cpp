/*
 * Builds small game-data images, each holding one CODE entry and a VARI chunk, and runs the VARI
 * pre-pass over them. It checks that every use in a record's chain is rewritten to the variable's
 * id, and that malformed records fail without changing any byte outside the CODE chunk. Build
 * assembles the fixed instruction sequence from the layout comment, lets a case patch it, and
 * writes one record per name: its use count and its first use relative to the first instruction.
 * It then makes those offsets absolute. Before binding, each operand's low bits hold the distance
 * to the next use in the chain; binding replaces them with the id and keeps the upper flag bits.
 */
#include <functional>

#include "support.h"
#include "unit/gamedata/fixture.h"
#include "variable/vari.h"

namespace {

constexpr uint32_t Word(uint8_t op, uint8_t t1, uint8_t t2 = 0, uint16_t imm = 0) {
  // op fills the top byte, t2 starts at bit 20, t1 at bit 16, and imm takes the low 16 bits. Every
  // type used here fits in four bits, so the fields never overlap.
  return (static_cast<uint32_t>(op) << 24) | (static_cast<uint32_t>(t2) << 20) | (static_cast<uint32_t>(t1) << 16) | imm;
}

// One code entry; offsets are from its first instruction.
//   0 push.d 1.0      12 push.v A (-> 40)   20 push.v x      28 add.v.v
//  32 push.i 7        40 pop.v.v A (-> 52)  48 pop.e         52 push.v A
constexpr uint32_t kNoIndexImmediate = 0xA0000000u;  // flags kept by the binding
// Offsets of the variable uses from the layout above; each operand word lies 4 bytes past its
// instruction.
constexpr uint32_t kUseA0 = 12, kUseX = 20, kUseA1 = 40, kUseA2 = 52;

struct Fixture {
  std::vector<uint8_t> bytes;
  size_t code = 0;  // form offset of the first instruction
  size_t codeChunk = 0, codeChunkEnd = 0;
  size_t vari = 0;  // form offset of the VARI data
};

struct Record {
  const char* name;
  uint32_t count;
  // May be negative or oversized on purpose, so that records can point outside the code.
  int64_t first;  // from the first instruction
};

Fixture Build(std::vector<Record> records, std::function<void(ByteWriter&)> patchCode = nullptr,
              bool badLength = false) {
  GameDataWriter w;
  ChunkBuilder& code = w.AddChunk("CODE");
  code.BeginList(1);
  code.BeginRecord(0);
  code.StringRef("zol_Object_o_Create_0");
  ByteWriter body;
  body.U32(Word(0xC0, 0)), body.F64(1.0);
  // A's first use at 12 carries 28 in its low bits, which is 40 - 12, the step to its next use.
  body.U32(Word(0xC0, 5, 0, 0xFFFF)), body.U32(kNoIndexImmediate | (kUseA1 - kUseA0));
  body.U32(Word(0xC0, 5, 0, 0xFFFF)), body.U32(kNoIndexImmediate | 0x1FFFFFFF);
  body.U32(Word(0x08, 5, 5));
  body.U32(Word(0xC0, 2)), body.U32(7);
  // The pop at 40 has different flag bits and steps 12 onward to the use at 52.
  body.U32(Word(0x41, 5, 5, 0xFFFF)), body.U32(0x20000000u | (kUseA2 - kUseA1));
  body.U32(Word(0x41, 15, 5, 0x0001));
  // The last use of A; with a count of 3 the chain ends here, so 0x1234 is never followed as a
  // step.
  body.U32(Word(0xC0, 5, 0, 0xFFFF)), body.U32(kNoIndexImmediate | 0x1234);
  if (patchCode) patchCode(body);
  code.Out().U32(static_cast<uint32_t>(body.Size()));
  code.Out().Raw(body.Bytes().data(), body.Size());
  ChunkBuilder& vari = w.AddChunk("VARI");
  for (const Record& r : records) {
    vari.StringRef(r.name);
    vari.Out().U32(r.count);
    vari.Out().U32(static_cast<uint32_t>(r.first));  // made absolute below
  }
  // A trailing word makes the chunk length no longer a whole number of 12-byte records.
  if (badLength) vari.Out().U32(0);
  Fixture f;
  f.bytes = w.Finish();
  f.codeChunk = ChunkData(f.bytes, "CODE");
  // The word just before a chunk's data holds its length, which bounds the region that may change.
  f.codeChunkEnd = f.codeChunk + GetU32(f.bytes, f.codeChunk - 4);
  f.code = f.codeChunk + 16;  // after the list and the entry's name and length
  f.vari = ChunkData(f.bytes, "VARI");
  for (size_t i = 0; i < records.size(); ++i)
    PutU32(f.bytes, f.vari + 12 * i + 8, static_cast<uint32_t>(f.code + records[i].first));
  return f;
}

class Vari : public VariableTest {
 protected:
  void SetUp() override {
    VariableTest::SetUp();
    // Only the VARI reader is registered, so the pre-pass exercises Vari_Load alone.
    GameData_RegisterReader("VARI", ChunkPass::Prepass, Vari_Load);
  }
  void TearDown() override {
    GameData_ClearReaders();
    GameData_Free();
    VariableTest::TearDown();
  }
  // Runs the pre-pass over a copy; true when it succeeded.
  bool Prepass(const Fixture& f) {
    LogCapture quiet;
    GameData_SetBlock(f.bytes.data(), f.bytes.size());
    return GameData_Prepass({});
  }
  // Reads from the loaded copy, where the binding is written, not from fixture.bytes.
  uint32_t Operand(uint32_t use) const { return GetU32(Loaded(), fixture.code + use + 4); }
  std::vector<uint8_t> Loaded() const {
    const GameData& gd = GameData_Get();
    return {gd.block, gd.block + gd.size};
  }
  Fixture fixture;
};

TEST_F(Vari, BindsEveryOccurrenceKeepingTheFlags) {
  // The record with no uses still gets an id (100001), but binds nothing.
  fixture = Build({{"A", 3, kUseA0}, {"x", 1, kUseX}, {"unused", 0, 0}});
  ASSERT_TRUE(Prepass(fixture));
  EXPECT_EQ(Variable_FindUser("A"), 100000);
  EXPECT_EQ(Variable_FindUser("unused"), 100001);
  EXPECT_EQ(Operand(kUseA0), kNoIndexImmediate | 100000);
  // x is a built-in, so its use is bound to index 0.
  EXPECT_EQ(Operand(kUseX), kNoIndexImmediate | 0);
  EXPECT_EQ(Operand(kUseA1), 0x20000000u | 100000);
  EXPECT_EQ(Operand(kUseA2), kNoIndexImmediate | 100000);
  EXPECT_EQ(GetU32(Loaded(), fixture.code + 36), 7u);  // a constant operand is left alone
  EXPECT_EQ(Vari_Get().chunkOffset, fixture.vari);
  // Three records of three words each give 9.
  EXPECT_EQ(Vari_Get().chunkWords, 9u);
}

// Each case points a chain at something that is not a variable use, steps wrongly, runs past its
// count or truncates the chunk. Bytes inside the CODE chunk may already be partly rewritten when
// the error is found, so only the bytes outside it are compared.
TEST_F(Vari, BadChainsAreLoadErrorsThatWriteNothingOutsideTheCode) {
  // Masks to the low 29 bits, so the stored step encodes -100 in that field.
  auto negativeStep = [](ByteWriter& b) { b.PatchU32(kUseA0 + 4, kNoIndexImmediate | (0x1FFFFFFF & -100)); };
  auto zeroStep = [](ByteWriter& b) { b.PatchU32(kUseA0 + 4, kNoIndexImmediate); };
  auto stealX = [](ByteWriter& b) { b.PatchU32(kUseA2 + 4, kNoIndexImmediate | (0x1FFFFFFF & (kUseX - kUseA2))); };
  // A step of 100 from offset 40 lands beyond the CODE chunk.
  auto intoVari = [](ByteWriter& b) { b.PatchU32(kUseA1 + 4, 0x20000000u | 100); };
  struct Case {
    const char* what;
    std::vector<Record> records;
    std::function<void(ByteWriter&)> patch;
    bool badLength = false;
  } cases[] = {
      {"outside the code", {{"A", 1, -40}}, nullptr},
      {"past the code", {{"A", 1, 4000}}, nullptr},
      {"misaligned", {{"A", 1, kUseA0 + 2}}, nullptr},
      {"a constant push", {{"A", 1, 32}}, nullptr},
      {"a double push", {{"A", 1, 0}}, nullptr},
      {"an operand word", {{"A", 1, kUseA0 + 4}}, nullptr},
      {"an instruction without an operand", {{"A", 1, 28}}, nullptr},
      {"a pop that rearranges", {{"A", 1, 48}}, nullptr},
      {"the code entry header", {{"A", 1, -8}}, nullptr},
      {"count beyond the code", {{"A", 5, kUseA0}}, nullptr},
      {"a chain into another variable's use", {{"A", 4, kUseA0}, {"x", 1, kUseX}}, stealX},
      {"a chain that stands still", {{"A", 2, kUseA0}}, zeroStep},
      {"a chain that steps back out", {{"A", 2, kUseA0}}, negativeStep},
      {"a chain that leaves the chunk", {{"A", 3, kUseA0}}, intoVari},
      {"a record cut short", {{"A", 3, kUseA0}}, nullptr, true},
  };
  for (Case& c : cases) {
    fixture = Build(c.records, c.patch, c.badLength);
    EXPECT_FALSE(Prepass(fixture)) << c.what;
    std::vector<uint8_t> after = Loaded();
    ASSERT_EQ(after.size(), fixture.bytes.size());
    for (size_t i = 0; i < after.size(); ++i)
      if (i < fixture.codeChunk || i >= fixture.codeChunkEnd) ASSERT_EQ(after[i], fixture.bytes[i]) << c.what << " at " << i;
  }
}

TEST_F(Vari, ANameThatIsNoStringIsAnError) {
  fixture = Build({{"A", 1, kUseA0}});
  // Overwrites the record's name reference with 3, which does not refer to a string.
  PutU32(fixture.bytes, fixture.vari, 3);
  EXPECT_FALSE(Prepass(fixture));
}

TEST_F(Vari, DataThatMayNotBeWrittenIsNeverWritten) {
  fixture = Build({{"A", 3, kUseA0}});
  std::vector<uint8_t> original = fixture.bytes;
  LogCapture quiet;
  // With copy=false the block must not be written, so a record with uses to bind fails and leaves
  // the caller's bytes identical.
  GameData_SetBlock(fixture.bytes.data(), fixture.bytes.size(), /*copy=*/false);
  EXPECT_FALSE(GameData_Prepass({}));
  EXPECT_EQ(fixture.bytes, original);
  // Records without uses need no writing.
  Fixture unused = Build({{"A", 0, 0}});
  GameData_SetBlock(unused.bytes.data(), unused.bytes.size(), false);
  EXPECT_TRUE(GameData_Prepass({}));
}

}  // namespace
