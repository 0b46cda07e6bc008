// Maps against a plain model: a vector in map order (bucket by bucket, oldest
// first), driven by long random runs of adds, sets, replaces, deletes, reads with
// repeated keys and copies, so that growth of the index, the switch from a small
// map to a bucketed one, walks after growth and deletions interleaved with
// inserts are all covered.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace {

// One entry as the model keeps it: a text or number key, its value, and the hash the map itself
// computes, which decides its bucket.
struct ModelEntry {
  bool text;
  std::string s;  // text key
  double d;       // number key
  double value;
  uint32_t hash;
};
ModelEntry Key(bool text, std::string s, double d) {
  Value k = text ? Value_String(s.c_str()) : Value_Real(d);
  ModelEntry e{text, std::move(s), d, 0, CDS_Map::Hash(k)};
  Value_Free(&k);
  return e;
}

// mask is the bucket count minus 1, so bucket counts must be powers of two.
struct Model {
  uint32_t mask;
  std::vector<ModelEntry> entries;

  static bool Same(const ModelEntry& a, const ModelEntry& b) {
    // Number keys compare by bit pattern, so 0.0 and -0.0 count as different keys.
    return a.text == b.text && (a.text ? a.s == b.s : std::memcmp(&a.d, &b.d, sizeof a.d) == 0);
  }
  int Find(const ModelEntry& k) const {
    for (size_t i = 0; i < entries.size(); ++i)
      if (Same(entries[i], k)) return static_cast<int>(i);
    return -1;
  }
  // Inserts after the last entry whose bucket (hash & mask) is not greater. This keeps entries
  // grouped by ascending bucket and puts a new entry last in its bucket.
  void Append(const ModelEntry& e) {
    size_t at = 0;
    for (size_t i = 0; i < entries.size(); ++i)
      if ((entries[i].hash & mask) <= (e.hash & mask)) at = i + 1;
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), e);
  }
};

std::string Hex(const unsigned char* p, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 15]);
  }
  return out;
}
// Gives the double's big-endian bytes with trailing zero bytes dropped: 1.0 (0x3FF0000000000000)
// gives "3FF0", and 0.0 gives an empty string.
std::string NumberPart(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(u >> (56 - 8 * i));
  size_t n = 8;
  while (n > 0 && bytes[n - 1] == 0) --n;
  return Hex(bytes, n);
}
// Builds the text ds_map_write is expected to produce: entries in map order, each written as 1 or
// 0 for a text or number key, then the hex key and the hex value, joined by commas.
std::string ModelText(const Model& m) {
  std::string out;
  for (const ModelEntry& e : m.entries) {
    if (!out.empty()) out.push_back(',');
    out += e.text ? "1:" : "0:";
    out += e.text ? Hex(reinterpret_cast<const unsigned char*>(e.s.data()), e.s.size()) : NumberPart(e.d);
    out += ":" + NumberPart(e.value);
  }
  return out;
}
Arg KeyArg(const ModelEntry& e) { return e.text ? Arg(e.s) : Arg(e.d); }
std::string ShownKey(const ModelEntry& e) {
  Value k = e.text ? Value_String(e.s.c_str()) : Value_Real(e.d);
  std::string s = Shown(k);
  Value_Free(&k);
  return s;
}

using DsMapModel = DsTest;

