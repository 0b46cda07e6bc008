#include <gtest/gtest.h>

#include "core/bytes.h"

TEST(ByteView, ReadsLittleEndianInsideBounds) {
  const uint8_t data[] = {0x78, 0x56, 0x34, 0x12, 0xFF};
  ByteView v(data, sizeof data);
  EXPECT_EQ(v.U32(0), 0x12345678u);
  EXPECT_EQ(v.U16(3), 0xFF12);
  EXPECT_EQ(v.U8(4), 0xFF);
  EXPECT_THROW(v.U32(2), DataError);
  EXPECT_THROW(v.U8(5), DataError);
  EXPECT_THROW(v.U32(UINT64_MAX - 1), DataError);  // no wrap-around
}

TEST(ByteView, StringsNeedLengthWordAndZeroByteInside) {
  ByteWriter w;
  w.U32(3);
  w.Raw("abc", 3);
  w.U8(0);
  w.U32(5);  // a length running past the end
  w.Raw("xy", 2);
  ByteView v(w.Bytes().data(), w.Size());
  EXPECT_EQ(v.String(4), "abc");
  EXPECT_TRUE(v.IsValidString(4));
  EXPECT_FALSE(v.IsValidString(12));
  EXPECT_THROW(v.String(12), DataError);
  EXPECT_THROW(v.String(2), DataError);    // no room for the length word
  EXPECT_THROW(v.String(100), DataError);  // outside

  ByteWriter nz;  // text present but no terminating zero
  nz.U32(2);
  nz.Raw("hi!", 3);
  ByteView v2(nz.Bytes().data(), nz.Size());
  EXPECT_THROW(v2.String(4), DataError);
}
