// Game data structures: stacks, queues, lists, maps, priority queues and grids,
// each kind in its own table of ids, plus their text forms and JSON.
//
// Other subsystems (asynchronous events and the like) build maps and lists for
// game code through the DsMap_* / DsList_* functions at the end of this header.
#pragma once
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "value/value.h"

// Type numbers of ds_exists.
enum class DsKind : int32_t { Map = 1, List = 2, Stack = 3, Queue = 4, Grid = 5, Priority = 6 };

// The report of every operation given an id that names nothing.
inline constexpr const char* kDsMissingMessage = "Data structure with index does not exist.";
// Largest element count any structure grows to; a request beyond it is refused
// with kDsTooLargeMessage instead of exhausting memory.
inline constexpr int64_t kDsMaxElements = int64_t{1} << 26;
inline constexpr const char* kDsTooLargeMessage = "Data structure too large.";
// Bucket count of ds_map_create() and the largest a game may ask for.
inline constexpr uint32_t kDsMapDefaultBuckets = 4096;
inline constexpr uint32_t kDsMapMaxBuckets = 1u << 20;

// --- Comparison -------------------------------------------------------------
// The precision of real equality (default 0.00000001).
double Ds_GetPrecision();
void Ds_SetPrecision(double p);  // becomes |p|
// <0, 0, >0. Reals are equal within the precision (difference in single
// precision); strings compare byte-wise; a real is below a string; any other kind
// word (arrays, undefined, marked reals) is above everything.
int Ds_Compare(const Value& a, const Value& b);

// --- Structures ---------------------------------------------------------------
class CDS_Stack {
 public:
  ~CDS_Stack();
  int32_t count = 0;
  int32_t capacity = 0;
  Value* items = nullptr;

  bool Push(const Value& v);
  // Moves the top value into *out (Real 0 when empty); false when empty.
  bool Pop(Value* out);
  void Clear();
  bool CopyFrom(const CDS_Stack& src);
};

class CDS_Queue {
 public:
  ~CDS_Queue();
  int32_t tail = 0;  // one past the last element
  int32_t head = 0;  // the first element
  int32_t capacity = 0;
  Value* items = nullptr;

  int32_t Size() const { return tail - head; }
  bool Enqueue(const Value& v);
  bool Dequeue(Value* out);
  void Clear();
  bool CopyFrom(const CDS_Queue& src);
};

class CDS_List {
 public:
  ~CDS_List();
  int32_t count = 0;
  int32_t capacity = 0;
  Value* items = nullptr;

  bool Add(const Value& v);
  bool Insert(int32_t pos, const Value& v);  // 0 <= pos <= count
  // Grows to pos + 1 elements (Real 0) when needed; false for pos < 0 or too large.
  bool Set(int32_t pos, const Value& v, Value* previous);
  bool Delete(int32_t pos);
  int32_t FindIndex(const Value& v) const;
  // Releases the values only; nested structures are the caller's business.
  void ReleaseItems();
  bool CopyFrom(const CDS_List& src);
  void Sort(bool ascending);
  void Shuffle();

 private:
  bool Reserve(int64_t needed, bool listAddGrowth);
};

// A map entry. Links are entry numbers (kDsMapNone: none) rather than pointers,
// which keeps an entry at 48 bytes and an index slot at 8.
inline constexpr uint32_t kDsMapNone = 0xFFFFFFFFu;
struct DsMapNode {
  Value key;
  Value value;
  uint32_t hash;     // the key's CRC-32 register
  uint32_t prev;     // the previous entry of the same bucket; kFree while not live
  uint32_t next;     // the next entry in map order; the free list's link while not live
  uint32_t sameKey;  // the next entry with an equal key (only after a read), in map order
};

class CDS_Map {
 public:
  explicit CDS_Map(uint32_t buckets = kDsMapDefaultBuckets);
  ~CDS_Map();
  CDS_Map(const CDS_Map&) = delete;
  CDS_Map& operator=(const CDS_Map&) = delete;

  // The key's CRC-32 register, which places it in its bucket.
  static uint32_t Hash(const Value& key);

