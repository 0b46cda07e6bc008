// The buffer model: typed values in every kind, alignment, wrap and grow,
// seeking, peek and poke, fill, copy, resize, files and the id table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "buffer/buffer.h"

namespace {

using Ptr = std::unique_ptr<IBuffer>;
// Wraps Buffer_Create so that each test's buffer is freed at the end of its scope; the third
// argument is the requested alignment.
Ptr Make(int32_t size, BufferKind kind, int32_t alignment = 1) {
  return Ptr(Buffer_Create(size, static_cast<int32_t>(kind), alignment));
}

// Returns lower-case hex of every byte of the block, two characters each; the 4-char array leaves
// room for snprintf's terminating zero.
std::string Hex(const IBuffer& b) {
  std::string s;
  char two[4];
  for (uint8_t c : b.Bytes()) {
    std::snprintf(two, sizeof two, "%02x", c);
    s += two;
  }
  return s;
}

// A value written as a type and the value that type is expected to read back. Unsigned types wrap
// modulo their range (300 as U8 is 44, 70000 as U16 is 4464), and so do S8 and S16 (200 as S8 is
// -56). S32 instead saturates at 2147483647 and turns NaN into 0. Reals truncate toward zero, F32
// overflows to infinity, and Bool is 1 only above 0.5.
struct TypeCase {
  int32_t type;
  double in;
  double out;
};
// What each type keeps of a real.
const TypeCase kTypeCases[] = {
    {kBufferU8, 300, 44},           {kBufferU8, -1, 255},           {kBufferU8, 7.9, 7},
    {kBufferS8, 200, -56},          {kBufferS8, -5.5, -5},          {kBufferU16, 70000, 4464},
    {kBufferU16, -1, 65535},        {kBufferS16, 40000, -25536},    {kBufferS16, -32768, -32768},
    {kBufferU32, 4294967297.0, 1},  {kBufferU32, -1, 4294967295.0}, {kBufferS32, -123456.7, -123456},
    {kBufferS32, 3e9, 2147483647},  {kBufferS32, NAN, 0},           {kBufferF32, 0.1, static_cast<double>(0.1f)},
    {kBufferF32, 1e300, INFINITY},  {kBufferF64, 0.1, 0.1},         {kBufferF64, -1e300, -1e300},
    {kBufferBool, 0.6, 1},          {kBufferBool, 0.5, 0},          {kBufferBool, -3, 0},
};

// Every type written and read back at aligned and unaligned offsets, in every
// standard kind and at alignments 1 and 4 (grow buffers start at one byte).
TEST(BufferTypes, RoundTripEveryKindAndOffset) {
  for (BufferKind kind : {BufferKind::Fixed, BufferKind::Grow, BufferKind::Wrap}) {
    for (int32_t alignment : {1, 4}) {
      for (int32_t offset : {0, 1, 3, 5}) {
        for (const TypeCase& c : kTypeCases) {
          Ptr b = Make(kind == BufferKind::Grow ? 1 : 32, kind, alignment);
          // Grow buffers start at one byte, so they are resized to offset + 1 first and the seek
          // then lands inside the block.
          if (kind == BufferKind::Grow) b->Resize(offset + 1);
          b->Seek(0, offset);
          ASSERT_EQ(b->Write(c.type, c.in), kBufferOk) << c.type;
          // The position after writing, including any alignment skip, which reading back must
          // reproduce.
          int32_t after = b->position();
          b->Seek(0, offset);
          double got = -99;
          ASSERT_EQ(b->Read(c.type, &got), kBufferOk);
          EXPECT_EQ(got, c.out) << "kind " << int(kind) << " align " << alignment << " offset " << offset << " type "
                                << c.type;
          EXPECT_EQ(b->position(), after);
          // Aligned: the value starts at the next multiple of the alignment.
          int32_t start = (offset + alignment - 1) / alignment * alignment;
          // At offset 5 with alignment 4 the value sits at 8. Peek takes that offset directly and
          // leaves the position where it is.
          EXPECT_EQ(b->Peek(start, c.type), c.out);
        }
        Ptr b = Make(kind == BufferKind::Grow ? offset + 1 : 32, kind, alignment);
        b->Seek(0, offset);
        // The text includes a two-byte UTF-8 character and is stored with a terminating zero,
        // which ReadText stops at.
        ASSERT_EQ(b->WriteText("h\xC3\xA9llo"), kBufferOk);
        b->Seek(0, offset);
        std::string text;
        ASSERT_EQ(b->ReadText(&text), kBufferOk);
        EXPECT_EQ(text, "h\xC3\xA9llo");
      }
    }
  }
}

TEST(BufferTypes, LittleEndianBytes) {
  // At alignment 1 the values are packed back to back: 4 + 2 + 4 bytes, plus the text's 2 bytes
  // and its zero, make the 13 bytes (26 hex characters) compared out of 16.
  Ptr b = Make(16, BufferKind::Fixed);
  b->Write(kBufferU32, 0x01020304);
  b->Write(kBufferS16, -2);
  b->Write(kBufferF32, 1.0);
  b->WriteText("ab");
  EXPECT_EQ(Hex(*b).substr(0, 26), "04030201feff0000803f616200");
}

TEST(BufferTypes, Sizes) {
  // Byte sizes are indexed by type number; indices 0, 11 and 12 and any negative number report 0.
  const int32_t want[] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 0};
  for (int32_t t = 0; t <= 12; ++t) EXPECT_EQ(Buffer_SizeOf(t), want[t]) << t;
  EXPECT_EQ(Buffer_SizeOf(-1), 0);
}

