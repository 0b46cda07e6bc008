/*
 * Tests the Value core directly: zero values and kind accessors, copying, array growth,
 * copy-on-write and ownership hand-over, self-assignment, index error records, deep and cyclic
 * nesting, index packing, text and debug forms, and the epsilon and text comparisons. Arrays are
 * built by element writes, with At packing a row and a column into one index. Most tests run under
 * NoLeaks, so every array they build must be released by the end. The local ConsoleCapture gathers
 * what Value_Dump prints into one string.
 */
#include <cmath>
#include <limits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/console.h"

#include "support.h"

namespace {

int32_t At(int32_t row, int32_t column) { return row * kArrayRowStride + column; }

// All-zero bytes are real 0, and each accessor answers 0 or null for the wrong kind instead of
// reading another member.
TEST(Value, ZeroBytesAreRealZeroAndAccessorsNeverReadTheWrongKind) {
  Value zero{};
  EXPECT_TRUE(zero.IsReal());
  EXPECT_EQ(zero.AsReal(), 0.0);
  Held s(Str("abc"));
  EXPECT_EQ(s.v.AsReal(), 0.0);
  EXPECT_STREQ(s.v.AsText(), "abc");
  Value r = Value_Real(2.5);
  EXPECT_EQ(r.AsText(), nullptr);
  EXPECT_EQ(r.AsArray(), nullptr);
  // A marked real is still a real to the accessors.
  r.kind |= kValueMarkNestedMap;
  EXPECT_EQ(r.AsReal(), 2.5);
}

TEST(Value, CopyDuplicatesTextsAndSharesArrays) {
  NoLeaks check;
  Held a(Str("text")), b;
  Value_Copy(&b, &a);
  // The copy owns a text of its own, but both arrays below point at one ValueArray with two
  // references.
  EXPECT_NE(a.v.text, b.v.text);
  EXPECT_STREQ(b.v.text, "text");
  Held arr, share;
  AssignReal(arr.v, 1, 0);
  Value_Copy(&share, &arr);
  EXPECT_EQ(share.v.array, arr.v.array);
  EXPECT_EQ(arr.v.array->refCount, 2);
}

TEST(ValueArray, ElementWriteToARealGrowsToExactlySixElements) {
  NoLeaks check;
  Held v(Value_Real(3));
  // Writing index 5 into a real makes one row of six elements, and elements 0 to 4 read 0.
  AssignReal(v.v, 7, 5);
  ASSERT_TRUE(v.v.IsArray());
  ValueArray* a = v.v.array;
  ASSERT_EQ(a->rowCount, 1);
  ASSERT_EQ(a->rows[0].length, 6);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(ElementText(v.v, 0, c), "0");
  EXPECT_EQ(ElementText(v.v, 0, 5), "7");
  // No spare capacity: the items block holds exactly the elements.
  EXPECT_EQ(MemSize(a->rows[0].items), 6 * sizeof(Value));
  // One more element regrows the block to exactly seven; the ValueArray keeps its address and its
  // owner.
  AssignReal(v.v, 8, 6);
  EXPECT_EQ(MemSize(v.v.array->rows[0].items), 7 * sizeof(Value));
  EXPECT_EQ(a->owner, &v.v);
}

TEST(ValueArray, TwoDimensionalWriteMakesRaggedRows) {
  NoLeaks check;
  Held v;
  AssignReal(v.v, 1, At(0, 0));  // an array with storage
  Held empty;
  // Row 2, column 3 on an unset value gives three rows of lengths 0, 0 and 4, with the rows block
  // sized exactly.
  AssignReal(empty.v, 1, At(2, 3));
  ValueArray* a = empty.v.array;
  ASSERT_EQ(a->rowCount, 3);
  EXPECT_EQ(a->rows[0].length, 0);
  EXPECT_EQ(a->rows[1].length, 0);
  EXPECT_EQ(a->rows[2].length, 4);
  EXPECT_EQ(MemSize(a->rows), 3 * sizeof(ValueArrayRow));
  EXPECT_EQ(ElementText(empty.v, 2, 3), "1");
  EXPECT_EQ(ElementText(empty.v, 2, 0), "0");
}

TEST(ValueArray, CopyOnWriteInBothDirections) {
  NoLeaks check;
  // b = a; b[0] = 9 leaves a alone.
  {
    Held a, b;
    AssignReal(a.v, 1, 0);
    Assign(b.v, a.v);
    // b does not own the shared array, so its write clones it and b owns the clone.
    AssignReal(b.v, 9, 0);
    EXPECT_EQ(ElementText(a.v, 0, 0), "1");
    EXPECT_EQ(ElementText(b.v, 0, 0), "9");
    EXPECT_NE(a.v.array, b.v.array);
    EXPECT_EQ(b.v.array->owner, &b.v);
  }
  // b = a; a[0] = 9: a owns the array and writes in place, b sees it.
  {
    Held a, b;
    AssignReal(a.v, 1, 0);
    Assign(b.v, a.v);
    // a owns the array, so its write goes in place and b, sharing it, sees 9.
    AssignReal(a.v, 9, 0);
    EXPECT_EQ(a.v.array, b.v.array);
    EXPECT_EQ(ElementText(b.v, 0, 0), "9");
  }
}

TEST(ValueArray, OwnerHandsOverWhenItLetsGo) {
  NoLeaks check;
  Held a, b, c;
  AssignReal(a.v, 1, 0);
  Assign(b.v, a.v);
  Assign(c.v, a.v);
  ValueArray* shared = a.v.array;
  // Freeing the owner leaves the array unowned, with the two other holders.
  Value_Free(&a.v);
  EXPECT_EQ(shared->owner, nullptr);
  EXPECT_EQ(shared->refCount, 2);
  // Reading the whole array makes the reader the owner; its writes go in place.
  Held whole;
  // The whole read adds a reference of its own, held by whole.
  ASSERT_TRUE(Value_GetElement(&whole.v, &c.v, kWholeValue));
  EXPECT_EQ(shared->owner, &c.v);
  AssignReal(c.v, 5, 0);
  EXPECT_EQ(c.v.array, shared);
  EXPECT_EQ(ElementText(b.v, 0, 0), "5");
  // With the owner gone and a single holder, the next writer takes the array over.
  Value_Free(&c.v);
  // Only with both c and whole freed does the count fall to 1, so b's write takes the array over
  // instead of cloning it.
  Value_Free(&whole.v);
  ASSERT_EQ(shared->refCount, 1);
  AssignReal(b.v, 6, 1);
  EXPECT_EQ(b.v.array, shared);
  EXPECT_EQ(shared->owner, &b.v);
}

TEST(ValueArray, WholeAssignmentOfAnUnownedArrayMakesTheSourceItsOwner) {
  NoLeaks check;
  Held a, b, target;
  AssignReal(a.v, 1, 0);
  Assign(b.v, a.v);
  Value_Free(&a.v);
  AssignReal(target.v, 0, 0);  // target holds an array of its own
  // target drops its own array and shares b's; the unowned array gets b as its owner.
  Assign(target.v, b.v);
  EXPECT_EQ(b.v.array->owner, &b.v);
  EXPECT_EQ(target.v.array, b.v.array);
}

TEST(ValueArray, SelfAssignmentKeepsTheValue) {
  NoLeaks check;
  Held s(Str("keep")), a;
  Value_Assign(&s.v, &s.v, kWholeValue);
  EXPECT_EQ(Text(s.v), "keep");
  AssignReal(a.v, 4, 0);
  Value_Assign(&a.v, &a.v, kWholeValue);
  EXPECT_EQ(ElementText(a.v, 0, 0), "4");
  // A whole write from one of dst's own elements.
  Held outer;
  Assign(outer.v, s.v, 0);
  // The source lives inside the array that the whole write replaces in dst, and its text must
  // still arrive.
  Value_Assign(&outer.v, &outer.v.array->rows[0].items[0], kWholeValue);
  EXPECT_EQ(Text(outer.v), "keep");
  // An element write from an element of the same row that the growth moves.
  Held row;
  Assign(row.v, s.v, 0);
  // Writing column 40 grows the row from 1 to 41 elements, moving the items block the source
  // points into; the element must still arrive as "keep".
  Value_Assign(&row.v, &row.v.array->rows[0].items[0], 40);
  EXPECT_EQ(ElementText(row.v, 0, 40), "keep");
}

TEST(ValueArray, FailedReadsFillTheIndexError) {
  NoLeaks check;
  Held one;  // one row of two elements
  AssignReal(one.v, 1, 1);
  Held none;
  none.v.kind = static_cast<uint32_t>(ValueKind::Array);
  struct Case {
    const char* what;
    Value* v;
    int32_t index;
    // Each want is {failed, row, column, rowCount, rowLength}; rowLength is -1 when the row itself
    // does not exist.
    ArrayIndexErrorRecord want;
  } cases[] = {
      {"row past the end", &one.v, At(1, 0), {true, 1, 0, 1, -1}},
      {"column past the row", &one.v, At(0, 2), {true, 0, 2, 1, 2}},
      {"negative column", &one.v, -5, {true, 0, -5, 1, 2}},
      {"negative row", &one.v, At(-1, -7), {true, -1, -7, 1, -1}},
      {"no storage", &none.v, 0, {true, 0, 0, 0, -1}},
  };
  for (const Case& c : cases) {
    ArrayIndexError = {};
    // Set to 99 so that the reset to real 0 on failure can be seen.
    Value out = Value_Real(99);
    EXPECT_FALSE(Value_GetElement(&out, c.v, c.index)) << c.what;
    EXPECT_TRUE(out.IsReal() && out.real == 0) << c.what;
    const ArrayIndexErrorRecord& e = ArrayIndexError;
    EXPECT_EQ(e.failed, c.want.failed) << c.what;
    EXPECT_EQ(e.row, c.want.row) << c.what;
    EXPECT_EQ(e.column, c.want.column) << c.what;
    EXPECT_EQ(e.rowCount, c.want.rowCount) << c.what;
    EXPECT_EQ(e.rowLength, c.want.rowLength) << c.what;
  }
}

TEST(ValueArray, NegativeWritesFailAndWriteNothing) {
  NoLeaks check;
  Held v;
  AssignReal(v.v, 1, 0);
  ArrayIndexError = {};
  Value r = Value_Real(5);
  // Both indices are negative: the write fails and records row -2, with rowLength -1 since no such
  // row exists.
  EXPECT_FALSE(Value_Assign(&v.v, &r, At(-2, -3)));
  EXPECT_TRUE(ArrayIndexError.failed);
  EXPECT_EQ(ArrayIndexError.row, -2);
  EXPECT_EQ(ArrayIndexError.rowLength, -1);
  Held s(Str("dropped"));
  // A negative column on an existing row also fails; the text stays with s and the array still
  // reads { 1 }.
  EXPECT_FALSE(Value_Assign(&v.v, &s.v, -3));
  EXPECT_EQ(Text(v.v), "{ 1 }");
}

TEST(ValueArray, IndexingANonArrayIsAFatalReportThenACopy) {
  NoLeaks check;
  ReportCapture reports;
  Held s(Str("x")), out;
  // The read still succeeds after the fatal report, and out gets a copy of the whole text.
  EXPECT_TRUE(Value_GetElement(&out.v, &s.v, 3));
  EXPECT_EQ(reports.Only(), "trying to index variable that is not an array");
  EXPECT_TRUE(reports.entries[0].fatal);
  EXPECT_EQ(Text(out.v), "x");
}

TEST(ValueArray, CloneSharesNestedArraysAndCopyDeepKeepsTheSourceAlive) {
  NoLeaks check;
  Held inner, outer;
  AssignReal(inner.v, 1, 0);
  Assign(outer.v, inner.v, 0);
  Held deep;
  // CopyDeep clones only the top level: deep gets its own array, owned by deep, whose element
  // still shares inner's array.
  Value_CopyDeep(&deep.v, &outer.v);
  EXPECT_NE(deep.v.array, outer.v.array);
  EXPECT_EQ(deep.v.array->owner, &deep.v);
  EXPECT_EQ(outer.v.array->refCount, 1);  // still exactly its one holder
  EXPECT_EQ(deep.v.array->rows[0].items[0].array, inner.v.array);
  // Three references: inner itself, outer's element and deep's element.
  EXPECT_EQ(inner.v.array->refCount, 3);
  // A write to the clone leaves outer unchanged.
  AssignReal(deep.v, 2, 1);
  EXPECT_EQ(Text(outer.v), "{ { 1 } }");
  EXPECT_EQ(Text(deep.v), "{ { 1 },2 }");
}

TEST(ValueArray, DeepNestingIsFreedWithoutRecursion) {
  NoLeaks check;
  Held chain;
  for (int i = 0; i < 200000; ++i) {
    Held next;
    // next starts as real 0, so the element write makes it an array holding the chain; the whole
    // assignment then makes it the new chain, 200000 levels deep in the end.
    Assign(next.v, chain.v, 0);
    Assign(chain.v, next.v);
  }
  std::string text = Text(chain.v);
  // Printing cuts the deep levels off as { ... } instead of following every level.
  EXPECT_NE(text.find("{ ... }"), std::string::npos);
  // Freeing all 200000 levels must finish without running out of stack.
  Value_Free(&chain.v);
}

TEST(ValueArray, AnArrayHoldingItselfPrintsAndWritesFinitely) {
  Held a;
  AssignReal(a.v, 1, 0);
  // After this a's element 1 holds a's own array, so the text stops at the cycle.
  Assign(a.v, a.v, 1);  // a[1] = a: the array holds itself
  EXPECT_EQ(Text(a.v), "{ 1,{ ... } }");
  // Break the cycle so the test leaves nothing behind.
  AssignReal(a.v, 0, 1);
}

TEST(ArrayIndex, MakeAvoidsOverflow) {
  // The expected values follow row * 32000 + column: 2 * 32000 + 3 = 64003 and -32000 + 31999 =
  // -1; a row too large for 32 bits, 2^40 or 100000, gives INT32_MIN.
  EXPECT_EQ(ArrayIndex_Make(2, 3), 64003);
  EXPECT_EQ(ArrayIndex_Make(-1, 31999), -1);
  EXPECT_EQ(ArrayIndex_Make(int64_t{1} << 40, 0), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ArrayIndex_Make(100000, 0), std::numeric_limits<int32_t>::min());
  // A hugely negative row still decodes to a negative row.
  EXPECT_LT(ArrayIndex_Row(ArrayIndex_Make(-(int64_t{1} << 50), 0)), 0);
}

TEST(ValueText, TextForms) {
  NoLeaks check;
  Held arr;  // { 1,x }
  AssignReal(arr.v, 1, 0);
  Held x(Str("x"));
  Assign(arr.v, x.v, 1);
  Held rows;  // two rows
  AssignReal(rows.v, 1, At(0, 0));
  AssignReal(rows.v, 2, At(0, 1));
  AssignReal(rows.v, 3, At(1, 0));
  Held bare;
  bare.v.kind = static_cast<uint32_t>(ValueKind::Array);
  Held nullText(Value_TakeString(nullptr));
  // Integral reals that fit in 32 bits print bare, others with two decimals: 3e9 prints
  // 3000000000.00 while -2147483648 stays bare. 2.675 gives 2.67 because its double lies just
  // below it, -0.004 keeps its sign as -0.00, -0.0 prints 0, and the rows of a two-row array print
  // one after another.
  struct Case {
    Value v;
    const char* want;
  } cases[] = {
      {Value_Real(2), "2"},
      {Value_Real(2.5), "2.50"},
      {Value_Real(-0.004), "-0.00"},
      {Value_Real(-0.0), "0"},
      {Value_Real(2.675), "2.67"},
      {Value_Real(std::nan("")), "NaN"},
      {Value_Real(3e9), "3000000000.00"},
      {Value_Real(-2147483648.0), "-2147483648"},
      {Value_Real(1.0 / 0.0), "inf"},
      {nullText.v, ""},
      {arr.v, "{ 1,x }"},
      {bare.v, "{  }"},
      {rows.v, "{ 1,2,3 }"},
      {Value_Undefined(), "undefined"},
  };
  for (const Case& c : cases) {
    char* t = Value_ToString(&c.v);
    EXPECT_STREQ(t, c.want);
    // Each returned text block is trimmed to its length plus the terminator.
    EXPECT_EQ(MemSize(t), std::strlen(c.want) + 1) << "trimmed to its length";
    MemFree(t);
  }
}

TEST(ValueText, LongTextsGrowPastTheFirstBuffer) {
  NoLeaks check;
  Held arr;
  std::string want = "{ ";
  // Past 256 bytes, then past twice that, then one piece larger than the doubling.
  for (int c = 0; c < 200; ++c) {
    // 200 seven-digit numbers with commas pass 256 and then 512 bytes; the 3000-byte text added
    // after them is larger than one doubling.
    AssignReal(arr.v, 1000000 + c, c);
    want += (c ? "," : "") + std::to_string(1000000 + c);
  }
  std::string big(3000, 'z');
  Held text(Str(big.c_str()));
  Assign(arr.v, text.v, 200);
  want += "," + big + " }";
  char* t = Value_ToString(&arr.v);
  EXPECT_EQ(std::string(t), want);
  EXPECT_EQ(MemSize(t), want.size() + 1);
  MemFree(t);
}

// Implements the console interface by formatting every Output and appending it to one string.
struct ConsoleCapture : tagIConsole {
  std::string text;
  void SetOutputFile(const char*) override {}
  void Output(const char* format, ...) override {
    va_list a;
    va_start(a, format);
    OutputV(format, a);
    va_end(a);
  }
  void OutputV(const char* format, va_list args) override {
    char b[4096];
    std::vsnprintf(b, sizeof b, format, args);
    text += b;
  }
};

TEST(ValueText, DebugForm) {
  NoLeaks check;
  Held small;
  AssignReal(small.v, 1.5, 0);
  Held s(Str("t"));
  Assign(small.v, s.v, 1);
  Held wide;
  // wide holds 31 elements in one row, tall 31 rows of one element.
  for (int c = 0; c < 31; ++c) AssignReal(wide.v, c, c);
  Held tall;
  for (int r = 0; r < 31; ++r) AssignReal(tall.v, r, At(r, 0));
  struct Case {
    const Value* v;
    std::string want;
  } cases[] = {
      {&small.v, "{ { 1.500000 ,\"t\"},   }"},
      {&s.v, "\"t\""},
      {nullptr, "7"},
  };
  Value seven = Value_Real(7);
  // seven is declared after the table, so its address is filled in here.
  cases[2].v = &seven;
  for (const Case& c : cases) {
    ConsoleCapture out;
    Value_Dump(out, c.v);
    EXPECT_EQ(out.text, c.want);
  }
  ConsoleCapture w;
  Value_Dump(w, &wide.v);
  // The debug form stops at element 29 with "...", so 30 never appears.
  EXPECT_NE(w.text.find(" ,29 ... },  "), std::string::npos) << w.text;
  EXPECT_EQ(w.text.find("30"), std::string::npos);
  ConsoleCapture t;
  Value_Dump(t, &tall.v);
  // Rows stop at row 29, followed by "...".
  EXPECT_NE(t.text.find("{ 29},   ...  }"), std::string::npos) << t.text;
}

TEST(Compare, DefaultEpsilonAndItsChange) {
  ReportCapture reports;
  double sum = 0.1 + 0.2;
  // With the default epsilon 0.1 + 0.2 equals 0.3; with epsilon 0 the sum is greater.
  EXPECT_TRUE(Math_Compare(CompareRelation::Equal, sum, 0.3));
  Math_SetEpsilon(0);
  EXPECT_FALSE(Math_Compare(CompareRelation::Equal, sum, 0.3));
  EXPECT_TRUE(Math_Compare(CompareRelation::Greater, sum, 0.3));
  // The epsilon is global, so the default is restored for the tests that follow.
  Math_SetEpsilon(kDefaultMathEpsilon);
}

TEST(Compare, RelationsAroundEpsilon) {
  // d is the difference of the operands. Within e it counts as equal; at exactly ±e it is neither
  // equal nor unequal, yet LessEqual and GreaterEqual hold; NaN makes Less, Equal, NotEqual and
  // Greater true and both inclusive relations false.
  const double e = 0.5;
  struct Case {
    double d;
    bool lt, le, eq, ne, ge, gt;
  } cases[] = {
      {0.0, false, true, true, false, true, false},
      {0.25, false, true, true, false, true, false},
      {0.5, false, true, false, false, true, false},  // exactly +e: neither equal nor unequal
      {-0.5, false, true, false, false, true, false},
      {0.75, false, false, false, true, true, true},
      {-0.75, true, true, false, true, false, false},
      {std::nan(""), true, false, true, true, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Math_CompareDifference(CompareRelation::Less, c.d, e), c.lt) << c.d;
    EXPECT_EQ(Math_CompareDifference(CompareRelation::LessEqual, c.d, e), c.le) << c.d;
    EXPECT_EQ(Math_CompareDifference(CompareRelation::Equal, c.d, e), c.eq) << c.d;
    EXPECT_EQ(Math_CompareDifference(CompareRelation::NotEqual, c.d, e), c.ne) << c.d;
    EXPECT_EQ(Math_CompareDifference(CompareRelation::GreaterEqual, c.d, e), c.ge) << c.d;
    EXPECT_EQ(Math_CompareDifference(CompareRelation::Greater, c.d, e), c.gt) << c.d;
  }
}

TEST(Compare, Texts) {
  struct Case {
    const char* l;
    const char* r;
    int want;
  } cases[] = {
      {"a", "b", -1}, {"b", "a", 1},       {"abc", "abc", 0}, {"\xC3", "z", 1},
      {nullptr, nullptr, 0}, {nullptr, "", 0}, {"", nullptr, 0}, {nullptr, "x", 1}, {"x", nullptr, 1},
  };
  // Bytes compare as unsigned, so "\xC3" sorts after "z". Null equals null and the empty text, but
  // null against a non-empty text gives 1 in either order.
  for (const Case& c : cases)
    EXPECT_EQ(Text_Compare(c.l, c.r), c.want) << (c.l ? c.l : "null") << " vs " << (c.r ? c.r : "null");
}

}  // namespace
