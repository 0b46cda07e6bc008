/*
 * Tests CVariableList, the table that maps variable ids to values for one scope. It covers reads
 * of unset variables, element writes, Declare, Clear and the recycling of nodes, iteration in
 * hash-bucket order, deep copies, and saving to and loading from a stream. It also tests the slot
 * read and write used for a fixed array of values. Memory checks compare Mem_GetStats block counts
 * with VariableNode_PoolSize, because nodes released by Clear wait in a free list instead of being
 * given back.
 */
#include <set>

#include "core/bytes.h"
#include "core/console.h"
#include "support.h"
#include "unit/support/console_capture.h"
#include "value/stream.h"

namespace {

using Lists = VariableTest;

TEST_F(Lists, GetSetAndUnsetReads) {
  CVariableList list;
  int32_t a = Variable_Find("a"), b = Variable_Find("b");
  Value five = Value_Real(5);
  EXPECT_TRUE(list.Set(a, kWholeValue, &five));
  EXPECT_EQ(Read(list, a), "5");
  // A never-set variable: Real 0 by default, failure when the game asks for errors.
  EXPECT_EQ(Read(list, b), "0");
  EXPECT_EQ(list.Count(), 1);
  // With the game option on, a read of a never-set variable fails and leaves 12345678.9 in out
  // instead of 0, while set variables still read normally.
  GameData_Get().options.unsetVariableError = true;
  Value out;
  EXPECT_FALSE(list.Get(b, kWholeValue, &out));
  EXPECT_EQ(out.real, 12345678.9);
  EXPECT_EQ(Read(list, a), "5");
  // Every access starts with a cleared index error.
  ArrayIndexError.failed = true;
  EXPECT_EQ(Read(list, a), "5");
  EXPECT_FALSE(ArrayIndexError.failed);
  // Element writes go through the same array rules.
  EXPECT_TRUE(list.Set(b, 2, &five));
  EXPECT_EQ(Read(list, b), "{ 0,0,5 }");
  EXPECT_EQ(Read(list, b, 7), "<fail>");
  EXPECT_TRUE(ArrayIndexError.failed);
}

TEST_F(Lists, DeclareKeepsTheValueAndNodesAreRecycled) {
  CVariableList list;
  int32_t ids[40];
  for (int i = 0; i < 40; ++i) ids[i] = Variable_Find(("v" + std::to_string(i)).c_str());
  Value one = Value_Real(1);
  for (int32_t id : ids) list.Set(id, kWholeValue, &one);
  // Declare on an id that already exists returns its node with the value untouched.
  EXPECT_EQ(list.Declare(ids[3])->value.real, 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Clear moved all 40 nodes into the pool.
  EXPECT_GE(VariableNode_PoolSize(), 40);
  EXPECT_EQ(Read(list, ids[3]), "0");
  // After warm-up, a scope's variables cost no allocation.
  int64_t before = Mem_GetStats().blocksInUse;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20; ++i) list.Set(ids[i], kWholeValue, &one);
    list.Clear();
  }
  EXPECT_EQ(Mem_GetStats().blocksInUse, before);
}

// The bucket is id & 63, so ids that differ by 64 share a bucket. Within a bucket, later inserts,
// which here have higher ids, are visited first, hence the strictly falling ids.
TEST_F(Lists, ManyVariablesAreFoundAndIteratedInBucketOrder) {
  CVariableList list;
  const int kCount = 10000;
  for (int i = 0; i < kCount; ++i) {
    Value v = Value_Real(i);
    list.Set(kUserVariableBase + i, kWholeValue, &v);
  }
  EXPECT_EQ(list.Count(), kCount);
  for (int i = 0; i < kCount; i += 7) EXPECT_EQ(list.Find(kUserVariableBase + i)->value.real, i);
  EXPECT_EQ(list.Find(kUserVariableBase + kCount), nullptr);
  // An id of -1 is looked up without trouble and is simply not found.
  EXPECT_EQ(list.Find(-1), nullptr);
  // Bucket by bucket; within a bucket, newest first.
  int prevBucket = -1;
  int32_t prevId = 0;
  int seen = 0;
  list.ForEachInBucketOrder([&](const VariableNode* n) {
    int bucket = n->id & 63;
    EXPECT_GE(bucket, prevBucket);
    if (bucket == prevBucket) EXPECT_LT(n->id, prevId);
    prevBucket = bucket;
    prevId = n->id;
    ++seen;
  });
  EXPECT_EQ(seen, kCount);
  list.Clear();
  EXPECT_EQ(list.Find(kUserVariableBase + 5), nullptr);
}