// Unsupported writes return an error and touch neither the bytes nor the position.
TEST(BufferTypes, HalfFloatIsUnsupported) {
  Ptr b = Make(8, BufferKind::Fixed);
  EXPECT_EQ(b->Write(kBufferF16, 1.5), kBufferUnsupported);
  EXPECT_EQ(b->Write(99, 1.5), kBufferUnsupported);
  EXPECT_EQ(Hex(*b), "0000000000000000");
  EXPECT_EQ(b->position(), 0);
  double v = -1;
  b->Poke(0, kBufferU16, 0x3C00);
  // Reading a half float still succeeds but yields 0, and so do peeks of it and of a string.
  EXPECT_EQ(b->Read(kBufferF16, &v), kBufferOk);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(b->Peek(0, kBufferF16), 0);
  EXPECT_EQ(b->Peek(0, kBufferString), 0);
}

TEST(BufferAlignment, EffectiveValues) {
  struct Case {
    int32_t requested, used;
  } cases[] = {{1, 1},     {2, 2},   {3, 4},   {5, 8},   {64, 64}, {300, 512},
               {511, 512}, {512, 1}, {513, 1}, {514, 2}, {1000, 512}, {1024, 1}};
  // Requests are reduced modulo 512, a result of 0 becomes 1, and the rest round up to a power of
  // two: 300 → 512, 512 → 0 → 1, 514 → 2, 1000 → 488 → 512.
  for (const Case& c : cases) EXPECT_EQ(Buffer_EffectiveAlignment(c.requested), c.used) << c.requested;
}

// With alignment 4 the U8 lands at 0 and the U32 skips to 4, leaving bytes 1 to 3 as they were
// rather than zeroing them.
TEST(BufferAlignment, WritesSkipToTheNextMultiple) {
  Ptr b = Make(10, BufferKind::Fixed, 4);
  for (int i = 0; i < 10; ++i) b->Poke(i, kBufferU8, 0xEE);
  EXPECT_EQ(b->Write(kBufferU8, 1), kBufferOk);
  EXPECT_EQ(b->Write(kBufferU32, 0x11223344), kBufferOk);
  EXPECT_EQ(b->position(), 8);
  EXPECT_EQ(Hex(*b), "01eeeeee44332211eeee");
  // The next U32 would take bytes 8 to 11 of a 10-byte block, so it fails whole: nothing is
  // written and the position does not change.
  EXPECT_EQ(b->Write(kBufferU32, 5), kBufferNoRoom);
  EXPECT_EQ(b->position(), 8);
  EXPECT_EQ(Hex(*b), "01eeeeee44332211eeee");
  // The data block itself lies at a multiple of the alignment in memory.
  Ptr c = Make(3, BufferKind::Fixed, 256);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c->data()) % 256, 0u);
}

// Alignment follows the stream offset in a wrap buffer.
TEST(BufferWrap, ValuesStraddleTheEndAndThePhaseMoves) {
  // Six bytes at alignment 4: the first U32 fills 0..3, and the second fills 4 and 5 and wraps its
  // last two bytes onto 0 and 1.
  Ptr b = Make(6, BufferKind::Wrap, 4);
  EXPECT_EQ(b->Write(kBufferU32, 0x04030201), kBufferOk);
  EXPECT_EQ(b->Write(kBufferU32, 0x08070605), kBufferOk);
  EXPECT_EQ(Hex(*b), "070803040506");
  // Eight bytes written leave the position at 8 − 6 = 2, and the phase at 2.
  EXPECT_EQ(b->position(), 2);
  EXPECT_EQ(b->phase(), 2);
  // Alignment is reckoned on the stream offset. Position 2 after one 6-byte turn is offset 8, a
  // multiple of 4, so the U16 goes to 2 with no skip.
  EXPECT_EQ(b->Write(kBufferU16, 0xAABB), kBufferOk);  // stream offset 8
  EXPECT_EQ(Hex(*b), "0708bbaa0506");
  // Peek wraps the same way: from 4 it reads 05 06 and then 07 08 from the start, and offset 10
  // reduces to 4.
  EXPECT_EQ(b->Peek(4, kBufferU32), 0x08070605);
  EXPECT_EQ(b->Peek(10, kBufferU16), 0x0605);
  b->Seek(0, 4);
  double v;
  EXPECT_EQ(b->Read(kBufferU32, &v), kBufferOk);
  EXPECT_EQ(v, 0x08070605);
  EXPECT_EQ(b->position(), 2);
}

