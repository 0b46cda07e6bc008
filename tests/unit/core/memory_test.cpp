/*
 * Checks the memory manager. Each block has a 16-byte header just before the returned pointer,
 * holding the size and two marker words. Growth is zero-filled and size zero gives null. The stats
 * track bytes, blocks, peak and bad frees. A block with wrong markers is refused, and the
 * containers allocate through the same manager.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/containers.h"
#include "core/memory.h"

TEST(Memory, BlockCarriesHeaderWithMarkers) {
  auto* p = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(24));
  ASSERT_NE(p, nullptr);
  uint32_t header[4];
  // The header holds the requested size, two fixed marker words and a zero word.
  std::memcpy(header, p - 16, 16);
  EXPECT_EQ(header[0], 24u);
  EXPECT_EQ(header[1], 0xDEADC0DEu);
  EXPECT_EQ(header[2], 0xBAADB00Bu);
  EXPECT_EQ(header[3], 0u);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(MemSize(p), 24u);
  MemFree(p);
}

TEST(Memory, SizeZeroYieldsNothing) {
  EXPECT_EQ(MEM_ALLOC(0), nullptr);
  void* p = MEM_ALLOC(8);
  // A realloc to size 0 frees the block and returns null.
  EXPECT_EQ(MEM_REALLOC(p, 0), nullptr);  // frees
}

TEST(Memory, ReallocKeepsLargeEnoughBlockAndZeroFillsGrowth) {
  auto* p = static_cast<char*>(MEM_ALLOC(32));
  std::memcpy(p, "abcdefgh", 8);
  // Shrinking a 32-byte block to 16 keeps the same block.
  EXPECT_EQ(MEM_REALLOC(p, 16), p);
  auto* q = static_cast<char*>(MEM_REALLOC(p, 64));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::memcmp(q, "abcdefgh", 8), 0);
  for (int i = 32; i < 64; ++i) EXPECT_EQ(q[i], 0);
  EXPECT_EQ(MemSize(q), 64u);
  MemFree(q);
}

TEST(Memory, TotalsFollowAllocations) {
  MemStats before = Mem_GetStats();
  void* a = MEM_ALLOC(100);
  void* b = MEM_ALLOC(50);
  EXPECT_EQ(Mem_GetStats().bytesInUse - before.bytesInUse, 150);
  EXPECT_EQ(Mem_GetStats().blocksInUse - before.blocksInUse, 2);
  MemFree(a);
  MemFree(b);
  EXPECT_EQ(Mem_GetStats().bytesInUse, before.bytesInUse);
}

TEST(Memory, GrowingByReallocKeepsContentsAndTotals) {
  MemStats before = Mem_GetStats();
  auto* p = static_cast<uint8_t*>(MEM_ALLOC(16));
  for (int i = 0; i < 16; ++i) p[i] = static_cast<uint8_t>(i + 1);
  // Growth one step at a time, as arrays grow element by element.
  for (size_t size = 32; size <= 4096; size += 16) {
    auto* q = static_cast<uint8_t*>(MEM_REALLOC(p, size));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(MemSize(q), size);
    // At each step the 16 new bytes read as zero before the test writes them.
    for (size_t i = size - 16; i < size; ++i) ASSERT_EQ(q[i], 0) << size;
    for (size_t i = size - 16; i < size; ++i) q[i] = static_cast<uint8_t>(i);
    p = q;
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], i + 1);
  // The totals count requested sizes, so after the last step there is one block of 4096 bytes, not
  // the sum of all the steps.
  EXPECT_EQ(Mem_GetStats().bytesInUse - before.bytesInUse, 4096);
  EXPECT_EQ(Mem_GetStats().blocksInUse - before.blocksInUse, 1);
  EXPECT_GE(Mem_GetStats().peakBytes, before.bytesInUse + 4096);
  MemFree(p);
  EXPECT_EQ(Mem_GetStats().bytesInUse, before.bytesInUse);
  EXPECT_EQ(Mem_GetStats().blocksInUse, before.blocksInUse);
}

TEST(Memory, FreeOfForeignBlockIsRefused) {
  // A block whose markers are wrong is counted and left alone instead of freed.
  alignas(16) uint8_t fake[32] = {};
  MemStats before = Mem_GetStats();
  // The buffer is all zero, so its markers do not match and MemFree refuses it.
  MemFree(fake + 16);
  EXPECT_EQ(Mem_GetStats().badFrees, before.badFrees + 1);
  EXPECT_EQ(MemSize(fake + 16), 0u);
}

TEST(Containers, AllocateThroughMemoryManager) {
  MemStats before = Mem_GetStats();
  {
    CArray<int> a;
    for (int i = 0; i < 100; ++i) a.push_back(i);
    CIntHash<int> h;
    h[5] = 1;
    CList<int> l{1, 2, 3};
    CSList<int> s{4, 5};
    EXPECT_GT(Mem_GetStats().bytesInUse, before.bytesInUse);
    EXPECT_EQ(a[99], 99);
    EXPECT_EQ(h.at(5), 1);
  }
  // Once the containers go out of scope they have released everything they allocated.
  EXPECT_EQ(Mem_GetStats().bytesInUse, before.bytesInUse);
}
