/*
 * Checks Value_Write and Value_Read on memory streams: round trips of every kind, the exact bytes
 * of a real and a string, ownership of arrays read back, and failure on malformed, truncated or
 * over-nested input. Raw assembles streams field by field for the hostile cases. A failed read
 * must leave the target a real 0, leak nothing and allocate nothing near the sizes the stream
 * claims.
 */
#include <cstring>

#include "core/bytes.h"
#include "support.h"
#include "value/stream.h"

namespace {

std::vector<uint8_t> Bytes(const CMemoryStream& s) { return {s.Data(), s.Data() + s.Size()}; }

// Builds raw stream bytes for hostile cases.
struct Raw {
  ByteWriter w;
  Raw& I(int32_t v) {
    w.I32(v);
    return *this;
  }
  Raw& D(double v) {
    w.F64(v);
    return *this;
  }
  Raw& T(const char* t) {
    w.Raw(t, std::strlen(t) + 1);
    return *this;
  }
  // Points into the writer's buffer, so it is valid only while the Raw lives and nothing more is
  // written.
  const uint8_t* Data() const { return w.Bytes().data(); }
  size_t Size() const { return w.Size(); }
};

TEST(ValueStream, RoundTripOfEveryKind) {
  NoLeaks check;
  Held nested;
  AssignReal(nested.v, 1, 0);
  Held s(Str("x"));
  Assign(nested.v, s.v, 2 * kArrayRowStride + 1);
  Held outer;
  Assign(outer.v, nested.v, 1);
  // Value_TakeString(nullptr) gives a string Value whose text is null, kept apart from the empty
  // string.
  Held nullText(Value_TakeString(nullptr)), empty(Str(""));
  Value values[] = {Value_Real(2.5), s.v, nullText.v, empty.v, outer.v, Value_Undefined()};
  for (const Value& v : values) {
    CMemoryStream out;
    ASSERT_TRUE(Value_Write(out, &v));
    CMemoryStream in(out.Data(), out.Size());
    Held back;
    ASSERT_TRUE(Value_Read(in, &back.v));
    // A read consumes exactly the bytes that one write produced.
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(back.v.kind, v.kind);
    EXPECT_EQ(Text(back.v), Text(v));
  }
  // A null text comes back null, an empty one empty.
  CMemoryStream a;
  Value_Write(a, &nullText.v);
  CMemoryStream ain(a.Data(), a.Size());
  Held backNull;
  Value_Read(ain, &backNull.v);
  EXPECT_EQ(backNull.v.text, nullptr);
}

TEST(ValueStream, LayoutOfARealAndAString) {
  CMemoryStream out;
  Value r = Value_Real(1);
  r.kind |= kValueMarkNestedMap;  // marks are not written
  Value_Write(out, &r);
  Held s(Str("ab"));
  Value_Write(out, &s.v);
  // The expected bytes are both records in write order, so any change of field order, width or
  // byte order fails here.
  std::vector<uint8_t> want = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 4, 0,
                               1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    'a', 'b', 0};
  EXPECT_EQ(Bytes(out), want);
}

TEST(ValueStream, ReadArraysAreOwnedByTheReadingValue) {
  NoLeaks check;
  Held a;
  AssignReal(a.v, 1, 0);
  Held inner;
  AssignReal(inner.v, 2, 0);
  Assign(a.v, inner.v, 1);
  CMemoryStream out;
  Value_Write(out, &a.v);
  CMemoryStream in(out.Data(), out.Size());
  Held back;
  ASSERT_TRUE(Value_Read(in, &back.v));
  // The read array has one holder, which owns it, and a nested array is owned by the element slot
  // that holds it.
  EXPECT_EQ(back.v.array->owner, &back.v);
  EXPECT_EQ(back.v.array->refCount, 1);
  Value& element = back.v.array->rows[0].items[1];
  EXPECT_EQ(element.array->owner, &element);
  EXPECT_EQ(Text(back.v), "{ 1,{ 2 } }");
}

