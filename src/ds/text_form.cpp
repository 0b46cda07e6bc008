// The hexadecimal text forms written by ds_*_write and read by ds_*_read.
#include <cstring>
#include <string>
#include <utility>

#include "core/memory.h"
#include "ds/ds.h"
#include "value/nesting.h"

namespace {

// Each writer puts its own leading word first, and each reader refuses text whose first word
// differs.
constexpr int32_t kStackHeader = 101;
constexpr int32_t kQueueHeader = 201;
constexpr int32_t kListHeader = 301;
constexpr int32_t kPriorityHeader = 501;
constexpr int32_t kGridHeader = 601;

// Writers always emit uppercase digits, and the map reader accepts only uppercase.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// --- Writing: a byte stream, then two digits per byte ----------------------------

class ByteWriter {
 public:
  // Little-endian, e.g. 301 is 0x12D, giving the bytes 2D 01 00 00 and the text 2D010000.
  void S32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  }
  // The double's bit pattern goes out low byte first, e.g. 1.0 (0x3FF0000000000000) gives six zero
  // bytes, then F0, then 3F.
  void F64(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  }
  void Bytes(const char* p, size_t n) { bytes_.append(p, n); }
  // A kind word comes first, then its payload. A string gives its length and its bytes with no
  // terminator, and an array gives its row count, then each row's length and items, written
  // recursively. A marked real matches none of the exact kinds, so only its kind word is written.
  void WriteValue(const Value& v, ValueNestingGuard& guard) {
    S32(static_cast<int32_t>(v.kind));
    if (v.kind == static_cast<uint32_t>(ValueKind::Real)) {
      F64(v.real);
    } else if (v.kind == static_cast<uint32_t>(ValueKind::String)) {
      size_t n = v.text ? std::strlen(v.text) : 0;
      S32(static_cast<int32_t>(n));
      Bytes(v.text, n);
    } else if (v.kind == static_cast<uint32_t>(ValueKind::Array)) {
      const ValueArray* a = v.array;
      if (!a || !guard.Enter(a)) {
        // A value written this way reads back as an empty array.
        S32(0);  // no storage, or nested in itself / too deep: no rows
        return;
      }
      S32(a->rowCount);
      for (int32_t r = 0; r < a->rowCount; ++r) {
        S32(a->rows[r].length);
        for (int32_t c = 0; c < a->rows[r].length; ++c) WriteValue(a->rows[r].items[c], guard);
      }
      guard.Leave();
    }
  }
  void Values(const Value* items, int32_t n) {
    // One guard spans the whole call, so its depth and cycle checks cover every item in it.
    ValueNestingGuard guard;
    for (int32_t i = 0; i < n; ++i) WriteValue(items[i], guard);
  }
  // High nibble first, two characters per byte.
  std::string Hex() const {
    std::string out(bytes_.size() * 2, '\0');
    for (size_t i = 0; i < bytes_.size(); ++i) {
      unsigned char b = static_cast<unsigned char>(bytes_[i]);
      out[2 * i] = kHexDigits[b >> 4];
      out[2 * i + 1] = kHexDigits[b & 15];
    }
    return out;
  }

 private:
  std::string bytes_;
};

