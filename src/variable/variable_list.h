// CVariableList: the user variables of one scope (globals, one instance, the
// locals of one execution), stored by identifier.
#pragma once
#include <cstddef>
#include <cstdint>

#include "value/value.h"

class IValueStream;

struct VariableNode {
  VariableNode* bucketNext;
  VariableNode* allNext;  // all nodes of the list, newest first
  Value value;
  int32_t id;
};

class CVariableList {
 public:
  static constexpr int kBucketCount = 64;

  CVariableList();
  virtual ~CVariableList();
  CVariableList(const CVariableList&) = delete;
  CVariableList& operator=(const CVariableList&) = delete;
  static void* operator new(size_t size);
  static void operator delete(void* p);

  // Clears ArrayIndexError.failed, then reads the whole value or one element.
  // A variable that was never set reads as Real 0 (success), or, when the game
  // asks for errors on such reads, as Real 12345678.9 with failure.
  bool Get(int32_t id, int32_t arrayIndex, Value* out);
  // Clears ArrayIndexError.failed, adds the variable when new, then Value_Assign.
  bool Set(int32_t id, int32_t arrayIndex, const Value* value);
  // Finds or adds the node, leaving its value as it is.
  VariableNode* Declare(int32_t id);
  VariableNode* Find(int32_t id) const;
  // Releases every value; the nodes go to the process-wide free list.
  void Clear();
  // Clear, then a node for each node of source with its value copied deep
  // (arrays cloned, not shared).
  void CopyFrom(const CVariableList& source);
  // The stream form: the count, then per node in bucket order its name and value.
  bool Write(IValueStream& stream) const;
  // Clears, then reads the stream form; names unknown to this run are logged and
  // their values dropped. False for a truncated or malformed stream.
  bool Read(IValueStream& stream);

  int32_t Count() const { return count_; }
  // Nodes keep their address until the list is cleared or destroyed. The stamp,
  // never the same for two lists or two clearings, lets a caller keep a node it
  // found: while list and stamp match, the node is still this list's.
  uint64_t Stamp() const { return stamp_; }
  VariableNode* Newest() const { return all_; }
  // Bucket 0 to 63, each from its head: the order of the stream form.
  template <class F>
  void ForEachInBucketOrder(F&& f) const {
    for (VariableNode* head : buckets_)
      for (VariableNode* n = head; n; n = n->bucketNext) f(n);
  }

 private:
  // Past this many nodes an identifier index backs the 64 buckets, so a lookup
  // costs the same however many variables the list holds. The buckets stay the
  // order of iteration.
  static constexpr int32_t kIndexThreshold = 32;
  struct IndexSlot {
    int32_t id;
    VariableNode* node;  // null: empty slot
  };

  VariableNode* AddNode(int32_t id);
  void IndexInsert(VariableNode* node);
  void GrowIndex();

  VariableNode* buckets_[kBucketCount];
  VariableNode* all_ = nullptr;
  int32_t count_ = 0;
  IndexSlot* index_ = nullptr;
  uint32_t indexMask_ = 0;
  uint64_t stamp_;
};

inline VariableNode* CVariableList::Find(int32_t id) const {
  if (index_) {
    // Identifiers are dense, so the low bits spread them evenly.
    for (uint32_t i = static_cast<uint32_t>(id) & indexMask_;; i = (i + 1) & indexMask_) {
      const IndexSlot& s = index_[i];
      if (!s.node || s.id == id) return s.node;
    }
  }
  for (VariableNode* n = buckets_[id & (kBucketCount - 1)]; n; n = n->bucketNext)
    if (n->id == id) return n;
  return nullptr;
}

// The released nodes kept for reuse by every list.
int64_t VariableNode_PoolSize();
void VariableNode_FreePool();  // shutdown
