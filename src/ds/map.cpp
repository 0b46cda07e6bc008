// Maps: entries kept in map order (bucket by bucket, oldest first within a
// bucket), found through an index on the key's CRC-32 register.
//
// Map order is one forward chain through all entries; each entry also knows its
// predecessor within its bucket, so appending at a bucket's tail touches only that
// tail, and the predecessor of a bucket's first entry is the tail of the nearest
// non-empty bucket below.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "ds/ds.h"

namespace {

// A small map finds an entry's place by walking the order; past this many
// entries it keeps the last node of every bucket.
constexpr int32_t kSmallMap = 32;

// Byte-wise table plus the seven derived tables of slicing by eight, which
// takes a real's eight bytes in one step.
struct CrcTables {
  uint32_t t[8][256];
  constexpr CrcTables() : t{} {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};
constexpr CrcTables kCrc;

uint32_t CrcText(const char* s) {
  uint32_t c = 0xFFFFFFFFu;
  if (s)
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
      c = kCrc.t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
}

// The register over the 8 bytes of a double as stored.
uint32_t CrcReal(double d) {
  unsigned char b[8];
  std::memcpy(b, &d, sizeof b);
  uint32_t lo = (b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24) ^ 0xFFFFFFFFu;
  uint32_t hi = b[4] | b[5] << 8 | b[6] << 16 | static_cast<uint32_t>(b[7]) << 24;
  return kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^ kCrc.t[4][lo >> 24] ^
         kCrc.t[3][hi & 0xFF] ^ kCrc.t[2][(hi >> 8) & 0xFF] ^ kCrc.t[1][(hi >> 16) & 0xFF] ^ kCrc.t[0][hi >> 24];
}

// Node chunks and the index grow to megabytes and are read at random.
void* TableAlloc(size_t size, bool clear) {
  void* p = clear ? MEM_ALLOC_CLEAR(size) : MEM_ALLOC(size);
  Mem_PreferLargePages(p, size);
  return p;
}

bool ExactlyEqual(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.Kind()) {
    case ValueKind::Real: return a.real == b.real || std::memcmp(&a.real, &b.real, sizeof(double)) == 0;
    case ValueKind::String: return std::strcmp(a.text ? a.text : "", b.text ? b.text : "") == 0;
    case ValueKind::Array: return a.array == b.array;
    default: return true;
  }
}

bool SameKey(const Value& a, const Value& b) {
  if (a.IsString() || b.IsString())
    return a.IsString() && b.IsString() && std::strcmp(a.text ? a.text : "", b.text ? b.text : "") == 0;
  double x = a.AsReal(), y = b.AsReal();
  return std::memcmp(&x, &y, sizeof x) == 0;
}

}  // namespace

uint32_t CDS_Map::IndexCode(const Value& key, uint32_t hash) {
  if (key.IsString()) return hash;
  double d = key.AsReal();
  if (d >= -2147483648.0 && d < 2147483648.0 && d == static_cast<double>(static_cast<int32_t>(d)))
    return static_cast<uint32_t>(static_cast<int32_t>(d));
  // Mantissa scaled to 31 bits plus the exponent: near numbers stay near.
  if (std::isfinite(d)) {
    int e;
    double m = std::frexp(d, &e) * 2147483648.0;
    return static_cast<uint32_t>(static_cast<int64_t>(m)) + static_cast<uint32_t>(e);
  }
  return hash;
}

uint32_t CDS_Map::Hash(const Value& key) { return key.IsString() ? CrcText(key.text) : CrcReal(key.AsReal()); }

CDS_Map::CDS_Map(uint32_t buckets) {
  if (buckets < 1) buckets = 1;
  if (buckets > kDsMapMaxBuckets) buckets = kDsMapMaxBuckets;
  buckets_ = buckets;
  mask_ = buckets - 1;
}

CDS_Map::~CDS_Map() { Clear(); }

uint32_t CDS_Map::NewNode() {
  uint32_t i = freeNodes_;
  if (i != kDsMapNone) {
    freeNodes_ = Node(i)->next;
  } else {
    i = carved_;
    int c = ChunkOf(i);
    if (!chunks_[c]) {
      size_t size = size_t{1} << (c + kFirstChunkBits);
      chunks_[c] = static_cast<DsMapNode*>(TableAlloc(size * sizeof(DsMapNode), false));
      if (!chunks_[c]) return kDsMapNone;
    }
    ++carved_;
  }
  return i;
}