// --- Reading --------------------------------------------------------------------

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a text of digit pairs; decoding stops at the first pair that is
// not two hexadecimal digits (an odd last digit included).
std::string DecodeHex(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  // The i + 1 bound drops a trailing odd digit.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = HexNibble(text[i]), lo = HexNibble(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

class ByteReader {
 public:
  // Only a pointer is kept, so the byte string must outlive the reader.
  explicit ByteReader(const std::string& bytes) : p_(bytes.data()), n_(bytes.size()) {}
  size_t Remaining() const { return n_ - pos_; }
  // Past the end, integers and reals read as 0.
  int32_t S32() {
    if (Remaining() < 4) {
      // The position jumps to the end, so every later read also yields 0 and the leftover bytes
      // are dropped.
      pos_ = n_;
      return 0;
    }
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(p_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return static_cast<int32_t>(u);
  }
  double F64() {
    if (Remaining() < 8) {
      pos_ = n_;
      return 0;
    }
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(static_cast<unsigned char>(p_[pos_ + i])) << (8 * i);
    pos_ += 8;
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
  }
  // A count of records that each take at least four bytes: refused when the rest
  // of the text could not hold them, so a huge count allocates nothing.
  bool Count(int32_t& n) {
    n = S32();
    if (n < 0) n = 0;
    // For example, 3 records with 8 bytes left are accepted (12 <= 12), while a count of
    // 0x7FFFFFFF with 100 bytes left is refused. A negative count is treated as 0.
    return static_cast<uint64_t>(n) * 4 <= Remaining() + 4;
  }

  // Failure comes only from allocation, a refused count or too much depth; truncated input instead
  // yields zeros and empty strings.
  bool ReadValue(Value* v, int depth) {
    *v = Value{};
    uint32_t kind = static_cast<uint32_t>(S32());
    if (kind == static_cast<uint32_t>(ValueKind::Real)) {
      v->real = F64();
      return true;
    }
    if (kind == static_cast<uint32_t>(ValueKind::String)) {
      int32_t len = S32();
      size_t n = len > 0 ? static_cast<size_t>(len) : 0;
      if (n > Remaining()) n = Remaining();  // bytes past the end read as zeros: the text ends there
      // The text stops at the first zero byte while all n bytes are still consumed, e.g. a length
      // of 5 over a b 0 c d gives "ab".
      size_t shown = strnlen(p_ + pos_, n);
      pos_ += n;
      char* text = static_cast<char*>(MEM_ALLOC(shown + 1));
      if (!text) return false;
      std::memcpy(text, p_ + pos_ - n, shown);
      text[shown] = '\0';
      *v = Value_TakeString(text);
      return true;
    }
    if (kind == static_cast<uint32_t>(ValueKind::Array)) {
      int32_t rows;
      // The depth limit matches kValueMaxNesting, the limit that ValueNestingGuard applies when
      // writing.
      if (depth >= kValueMaxNesting || !Count(rows)) return false;
      auto* a = static_cast<ValueArray*>(MEM_ALLOC_CLEAR(sizeof(ValueArray)));
      if (!a) return false;
      a->refCount = 1;
      v->kind = static_cast<uint32_t>(ValueKind::Array);
      v->array = a;  // Value_Free(v) now releases whatever was read
      if (rows > 0) {
        a->rows = static_cast<ValueArrayRow*>(MEM_ALLOC_CLEAR(static_cast<size_t>(rows) * sizeof(ValueArrayRow)));
        if (!a->rows) return Fail(v);
        // The row count is set only once rows exist, so Fail never walks a null rows pointer.
        a->rowCount = rows;
      }
      for (int32_t r = 0; r < rows; ++r) {
        int32_t len;
        if (!Count(len)) return Fail(v);
        // A zero-length row keeps the zeroed {0, null} entry.
        if (len == 0) continue;
        auto* items = static_cast<Value*>(MEM_ALLOC_CLEAR(static_cast<size_t>(len) * sizeof(Value)));
        if (!items) return Fail(v);
        // The row is recorded before its items are read, so Fail also frees a partly read row;
        // items not yet read are still zeroed.
        a->rows[r] = {len, items};
        for (int32_t c = 0; c < len; ++c)
          if (!ReadValue(&items[c], depth + 1)) return Fail(v);
      }
      return true;
    }
    // Other kind words carry nothing more: a marked real keeps its marks without
    // its number; kinds of no known meaning read as undefined.
    if ((kind & kValueKindMask) == static_cast<uint32_t>(ValueKind::Real)) v->kind = kind;
    else *v = Value_Undefined();
    return true;
  }

  // n values into a fresh array of exactly n; false (nothing kept) on failure.
  bool ReadValues(int32_t n, Value** out) {
    *out = nullptr;
    // For n == 0, *out stays null and the call succeeds.
    if (n == 0) return true;
    auto* items = static_cast<Value*>(MEM_ALLOC_CLEAR(static_cast<size_t>(n) * sizeof(Value)));
    if (!items) return false;
    for (int32_t i = 0; i < n; ++i) {
      if (!ReadValue(&items[i], 0)) {
        // Items past i were never read and are still zeroed, so freeing up to and including i is
        // enough.
        for (int32_t j = 0; j <= i; ++j) Value_Free(&items[j]);
        MemFree(items);
        return false;
      }
    }
    *out = items;
    return true;
  }

 private:
  static bool Fail(Value* v) {
    Value_Free(v);
    return false;
  }
  const char* p_;
  size_t n_;
  size_t pos_ = 0;
};

void FreeItems(Value* items, int64_t n) {
  for (int64_t i = 0; i < n; ++i) Value_Free(&items[i]);
  MemFree(items);
}

}  // namespace

std::string DsStack_Write(const CDS_Stack& s) {
  ByteWriter w;
  w.S32(kStackHeader);
  w.S32(s.count);
  // Only the first count items are written.
  w.Values(s.items, s.count);
  return w.Hex();
}

std::string DsQueue_Write(const CDS_Queue& q) {
  ByteWriter w;
  w.S32(kQueueHeader);
  w.S32(q.tail);
  w.S32(q.head);
  w.S32(q.capacity);
  // Every one of the capacity slots is written, not only the live ones, so head and tail point at
  // the same slots after a read.
  w.Values(q.items, q.capacity);
  return w.Hex();
}

std::string DsList_Write(const CDS_List& l) {
  ByteWriter w;
  w.S32(kListHeader);
  w.S32(l.count);
  w.Values(l.items, l.count);
  return w.Hex();
}

std::string DsPriority_Write(const CDS_Priority& p) {
  ByteWriter w;
  w.S32(kPriorityHeader);
  w.S32(p.count);
  // All priorities come first, then all values, each as its own run.
  w.Values(p.priorities, p.count);
  w.Values(p.values, p.count);
  return w.Hex();
}

std::string DsGrid_Write(const CDS_Grid& g) {
  ByteWriter w;
  w.S32(kGridHeader);
  w.S32(g.width);
  w.S32(g.height);
  ValueNestingGuard guard;
  // Column by column: x runs outer and y inner, and DsGrid_Read uses the same order. A zero height
  // writes no cells.
  for (int32_t x = 0; g.height > 0 && x < g.width; ++x)
    for (int32_t y = 0; y < g.height; ++y) w.WriteValue(g.Cell(x, y), guard);
  return w.Hex();
}

bool DsStack_Read(CDS_Stack& s, std::string_view text) {
  std::string bytes = DecodeHex(text);
  ByteReader r(bytes);
  int32_t n;
  Value* items;
  // The text is read fully into locals first, and the stack is cleared and replaced only on
  // success; capacity becomes the count read.
  if (r.S32() != kStackHeader || !r.Count(n) || !r.ReadValues(n, &items)) return false;
  s.Clear();
  s.items = items;
  s.count = s.capacity = n;
  return true;
}

bool DsQueue_Read(CDS_Queue& q, std::string_view text) {
  std::string bytes = DecodeHex(text);
  ByteReader r(bytes);
  if (r.S32() != kQueueHeader) return false;
  int32_t tail = r.S32(), head = r.S32(), capacity;
  Value* items;
  // The header must satisfy 0 <= head <= tail <= capacity before any slot is read.
  if (!r.Count(capacity) || head < 0 || head > tail || tail > capacity) return false;
  if (!r.ReadValues(capacity, &items)) return false;
  q.Clear();
  q.items = items;
  q.capacity = capacity;
  q.head = head;
  q.tail = tail;
  return true;
}

bool DsList_Read(CDS_List& l, std::string_view text) {
  std::string bytes = DecodeHex(text);
  ByteReader r(bytes);
  int32_t n;
  Value* items;
  if (r.S32() != kListHeader || !r.Count(n) || !r.ReadValues(n, &items)) return false;
  l.ReleaseItems();
  l.items = items;
  l.count = l.capacity = n;
  return true;
}

bool DsPriority_Read(CDS_Priority& p, std::string_view text) {
  std::string bytes = DecodeHex(text);
  ByteReader r(bytes);
  int32_t n;
  Value *prios, *values;
  if (r.S32() != kPriorityHeader || !r.Count(n) || !r.ReadValues(n, &prios)) return false;
  // If the values fail, the priorities already read are released, and p stays untouched.
  if (!r.ReadValues(n, &values)) {
    FreeItems(prios, n);
    return false;
  }
  p.Clear();
  p.values = values;
  p.priorities = prios;
  p.count = p.valueCapacity = p.priorityCapacity = n;
  return true;
}

bool DsGrid_Read(CDS_Grid& g, std::string_view text) {
  std::string bytes = DecodeHex(text);
  ByteReader r(bytes);
  if (r.S32() != kGridHeader) return false;
  int32_t w = r.S32(), h = r.S32();
  if (w < 0 || h < 0) return false;
  int64_t n = static_cast<int64_t>(w) * h;
  // Each cell takes at least four bytes, e.g. a 1000 by 1000 grid needs about 4,000,000 bytes
  // left, so oversized headers allocate nothing.
  if (n > kDsMaxElements || static_cast<uint64_t>(n) * 4 > r.Remaining() + 4) return false;
  Value* cells = nullptr;
  if (n > 0) {
    cells = static_cast<Value*>(MEM_ALLOC_CLEAR(static_cast<size_t>(n) * sizeof(Value)));
    if (!cells) return false;
  }
  for (int32_t x = 0; n > 0 && x < w; ++x)
    for (int32_t y = 0; y < h; ++y)
      if (!r.ReadValue(&cells[x + static_cast<int64_t>(y) * w], 0)) {
        FreeItems(cells, n);
        return false;
      }
  // Swapping leaves the old cells in fresh, and its destruction at return releases them.
  CDS_Grid fresh;
  fresh.cells = cells;
  fresh.width = w;
  fresh.height = h;
  std::swap(g.cells, fresh.cells);
  std::swap(g.width, fresh.width);
  std::swap(g.height, fresh.height);
  return true;  // fresh now holds the old cells and frees them
}

// --- Maps -----------------------------------------------------------------------

namespace {

void AppendMapPart(std::string& out, const Value& v) {
  if (v.IsString()) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(v.text ? v.text : ""); *p; ++p) {
      out.push_back(kHexDigits[*p >> 4]);
      out.push_back(kHexDigits[*p & 15]);
    }
    return;
  }
  // The number's bytes from the most significant down, up to the last non-zero one.
  double d = v.AsReal();
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  for (int shift = 56; shift >= 0 && (u << (56 - shift)) != 0; shift -= 8) {
    unsigned b = static_cast<unsigned>((u >> shift) & 0xFF);
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 15]);
  }
}

int UpperNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One key or value up to the next ':' or ','; false when malformed.
bool ParseMapPart(std::string_view part, bool isText, Value* out) {
  // Text needs an even number of digits, and a decoded zero byte ends the string.
  if (isText) {
    if (part.size() % 2) return false;
    std::string text;
    text.reserve(part.size() / 2);
    for (size_t i = 0; i < part.size(); i += 2) {
      int hi = UpperNibble(part[i]), lo = UpperNibble(part[i + 1]);
      if (hi < 0 || lo < 0) return false;
      text.push_back(static_cast<char>(hi << 4 | lo));
    }
    *out = Value_String(text.c_str());
    return true;
  }
  // Digits fill the 64 bits from the top, mirroring AppendMapPart, e.g. 3FF0 gives 1.0 and an
  // empty part gives 0.0.
  if (part.size() > 16) return false;
  uint64_t u = 0;
  for (size_t i = 0; i < part.size(); ++i) {
    int nib = UpperNibble(part[i]);
    if (nib < 0) return false;
    u |= static_cast<uint64_t>(nib) << (60 - 4 * i);
  }
  double d;
  std::memcpy(&d, &u, sizeof d);
  *out = Value_Real(d);
  return true;
}

}  // namespace

std::string DsMap_WriteText(const CDS_Map& m) {
  std::string out;
  for (const DsMapNode* n = m.First(); n; n = m.Next(n)) {
    if (n != m.First()) out.push_back(',');
    // The flag adds 1 for a string key and 2 for a string value, e.g. key "ab" with value 1.0
    // gives 1:6162:3FF0. Entries are comma-separated in map order, and an empty map gives an empty
    // text.
    out.push_back(static_cast<char>('0' + (n->key.IsString() ? 1 : 0) + (n->value.IsString() ? 2 : 0)));
    out.push_back(':');
    AppendMapPart(out, n->key);
    out.push_back(':');
    AppendMapPart(out, n->value);
  }
  return out;
}