TEST(ValueStream, NegativeKindEndsTheRecord) {
  Raw raw;
  // A negative kind consumes only its four bytes and reads as real 0; the second read then starts
  // at I(0) and finds a real 3 with its text.
  raw.I(-1).I(0).D(3).T("\x04");
  CMemoryStream in(raw.Data(), raw.Size());
  Held v;
  EXPECT_TRUE(Value_Read(in, &v.v));
  EXPECT_EQ(Text(v.v), "0");
  EXPECT_TRUE(Value_Read(in, &v.v));
  EXPECT_EQ(Text(v.v), "3");
}

TEST(ValueStream, HostileStreamsFailCleanlyWithBoundedAllocation) {
  const int32_t kHuge = 0x7FFFFFFF;
  struct Case {
    const char* what;
    Raw raw;
  };
  Case cases[] = {
      {"empty", Raw()},
      {"kind 3", (Raw().I(3).D(0).T("x"))},
      {"kind 4", (Raw().I(4))},
      {"kind 7", (Raw().I(7))},
      {"marked kind", (Raw().I(0x40000000).D(1).T("\x04"))},
      {"real without text", (Raw().I(0).D(1))},
      {"text without zero", (Raw().I(1).D(0).I(0x41414141))},
      {"negative rows", (Raw().I(2).I(-1))},
      {"huge rows", (Raw().I(2).I(kHuge).I(0).I(0))},
      {"negative length", (Raw().I(2).I(1).I(-5))},
      {"huge length", (Raw().I(2).I(1).I(kHuge).I(0))},
      {"truncated element", (Raw().I(2).I(1).I(2).I(0).D(1).T("\x04").I(1).D(0))},
      {"bad kind deep inside", (Raw().I(2).I(1).I(1).I(2).I(1).I(1).I(3))},
  };
  for (Case& c : cases) {
    NoLeaks check;
    // Measured against the higher of the old peak and the bytes in use, so only allocation made
    // during this read counts.
    int64_t peakBefore = Mem_GetStats().peakBytes, inUse = Mem_GetStats().bytesInUse;
    CMemoryStream in(c.raw.Data(), c.raw.Size());
    // Starts at real 5 so that the reset to real 0 on failure is visible.
    Value v = Value_Real(5);
    EXPECT_FALSE(Value_Read(in, &v)) << c.what;
    EXPECT_TRUE(v.IsReal() && v.real == 0) << c.what;
    // Nothing near the claimed counts was allocated.
    EXPECT_LT(Mem_GetStats().peakBytes - std::max(peakBefore, inUse), 4096) << c.what;
  }
}

TEST(ValueStream, EveryTruncationOfAValidStreamFails) {
  NoLeaks check;
  Held a;
  Held s(Str("text"));
  Assign(a.v, s.v, 0);
  AssignReal(a.v, 2, kArrayRowStride + 1);
  Held inner;
  AssignReal(inner.v, 3, 0);
  Assign(a.v, inner.v, kArrayRowStride);
  CMemoryStream out;
  Value_Write(out, &a.v);
  // Every prefix shorter than the full record, the empty one included, must fail.
  for (size_t n = 0; n < out.Size(); ++n) {
    CMemoryStream in(out.Data(), n);
    Value v;
    EXPECT_FALSE(Value_Read(in, &v)) << n;
  }
}

TEST(ValueStream, NestingBeyondTheLimitIsCutWhenWrittenAndRejectedWhenRead) {
  NoLeaks check;
  Held chain;
  AssignReal(chain.v, 1, 0);
  for (int i = 0; i < 600; ++i) {
    Held next;
    // Each round wraps the chain as element 0 of a fresh array, 600 levels in all.
    Assign(next.v, chain.v, 0);
    Assign(chain.v, next.v);
  }
  CMemoryStream out;
  // The writer cuts nesting past its limit, so its own output stays readable.
  ASSERT_TRUE(Value_Write(out, &chain.v));
  CMemoryStream in(out.Data(), out.Size());
  Held back;
  EXPECT_TRUE(Value_Read(in, &back.v));  // what we write, we read
  // A hand-made stream nested deeper than the limit is refused.
  Raw deep;
  // Each round is an array record of one row with one element, so the levels nest.
  for (int i = 0; i < 600; ++i) deep.I(2).I(1).I(1);
  deep.I(0).D(1).T("\x04");
  CMemoryStream din(deep.Data(), deep.Size());
  Value v;
  EXPECT_FALSE(Value_Read(din, &v));
}

}  // namespace