TEST(BufferWrap, BytesWrapAtOnceAndReadsNeverEnd) {
  Ptr b = Make(3, BufferKind::Wrap);
  // A three-byte block takes 1 2 3, then 4 and 5 overwrite bytes 0 and 1 straight away.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(b->Write(kBufferU8, i), kBufferOk);
  EXPECT_EQ(Hex(*b), "040503");
  EXPECT_EQ(b->position(), 2);
  double v;
  // Reading from position 2 runs 3, 4, 5 and back to 3: a wrap buffer never reports an end.
  for (double want : {3, 4, 5, 3}) {
    EXPECT_EQ(b->Read(kBufferU8, &v), kBufferOk);
    EXPECT_EQ(v, want);
  }
  // A text written across the end is read back across it.
  Ptr t = Make(5, BufferKind::Wrap);
  t->Seek(0, 3);
  EXPECT_EQ(t->WriteText("abc"), kBufferOk);
  EXPECT_EQ(t->position(), 2);
  t->Seek(0, 3);
  std::string s;
  EXPECT_EQ(t->ReadText(&s), kBufferOk);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(t->position(), 2);
  // Byte 2 sits just before the text, so the next read from position 2 gives "xabc" before
  // reaching the zero at 1.
  t->Poke(2, kBufferU8, 'x');
  EXPECT_EQ(t->ReadText(&s), kBufferOk);
  EXPECT_EQ(s, "xabc");
  t->Poke(1, kBufferU8, 'y');  // no zero byte left: one whole turn
  EXPECT_EQ(t->ReadText(&s), kBufferOk);
  EXPECT_EQ(s, "xabcy");
  EXPECT_EQ(t->position(), 2);
  // A value longer than the block wraps more than once.
  Ptr one = Make(1, BufferKind::Wrap);
  EXPECT_EQ(one->Write(kBufferU32, 0x04030201), kBufferOk);
  EXPECT_EQ(Hex(*one), "04");
  EXPECT_EQ(one->Read(kBufferU16, &v), kBufferOk);
  EXPECT_EQ(v, 0x0404);
}

// Each growth doubles the current size as many times as the write needs, e.g. 2 → 4 → 8 for the
// U32 at 1.
TEST(BufferGrow, DoublesUntilTheValueFits) {
  Ptr b = Make(1, BufferKind::Grow);
  EXPECT_EQ(b->Write(kBufferU8, 1), kBufferOk);  // reaching the end doubles at once
  EXPECT_EQ(b->size(), 2);
  EXPECT_EQ(b->Write(kBufferU32, 2), kBufferOk);  // 1 + 4 needs 8
  EXPECT_EQ(b->size(), 8);
  EXPECT_EQ(b->Write(kBufferF64, 3), kBufferOk);  // 5 + 8 needs 16
  EXPECT_EQ(b->size(), 16);
  EXPECT_EQ(b->WriteText(std::string(40, 'x')), kBufferOk);  // 13 + 41 needs 64
  EXPECT_EQ(b->size(), 64);
  EXPECT_EQ(b->position(), 54);
  int sizes = 0;
  // Writes single bytes until the size reaches 4096, counting each change of size.
  for (int32_t last = b->size(); b->size() < 4096; sizes += b->size() != last, last = b->size()) b->Write(kBufferU8, 7);
  EXPECT_EQ(sizes, 6);  // 128, 256, ... 4096: doubling, never by one
  // The earliest values must still be in place after all the growth.
  b->Seek(0, 0);
  double v;
  b->Read(kBufferU8, &v);
  EXPECT_EQ(v, 1);
  b->Read(kBufferU32, &v);
  EXPECT_EQ(v, 2);
  b->Read(kBufferF64, &v);
  EXPECT_EQ(v, 3);
}

