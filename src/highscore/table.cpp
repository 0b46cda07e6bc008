/*
 * Keeps ten name/score entries, where Add inserts by score with the highest first, and converts
 * them to and from the file layout. That layout is "HISC", a little-endian 32-bit total length,
 * then for each entry a 32-bit name length, the name padded to a multiple of four bytes, and a
 * 32-bit score. Add and Read/Write drive the changed flag that saving checks.
 */
#include "highscore/table.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Filler for name padding, which the reader skips by length without inspecting it.
constexpr uint8_t kPadding = 0xF0;

}  // namespace

void HighscoreTable::Clear() {
  for (HighscoreEntry& e : entries_) {
    e.name = settings_.nobody;
    e.score = 0;
  }
}

int HighscoreTable::Add(std::optional<std::string> name, int32_t score) {
  // at becomes the first index whose score is below the new one. With scores 100, 90, 90, 50,
  // adding 90 gives at=3 (place 4), so earlier equal scores stay above it. If no entry is lower,
  // the result is 0 and changed_ stays as it was.
  int at = 0;
  while (at < kHighscorePlaces && entries_[at].score >= score) ++at;
  if (at == kHighscorePlaces) return 0;
  // Shifts from the bottom up, so the tenth entry is dropped.
  for (int i = kHighscorePlaces - 1; i > at; --i) entries_[i] = std::move(entries_[i - 1]);
  entries_[at].name = std::move(name);
  entries_[at].score = score;
  last_ = at + 1;
  changed_ = true;
  return last_;
}

const HighscoreEntry* HighscoreTable::At(int place) const {
  return place >= 1 && place <= kHighscorePlaces ? &entries_[place - 1] : nullptr;
}

bool HighscoreTable::Read(const uint8_t* bytes, size_t length) {
  // The stored total may be smaller than length but not larger, and records are still parsed up to
  // length.
  if (!bytes || length < 8 || std::memcmp(bytes, "HISC", 4) != 0 || ReadU32(bytes + 4) > length) return false;
  size_t p = 8;
  for (HighscoreEntry& e : entries_) {
    if (length - p < 4) break;
    uint32_t n = ReadU32(bytes + p);
    if (n > kHighscoreMaxNameLength) break;
    // A name takes its length rounded up to four. For example, n=5 takes 8 bytes, making the
    // record 4+8+4=16 bytes.
    size_t padded = (n + 3u) & ~3u;
    // Needs room for the padded name and the score. The earlier check keeps this subtraction from
    // wrapping.
    if (length - p - 4 < padded + 4) break;
    p += 4;
    // n=0 leaves the entry without a name.
    std::optional<std::string> name;
    if (n > 0) {
      // Texts end at their first zero byte.
      const char* s = reinterpret_cast<const char*>(bytes + p);
      name = std::string(s, strnlen(s, n));
    }
    p += padded;
    e.name = std::move(name);
    e.score = static_cast<int32_t>(ReadU32(bytes + p));
    p += 4;
  }
  changed_ = false;
  return true;
}

std::vector<uint8_t> HighscoreTable::Write() {
  std::vector<uint8_t> out = {'H', 'I', 'S', 'C', 0, 0, 0, 0};
  for (const HighscoreEntry& e : entries_) {
    // A longer name would stop the reading of the file: it is cut at a character boundary.
    size_t n = e.name ? std::min<size_t>(e.name->size(), kHighscoreMaxNameLength) : 0;
    while (n > 0 && n < e.name->size() && (static_cast<uint8_t>((*e.name)[n]) & 0xC0) == 0x80) --n;
    // After clamping to 256 bytes, n steps back while the byte at n is a UTF-8 continuation byte
    // (10xxxxxx), so the stored prefix never ends inside a character. A missing or empty name
    // stores length 0 and reads back as no name.
    PutU32(out, static_cast<uint32_t>(n));
    // The header and every field are 4 bytes, so padding the whole buffer to a multiple of four
    // pads exactly this name.
    if (n > 0) {
      out.insert(out.end(), e.name->begin(), e.name->begin() + static_cast<std::ptrdiff_t>(n));
      while (out.size() % 4 != 0) out.push_back(kPadding);
    }
    PutU32(out, static_cast<uint32_t>(e.score));
  }
  const uint32_t total = static_cast<uint32_t>(out.size());
  // The total is filled in last, at bytes 4..7, in the same byte order as PutU32.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(total >> (8 * i));
  changed_ = false;
  return out;
}

HighscoreTable& Highscore() {
  // Built on the first call, with cleared entries and default settings.
  static HighscoreTable table;
  return table;
}