uint32_t CDS_Map::TailBefore(uint32_t bucket) const {
  size_t w = bucket / 64;
  uint64_t bits = nonEmpty_[w] & ((uint64_t{1} << (bucket % 64)) - 1);
  while (!bits && w > 0) bits = nonEmpty_[--w];
  return bits ? tails_[w * 64 + 63 - static_cast<size_t>(std::countl_zero(bits))] : kDsMapNone;
}

uint32_t CDS_Map::PreviousOf(const DsMapNode* n) const {
  if (n->prev != kDsMapNone) return n->prev;
  if (tails_) return TailBefore(BucketOf(n));
  uint32_t p = kDsMapNone;
  for (uint32_t i = first_; Node(i) != n; i = Node(i)->next) p = i;
  return p;
}

// The index is Robin Hood hashing: a key never sits farther from its home slot
// than the key it passed over, so a search stops at the first slot holding a
// key nearer home than the probe, and a deletion shifts back only keys that
// are away from home. Numbers with consecutive codes fill consecutive slots;
// without this, a search or deletion in such a run would walk to its end.
uint32_t CDS_Map::FindSlot(const Value& key, uint32_t code) const {
  if (!index_) return kDsMapNone;
  uint32_t m = indexCapacity_ - 1;
  for (uint32_t i = SlotOf(code), dist = 0;; i = (i + 1) & m, ++dist) {
    const Slot& s = index_[i];
    if (!s.ref) return kDsMapNone;
    if (s.code == code) {
      if (SameKey(Node(s.ref - 1)->key, key)) return i;
    } else if (Distance(i) < dist) {
      return kDsMapNone;
    }
  }
}

DsMapNode* CDS_Map::Find(const Value& key, uint32_t hash) const {
  uint32_t slot = FindSlot(key, IndexCode(key, hash));
  return slot == kDsMapNone ? nullptr : Node(index_[slot].ref - 1);
}

DsMapNode* CDS_Map::FindExact(const Value& key) const {
  DsMapNode* n = Find(key);
  while (n && !ExactlyEqual(n->key, key)) n = NodeOrNull(n->sameKey);
  return n;
}

void CDS_Map::Place(Slot slot) {
  uint32_t m = indexCapacity_ - 1;
  for (uint32_t i = SlotOf(slot.code), dist = 0;; i = (i + 1) & m, ++dist) {
    if (!index_[i].ref) {
      index_[i] = slot;
      return;
    }
    if (uint32_t d = Distance(i); d < dist) {
      std::swap(slot, index_[i]);
      dist = d;
    }
  }
}

bool CDS_Map::GrowIndex() {
  uint32_t cap = indexCapacity_ ? indexCapacity_ * 2 : 16;
  auto* slots = static_cast<Slot*>(TableAlloc(static_cast<size_t>(cap) * sizeof(Slot), true));
  if (!slots) return false;
  Slot* old = index_;
  uint32_t oldCap = indexCapacity_;
  index_ = slots;
  indexCapacity_ = cap;
  for (uint32_t i = 0; i < oldCap; ++i)
    if (old[i].ref) Place(old[i]);
  MemFree(old);
  return true;
}

void CDS_Map::IndexInsert(uint32_t node) {
  DsMapNode* n = Node(node);
  uint32_t code = IndexCode(n->key, n->hash);
  uint32_t slot = FindSlot(n->key, code);
  if (slot == kDsMapNone) {
    Place({code, node + 1});
    ++indexUsed_;
    return;
  }
  // The key is already present (a read appends without looking): the new entry
  // comes last in map order, as it shares the bucket's tail.
  DsMapNode* last = Node(index_[slot].ref - 1);
  while (last->sameKey != kDsMapNone) last = Node(last->sameKey);
  last->sameKey = node;
}

void CDS_Map::IndexErase(uint32_t slot) {
  uint32_t m = indexCapacity_ - 1;
  uint32_t hole = slot;
  for (uint32_t j = (hole + 1) & m; index_[j].ref && Distance(j) > 0; j = (j + 1) & m) {
    index_[hole] = index_[j];
    hole = j;
  }
  index_[hole] = {0, 0};
  --indexUsed_;
}

