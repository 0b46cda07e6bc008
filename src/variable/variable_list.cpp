/*
 * Keeps a scope's variables as nodes chained two ways: by identifier into 64 buckets, and all
 * together newest first. Once the list passes 32 nodes, an open-addressing identifier index is
 * added. Nodes come from a process-wide free list shared by every list and go back to it, so
 * clearing one list feeds the additions of the next. Get, Set and Declare go through Find and
 * AddNode. Clear renews the stamp that tells callers whether a node they hold is still valid.
 * Write and Read use bucket order for the stream form.
 */
#include "variable/variable_list.h"

#include <cstring>
#include <new>

#include "core/console.h"
#include "core/memory.h"
#include "gamedata/gamedata.h"
#include "value/stream.h"
#include "variable/variable.h"

namespace {
// Released nodes from every list are chained through bucketNext, since a free node belongs to no
// bucket.
VariableNode* g_freeNodes = nullptr;  // linked through bucketNext
int64_t g_freeNodeCount = 0;

// Reuses a released node when there is one. Otherwise the memory is raw, so AddNode assigns every
// field itself.
VariableNode* TakeNode() {
  if (VariableNode* n = g_freeNodes) {
    g_freeNodes = n->bucketNext;
    --g_freeNodeCount;
    return n;
  }
  auto* n = static_cast<VariableNode*>(MEM_ALLOC(sizeof(VariableNode)));
  if (!n) throw std::bad_alloc();
  return n;
}

void ReleaseNode(VariableNode* n) {
  n->bucketNext = g_freeNodes;
  g_freeNodes = n;
  ++g_freeNodeCount;
}
}  // namespace

int64_t VariableNode_PoolSize() { return g_freeNodeCount; }

// Only nodes in the free list are freed; nodes still held by a live list are untouched.
void VariableNode_FreePool() {
  while (VariableNode* n = g_freeNodes) {
    g_freeNodes = n->bucketNext;
    MemFree(n);
  }
  g_freeNodeCount = 0;
}

namespace {
// Starts at 1 and only grows, so each construction and each non-empty Clear gets a value that no
// other has had.
uint64_t g_nextStamp = 1;
}

CVariableList::CVariableList() : stamp_(g_nextStamp++) { std::memset(buckets_, 0, sizeof buckets_); }

CVariableList::~CVariableList() { Clear(); }

void* CVariableList::operator new(size_t size) {
  void* p = MemAlloc(size, __FILE__, __LINE__, false);
  if (!p) throw std::bad_alloc();
  return p;
}

void CVariableList::operator delete(void* p) { MemFree(p); }

VariableNode* CVariableList::AddNode(int32_t id) {
  VariableNode* n = TakeNode();
  n->value = Value{};
  n->id = id;
  // kBucketCount is a power of two, so the mask keeps the low six bits: id 70 goes to bucket 6.
  VariableNode*& head = buckets_[id & (kBucketCount - 1)];
  n->bucketNext = head;
  head = n;
  n->allNext = all_;
  all_ = n;
  ++count_;
  // Below the threshold there is no index; the 33rd node builds it, sized from count_.
  if (index_)
    IndexInsert(n);
  else if (count_ > kIndexThreshold)
    GrowIndex();
  return n;
}

void CVariableList::IndexInsert(VariableNode* node) {
  // Keeps the index at most half full, so a probe always meets an empty slot. Example: with 256
  // slots, the 129th node triggers a rebuild to 1024 slots.
  if (static_cast<uint32_t>(count_) * 2 > indexMask_ + 1) {
    GrowIndex();  // rebuilds from the all-nodes list, node included
    return;
  }
  uint32_t i = static_cast<uint32_t>(node->id) & indexMask_;
  while (index_[i].node) i = (i + 1) & indexMask_;
  index_[i] = {node->id, node};
}