  int32_t Count() const { return count_; }
  uint32_t BucketCount() const { return buckets_; }
  // Map order.
  DsMapNode* First() const { return NodeOrNull(first_); }
  DsMapNode* Last() const { return NodeOrNull(last_); }
  DsMapNode* Next(const DsMapNode* n) const { return NodeOrNull(n->next); }
  DsMapNode* Previous(const DsMapNode* n) const { return NodeOrNull(PreviousOf(n)); }
  // The first entry (in map order) with the key: texts byte-equal, anything else
  // the same number. (Two keys with one CRC register stay two keys.) `hash` is
  // Hash(key), for callers that go on to Append.
  DsMapNode* Find(const Value& key) const { return Find(key, Hash(key)); }
  DsMapNode* Find(const Value& key, uint32_t hash) const;
  // The first entry whose key equals `key` exactly (kind and value, bytes of texts).
  DsMapNode* FindExact(const Value& key) const;
  // Appends at the tail of the key's bucket without looking for the key. Null
  // when the map is full or memory ran out.
  DsMapNode* Append(const Value& key, const Value& value) { return Append(key, value, Hash(key)); }
  DsMapNode* Append(const Value& key, const Value& value, uint32_t hash);
  void Remove(DsMapNode* node);
  // Releases every entry's key and value (nested structures are the caller's business).
  void Clear();
  // Every entry, in storage order (not map order): for walks where order does not matter.
  template <class F>
  void ForEachEntry(F&& f) const {
    for (uint32_t i = 0; i < carved_; ++i)
      if (Node(i)->prev != kFree) f(*Node(i));
  }

 private:
  static constexpr uint32_t kFree = 0xFFFFFFFEu;
  // Entries live in chunks of 8, 16, 32, ... entries (chunk c starts at entry
  // 8 * (2^c - 1)), so that a small map stays small and entries never move.
  static constexpr int kFirstChunkBits = 3;
  static constexpr int kMaxChunks = 26 - kFirstChunkBits + 1;
  static_assert(kDsMaxElements <= (int64_t{8} << (kMaxChunks - 1)) * 2 - 8);
  static int ChunkOf(uint32_t i) { return std::bit_width(i + (1u << kFirstChunkBits)) - 1 - kFirstChunkBits; }
  DsMapNode* Node(uint32_t i) const {
    int c = ChunkOf(i);
    return chunks_[c] + (i + (1u << kFirstChunkBits) - (1u << (c + kFirstChunkBits)));
  }
  DsMapNode* NodeOrNull(uint32_t i) const { return i == kDsMapNone ? nullptr : Node(i); }
  uint32_t NewNode();
  uint32_t PreviousOf(const DsMapNode* n) const;
  uint32_t BucketOf(const DsMapNode* n) const { return n->hash & mask_; }
  uint32_t TailBefore(uint32_t bucket) const;
  void BuildTails();

  // The index: open addressing (Robin Hood). One slot per distinct key; further
  // entries with that key hang on its sameKey chain.
  struct Slot {
    uint32_t code;  // IndexCode of the key
    uint32_t ref;   // entry number + 1; 0: empty
  };
  // Texts go by their hash; numbers by a code that keeps near numbers near, so
  // that walks over consecutive keys stay in cache.
  static uint32_t IndexCode(const Value& key, uint32_t hash);
  uint32_t SlotOf(uint32_t code) const { return code % (indexCapacity_ - 1); }
  // How far slot i lies past the home slot of the key it holds.
  uint32_t Distance(uint32_t i) const { return (i - SlotOf(index_[i].code)) & (indexCapacity_ - 1); }
  uint32_t FindSlot(const Value& key, uint32_t code) const;  // kDsMapNone when absent
  void Place(Slot slot);  // a key not yet in the index
  bool GrowIndex();
  void IndexInsert(uint32_t node);
  void IndexErase(uint32_t slot);

  uint32_t buckets_;
  uint32_t mask_;
  int32_t count_ = 0;
  uint32_t first_ = kDsMapNone;
  uint32_t last_ = kDsMapNone;
  DsMapNode* chunks_[kMaxChunks] = {};
  uint32_t carved_ = 0;  // entries handed out from the chunks so far
  uint32_t freeNodes_ = kDsMapNone;
  Slot* index_ = nullptr;
  uint32_t indexCapacity_ = 0;
  uint32_t indexUsed_ = 0;
  // The last entry of each bucket and a bit per non-empty bucket, kept once the
  // map is no longer small (a small map finds its place by walking the order).
  uint32_t* tails_ = nullptr;
  uint64_t* nonEmpty_ = nullptr;
};

class CDS_Priority {
 public:
  ~CDS_Priority();
  int32_t count = 0;
  int32_t valueCapacity = 0;
  Value* values = nullptr;
  int32_t priorityCapacity = 0;
  Value* priorities = nullptr;

  bool Add(const Value& v, const Value& prio);
  int32_t FindValue(const Value& v) const;  // -1 when none
  int32_t FindMin() const;                  // -1 when empty
  int32_t FindMax() const;
  // Moves the last pair into position i.
  void RemoveAt(int32_t i);
  void Clear();
  bool CopyFrom(const CDS_Priority& src);
};

class CDS_Grid {
 public:
  ~CDS_Grid();
  Value* cells = nullptr;
  int32_t width = 0;
  int32_t height = 0;