TEST_F(Lists, CopyFromClonesArrays) {
  CVariableList from, to;
  int32_t arr = Variable_Find("arr"), s = Variable_Find("s");
  Value one = Value_Real(1);
  from.Set(arr, 0, &one);
  Held text(Str("t"));
  from.Set(s, kWholeValue, &text.v);
  to.Set(Variable_Find("old"), kWholeValue, &one);
  // CopyFrom replaces the target's contents (the "old" entry is gone) and gives each array its own
  // storage, owned by the new value. The source's refCount stays 1, so nothing is shared.
  to.CopyFrom(from);
  EXPECT_EQ(to.Count(), 2);
  EXPECT_EQ(to.Find(Variable_Find("old")), nullptr);
  VariableNode* copied = to.Find(arr);
  EXPECT_NE(copied->value.array, from.Find(arr)->value.array);
  EXPECT_EQ(copied->value.array->owner, &copied->value);
  EXPECT_EQ(from.Find(arr)->value.array->refCount, 1);
  Value nine = Value_Real(9);
  to.Set(arr, 0, &nine);
  EXPECT_EQ(Read(from, arr), "{ 1 }");
  EXPECT_EQ(Read(to, arr), "{ 9 }");
  EXPECT_EQ(Read(to, s), "t");
  // Copying a list onto itself must not clear it before it reads the entries.
  to.CopyFrom(to);  // copying a list onto itself keeps it
  EXPECT_EQ(to.Count(), 2);
}

TEST_F(Lists, StreamRoundTripKeepsTheArrayOwner) {
  CVariableList saved;
  int32_t arr = Variable_Find("arr"), s = Variable_Find("name"), n = Variable_Find("n");
  Value one = Value_Real(1);
  // Together with the string and the fractional real, this covers an array, a string and a real in
  // one stream.
  saved.Set(arr, kArrayRowStride + 1, &one);
  Held text(Str("player"));
  saved.Set(s, kWholeValue, &text.v);
  Value half = Value_Real(0.5);
  saved.Set(n, kWholeValue, &half);
  CMemoryStream out;
  ASSERT_TRUE(saved.Write(out));

  CVariableList loaded;
  // Read replaces the whole contents, so "stale" is gone afterwards and the count is 3.
  loaded.Set(Variable_Find("stale"), kWholeValue, &one);
  CMemoryStream in(out.Data(), out.Size());
  ASSERT_TRUE(loaded.Read(in));
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_EQ(loaded.Count(), 3);
  // The element stored at kArrayRowStride + 1 comes back, rendered by Text, as { 0,1 }.
  EXPECT_EQ(Read(loaded, arr), "{ 0,1 }");
  EXPECT_EQ(Read(loaded, s), "player");
  EXPECT_EQ(Read(loaded, n), "0.50");
  VariableNode* node = loaded.Find(arr);
  // After a load, each array's owner points at its new node's value, just as after CopyFrom.
  EXPECT_EQ(node->value.array->owner, &node->value);
}