// Entries are appended to whatever m already holds. Reading stops silently at the first malformed
// entry, and entries read before it are kept.
void DsMap_ReadText(CDS_Map& m, std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // flag ':' key ':' value (',' | end)
    char flag = text[pos];
    if (flag < '0' || flag > '3' || pos + 1 >= text.size() || text[pos + 1] != ':') return;
    size_t keyStart = pos + 2;
    size_t keyEnd = text.find_first_of(":,", keyStart);
    // The key must end in ':' and the value in ',' or at the end of the text.
    if (keyEnd == std::string_view::npos || text[keyEnd] != ':') return;
    size_t valueStart = keyEnd + 1;
    size_t valueEnd = text.find_first_of(":,", valueStart);
    if (valueEnd == std::string_view::npos) valueEnd = text.size();
    else if (text[valueEnd] != ',') return;
    Value key, value;
    if (!ParseMapPart(text.substr(keyStart, keyEnd - keyStart), (flag - '0') & 1, &key)) return;
    if (!ParseMapPart(text.substr(valueStart, valueEnd - valueStart), (flag - '0') & 2, &value)) {
      Value_Free(&key);
      return;
    }
    // Append copies both parts and does not look for an existing key, so a repeated key becomes a
    // further entry. A refused append, from a full map or a failed allocation, ends the read.
    DsMapNode* added = m.Append(key, value);
    Value_Free(&key);
    Value_Free(&value);
    if (!added) return;
    pos = valueEnd + 1;
  }
}
