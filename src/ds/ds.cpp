// The comparison, the id tables, stacks, queues, lists and priority queues.
#include "ds/ds.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "stringmath/random.h"

namespace {

// Default tolerance for Ds_Compare on reals; Ds_SetPrecision stores its absolute value and
// Ds_Shutdown restores this default.
double g_precision = 0.00000001;

// Bits beyond the kind that flag a Real as the id of a nested list or map; CollectMarked follows
// them when structures are destroyed.
constexpr uint32_t kMarks = kValueMarkNestedList | kValueMarkNestedMap;

// Grows an element array to hold `needed` Values; new elements are Real 0.
bool GrowTo(Value*& items, int32_t& capacity, int64_t newCapacity) {
  if (newCapacity > kDsMaxElements) newCapacity = kDsMaxElements;
  if (newCapacity <= capacity) return newCapacity >= 0 && capacity >= newCapacity;
  // MEM_REALLOC may move the block, so any pointer previously taken into `items` is stale after a
  // successful grow.
  void* p = MEM_REALLOC(items, static_cast<size_t>(newCapacity) * sizeof(Value));
  if (!p) return false;
  items = static_cast<Value*>(p);
  capacity = static_cast<int32_t>(newCapacity);
  return true;
}

// Room for one more element at `used`, growing by 16 when full.
bool RoomForOne(Value*& items, int32_t& capacity, int32_t used) {
  // Callers pass the next free index, such as count or tail, as `used`.
  if (used < capacity) return true;
  // Refuses once the limit is reached, so a full array never asks GrowTo for a capacity that would
  // be capped back to its current size.
  if (used >= kDsMaxElements) return false;
  return GrowTo(items, capacity, static_cast<int64_t>(capacity) + 16);
}

void FreeValues(Value* items, int32_t n) {
  for (int32_t i = 0; i < n; ++i) Value_Free(&items[i]);
}

// Releases and frees a whole element array.
void FreeArray(Value*& items, int32_t n, int32_t& capacity) {
  FreeValues(items, n);
  MemFree(items);
  items = nullptr;
  capacity = 0;
}

// Builds a fresh copy of `n` elements and only then writes the outputs, so a failed allocation
// leaves `items` and `capacity` untouched. With n == 0 the result is a null array with capacity 0.
bool CopyArray(Value*& items, int32_t& capacity, const Value* src, int32_t n) {
  Value* copy = nullptr;
  if (n > 0) {
    copy = static_cast<Value*>(MEM_ALLOC_CLEAR(static_cast<size_t>(n) * sizeof(Value)));
    if (!copy) return false;
    for (int32_t i = 0; i < n; ++i) Value_Copy(&copy[i], &src[i]);
  }
  items = copy;
  capacity = n;
  return true;
}

// Maps a 63-bit random draw into [0, n) by modulo; n must be positive.
uint32_t RandomBelow(int64_t n) { return static_cast<uint32_t>(Random_Next63() % n); }

// Id table for one structure kind. An id is a slot index, and freed slots are reused lowest-first.
template <class T>
struct DsTable {
  std::vector<T*> slots;
  // For example, with slots [A, null, C] and firstFree 1, Add stores into slot 1 and moves
  // firstFree to 2.
  size_t firstFree = 0;  // every slot below it is taken