// Growing keeps the bytes, the block's alignment in memory and zeros after them.
TEST(BufferGrow, KeepsBytesAndAlignmentWhileGrowing) {
  // Byte i holds i & 0xFF, so any byte moved or lost during growth shows as a mismatch.
  uint8_t bytes[3000];
  for (int i = 0; i < 3000; ++i) bytes[i] = static_cast<uint8_t>(i);
  for (int32_t alignment : {1, 16, 64, 512}) {
    Ptr b = Make(1, BufferKind::Grow, alignment);
    for (int k = 0; k < 30; ++k) {
      // Each copy places 100 bytes past the current end, forcing growth. The block's address is
      // checked after every step because growth may move it.
      b->CopyIn(bytes + 100 * k, 100, 100 * k);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(b->data()) % static_cast<uintptr_t>(alignment), 0u);
    }
    // The bytes past 3000 must be zero, whether they came from doubling or from this resize.
    ASSERT_TRUE(b->Resize(5000));
    int bad = 0;
    for (int i = 0; i < b->size(); ++i) bad += b->Peek(i, kBufferU8) != (i < 3000 ? i & 0xFF : 0);
    EXPECT_EQ(bad, 0) << alignment;
  }
}

TEST(BufferGrow, StopsAtTheSizeLimit) {
  Ptr b = Make(8, BufferKind::Grow);
  // A size past kBufferMaxSize or below zero is refused, and the buffer keeps its 8 bytes.
  EXPECT_FALSE(b->Resize(kBufferMaxSize + 1));
  EXPECT_FALSE(b->Resize(-1));
  EXPECT_EQ(b->size(), 8);
}

// Reads past the end give -3 and leave the (aligned) position.
TEST(BufferEnds, ReadsPastTheEnd) {
  struct Case {
    BufferKind kind;
    int32_t size, alignment, seek, type;
    int32_t positionAfter;
  } cases[] = {
      {BufferKind::Fixed, 4, 1, 2, kBufferU32, 2}, {BufferKind::Fixed, 4, 1, 3, kBufferF64, 3},
      {BufferKind::Grow, 4, 1, 3, kBufferU16, 3},  {BufferKind::Fixed, 8, 4, 5, kBufferU32, 8},
      {BufferKind::Fixed, 8, 4, 5, kBufferU8, 8},  {BufferKind::Grow, 8, 8, 1, kBufferU8, 8},
  };
  // A grow buffer does not grow to satisfy a read. With alignment 4, a read from 5 first moves to
  // 8, the end, and fails there even for a single byte.
  for (const Case& c : cases) {
    Ptr b = Make(c.size, c.kind, c.alignment);
    b->Seek(0, c.seek);
    double v = 0;
    EXPECT_EQ(b->Read(c.type, &v), kBufferPastEnd);
    EXPECT_EQ(v, -3);
    EXPECT_EQ(b->position(), c.positionAfter);
  }
  // "ab" and its zero fill all three bytes, so the position sits at the end and a text read there
  // fails.
  Ptr b = Make(3, BufferKind::Fixed);
  b->WriteText("ab");
  std::string s;
  EXPECT_EQ(b->ReadText(&s), kBufferPastEnd);
  b->Seek(0, 0);
  EXPECT_EQ(b->ReadText(&s), kBufferOk);
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(b->position(), 3);
  // Even an empty text needs one byte for its zero, and none is left.
  EXPECT_EQ(b->WriteText(""), kBufferNoRoom);
  // Without a zero byte a text ends at the end of the block.
  Ptr t = Make(2, BufferKind::Fixed);
  t->Poke(0, kBufferU8, 'h');
  t->Poke(1, kBufferU8, 'i');
  EXPECT_EQ(t->ReadText(&s), kBufferOk);
  EXPECT_EQ(s, "hi");
  EXPECT_EQ(t->position(), 2);
  // A fixed buffer does not grow, so the eight bytes of "toolong" and its zero are refused.
  EXPECT_EQ(t->WriteText("toolong"), kBufferNoRoom);
}