TEST_F(DsMapModel, LongRandomRunsMatchTheModel) {
  for (uint32_t buckets : {1u, 8u, 64u, 4096u}) {
    SCOPED_TRACE(buckets);
    Ds_Shutdown();
    // Ds_Shutdown clears earlier maps, so the two creations get ids 0 and 1.
    Real("ds_map_create", {static_cast<double>(buckets)});  // 0
    Real("ds_map_create", {8});                             // 1: copies
    // With one bucket, every entry is in a single group kept in insertion order.
    Model model{buckets - 1, {}};
    size_t largest = 0;
    // Seeding with the bucket count makes each run repeatable.
    std::mt19937 rng(buckets);
    auto randomKey = [&] {
      int i = static_cast<int>(rng() % 300);
      switch (rng() % 4) {
        case 0: return Key(true, "k" + std::to_string(i), 0);
        case 1: return Key(false, "", i);
        case 2: return Key(false, "", i * 4095.0);  // one home slot at several index sizes
        default: return Key(false, "", i + 0.25);
      }
    };
    for (int step = 0; step < 6000; ++step) {
      ModelEntry k = randomKey();
      k.value = step;
      double v = step;
      int found = model.Find(k);
      // Phases of growth and of shrinking.
      uint32_t op = rng() % 100;
      // In odd 700-step phases, draws below 40 move up by 55, mostly into deletes, so the map
      // shrinks and deletions interleave with inserts.
      if ((step / 700) % 2 && op < 40) op += 55;
      if (op < 35) {
        // add returns 1 only for a new key and leaves an existing value alone.
        EXPECT_EQ(Real("ds_map_add", {0, KeyArg(k), v}), found < 0 ? 1 : 0);
        if (found < 0) model.Append(k);
      } else if (op < 45) {
        Real("ds_map_set", {0, KeyArg(k), v});
        if (found < 0) model.Append(k);
        else model.entries[static_cast<size_t>(found)].value = v;
      } else if (op < 55) {
        // replace returns 1 when the key existed and 0 when it had to be added.
        EXPECT_EQ(Real("ds_map_replace", {0, KeyArg(k), v}), found < 0 ? 0 : 1);
        if (found < 0) model.Append(k);
        else model.entries[static_cast<size_t>(found)].value = v;
      } else if (op < 90) {
        EXPECT_EQ(Real("ds_map_delete", {0, KeyArg(k)}), found < 0 ? 0 : 1);
        if (found >= 0) model.entries.erase(model.entries.begin() + found);
      } else if (op < 99) {
        double expected = found < 0 ? 0 : model.entries[static_cast<size_t>(found)].value;
        EXPECT_EQ(Real("ds_map_find_value", {0, KeyArg(k)}), expected);
        EXPECT_EQ(Real("ds_map_exists", {0, KeyArg(k)}), found < 0 ? 0 : 1);
      } else if (model.entries.size() < 150) {
        // Reading appends every entry without looking for its key: each key twice.
        std::string text = Text("ds_map_write", {0});
        // An empty map writes empty text, so twice stays empty instead of becoming a lone comma.
        std::string twice = text.empty() ? text : text + "," + text;
        Real("ds_map_read", {0, twice});
        std::vector<ModelEntry> old = model.entries;
        model.entries.clear();
        for (int round = 0; round < 2; ++round)
          for (const ModelEntry& e : old) model.Append(e);
      } else {
        // Maps of 150 or more entries are cleared instead of read back.
        Real("ds_map_clear", {0});
        model.entries.clear();
      }
      ASSERT_EQ(Real("ds_map_size", {0}), static_cast<double>(model.entries.size())) << step;
      largest = std::max(largest, model.entries.size());
      // The text and walk checks run on every 16th step, while the size check above runs on every
      // step.
      if (step % 16 != 0) continue;
      ASSERT_EQ(Text("ds_map_write", {0}), ModelText(model)) << step;
      const auto& e = model.entries;
      EXPECT_EQ(Any("ds_map_find_first", {0}), e.empty() ? "0" : ShownKey(e.front()));
      EXPECT_EQ(Any("ds_map_find_last", {0}), e.empty() ? "0" : ShownKey(e.back()));
      if (!e.empty()) {
        // Neighbours of the first entry equal to a key.
        const ModelEntry& at = e[rng() % e.size()];
        // Find returns the first equal entry; after a read doubles the keys, the expected
        // neighbours are those of that first copy.
        size_t i = static_cast<size_t>(model.Find(at));
        EXPECT_EQ(Any("ds_map_find_next", {0, KeyArg(at)}), i + 1 < e.size() ? ShownKey(e[i + 1]) : "0");
        EXPECT_EQ(Any("ds_map_find_previous", {0, KeyArg(at)}), i > 0 ? ShownKey(e[i - 1]) : "0");
      }
      if (step % 256 == 0) {
        // Map 1 was made with 8 buckets, so the expected copy is regrouped under mask 7.
        Real("ds_map_copy", {1, 0});
        Model copy{7, {}};
        for (const ModelEntry& c : e) copy.Append(c);
        EXPECT_EQ(Text("ds_map_write", {1}), ModelText(copy)) << step;
      }
    }
    // Each run must have held more than 200 entries at once.
    EXPECT_GT(largest, 200u);
  }
}

TEST_F(DsMapModel, KeyHashIsTheCrcRegister) {
  // Registers (no final inversion) of the 8 little-endian IEEE bytes and of texts.
  struct Case {
    Arg key;
    uint32_t hash;
  } cases[] = {{0.0, 0x9ADD2096u}, {1.0, 0x3807EC16u}, {0.5, 0x72C5FE47u}, {-2.75, 0x57E345A0u},
               {"", 0xFFFFFFFFu}, {"a", 0x174841BCu}, {"key123", 0x1CE20C2Eu}};
  for (Case& c : cases) EXPECT_EQ(CDS_Map::Hash(c.key.v), c.hash) << Shown(c.key.v);
  // Each key's value is freed after the checks, since text keys were built as strings.
  for (Case& c : cases) Value_Free(&c.key.v);
}

}  // namespace