  int32_t Add(T* p) {
    while (firstFree < slots.size() && slots[firstFree]) ++firstFree;
    if (firstFree < slots.size()) {
      slots[firstFree] = p;
      return static_cast<int32_t>(firstFree++);
    }
    // No free slot was left, so the new id is the next index and every slot is taken again.
    slots.push_back(p);
    firstFree = slots.size();
    return static_cast<int32_t>(slots.size() - 1);
  }
  T* Get(int32_t id) const {
    return id >= 0 && static_cast<size_t>(id) < slots.size() ? slots[static_cast<size_t>(id)] : nullptr;
  }
  T* Detach(int32_t id) {
    T* p = Get(id);
    if (p) {
      slots[static_cast<size_t>(id)] = nullptr;
      // Lowering firstFree keeps the invariant, so the next Add reuses this id.
      if (static_cast<size_t>(id) < firstFree) firstFree = static_cast<size_t>(id);
    }
    return p;
  }
  void DeleteAll() {
    for (T* p : slots) delete p;
    slots.clear();
    slots.shrink_to_fit();
    firstFree = 0;
  }
  // A linear scan over the slots; freed slots still occupy entries and count as zero.
  int32_t Live() const {
    int32_t n = 0;
    for (T* p : slots) n += p != nullptr;
    return n;
  }
};

DsTable<CDS_Stack> g_stacks;
DsTable<CDS_Queue> g_queues;
DsTable<CDS_List> g_lists;
DsTable<CDS_Map> g_maps;
DsTable<CDS_Priority> g_priorities;
DsTable<CDS_Grid> g_grids;

struct Nested {
  DsKind kind;
  int32_t id;
};

void CollectMarked(const Value& v, std::vector<Nested>& work) {
  if (!v.IsReal() || !(v.kind & kMarks)) return;
  // Rounds to the nearest int. Values outside the int32 range become -1, which Get treats as a
  // missing structure.
  int32_t id = v.real >= -2147483648.0 && v.real < 2147483648.0 ? static_cast<int32_t>(std::lrint(v.real)) : -1;
  // A value with both marks set queues both a list and a map with the same id.
  if (v.kind & kValueMarkNestedList) work.push_back({DsKind::List, id});
  if (v.kind & kValueMarkNestedMap) work.push_back({DsKind::Map, id});
}

void CollectList(const CDS_List& l, std::vector<Nested>& work) {
  for (int32_t i = 0; i < l.count; ++i) CollectMarked(l.items[i], work);
}
void CollectMap(const CDS_Map& m, std::vector<Nested>& work) {
  m.ForEachEntry([&](const DsMapNode& n) { CollectMarked(n.value, work); });
}

// Destroys every structure on the work list and what their marked elements name.
// `keep` (a structure being cleared) is never destroyed, so a list naming itself
// is emptied rather than freed under its own feet.
void DestroyWork(std::vector<Nested>& work, const void* keep) {
  // Uses an explicit work list instead of recursion, so deep nesting cannot exhaust the call
  // stack.
  while (!work.empty()) {
    Nested n = work.back();
    work.pop_back();
    if (n.kind == DsKind::List) {
      CDS_List* l = g_lists.Get(n.id);
      if (!l || l == keep) continue;
      // Detaching before collecting children means a later entry naming the same structure finds
      // an empty slot and is skipped. Cycles and shared children are therefore destroyed only
      // once.
      g_lists.Detach(n.id);
      CollectList(*l, work);
      delete l;
    } else {
      CDS_Map* m = g_maps.Get(n.id);
      if (!m || m == keep) continue;
      g_maps.Detach(n.id);
      CollectMap(*m, work);
      delete m;
    }
  }
}

}  // namespace

// --- Comparison -----------------------------------------------------------------

double Ds_GetPrecision() { return g_precision; }
void Ds_SetPrecision(double p) { g_precision = std::fabs(p); }

// Orders values for find and sort. Reals before strings, and any other kind last. Kinds are
// compared as whole words, so a Real carrying a nesting mark falls into the last group.
int Ds_Compare(const Value& a, const Value& b) {
  constexpr uint32_t kReal = static_cast<uint32_t>(ValueKind::Real);
  constexpr uint32_t kString = static_cast<uint32_t>(ValueKind::String);
  if (a.kind == kReal && b.kind == kReal) {
    // Both reals are narrowed to float before subtracting. For example, 1.0 and 1.0 + 1e-9 both
    // become 1.0f, so d is 0 and they compare equal.
    float d = static_cast<float>(a.real) - static_cast<float>(b.real);
    if (g_precision > std::fabs(static_cast<double>(d))) return 0;
    return d < 0 ? -1 : 1;
  }
  if (a.kind == kString && b.kind == kString) {
    // A null string sorts after any non-null string, and two null strings are equal.
    if (!a.text) return b.text ? 1 : 0;
    if (!b.text) return -1;
    int c = std::strcmp(a.text, b.text);
    // Reduces strcmp's result to exactly -1, 0 or 1.
    return (c > 0) - (c < 0);
  }
  if (a.kind != kReal && a.kind != kString) return 1;
  if (b.kind != kReal && b.kind != kString) return -1;
  return a.kind == kReal ? -1 : 1;
}

// --- Stack -----------------------------------------------------------------------

CDS_Stack::~CDS_Stack() { Clear(); }

bool CDS_Stack::Push(const Value& v) {
  if (!RoomForOne(items, capacity, count)) return false;
  Value_Copy(&items[count++], &v);
  return true;
}