// Base 0 counts from the start, base 1 from the current position (5 here), and base 2 back from
// the last byte, so offset 0 gives 9 and 3 gives 6. An unknown base leaves the position as it was.
// From bases 0 and 1 a fixed buffer clamps: 5 + 50 gives 9 and 5 − 9 gives 0.
TEST(BufferSeek, Bases) {
  struct Case {
    BufferKind kind;
    int32_t start, base, offset, want, phase;
  } cases[] = {
      {BufferKind::Fixed, 5, 0, 3, 3, 0},    {BufferKind::Fixed, 5, 0, -3, 0, 0},  {BufferKind::Fixed, 5, 0, 99, 9, 0},
      {BufferKind::Fixed, 5, 1, 2, 7, 0},    {BufferKind::Fixed, 5, 1, -9, 0, 0},  {BufferKind::Fixed, 5, 1, 50, 9, 0},
      {BufferKind::Fixed, 5, 2, 0, 9, 0},    {BufferKind::Fixed, 5, 2, 3, 6, 0},   {BufferKind::Fixed, 5, 2, 99, 1, 0},
      {BufferKind::Fixed, 5, 2, -4, 9, 0},   {BufferKind::Fixed, 5, 7, 3, 5, 0},   {BufferKind::Wrap, 5, 1, 7, 2, 2},
      {BufferKind::Wrap, 5, 1, -7, 8, 2},    {BufferKind::Wrap, 5, 1, 25, 0, 2},   {BufferKind::Wrap, 5, 1, 1000000005, 0, 2},
      {BufferKind::Wrap, 5, 1, -2147483647, 8, 2},
  };
  // A wrap buffer reduces the result modulo its size instead: 5 + 7 = 12 gives 2, 5 − 7 = −2 gives
  // 8, and offsets near the int32 limits still land in range.
  for (const Case& c : cases) {
    Ptr b = Make(10, c.kind, 4);
    b->Seek(0, c.start);
    EXPECT_EQ(b->Seek(c.base, c.offset), c.want) << c.base << " " << c.offset;
    EXPECT_EQ(b->position(), c.want);
    EXPECT_EQ(b->phase(), c.phase) << c.base << " " << c.offset;
  }
}

// Poke writes at the exact offset without alignment, and writes nothing when the value would cross
// either end. Peek gives 0 there, and neither call moves the position.
TEST(BufferPeekPoke, OffsetsAndEnds) {
  Ptr fixed = Make(4, BufferKind::Fixed, 4);
  fixed->Poke(1, kBufferU16, 0x0201);  // no alignment
  fixed->Poke(3, kBufferU16, 0xFFFF);  // does not fit: nothing
  fixed->Poke(-1, kBufferU8, 9);
  EXPECT_EQ(Hex(*fixed), "00010200");
  EXPECT_EQ(fixed->Peek(1, kBufferU16), 0x0201);
  EXPECT_EQ(fixed->Peek(3, kBufferU16), 0);
  EXPECT_EQ(fixed->Peek(-1, kBufferU8), 0);
  EXPECT_EQ(fixed->Peek(4, kBufferU8), 0);
  EXPECT_EQ(fixed->position(), 0);
  Ptr wrap = Make(4, BufferKind::Wrap);
  wrap->Poke(7, kBufferU16, 0x0201);  // 7 is 3, and the value straddles the end
  EXPECT_EQ(Hex(*wrap), "02000001");
  EXPECT_EQ(wrap->Peek(3, kBufferU16), 0x0201);
  // 2147483647 reduces modulo 4 to 3, which holds the low byte 01.
  EXPECT_EQ(wrap->Peek(2147483647, kBufferU8), 1);
}

// A fast buffer accepts only U8: other types return kBufferFastType and write nothing. It neither
// aligns to its requested 8 nor grows.
TEST(BufferFast, BytesOnly) {
  Ptr b = Make(2, BufferKind::Fast, 8);
  EXPECT_EQ(b->kind(), BufferKind::Fast);
  EXPECT_EQ(b->Write(kBufferS8, 1), kBufferFastType);
  EXPECT_EQ(b->WriteText("x"), kBufferFastType);
  // Truncated to a byte, 258 is stored as 2.
  EXPECT_EQ(b->Write(kBufferU8, 258), kBufferOk);
  EXPECT_EQ(b->Write(kBufferU8, 7), kBufferOk);  // no alignment, no doubling
  EXPECT_EQ(b->Write(kBufferU8, 8), kBufferNoRoom);
  EXPECT_EQ(b->size(), 2);
  b->Seek(0, 0);
  double v = -1;
  // Failed reads in a fast buffer set the value to 0, both for a wrong type here and past the end
  // below.
  EXPECT_EQ(b->Read(kBufferU16, &v), kBufferFastType);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(b->Read(kBufferU8, &v), kBufferOk);
  EXPECT_EQ(v, 2);
  b->Read(kBufferU8, &v);
  EXPECT_EQ(b->Read(kBufferU8, &v), kBufferPastEnd);
  EXPECT_EQ(v, 0);
  // The poke at 2 and the U16 poke are ignored, so only byte 1 changes.
  b->Poke(1, kBufferU8, 9);
  b->Poke(2, kBufferU8, 9);
  b->Poke(0, kBufferU16, 9);
  EXPECT_EQ(Hex(*b), "0209");
  EXPECT_EQ(b->Peek(1, kBufferU8), 9);
  EXPECT_EQ(b->Peek(2, kBufferU8), 0);
}