void CDS_Map::BuildTails() {
  size_t words = (static_cast<size_t>(buckets_) + 63) / 64;
  tails_ = static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(buckets_) * sizeof(uint32_t)));
  nonEmpty_ = static_cast<uint64_t*>(MEM_ALLOC_CLEAR(words * sizeof(uint64_t)));
  if (!tails_ || !nonEmpty_) {
    MemFree(tails_);
    MemFree(nonEmpty_);
    tails_ = nullptr;
    nonEmpty_ = nullptr;
    return;
  }
  std::fill_n(tails_, buckets_, kDsMapNone);
  for (uint32_t i = first_; i != kDsMapNone; i = Node(i)->next) {
    uint32_t b = BucketOf(Node(i));
    tails_[b] = i;
    nonEmpty_[b / 64] |= uint64_t{1} << (b % 64);
  }
}

DsMapNode* CDS_Map::Append(const Value& key, const Value& value, uint32_t hash) {
  if (count_ >= kDsMaxElements) return nullptr;
  if ((indexUsed_ + 1) * 2 > indexCapacity_ && !GrowIndex()) return nullptr;
  uint32_t i = NewNode();
  if (i == kDsMapNone) return nullptr;
  DsMapNode* node = Node(i);
  Value_Copy(&node->key, &key);
  Value_Copy(&node->value, &value);
  node->hash = hash;
  node->sameKey = kDsMapNone;
  uint32_t b = BucketOf(node);

  // The entry goes after the last entry of a bucket <= b, or first of all.
  uint32_t after = kDsMapNone;
  if (tails_) {
    node->prev = tails_[b];
    after = node->prev != kDsMapNone ? node->prev : TailBefore(b);
    tails_[b] = i;
    nonEmpty_[b / 64] |= uint64_t{1} << (b % 64);
  } else {
    node->prev = kDsMapNone;
    for (uint32_t j = first_; j != kDsMapNone && BucketOf(Node(j)) <= b; j = Node(j)->next) {
      after = j;
      if (BucketOf(Node(j)) == b) node->prev = j;
    }
  }
  DsMapNode* a = NodeOrNull(after);
  node->next = a ? a->next : first_;
  if (a) a->next = i;
  else first_ = i;
  if (node->next == kDsMapNone) last_ = i;

  IndexInsert(i);
  ++count_;
  if (!tails_ && count_ > kSmallMap) BuildTails();
  return node;
}

void CDS_Map::Remove(DsMapNode* node) {
  uint32_t b = BucketOf(node);
  uint32_t p = PreviousOf(node);
  DsMapNode* before = NodeOrNull(p);
  uint32_t self = before ? before->next : first_;

  if (before) before->next = node->next;
  else first_ = node->next;
  if (node->next == kDsMapNone) last_ = p;
  else if (DsMapNode* after = Node(node->next); BucketOf(after) == b) after->prev = node->prev;
  if (tails_ && tails_[b] == self) {
    tails_[b] = node->prev;
    if (node->prev == kDsMapNone) nonEmpty_[b / 64] &= ~(uint64_t{1} << (b % 64));
  }

  uint32_t slot = FindSlot(node->key, IndexCode(node->key, node->hash));
  uint32_t head = index_[slot].ref - 1;
  if (head == self) {
    if (node->sameKey != kDsMapNone) index_[slot].ref = node->sameKey + 1;
    else IndexErase(slot);
  } else {
    DsMapNode* n = Node(head);
    while (n->sameKey != self) n = Node(n->sameKey);
    n->sameKey = node->sameKey;
  }

  Value_Free(&node->key);
  Value_Free(&node->value);
  node->prev = kFree;
  node->next = freeNodes_;
  freeNodes_ = self;
  --count_;
}

void CDS_Map::Clear() {
  ForEachEntry([](const DsMapNode& n) {
    auto& node = const_cast<DsMapNode&>(n);
    Value_Free(&node.key);
    Value_Free(&node.value);
  });
  for (DsMapNode*& c : chunks_) {
    MemFree(c);
    c = nullptr;
  }
  carved_ = 0;
  freeNodes_ = kDsMapNone;
  first_ = last_ = kDsMapNone;
  count_ = 0;
  MemFree(index_);
  index_ = nullptr;
  indexCapacity_ = 0;
  indexUsed_ = 0;
  MemFree(tails_);
  MemFree(nonEmpty_);
  tails_ = nullptr;
  nonEmpty_ = nullptr;
}