// On success the popped element's ownership moves to `out` without a copy. The slot is zeroed so
// Clear does not free it a second time.
bool CDS_Stack::Pop(Value* out) {
  if (count == 0) {
    *out = Value{};
    return false;
  }
  *out = items[--count];
  items[count] = Value{};
  return true;
}

void CDS_Stack::Clear() {
  FreeArray(items, count, capacity);
  count = 0;
}

// Copies first and clears after, so a failed copy leaves this stack as it was. Copying onto itself
// is a successful no-op.
bool CDS_Stack::CopyFrom(const CDS_Stack& src) {
  if (&src == this) return true;
  Value* copy;
  int32_t cap;
  if (!CopyArray(copy, cap, src.items, src.count)) return false;
  Clear();
  items = copy;
  capacity = cap;
  count = src.count;
  return true;
}

// --- Queue -----------------------------------------------------------------------

CDS_Queue::~CDS_Queue() { Clear(); }

// Space is checked against `tail`, not the live count, so slots already freed by Dequeue are only
// reused after Dequeue compacts the array.
bool CDS_Queue::Enqueue(const Value& v) {
  if (!RoomForOne(items, capacity, tail)) return false;
  Value_Copy(&items[tail++], &v);
  return true;
}

bool CDS_Queue::Dequeue(Value* out) {
  if (head >= tail) {
    *out = Value{};
    return false;
  }
  *out = items[head];
  items[head++] = Value{};
  // Compacts once more than 16 slots and over half of the used prefix are consumed. For example,
  // with head 17 and tail 30, the 13 live elements move to 0..12, slots 13..29 are zeroed, tail
  // becomes 13 and head becomes 0.
  if (head > 16 && head > tail / 2) {
    int32_t live = tail - head;
    std::memmove(items, items + head, static_cast<size_t>(live) * sizeof(Value));
    std::memset(static_cast<void*>(items + live), 0, static_cast<size_t>(tail - live) * sizeof(Value));
    tail = live;
    head = 0;
  }
  return true;
}

void CDS_Queue::Clear() {
  // Frees every slot up to capacity, not just head..tail. Consumed slots were zeroed by Dequeue.
  FreeArray(items, capacity, capacity);
  head = tail = 0;
}

bool CDS_Queue::CopyFrom(const CDS_Queue& src) {
  if (&src == this) return true;
  Value* copy;
  int32_t cap;
  // Copies the whole capacity, including consumed and unused slots, so head and tail keep their
  // meaning in the copy.
  if (!CopyArray(copy, cap, src.items, src.capacity)) return false;
  Clear();
  items = copy;
  capacity = cap;
  head = src.head;
  tail = src.tail;
  return true;
}

// --- List ------------------------------------------------------------------------

CDS_List::~CDS_List() { ReleaseItems(); }

// Grows capacity by 16 at a time. For Add, once capacity reaches 128 it grows by an eighth
// instead. For example, a capacity of 128 with 129 needed becomes 144, while Insert and Set always
// step by 16.
bool CDS_List::Reserve(int64_t needed, bool listAddGrowth) {
  if (needed <= capacity) return true;
  if (needed > kDsMaxElements) return false;
  int64_t grown = capacity;
  while (grown < needed) grown += listAddGrowth && grown >= 128 ? grown / 8 : 16;
  // GrowTo caps at the element limit, so success also requires that the capped capacity covers
  // `needed`.
  return GrowTo(items, capacity, grown) && capacity >= needed;
}

bool CDS_List::Add(const Value& v) {
  if (!Reserve(static_cast<int64_t>(count) + 1, true)) return false;
  Value_Copy(&items[count++], &v);
  return true;
}

bool CDS_List::Insert(int32_t pos, const Value& v) {
  // A position equal to count appends.
  if (pos < 0 || pos > count) return false;
  if (!Reserve(static_cast<int64_t>(count) + 1, false)) return false;
  // Shifts the raw Value bytes one slot right. Ownership moves with them, so nothing is copied or
  // freed.
  std::memmove(static_cast<void*>(items + pos + 1), items + pos, static_cast<size_t>(count - pos) * sizeof(Value));
  Value_Copy(&items[pos], &v);
  ++count;
  return true;
}