// Fill writes the value at each aligned position from the offset, and zeroes the gap bytes and any
// tail of the range too short for one more value. A count of -1 runs to the end, and a count past
// the end is cut there. With alignment 4 from offset 1 in 10 bytes, bytes 1 to 3 are zeroed,
// values land at 4 and 8, and 6 and 7 are zeroed.
TEST(BufferFill, ValuesAtAlignedPositionsZeroBetween) {
  struct Case {
    BufferKind kind;
    int32_t size, alignment, offset, count, type;
    double value;
    const char* want;
  } cases[] = {
      {BufferKind::Fixed, 5, 1, 0, 5, kBufferU16, 0xABCD, "cdabcdab00"},
      {BufferKind::Fixed, 10, 4, 1, -1, kBufferU16, 0xABCD, "ee000000cdab0000cdab"},
      {BufferKind::Fixed, 10, 4, 0, 6, kBufferU32, 0x01020304, "040302010000eeeeeeee"},
      {BufferKind::Fixed, 6, 1, 4, 99, kBufferU8, 7, "eeeeeeee0707"},
      {BufferKind::Fixed, 6, 1, 6, 2, kBufferU8, 7, "eeeeeeeeeeee"},
      {BufferKind::Fixed, 6, 1, -1, 2, kBufferU8, 7, "eeeeeeeeeeee"},
      {BufferKind::Wrap, 6, 1, 10, 4, kBufferU8, 7, "0707eeee0707"},
      {BufferKind::Wrap, 6, 2, 3, 5, kBufferU16, 0x0102, "0201ee000201"},
      {BufferKind::Fixed, 4, 1, 0, -1, kBufferF16, 1, "eeeeeeee"},
  };
  for (const Case& c : cases) {
    Ptr b = Make(c.size, c.kind, c.alignment);
    for (int i = 0; i < c.size; ++i) b->Poke(i, kBufferU8, 0xEE);
    // An offset at or past the end, or below zero, changes nothing in a fixed buffer; a wrap
    // buffer reduces offset 10 to 4 and runs on over 0 and 1.
    b->Fill(c.offset, c.count, c.type, c.value, "");
    EXPECT_EQ(Hex(*b), c.want) << c.offset << " " << c.count;
  }
  Ptr t = Make(8, BufferKind::Fixed);
  // A string fill repeats the text with its zero, "ab" and a zero twice, and zeroes the last two
  // bytes, too few for a third copy.
  t->Fill(0, -1, kBufferString, 0, "ab");
  EXPECT_EQ(Hex(*t), "6162006162000000");
}

// CopyTo clamps a negative source offset to 0, treats a count of -1 as the whole source, and cuts
// the count at the source's end: from 4, a count of 10 copies only 05 06.
TEST(BufferCopy, SourceAndDestinationRules) {
  auto source = [](BufferKind kind) {
    Ptr s = Make(6, kind);
    for (int i = 0; i < 6; ++i) s->Poke(i, kBufferU8, i + 1);
    return s;
  };
  struct Case {
    BufferKind srcKind;
    int32_t srcOffset, count;
    BufferKind destKind;
    int32_t destSize, destOffset;
    const char* want;
  } cases[] = {
      {BufferKind::Fixed, 2, 3, BufferKind::Fixed, 6, 1, "000304050000"},
      {BufferKind::Fixed, 4, 10, BufferKind::Fixed, 6, 0, "050600000000"},
      {BufferKind::Fixed, -5, -1, BufferKind::Fixed, 4, 2, "00000102"},
      {BufferKind::Wrap, 10, 4, BufferKind::Fixed, 6, 0, "050601020000"},
      {BufferKind::Fixed, 0, -1, BufferKind::Wrap, 4, 3, "06030405"},   // the last turn stays
      {BufferKind::Fixed, 0, 2, BufferKind::Wrap, 4, -1, "02000001"},
      {BufferKind::Fixed, 0, 3, BufferKind::Grow, 2, 4, "00000000010203"},
      {BufferKind::Fixed, 0, 3, BufferKind::Grow, 2, -9, "010203"},
      {BufferKind::Fixed, 0, 2, BufferKind::Grow, 8, 1, "0001020000000000"},
  };
  for (const Case& c : cases) {
    Ptr s = source(c.srcKind);
    Ptr d = Make(c.destSize, c.destKind);
    // The destination decides what happens at its end. A fixed one cuts the copy. A wrap one runs
    // on from its start, so later bytes overwrite earlier ones: six bytes from 3 into four leave
    // 06 03 04 05. A grow one grows to exactly the size needed, seven bytes for three at 4. A
    // negative destination offset becomes 3 in the 4-byte wrap buffer and 0 in the grow buffer.
    s->CopyTo(c.srcOffset, c.count, *d, c.destOffset);
    EXPECT_EQ(Hex(*d), c.want) << c.srcOffset << " " << c.count << " " << c.destOffset;
  }
}

