// Maps: entries kept in map order (bucket by bucket, oldest first within a
// bucket), found through an index on the key's CRC-32 register.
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

struct CrcTable {
  uint32_t t[256];
  constexpr CrcTable() : t{} {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
  }
};
constexpr CrcTable kCrc;

uint32_t CrcRegister(const unsigned char* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = kCrc.t[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c;
}

uint32_t CrcText(const char* s) {
  uint32_t c = 0xFFFFFFFFu;
  if (s)
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
      c = kCrc.t[(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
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

}  // namespace

uint32_t CDS_Map::Hash(const Value& key) {
  if (key.IsString()) return CrcText(key.text);
  double d = key.AsReal();
  return CrcRegister(reinterpret_cast<const unsigned char*>(&d), sizeof d);
}

CDS_Map::CDS_Map(uint32_t buckets) {
  if (buckets < 1) buckets = 1;
  if (buckets > kDsMapMaxBuckets) buckets = kDsMapMaxBuckets;
  buckets_ = buckets;
  mask_ = buckets - 1;
}

CDS_Map::~CDS_Map() { Clear(); }

DsMapNode* CDS_Map::NewNode() {
  DsMapNode* n = freeNodes_;
  if (n) {
    freeNodes_ = n->prev;
  } else {
    if (!chunks_ || chunks_->used == chunks_->size) {
      uint32_t size = chunks_ ? std::min<uint32_t>(chunks_->size * 2, 1024) : 4;
      auto* c = static_cast<NodeChunk*>(MEM_ALLOC(sizeof(NodeChunk) + size * sizeof(DsMapNode)));
      if (!c) return nullptr;
      c->next = chunks_;
      c->size = size;
      c->used = 0;
      chunks_ = c;
    }
    n = &chunks_->Nodes()[chunks_->used++];
  }
  std::memset(static_cast<void*>(n), 0, sizeof *n);
  n->live = 1;
  return n;
}

void CDS_Map::FreeChunks() {
  while (chunks_) {
    NodeChunk* next = chunks_->next;
    MemFree(chunks_);
    chunks_ = next;
  }
  freeNodes_ = nullptr;
}

namespace {
bool SameKey(const Value& a, const Value& b) {
  if (a.IsString() || b.IsString())
    return a.IsString() && b.IsString() && std::strcmp(a.text ? a.text : "", b.text ? b.text : "") == 0;
  double x = a.AsReal(), y = b.AsReal();
  return std::memcmp(&x, &y, sizeof x) == 0;
}
}  // namespace

uint32_t CDS_Map::IndexCode(const Value& key) {
  if (key.IsString()) return CrcText(key.text);
  double d = key.AsReal();
  if (d >= -2147483648.0 && d < 2147483648.0 && d == static_cast<double>(static_cast<int32_t>(d)))
    return static_cast<uint32_t>(static_cast<int32_t>(d));
  // Mantissa scaled to 31 bits plus the exponent: near numbers stay near.
  if (std::isfinite(d)) {
    int e;
    double m = std::frexp(d, &e) * 2147483648.0;
    return static_cast<uint32_t>(static_cast<int64_t>(m)) + static_cast<uint32_t>(e);
  }
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return static_cast<uint32_t>(u ^ (u >> 32));
}

DsMapNode* CDS_Map::IndexFind(const Value& key, uint32_t code) const {
  if (!index_) return nullptr;
  uint32_t m = indexCapacity_ - 1;
  for (uint32_t i = SlotOf(code);; i = (i + 1) & m) {
    const Slot& s = index_[i];
    if (!s.node) return nullptr;
    if (s.code == code && SameKey(s.node->key, key)) return s.node;
  }
}

DsMapNode* CDS_Map::Find(const Value& key) const { return IndexFind(key, IndexCode(key)); }

DsMapNode* CDS_Map::FindExact(const Value& key) const {
  for (DsMapNode* n = Find(key); n; n = n->sameKey)
    if (ExactlyEqual(n->key, key)) return n;
  return nullptr;
}

bool CDS_Map::GrowIndex() {
  uint32_t cap = indexCapacity_ ? indexCapacity_ * 2 : 16;
  auto* slots = static_cast<Slot*>(MEM_ALLOC_CLEAR(static_cast<size_t>(cap) * sizeof(Slot)));
  if (!slots) return false;
  Slot* old = index_;
  uint32_t oldCap = indexCapacity_;
  index_ = slots;
  indexCapacity_ = cap;
  for (uint32_t i = 0; i < oldCap; ++i) {
    if (!old[i].node) continue;
    uint32_t j = SlotOf(old[i].code);
    while (index_[j].node) j = (j + 1) & (cap - 1);
    index_[j] = old[i];
  }
  MemFree(old);
  return true;
}

void CDS_Map::IndexInsert(DsMapNode* node, uint32_t code) {
  uint32_t m = indexCapacity_ - 1;
  for (uint32_t i = SlotOf(code);; i = (i + 1) & m) {
    Slot& s = index_[i];
    if (!s.node) {
      s = {code, node};
      ++indexUsed_;
      return;
    }
    if (s.code == code && SameKey(s.node->key, node->key)) {
      // The key is already present (a read appends without looking): the new
      // node comes last in map order.
      DsMapNode* n = s.node;
      while (n->sameKey) n = n->sameKey;
      n->sameKey = node;
      return;
    }
  }
}

void CDS_Map::IndexErase(DsMapNode* head, uint32_t code) {
  // Backward-shift deletion keeps every probe sequence unbroken.
  uint32_t m = indexCapacity_ - 1;
  uint32_t i = SlotOf(code);
  while (index_[i].node && index_[i].node != head) i = (i + 1) & m;
  if (!index_[i].node) return;
  if (head->sameKey) {
    index_[i].node = head->sameKey;
    return;
  }
  uint32_t hole = i;
  for (uint32_t j = (i + 1) & m; index_[j].node; j = (j + 1) & m) {
    uint32_t home = SlotOf(index_[j].code);
    // Moves into the hole when its home lies cyclically outside (hole, j].
    if (((j - home) & m) >= ((j - hole) & m)) {
      index_[hole] = index_[j];
      hole = j;
    }
  }
  index_[hole] = {0, nullptr};
  --indexUsed_;
}

void CDS_Map::BuildTails() {
  size_t words = (static_cast<size_t>(buckets_) + 63) / 64;
  tails_ = static_cast<DsMapNode**>(MEM_ALLOC_CLEAR(static_cast<size_t>(buckets_) * sizeof(DsMapNode*)));
  nonEmpty_ = static_cast<uint64_t*>(MEM_ALLOC_CLEAR(words * sizeof(uint64_t)));
  if (!tails_ || !nonEmpty_) {
    MemFree(tails_);
    MemFree(nonEmpty_);
    tails_ = nullptr;
    nonEmpty_ = nullptr;
    return;
  }
  for (DsMapNode* n = first_; n; n = n->next) {
    uint32_t b = BucketOf(n);
    tails_[b] = n;
    nonEmpty_[b / 64] |= uint64_t{1} << (b % 64);
  }
}

DsMapNode* CDS_Map::Append(const Value& key, const Value& value) {
  if (count_ >= kDsMaxElements) return nullptr;
  if ((indexUsed_ + 1) * 2 > indexCapacity_ && !GrowIndex()) return nullptr;
  DsMapNode* node = NewNode();
  if (!node) return nullptr;
  node->hash = Hash(key);
  Value_Copy(&node->key, &key);
  Value_Copy(&node->value, &value);
  uint32_t b = BucketOf(node);

  // The node goes after the last node of a bucket <= b, or first of all.
  DsMapNode* after = nullptr;
  if (tails_) {
    if (tails_[b]) {
      after = tails_[b];
    } else {
      size_t w = b / 64;
      uint64_t bits = nonEmpty_[w] & ((uint64_t{1} << (b % 64)) - 1);
      while (!bits && w > 0) bits = nonEmpty_[--w];
      if (bits) after = tails_[w * 64 + 63 - static_cast<size_t>(std::countl_zero(bits))];
    }
    tails_[b] = node;
    nonEmpty_[b / 64] |= uint64_t{1} << (b % 64);
  } else {
    after = last_;
    while (after && BucketOf(after) > b) after = after->prev;
  }
  node->prev = after;
  node->next = after ? after->next : first_;
  if (node->next) node->next->prev = node;
  else last_ = node;
  if (after) after->next = node;
  else first_ = node;

  IndexInsert(node, IndexCode(node->key));
  ++count_;
  if (!tails_ && count_ > kSmallMap) BuildTails();
  return node;
}

void CDS_Map::Remove(DsMapNode* node) {
  uint32_t b = BucketOf(node);
  if (tails_ && tails_[b] == node) {
    if (node->prev && BucketOf(node->prev) == b) {
      tails_[b] = node->prev;
    } else {
      tails_[b] = nullptr;
      nonEmpty_[b / 64] &= ~(uint64_t{1} << (b % 64));
    }
  }
  if (node->prev) node->prev->next = node->next;
  else first_ = node->next;
  if (node->next) node->next->prev = node->prev;
  else last_ = node->prev;

  uint32_t code = IndexCode(node->key);
  DsMapNode* head = IndexFind(node->key, code);
  if (head == node) {
    IndexErase(node, code);
  } else {
    for (DsMapNode* n = head; n; n = n->sameKey)
      if (n->sameKey == node) {
        n->sameKey = node->sameKey;
        break;
      }
  }
  Value_Free(&node->key);
  Value_Free(&node->value);
  node->live = 0;
  node->prev = freeNodes_;
  freeNodes_ = node;
  --count_;
}

void CDS_Map::Clear() {
  ForEachEntry([](const DsMapNode& n) {
    auto& node = const_cast<DsMapNode&>(n);
    Value_Free(&node.key);
    Value_Free(&node.value);
  });
  FreeChunks();
  first_ = last_ = nullptr;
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