bool CDS_List::Set(int32_t pos, const Value& v, Value* previous) {
  if (previous) *previous = Value{};
  if (pos < 0) return false;
  // Setting past the end first extends the list with default Values up to and including `pos`.
  if (pos >= count) {
    if (!Reserve(static_cast<int64_t>(pos) + 1, false)) return false;
    for (int32_t i = count; i <= pos; ++i) items[i] = Value{};
    count = pos + 1;
  }
  Value old = items[pos];
  Value_Copy(&items[pos], &v);
  if (previous) {
    *previous = old;
    previous->kind &= kValueKindMask;
  } else {
    Value_Free(&old);
  }
  return true;
}

bool CDS_List::Delete(int32_t pos) {
  if (pos < 0 || pos >= count) return false;
  Value_Free(&items[pos]);
  // Closes the gap by a raw shift, then zeroes the now-duplicated last slot so it is not freed
  // twice.
  std::memmove(static_cast<void*>(items + pos), items + pos + 1, static_cast<size_t>(count - pos - 1) * sizeof(Value));
  items[--count] = Value{};
  return true;
}

int32_t CDS_List::FindIndex(const Value& v) const {
  for (int32_t i = 0; i < count; ++i)
    if (Ds_Compare(items[i], v) == 0) return i;
  return -1;
}

void CDS_List::ReleaseItems() {
  FreeArray(items, count, capacity);
  count = 0;
}

bool CDS_List::CopyFrom(const CDS_List& src) {
  if (&src == this) return true;
  Value* copy;
  int32_t cap;
  if (!CopyArray(copy, cap, src.items, src.count)) return false;
  ReleaseItems();
  items = copy;
  capacity = cap;
  count = src.count;
  return true;
}

void CDS_List::Sort(bool ascending) {
  // Insertion sort by adjacent swaps: ascending keeps equal elements in order,
  // descending reverses them.
  for (int32_t i = 1; i < count; ++i) {
    for (int32_t j = i; j > 0; --j) {
      int c = Ds_Compare(items[j - 1], items[j]);
      if (ascending ? c <= 0 : c > 0) break;
      // Swaps raw Values without copying, so ownership of strings stays with exactly one slot.
      Value t = items[j - 1];
      items[j - 1] = items[j];
      items[j] = t;
    }
  }
}

void CDS_List::Shuffle() {
  if (count <= 0) return;
  // Performs 8*count swaps of two positions drawn independently. A draw may pick the same slot
  // twice, which leaves it in place.
  for (int64_t k = 0, n = static_cast<int64_t>(count) * 8; k < n; ++k) {
    uint32_t r1 = RandomBelow(count);
    uint32_t r2 = RandomBelow(count);
    Value t = items[r1];
    items[r1] = items[r2];
    items[r2] = t;
  }
}

// --- Priority queue ----------------------------------------------------------------

CDS_Priority::~CDS_Priority() { Clear(); }

// Values and priorities are parallel arrays with separate capacities. Both are grown before either
// is written, so a failure adds nothing.
bool CDS_Priority::Add(const Value& v, const Value& prio) {
  if (!RoomForOne(values, valueCapacity, count) || !RoomForOne(priorities, priorityCapacity, count)) return false;
  Value_Copy(&values[count], &v);
  Value_Copy(&priorities[count], &prio);
  ++count;
  return true;
}

int32_t CDS_Priority::FindValue(const Value& v) const {
  for (int32_t i = 0; i < count; ++i)
    if (Ds_Compare(values[i], v) == 0) return i;
  return -1;
}

int32_t CDS_Priority::FindMin() const {
  // Returns -1 when the queue is empty. Comparing with a strict < keeps the earliest index among
  // equal priorities.
  int32_t best = count > 0 ? 0 : -1;
  for (int32_t i = 1; i < count; ++i)
    if (Ds_Compare(priorities[i], priorities[best]) < 0) best = i;
  return best;
}

int32_t CDS_Priority::FindMax() const {
  int32_t best = count > 0 ? 0 : -1;
  for (int32_t i = 1; i < count; ++i)
    if (Ds_Compare(priorities[i], priorities[best]) > 0) best = i;
  return best;
}

// Fills the hole with the last element, so removal is O(1) and insertion order is not kept.
void CDS_Priority::RemoveAt(int32_t i) {
  if (i < 0 || i >= count) return;
  Value_Free(&values[i]);
  Value_Free(&priorities[i]);
  --count;
  values[i] = values[count];
  priorities[i] = priorities[count];
  values[count] = Value{};
  priorities[count] = Value{};
}

