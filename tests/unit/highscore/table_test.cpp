/*
 * Tests a ten-place high score table through its public calls: where Add places equal and higher
 * scores, how Clear fills places with the configured placeholder name, and how Write and Read turn
 * the table into bytes and back. The helpers build the expected file by hand. File puts the magic
 * "HISC" and a length before the records. Each record is a length, the name bytes padded to four
 * bytes with 0xF0, then the score. Names flattens a table into one string, so a whole table can be
 * compared in one expectation.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "highscore/table.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v least significant byte first: 0x01020304 becomes 04 03 02 01.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Record(Bytes& b, const std::string& name, int32_t score) {
  Put32(b, static_cast<uint32_t>(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  while (b.size() % 4) b.push_back(0xF0);
  Put32(b, static_cast<uint32_t>(score));
}
// "HISC", the length (the bytes' own unless given), then the body.
Bytes File(const Bytes& body, int64_t storedLength = -1) {
  Bytes b = {'H', 'I', 'S', 'C'};
  // The default length counts the eight header bytes as well as the body. A storedLength of zero
  // or more writes a header that disagrees with the bytes.
  Put32(b, static_cast<uint32_t>(storedLength >= 0 ? storedLength : static_cast<int64_t>(body.size() + 8)));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
std::string Names(const HighscoreTable& t) {
  std::string out;
  for (int i = 1; i <= kHighscorePlaces; ++i) {
    const HighscoreEntry* e = t.At(i);
    // Places run from 1 to kHighscorePlaces. An entry with no name shows as "_".
    out += (e->name ? *e->name : "_") + ":" + std::to_string(e->score) + (i < kHighscorePlaces ? " " : "");
  }
  return out;
}

TEST(HighscoreTable, InsertionKeepsEarlierEqualScores) {
  HighscoreTable t;
  // Ten equal scores fill places 1 to 10 in the order they were added, so a later equal score goes
  // below the earlier ones.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t.Add("p" + std::to_string(i), 100), i + 1);
  t.SetChanged(false);
  // A score equal to the lowest place does not get in: Add returns 0 and the changed flag stays
  // clear.
  EXPECT_EQ(t.Add(std::string("late"), 100), 0);
  EXPECT_FALSE(t.Changed());
  EXPECT_EQ(t.At(10)->name, "p9");
  EXPECT_EQ(t.Add(std::string("top"), 101), 1);
  EXPECT_EQ(t.LastInsertion(), 1);
  EXPECT_EQ(t.At(10)->name, "p8");  // p9 fell off
  EXPECT_TRUE(t.Changed());
  EXPECT_EQ(t.At(0), nullptr);
  EXPECT_EQ(t.At(11), nullptr);
}

TEST(HighscoreTable, ClearWritesTheNobodyText) {
  HighscoreTable t;
  // A new table starts with "<nobody>". Clear uses whatever nobody text the settings hold at the
  // moment it runs.
  EXPECT_EQ(t.At(1)->name, "<nobody>");
  t.Add(std::string("a"), 5);
  t.Settings().nobody = "-";
  t.Clear();
  EXPECT_EQ(Names(t), "-:0 -:0 -:0 -:0 -:0 -:0 -:0 -:0 -:0 -:0");
}

TEST(HighscoreTable, WritesPaddedRecordsAndReadsThemBack) {
  HighscoreTable t;
  t.Add(std::string("Alice"), 900);     // five bytes: three padding bytes
  t.Add(std::string("Benjamin"), 800);  // eight bytes: none
  t.Add(std::nullopt, 700);
  // The write is expected to keep only the first 256 characters of this name.
  t.Add(std::string(300, 'x'), 600);    // longer than a file may hold: cut
  Bytes b = t.Write();
  EXPECT_FALSE(t.Changed());
  Bytes want;
  Record(want, "Alice", 900);
  Record(want, "Benjamin", 800);
  // A missing name is written as an empty name. Reading it back gives no name at all, which is
  // checked below.
  Record(want, "", 700);
  Record(want, std::string(256, 'x'), 600);
  for (int i = 0; i < 6; ++i) Record(want, "<nobody>", 0);
  EXPECT_EQ(b, File(want));
  // The first padding byte of Alice's record: 4 magic + 4 length + 4 name length + 5 name bytes
  // puts it at index 17.
  EXPECT_EQ(b[8 + 4 + 5], 0xF0);

  HighscoreTable back;
  // Setting the flag first shows that a successful Read clears it.
  back.SetChanged(true);
  ASSERT_TRUE(back.Read(b.data(), b.size()));
  EXPECT_FALSE(back.Changed());
  EXPECT_EQ(back.At(1)->name, "Alice");
  EXPECT_EQ(back.At(2)->name, "Benjamin");
  EXPECT_FALSE(back.At(3)->name.has_value());
  EXPECT_EQ(back.At(3)->score, 700);
  EXPECT_EQ(back.At(4)->name, std::string(256, 'x'));
  EXPECT_EQ(back.Write(), b);
}

struct ReadCase {
  const char* what;
  Bytes bytes;
  bool used;
  std::string table;
};

Bytes Records(std::initializer_list<std::pair<std::string, int32_t>> rs) {
  Bytes b;
  for (const auto& [n, s] : rs) Record(b, n, s);
  return b;
}
Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}
// Appends a name length with no name bytes after it, so the next record read runs past the end.
Bytes WithLength(Bytes b, uint32_t n) {
  Put32(b, n);
  return b;
}

// The table expected after Clear with nobody set to "c".
const char* kCleared = "c:0 c:0 c:0 c:0 c:0 c:0 c:0 c:0 c:0 c:0";

// Read returns whether it used the file. A false result leaves the cleared table as it was. A true
// result keeps the records read before the first bad one. A stored length larger than the bytes is
// rejected, but a smaller one is not: a stored length of 8 still reads both records. Names over
// 256 bytes, a length of 0xFFFFFFFF and a truncated name each end the reading. A zero byte cuts a
// name short.
TEST(HighscoreTable, ReadsWhatItCanOfABadFile) {
  const Bytes two = Records({{"Ok", 42}, {"Fine", 41}});
  const ReadCase cases[] = {
      {"empty", {}, false, kCleared},
      {"magic only", {'H', 'I', 'S', 'C'}, false, kCleared},
      {"other magic", Bytes{'H', 'I', 'S', 'X', 8, 0, 0, 0}, false, kCleared},
      {"stored length beyond the bytes", Cut(File(two), 20), false, kCleared},
      {"stored length beyond, whole records", File(two, 1000), false, kCleared},
      {"two records", File(two), true, "Ok:42 Fine:41 c:0 c:0 c:0 c:0 c:0 c:0 c:0 c:0"},
      {"shorter stored length", File(two, 8), true, "Ok:42 Fine:41 c:0 c:0 c:0 c:0 c:0 c:0 c:0 c:0"},
      {"a name too long stops", File(WithLength(two, 257)), true, "Ok:42 Fine:41 c:0 c:0 c:0 c:0 c:0 c:0 c:0 c:0"},
      {"a negative length stops", File(WithLength(two, 0xFFFFFFFFu)), true,
       "Ok:42 Fine:41 c:0 c:0 c:0 c:0 c:0 c:0 c:0 c:0"},
      {"a record cut in its name", File(WithLength(Records({{"Ok", 42}}), 200)), true,
       "Ok:42 c:0 c:0 c:0 c:0 c:0 c:0 c:0 c:0 c:0"},
      {"a record without its score", File(Cut(two, 12)), true, "Ok:42 c:0 c:0 c:0 c:0 c:0 c:0 c:0 c:0 c:0"},
      {"a zero in a name ends it", File(Records({{std::string("A\0B", 3), 7}})), true,
       "A:7 c:0 c:0 c:0 c:0 c:0 c:0 c:0 c:0 c:0"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    HighscoreTable t;
    t.Settings().nobody = "c";
    t.Clear();
    EXPECT_EQ(t.Read(c.bytes.data(), c.bytes.size()), c.used);
    EXPECT_EQ(Names(t), c.table);
  }
}

}  // namespace