  // A new w x h array of Real 0 cells, keeping what overlaps. False when too large.
  bool Resize(int32_t w, int32_t h);
  bool InRange(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  Value& Cell(int32_t x, int32_t y) { return cells[x + static_cast<int64_t>(y) * width]; }
  const Value& Cell(int32_t x, int32_t y) const { return cells[x + static_cast<int64_t>(y) * width]; }
  bool CopyFrom(const CDS_Grid& src);
  void Sort(int32_t column, bool ascending);
  void Shuffle();
};

// The cell operations of grid regions, disks and grid-to-grid regions.
enum class DsCellOp { Set, Add, Multiply };
void Ds_ApplyCellOp(DsCellOp op, Value& cell, const Value& v);

// --- Tables -------------------------------------------------------------------
// Each kind has its own table; the lowest free id is reused first. Get* return
// null for an id that names nothing.
int32_t Ds_AddStack(CDS_Stack* s);
int32_t Ds_AddQueue(CDS_Queue* q);
int32_t Ds_AddList(CDS_List* l);
int32_t Ds_AddMap(CDS_Map* m);
int32_t Ds_AddPriority(CDS_Priority* p);
int32_t Ds_AddGrid(CDS_Grid* g);
CDS_Stack* Ds_GetStack(int32_t id);
CDS_Queue* Ds_GetQueue(int32_t id);
CDS_List* Ds_GetList(int32_t id);
CDS_Map* Ds_GetMap(int32_t id);
CDS_Priority* Ds_GetPriority(int32_t id);
CDS_Grid* Ds_GetGrid(int32_t id);
bool Ds_Exists(int32_t id, int32_t type);
// Deletes the structure and frees its id. Lists and maps first destroy the lists
// and maps their marked elements name, recursively (without recursing on the stack).
void Ds_Destroy(DsKind kind, int32_t id);
// Empties a list or map; the structures its marked elements name are destroyed.
void Ds_ClearNesting(DsKind kind, int32_t id);
// Frees every structure of every kind (end of the game).
void Ds_Shutdown();
// Number of live structures of a kind (tests, leak checks).
int32_t Ds_LiveCount(DsKind kind);

// --- Text forms ---------------------------------------------------------------
// Hexadecimal stream text of a stack, queue, list, priority queue or grid.
std::string DsStack_Write(const CDS_Stack& s);
std::string DsQueue_Write(const CDS_Queue& q);
std::string DsList_Write(const CDS_List& l);
std::string DsPriority_Write(const CDS_Priority& p);
std::string DsGrid_Write(const CDS_Grid& g);
// Replace the contents from a text; false (structure unchanged) when the header
// does not match or the text cannot hold what its counts announce.
bool DsStack_Read(CDS_Stack& s, std::string_view text);
bool DsQueue_Read(CDS_Queue& q, std::string_view text);
bool DsList_Read(CDS_List& l, std::string_view text);
bool DsPriority_Read(CDS_Priority& p, std::string_view text);
bool DsGrid_Read(CDS_Grid& g, std::string_view text);
std::string DsMap_WriteText(const CDS_Map& m);
// The map must already be empty; reads entries until the end or a malformed entry.
void DsMap_ReadText(CDS_Map& m, std::string_view text);

// --- JSON ---------------------------------------------------------------------
// The JSON text of map `id` ("" when it does not exist).
std::string Json_EncodeMap(int32_t id);
// A new map from JSON text (with the wrapping of json_decode); -1 on failure.
int32_t Json_DecodeText(std::string_view text);

// --- Model API for other subsystems ---------------------------------------------
int32_t DsMap_Create();
bool DsMap_Exists(int32_t id);
void DsMap_Destroy(int32_t id);
// ds_map_set semantics: replaces the entry with the key's hash, else adds.
bool DsMap_SetValue(int32_t id, const Value& key, const Value& value);
bool DsMap_SetReal(int32_t id, const char* key, double value);
bool DsMap_SetText(int32_t id, const char* key, std::string_view text);
// Stores a list / map id marked as nested: the map then owns it.
bool DsMap_SetList(int32_t id, const char* key, int32_t listId);
bool DsMap_SetMap(int32_t id, const char* key, int32_t mapId);
// The value stored under a text key; null when the map or key is missing.
const Value* DsMap_FindValue(int32_t id, const char* key);
int32_t DsMap_Size(int32_t id);  // -1 when the map is missing
int32_t DsList_Create();
bool DsList_AddValue(int32_t id, const Value& value);
bool DsList_AddReal(int32_t id, double value);
bool DsList_AddText(int32_t id, std::string_view text);
int32_t DsList_Size(int32_t id);  // -1 when the list is missing
const Value* DsList_Get(int32_t id, int32_t pos);