void CDS_Priority::Clear() {
  // The count is saved before either free so that both arrays release the same number of elements.
  int32_t n = count;
  FreeArray(values, n, valueCapacity);
  FreeArray(priorities, n, priorityCapacity);
  count = 0;
}

bool CDS_Priority::CopyFrom(const CDS_Priority& src) {
  if (&src == this) return true;
  Value *v, *p;
  int32_t vc, pc;
  if (!CopyArray(v, vc, src.values, src.count)) return false;
  // If the second copy fails, the first copy is released so this queue is left unchanged.
  if (!CopyArray(p, pc, src.priorities, src.count)) {
    FreeArray(v, src.count, vc);
    return false;
  }
  Clear();
  values = v;
  valueCapacity = vc;
  priorities = p;
  priorityCapacity = pc;
  count = src.count;
  return true;
}

// --- Tables --------------------------------------------------------------------------

int32_t Ds_AddStack(CDS_Stack* s) { return g_stacks.Add(s); }
int32_t Ds_AddQueue(CDS_Queue* q) { return g_queues.Add(q); }
int32_t Ds_AddList(CDS_List* l) { return g_lists.Add(l); }
int32_t Ds_AddMap(CDS_Map* m) { return g_maps.Add(m); }
int32_t Ds_AddPriority(CDS_Priority* p) { return g_priorities.Add(p); }
int32_t Ds_AddGrid(CDS_Grid* g) { return g_grids.Add(g); }
CDS_Stack* Ds_GetStack(int32_t id) { return g_stacks.Get(id); }
CDS_Queue* Ds_GetQueue(int32_t id) { return g_queues.Get(id); }
CDS_List* Ds_GetList(int32_t id) { return g_lists.Get(id); }
CDS_Map* Ds_GetMap(int32_t id) { return g_maps.Get(id); }
CDS_Priority* Ds_GetPriority(int32_t id) { return g_priorities.Get(id); }
CDS_Grid* Ds_GetGrid(int32_t id) { return g_grids.Get(id); }

// `type` is cast to DsKind unchecked; a value matching no kind reports false.
bool Ds_Exists(int32_t id, int32_t type) {
  switch (static_cast<DsKind>(type)) {
    case DsKind::Map: return g_maps.Get(id) != nullptr;
    case DsKind::List: return g_lists.Get(id) != nullptr;
    case DsKind::Stack: return g_stacks.Get(id) != nullptr;
    case DsKind::Queue: return g_queues.Get(id) != nullptr;
    case DsKind::Grid: return g_grids.Get(id) != nullptr;
    case DsKind::Priority: return g_priorities.Get(id) != nullptr;
  }
  return false;
}

void Ds_ClearNesting(DsKind kind, int32_t id) {
  std::vector<Nested> work;
  if (kind == DsKind::List) {
    CDS_List* l = g_lists.Get(id);
    if (!l) return;
    // Children are collected before ReleaseItems frees the elements that name them. The cleared
    // list itself is passed as `keep`, so it survives even if it names itself.
    CollectList(*l, work);
    DestroyWork(work, l);
    l->ReleaseItems();
  } else if (kind == DsKind::Map) {
    CDS_Map* m = g_maps.Get(id);
    if (!m) return;
    CollectMap(*m, work);
    DestroyWork(work, m);
    m->Clear();
  }
}

// Lists and maps go through the work list, so the structures their marked elements name are
// destroyed too. The other kinds are deleted alone, and deleting a null from an unknown id is
// harmless.
void Ds_Destroy(DsKind kind, int32_t id) {
  switch (kind) {
    case DsKind::List:
    case DsKind::Map: {
      std::vector<Nested> work{{kind, id}};
      DestroyWork(work, nullptr);
      break;
    }
    case DsKind::Stack: delete g_stacks.Detach(id); break;
    case DsKind::Queue: delete g_queues.Detach(id); break;
    case DsKind::Grid: delete g_grids.Detach(id); break;
    case DsKind::Priority: delete g_priorities.Detach(id); break;
  }
}

// Deletes every live structure in every table and empties the tables, so ids start again from 0.
void Ds_Shutdown() {
  g_stacks.DeleteAll();
  g_queues.DeleteAll();
  g_lists.DeleteAll();
  g_maps.DeleteAll();
  g_priorities.DeleteAll();
  g_grids.DeleteAll();
  g_precision = 0.00000001;
}