TEST_F(Lists, UnknownNamesAreLoggedAndDropped) {
  // The hand-built stream holds an entry count and then two entries, each with a NUL-terminated
  // name, a type word and a number, followed by further bytes. "ghost" is read in full even though
  // it is unknown, so the "known" entry after it still parses.
  ByteWriter w;
  w.I32(2);
  w.Raw("ghost", 6);
  w.I32(1);  // a String
  w.F64(0);
  w.Raw("boo", 4);
  w.Raw("known", 6);
  w.I32(0);
  w.F64(3);
  w.Raw("\x04", 2);
  int32_t known = Variable_Find("known");
  ConsoleCapture log(OutputConsole);
  CVariableList list;
  CMemoryStream in(w.Bytes().data(), w.Size());
  EXPECT_TRUE(list.Read(in));
  EXPECT_EQ(log.text, "WARNING: Load game failed to find variable \"ghost\"\n");
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(Read(list, known), "3");
  // Loading only looks names up; an unknown name is logged and dropped, never added to the table.
  EXPECT_EQ(Variable_FindUser("ghost"), -1);  // reading does not add names
}

TEST_F(Lists, BadStreamsFailWithoutLeaking) {
  CVariableList saved;
  int32_t arr = Variable_Find("arr");
  Value one = Value_Real(1);
  saved.Set(arr, 3, &one);
  Held t(Str("text"));
  saved.Set(Variable_Find("t"), kWholeValue, &t.v);
  CMemoryStream out;
  saved.Write(out);
  int64_t before = Mem_GetStats().blocksInUse, poolBefore = VariableNode_PoolSize();
  CVariableList loaded;
  // Every proper prefix of a valid stream must fail; Clear between attempts returns any partly
  // read nodes to the pool.
  for (size_t n = 0; n < out.Size(); ++n) {
    CMemoryStream in(out.Data(), n);
    EXPECT_FALSE(loaded.Read(in)) << n;
    loaded.Clear();
  }
  // A huge count and a negative count must each fail against a stream that holds only one short
  // name.
  for (int32_t count : {0x7FFFFFFF, -1}) {
    ByteWriter hostile;
    hostile.I32(count);
    hostile.Raw("t", 2);
    CMemoryStream in(hostile.Bytes().data(), hostile.Size());
    EXPECT_FALSE(loaded.Read(in)) << count;
  }
  // Only the nodes now waiting in the free list remain.
  EXPECT_EQ(Mem_GetStats().blocksInUse - before, VariableNode_PoolSize() - poolBefore);
}

}  // namespace

namespace {

// Writes three slots (a real, a string and an array) and reads them back into 3, 2 and 4 slots. An
// exact match reads silently. Into 2 slots, the third stored slot is read and discarded with a
// warning. Into 4 slots, the extra slot stays 0 with the same warning. Either way the whole stream
// is consumed.
TEST_F(Lists, NativeSlotsRoundTripAndToleratePlainMismatches) {
  Value slots[3] = {Value_Real(1), Value_String("two"), {}};
  Value three = Value_Real(3);
  Value_Assign(&slots[2], &three, 1);
  CMemoryStream out;
  ASSERT_TRUE(VariableSlots_Write(out, slots, 3));
  ConsoleCapture log(OutputConsole);
  struct Case {
    int32_t count;
    const char* want;
    bool warned;
  } cases[] = {{3, "1|two|{ 0,3 }", false}, {2, "1|two", true}, {4, "1|two|{ 0,3 }|0", true}};
  for (const Case& c : cases) {
    log.text.clear();
    std::vector<Value> back(c.count);
    CMemoryStream in(out.Data(), out.Size());
    EXPECT_TRUE(VariableSlots_Read(in, back.data(), c.count));
    EXPECT_EQ(in.Remaining(), 0u) << "extra stored slots are read and dropped";
    std::string got;
    for (Value& v : back) got += (got.empty() ? "" : "|") + Text(v);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(log.text == "WARNING! game_load variable mismatch - unpredictable results!\n", c.warned) << log.text;
    if (c.count == 3) EXPECT_EQ(back[2].array->owner, &back[2]);
    for (Value& v : back) Value_Free(&v);
  }
  // Streams cut short must fail, and the partly filled slots must still be freeable.
  for (size_t n = 0; n + 1 < out.Size(); ++n) {
    Value cut[3] = {};
    CMemoryStream in(out.Data(), n);
    EXPECT_FALSE(VariableSlots_Read(in, cut, 3)) << n;
    for (Value& v : cut) Value_Free(&v);
  }
  for (Value& v : slots) Value_Free(&v);
}

}  // namespace