// Resizing keeps the bytes up to the new size, zero-fills new ones and keeps the block's memory
// alignment.
TEST(BufferResize, KeepsBytesAndPosition) {
  Ptr b = Make(4, BufferKind::Fixed, 16);
  b->Write(kBufferU32, 0x04030201);
  EXPECT_TRUE(b->Resize(8));
  EXPECT_EQ(Hex(*b), "0102030400000000");
  EXPECT_EQ(b->position(), 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % 16, 0u);
  EXPECT_TRUE(b->Resize(2));
  EXPECT_EQ(Hex(*b), "0102");
  // The old position 4 lies beyond the 2-byte block, so it returns to 0.
  EXPECT_EQ(b->position(), 0);
  // At size 0, reads fail past the end, writes find no room, every seek gives 0 and Md5 returns an
  // empty string.
  EXPECT_TRUE(b->Resize(0));
  EXPECT_EQ(b->size(), 0);
  double v;
  EXPECT_EQ(b->Read(kBufferU8, &v), kBufferPastEnd);
  EXPECT_EQ(b->Write(kBufferU8, 1), kBufferNoRoom);
  EXPECT_EQ(b->Seek(2, 5), 0);
  EXPECT_EQ(b->Md5(0, -1), "");
}

// Buffer_CreateAround gives a fixed buffer that reads and writes the caller's array in place
// without owning it.
TEST(BufferAround, MemoryOwnedElsewhere) {
  uint8_t packet[4] = {1, 2, 3, 4};
  Ptr b(Buffer_CreateAround(packet, 4, 1));
  double v;
  b->Read(kBufferU16, &v);
  EXPECT_EQ(v, 0x0201);
  b->Poke(3, kBufferU8, 9);
  EXPECT_EQ(packet[3], 9);
  EXPECT_FALSE(b->ownsMemory());
  EXPECT_EQ(b->kind(), BufferKind::Fixed);
  EXPECT_TRUE(b->Resize(6));  // moves into a block of its own
  b->Poke(0, kBufferU8, 7);
  // After the move, pokes no longer reach the array, and the two new bytes are zero.
  EXPECT_EQ(packet[0], 1);
  EXPECT_EQ(Hex(*b), "070203090000");
}