int32_t Ds_LiveCount(DsKind kind) {
  switch (kind) {
    case DsKind::Map: return g_maps.Live();
    case DsKind::List: return g_lists.Live();
    case DsKind::Stack: return g_stacks.Live();
    case DsKind::Queue: return g_queues.Live();
    case DsKind::Grid: return g_grids.Live();
    case DsKind::Priority: return g_priorities.Live();
  }
  return 0;
}

// --- Model API for other subsystems ------------------------------------------------------

namespace {
// The key borrows the caller's text, and a null key becomes the empty string. It must not outlive
// `key`.
Value TextKey(const char* key) {
  Value k{};
  k.kind = static_cast<uint32_t>(ValueKind::String);
  k.text = const_cast<char*>(key ? key : "");
  return k;  // borrowed: never freed
}

bool SetMarked(int32_t id, const char* key, int32_t child, uint32_t mark) {
  // Stores the child id as a Real with a nesting mark, which DestroyWork follows when this map is
  // destroyed or cleared.
  Value v = Value_Real(child);
  v.kind |= mark;
  return DsMap_SetValue(id, TextKey(key), v);
}
}  // namespace

int32_t DsMap_Create() { return Ds_AddMap(new CDS_Map()); }
bool DsMap_Exists(int32_t id) { return g_maps.Get(id) != nullptr; }
void DsMap_Destroy(int32_t id) { Ds_Destroy(DsKind::Map, id); }

bool DsMap_SetValue(int32_t id, const Value& key, const Value& value) {
  CDS_Map* m = g_maps.Get(id);
  if (!m) return false;
  // The hash is computed once and reused for both the lookup and the append.
  uint32_t hash = CDS_Map::Hash(key);
  if (DsMapNode* n = m->Find(key, hash)) {
    // An existing entry gets both its key and its value replaced by fresh copies.
    Value_Free(&n->key);
    Value_Free(&n->value);
    Value_Copy(&n->key, &key);
    Value_Copy(&n->value, &value);
    return true;
  }
  return m->Append(key, value, hash) != nullptr;
}

bool DsMap_SetReal(int32_t id, const char* key, double value) {
  return DsMap_SetValue(id, TextKey(key), Value_Real(value));
}

bool DsMap_SetText(int32_t id, const char* key, std::string_view text) {
  // The text is copied into a std::string so that v.text is null-terminated; `t` must outlive the
  // SetValue call.
  std::string t(text);
  Value v{};
  v.kind = static_cast<uint32_t>(ValueKind::String);
  v.text = t.data();
  return DsMap_SetValue(id, TextKey(key), v);  // stored as a copy
}

bool DsMap_SetList(int32_t id, const char* key, int32_t listId) {
  return SetMarked(id, key, listId, kValueMarkNestedList);
}
bool DsMap_SetMap(int32_t id, const char* key, int32_t mapId) { return SetMarked(id, key, mapId, kValueMarkNestedMap); }

const Value* DsMap_FindValue(int32_t id, const char* key) {
  CDS_Map* m = g_maps.Get(id);
  if (!m) return nullptr;
  DsMapNode* n = m->Find(TextKey(key));
  return n ? &n->value : nullptr;
}

int32_t DsMap_Size(int32_t id) {
  CDS_Map* m = g_maps.Get(id);
  // Returns -1 for a missing map, so callers can tell an empty map (0) from a bad id.
  return m ? m->Count() : -1;
}

int32_t DsList_Create() { return Ds_AddList(new CDS_List()); }

bool DsList_AddValue(int32_t id, const Value& value) {
  CDS_List* l = g_lists.Get(id);
  return l && l->Add(value);
}
bool DsList_AddReal(int32_t id, double value) { return DsList_AddValue(id, Value_Real(value)); }
bool DsList_AddText(int32_t id, std::string_view text) {
  std::string t(text);
  Value v{};
  v.kind = static_cast<uint32_t>(ValueKind::String);
  v.text = t.data();
  return DsList_AddValue(id, v);
}

int32_t DsList_Size(int32_t id) {
  CDS_List* l = g_lists.Get(id);
  return l ? l->count : -1;
}

const Value* DsList_Get(int32_t id, int32_t pos) {
  CDS_List* l = g_lists.Get(id);
  // The pointer points into the list's array. Any later growth may reallocate that array, and
  // Delete or Insert shift elements, so the pointer is stale after them.
  return l && pos >= 0 && pos < l->count ? &l->items[pos] : nullptr;
}