void CVariableList::GrowIndex() {
  uint32_t capacity = 64;
  while (capacity < static_cast<uint32_t>(count_) * 4) capacity *= 2;
  auto* slots = static_cast<IndexSlot*>(MEM_ALLOC_CLEAR(capacity * sizeof(IndexSlot)));
  if (!slots) throw std::bad_alloc();
  // The old table is freed only after the new one is allocated, so a failed allocation leaves the
  // old index in place.
  MemFree(index_);
  index_ = slots;
  indexMask_ = capacity - 1;
  for (VariableNode* n = all_; n; n = n->allNext) {
    uint32_t i = static_cast<uint32_t>(n->id) & indexMask_;
    while (index_[i].node) i = (i + 1) & indexMask_;
    index_[i] = {n->id, n};
  }
}

VariableNode* CVariableList::Declare(int32_t id) {
  if (VariableNode* n = Find(id)) return n;
  return AddNode(id);
}

bool CVariableList::Get(int32_t id, int32_t arrayIndex, Value* out) {
  // Clearing the flag first means any index error it shows afterwards came from this access.
  ArrayIndexError.failed = false;
  if (VariableNode* n = Find(id)) return Value_GetElement(out, &n->value, arrayIndex);
  // Get never adds a missing variable; only Set and Declare do.
  if (GameData_Get().options.unsetVariableError) {
    *out = Value_Real(12345678.9);
    return false;
  }
  *out = Value{};
  return true;
}

bool CVariableList::Set(int32_t id, int32_t arrayIndex, const Value* value) {
  ArrayIndexError.failed = false;
  return Value_Assign(&Declare(id)->value, value, arrayIndex);
}

void CVariableList::Clear() {
  if (!all_ && !index_) return;  // already empty: the pool clears every script's locals
  stamp_ = g_nextStamp++;
  VariableNode* n = all_;
  // The list is reset before its values are released, so its fields already read as empty while
  // Value_Free runs.
  all_ = nullptr;
  count_ = 0;
  std::memset(buckets_, 0, sizeof buckets_);
  MemFree(index_);
  index_ = nullptr;
  indexMask_ = 0;
  while (n) {
    VariableNode* next = n->allNext;
    Value_Free(&n->value);
    ReleaseNode(n);
    n = next;
  }
}

void CVariableList::CopyFrom(const CVariableList& source) {
  if (&source == this) return;
  Clear();
  // AddNode pushes onto bucket heads, so each bucket's chain comes out reversed in the copy.
  source.ForEachInBucketOrder([this](const VariableNode* from) {
    VariableNode* n = AddNode(from->id);
    Value_CopyDeep(&n->value, &from->value);
  });
}

bool CVariableList::Write(IValueStream& stream) const {
  bool ok = stream.WriteS32(count_);
  ForEachInBucketOrder([&](const VariableNode* n) {
    // Once a write fails, ok stays false and later writes are skipped, though the walk goes on.
    ok = ok && stream.WriteString(Variable_GetName(n->id)) && Value_Write(stream, &n->value);
  });
  return ok;
}

bool CVariableList::Read(IValueStream& stream) {
  Clear();
  int32_t count;
  // An entry takes at least a one-byte name and a four-byte kind.
  if (!stream.ReadS32(count) || count < 0 || static_cast<uint64_t>(count) * 5 > stream.Remaining()) return false;
  // A count of 1000 with fewer than 5000 bytes left was already refused above, so a bad count
  // cannot drive a long run of reads.
  for (int32_t i = 0; i < count; ++i) {
    char* name = nullptr;
    if (!stream.ReadString(name)) return false;
    int32_t id = Variable_FindUser(name);
    bool ok;
    if (id < 0) {
      OutputConsole.Output("WARNING: Load game failed to find variable \"%s\"\n", name);
      Value dropped;
      // The value is still read so that the stream moves on to the next entry.
      ok = Value_Read(stream, &dropped);
      Value_Free(&dropped);
    } else {
      // Read straight into the node, so that a read array is owned by the variable.
      VariableNode* n = Declare(id);
      // Declare can return a node that already holds a value when the stream names a variable
      // twice, so that value is freed before being overwritten.
      Value_Free(&n->value);
      ok = Value_Read(stream, &n->value);
    }
    // The name is freed on both paths before a failed read returns.
    MemFree(name);
    if (!ok) return false;
  }
  return true;
}