// Digest and encoding ranges are given as offset and size. A negative offset clamps to 0, a size
// of -1 or one past the end runs to the end, and size 0 covers no bytes.
TEST(BufferDigests, RangesOfTheBlock) {
  Ptr abc = Make(3, BufferKind::Fixed);
  for (char c : std::string("abc")) abc->Write(kBufferU8, c);
  EXPECT_EQ(abc->Md5(0, -1), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(abc->Sha1(-5, 99), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(abc->Md5(0, 0), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(abc->Base64Encode(1, -1), "YmM=");
  Ptr wrap = Make(3, BufferKind::Wrap);
  for (char c : std::string("cab")) wrap->Write(kBufferU8, c);
  // The wrap buffer holds "cab". From 1 the range reads a and b and then c from the start: the
  // same bytes as the fixed buffer, hence the same digest.
  EXPECT_EQ(wrap->Md5(1, 3), "900150983cd24fb0d6963f7d28e17f72");  // runs on from the start
  // -2 reduces to 1 in three bytes, and 9 is cut to the block's 3.
  EXPECT_EQ(wrap->Base64Encode(-2, 9), "YWJj");
}

// Decoding into this buffer sizes it to the decoded bytes plus four zero bytes, so even empty
// input leaves size 4.
TEST(BufferBase64, DecodeSizesAndPlaces) {
  Ptr b(Buffer_Create(0, 1, 1));
  ASSERT_TRUE(b->Base64Decode("Zm9vYmFy", 0));  // 8 characters: 6 + 4 bytes
  EXPECT_EQ(b->size(), 10);
  EXPECT_EQ(Hex(*b), "666f6f62617200000000");
  Ptr e(Buffer_Create(0, 1, 1));
  ASSERT_TRUE(e->Base64Decode("", 0));
  EXPECT_EQ(e->size(), 4);
  // In a fixed buffer the decoded byte and its four extra zeros are written at 2. Whatever passes
  // the end is dropped, with no resize.
  Ptr f = Make(6, BufferKind::Fixed);
  ASSERT_TRUE(f->Base64Decode("/w", 2));  // 1 + 4 bytes at 2, cut at the end
  EXPECT_EQ(Hex(*f), "0000ff000000");
}

// Makes a unique folder under /tmp, or leaves path empty if mkdtemp fails, and deletes the folder
// with everything in it at the end of the scope.
struct TempFolder {
  std::string path;
  TempFolder() {
    char p[] = "/tmp/mavrin-buffer-XXXXXX";
    path = mkdtemp(p) ? p : "";
  }
  ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};
// The file hooks reach the folder through this global, since their lambdas capture nothing.
std::string g_folder;

TEST(BufferFiles, SaveAndLoad) {
  TempFolder tmp;
  ASSERT_FALSE(tmp.path.empty());
  g_folder = tmp.path;
  // The original hooks are kept and put back at the end, so later tests see them.
  BufferFileHooks saved = Buffer_FileHooks();
  // Read names resolve inside the folder, and a name with no file there gives an empty path.
  Buffer_FileHooks().readPath = [](const std::string& n) {
    std::string p = g_folder + "/" + n;
    return access(p.c_str(), F_OK) == 0 ? p : std::string();
  };
  // Save names containing a slash get an empty path, which makes Save fail.
  Buffer_FileHooks().savePath = [](const std::string& n) {
    return n.find('/') == std::string::npos ? g_folder + "/" + n : std::string();
  };
  Ptr b = Make(6, BufferKind::Wrap);
  for (int i = 1; i <= 6; ++i) b->Write(kBufferU8, i);
  EXPECT_TRUE(b->Save("all.bin", 0, -1));
  EXPECT_TRUE(b->Save("part.bin", 4, 4));  // wraps: 5 6 1 2
  EXPECT_FALSE(b->Save("no/such.bin", 0, -1));

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Buffer_ReadNamedFile("part.bin", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{5, 6, 1, 2}));
  // A buffer made from file bytes is a grow buffer at alignment 1, with its position at the start.
  Ptr g(Buffer_FromBytes(bytes.data(), bytes.size()));
  EXPECT_EQ(g->kind(), BufferKind::Grow);
  EXPECT_EQ(g->alignment(), 1);
  EXPECT_EQ(g->position(), 0);
  EXPECT_EQ(Hex(*g), "05060102");
  // Load takes the file offset, then the count, then the buffer offset. The buffer grows from 4 to
  // exactly 9 bytes, and the gap at 4 and 5 is zero.
  EXPECT_TRUE(g->Load("all.bin", 2, 3, 6));  // grows to take bytes 3 4 5 at 6
  EXPECT_EQ(Hex(*g), "050601020000030405");
  EXPECT_FALSE(g->Load("missing.bin", 0, -1, 0));
  EXPECT_FALSE(Buffer_ReadNamedFile("http://example.com/all.bin", bytes));
  EXPECT_FALSE(Buffer_ReadNamedFile("https://example.com/all.bin", bytes));
  EXPECT_FALSE(Buffer_ReadNamedFile(".", bytes));  // a folder
  // A file larger than a buffer may be is refused without being read.
  int fd = open((tmp.path + "/huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kBufferMaxSize) + 1), 0);
  close(fd);
  EXPECT_FALSE(Buffer_ReadNamedFile("huge.bin", bytes));
  // A FIFO does not stall the reader.
  ASSERT_EQ(mkfifo((tmp.path + "/pipe").c_str(), 0644), 0);
  EXPECT_FALSE(Buffer_ReadNamedFile("pipe", bytes));
  Buffer_FileHooks() = saved;
}

// Clear empties the table and sets its capacity to 32. Add returns the lowest free slot, and once
// all 32 are used the capacity doubles to 64.
TEST(BufferTable, IdsReuseTheLowestSlotAndDouble) {
  BufferTable_Clear();
  EXPECT_EQ(BufferTable_Capacity(), 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(BufferTable_Add(Buffer_Create(1, 0, 1)), i);
  EXPECT_EQ(BufferTable_Add(Buffer_Create(1, 0, 1)), 32);
  EXPECT_EQ(BufferTable_Capacity(), 64);
  // Deleting frees the slot, so a second delete and a lookup of 5 both fail; lookups outside 0 to
  // 63 give null.
  EXPECT_TRUE(BufferTable_Delete(5));
  EXPECT_FALSE(BufferTable_Delete(5));
  EXPECT_EQ(BufferTable_Get(5), nullptr);
  EXPECT_EQ(BufferTable_Get(-1), nullptr);
  EXPECT_EQ(BufferTable_Get(64), nullptr);
  EXPECT_EQ(BufferTable_Add(Buffer_Create(1, 0, 1)), 5);
  // Handles are distinct and stay with the buffer through a resize.
  uint32_t h = BufferTable_Get(5)->handle();
  EXPECT_NE(h, BufferTable_Get(6)->handle());
  BufferTable_Get(5)->Resize(1000);
  EXPECT_EQ(BufferTable_Get(5)->handle(), h);
  BufferTable_Clear();
}

}  // namespace
