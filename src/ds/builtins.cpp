// ds_* and json_* built-ins: argument checks and results around the model.
#include "ds/builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "code/error_report.h"
#include "core/console.h"
#include "core/numeric.h"
#include "ds/ds.h"

namespace {

// A missing argument reads as a default-constructed Value. Handlers can therefore read past argc
// without checking it.
const Value& A(int argc, const Value* args, int i) {
  static const Value kZero{};
  return i < argc ? args[i] : kZero;
}
int32_t IndexArg(int argc, const Value* args, int i) { return Arg_Index(A(argc, args, i)); }

// Both helpers report through the shared runtime error path with a fixed message.
void Missing() { ReportRuntimeError(kDsMissingMessage, false); }
void TooLarge() { ReportRuntimeError(kDsTooLargeMessage, false); }

// Reads hand back copies with the nested marks cleared.
void ResultValue(Value& result, const Value& v) {
  Result_Copy(result, v);
  // Reads copy the value, then mask out the nested list/map marks, so a marked real comes back to
  // the game as a plain real.
  result.kind &= kValueKindMask;
}
// Takes over v (which must not be the result).
void ResultTake(Value& result, Value& v) {
  Value_Free(&result);
  // v's contents move over without a copy. v is reset so that the caller's later free does
  // nothing. If v were the result, the free on the line above would destroy it first.
  result = v;
  result.kind &= kValueKindMask;
  v = Value{};
}

// Each generated getter looks up argument i (the first by default) as an id of its kind. It
// reports the missing-structure error and returns null when none exists, so handlers only need a
// null check.
#define DS_GETTER(Type, Name, Getter)                             \
  Type* Name(int argc, const Value* args, int i = 0) {            \
    Type* p = Getter(IndexArg(argc, args, i));                    \
    if (!p) Missing();                                            \
    return p;                                                     \
  }
DS_GETTER(CDS_Stack, StackArg, Ds_GetStack)
DS_GETTER(CDS_Queue, QueueArg, Ds_GetQueue)
DS_GETTER(CDS_List, ListArg, Ds_GetList)
DS_GETTER(CDS_Map, MapArg, Ds_GetMap)
DS_GETTER(CDS_Priority, PriorityArg, Ds_GetPriority)
DS_GETTER(CDS_Grid, GridArg, Ds_GetGrid)
#undef DS_GETTER


// --- Stacks ------------------------------------------------------------------------

BUILTIN_HANDLER(F_ds_stack_create) {
  (void)argc, (void)args;
  // The new stack is handed to Ds_AddStack, whose return value becomes the result.
  Result_Real(result, Ds_AddStack(new CDS_Stack()));
}
BUILTIN_HANDLER(F_ds_stack_destroy) {
  (void)result;
  // The id is checked first, so Ds_Destroy only sees ids of existing stacks.
  if (StackArg(argc, args)) Ds_Destroy(DsKind::Stack, IndexArg(argc, args, 0));
}
BUILTIN_HANDLER(F_ds_stack_clear) {
  (void)result;
  if (CDS_Stack* s = StackArg(argc, args)) s->Clear();
}
BUILTIN_HANDLER(F_ds_stack_copy) {
  (void)result;
  CDS_Stack* s = StackArg(argc, args);
  // The source is only looked up when the destination exists, so at most one missing error is
  // reported.
  CDS_Stack* src = s ? StackArg(argc, args, 1) : nullptr;
  // CopyFrom returns false when the copy would grow too large, and that is reported.
  if (src && !s->CopyFrom(*src)) TooLarge();
}
BUILTIN_HANDLER(F_ds_stack_size) {
  if (CDS_Stack* s = StackArg(argc, args)) Result_Real(result, s->count);
}
BUILTIN_HANDLER(F_ds_stack_empty) {
  if (CDS_Stack* s = StackArg(argc, args)) Result_Bool(result, s->count == 0);
}
BUILTIN_HANDLER(F_ds_stack_push) {
  (void)result;
  CDS_Stack* s = StackArg(argc, args);
  // Every argument after the id is pushed in order. The first failure reports and ends the call,
  // leaving earlier pushes in place.
  for (int i = 1; s && i < argc; ++i)
    if (!s->Push(args[i])) return TooLarge();
}
BUILTIN_HANDLER(F_ds_stack_pop) {
  CDS_Stack* s = StackArg(argc, args);
  Value v;
  // The popped value moves straight into the result. An empty stack leaves the result untouched.
  if (s && s->Pop(&v)) ResultTake(result, v);
}
BUILTIN_HANDLER(F_ds_stack_top) {
  CDS_Stack* s = StackArg(argc, args);
  // The top is the last item.
  if (s && s->count > 0) ResultValue(result, s->items[s->count - 1]);
}
BUILTIN_HANDLER(F_ds_stack_write) {
  if (CDS_Stack* s = StackArg(argc, args)) Result_Text(result, DsStack_Write(*s));
}
BUILTIN_HANDLER(F_ds_stack_read) {
  if (CDS_Stack* s = StackArg(argc, args)) Result_Bool(result, DsStack_Read(*s, Arg_TextView(A(argc, args, 1))));
}

// --- Queues ------------------------------------------------------------------------

BUILTIN_HANDLER(F_ds_queue_create) {
  (void)argc, (void)args;
  Result_Real(result, Ds_AddQueue(new CDS_Queue()));
}
BUILTIN_HANDLER(F_ds_queue_destroy) {
  (void)result;
  if (QueueArg(argc, args)) Ds_Destroy(DsKind::Queue, IndexArg(argc, args, 0));
}
BUILTIN_HANDLER(F_ds_queue_clear) {
  (void)result;
  if (CDS_Queue* q = QueueArg(argc, args)) q->Clear();
}
BUILTIN_HANDLER(F_ds_queue_copy) {
  (void)result;
  CDS_Queue* q = QueueArg(argc, args);
  CDS_Queue* src = q ? QueueArg(argc, args, 1) : nullptr;
  if (src && !q->CopyFrom(*src)) TooLarge();
}
BUILTIN_HANDLER(F_ds_queue_size) {
  if (CDS_Queue* q = QueueArg(argc, args)) Result_Real(result, q->Size());
}
BUILTIN_HANDLER(F_ds_queue_empty) {
  if (CDS_Queue* q = QueueArg(argc, args)) Result_Bool(result, q->Size() == 0);
}
BUILTIN_HANDLER(F_ds_queue_enqueue) {
  (void)result;
  CDS_Queue* q = QueueArg(argc, args);
  for (int i = 1; q && i < argc; ++i)
    if (!q->Enqueue(args[i])) return TooLarge();
}
BUILTIN_HANDLER(F_ds_queue_dequeue) {
  CDS_Queue* q = QueueArg(argc, args);
  Value v;
  if (q && q->Dequeue(&v)) ResultTake(result, v);
}
BUILTIN_HANDLER(F_ds_queue_head) {
  CDS_Queue* q = QueueArg(argc, args);
  // The head is items[head] and the tail is items[tail - 1]. An empty queue leaves the result
  // untouched.
  if (q && q->Size() > 0) ResultValue(result, q->items[q->head]);
}
BUILTIN_HANDLER(F_ds_queue_tail) {
  CDS_Queue* q = QueueArg(argc, args);
  if (q && q->Size() > 0) ResultValue(result, q->items[q->tail - 1]);
}
BUILTIN_HANDLER(F_ds_queue_write) {
  if (CDS_Queue* q = QueueArg(argc, args)) Result_Text(result, DsQueue_Write(*q));
}
BUILTIN_HANDLER(F_ds_queue_read) {
  if (CDS_Queue* q = QueueArg(argc, args)) Result_Bool(result, DsQueue_Read(*q, Arg_TextView(A(argc, args, 1))));
}

// --- Lists -------------------------------------------------------------------------

BUILTIN_HANDLER(F_ds_list_create) {
  (void)argc, (void)args;
  Result_Real(result, Ds_AddList(new CDS_List()));
}
BUILTIN_HANDLER(F_ds_list_destroy) {
  (void)result;
  if (ListArg(argc, args)) Ds_Destroy(DsKind::List, IndexArg(argc, args, 0));
}
BUILTIN_HANDLER(F_ds_list_clear) {
  (void)result;
  // Lists and maps clear through Ds_ClearNesting by id, unlike the member Clear used for stacks,
  // queues and priorities.
  if (ListArg(argc, args)) Ds_ClearNesting(DsKind::List, IndexArg(argc, args, 0));
}
BUILTIN_HANDLER(F_ds_list_copy) {
  (void)result;
  CDS_List* l = ListArg(argc, args);
  CDS_List* src = l ? ListArg(argc, args, 1) : nullptr;
  if (src && !l->CopyFrom(*src)) TooLarge();
}
BUILTIN_HANDLER(F_ds_list_size) {
  if (CDS_List* l = ListArg(argc, args)) Result_Real(result, l->count);
}
BUILTIN_HANDLER(F_ds_list_empty) {
  if (CDS_List* l = ListArg(argc, args)) Result_Bool(result, l->count == 0);
}
BUILTIN_HANDLER(F_ds_list_add) {
  (void)result;
  CDS_List* l = ListArg(argc, args);
  for (int i = 1; l && i < argc; ++i)
    if (!l->Add(args[i])) return TooLarge();
}
BUILTIN_HANDLER(F_ds_list_insert) {
  (void)result;
  CDS_List* l = ListArg(argc, args);
  if (!l) return;
  int32_t pos = IndexArg(argc, args, 1);
  // Positions 0 to count are accepted, so inserting at count appends. Anything else is ignored
  // without a message.
  if (pos >= 0 && pos <= l->count && !l->Insert(pos, A(argc, args, 2))) TooLarge();
}
BUILTIN_HANDLER(F_ds_list_replace) {
  (void)result;
  CDS_List* l = ListArg(argc, args);
  if (!l) return;
  int32_t pos = IndexArg(argc, args, 1);
  // Only existing positions can be replaced; the list never grows here.
  if (pos >= 0 && pos < l->count) l->Set(pos, A(argc, args, 2), nullptr);
}
// ds_list_set and its forms: 0 nothing returned, 1 the new value, 2 the previous one.
void ListSet(Value& result, int argc, Value* args, int form) {
  CDS_List* l = ListArg(argc, args);
  if (!l) return;
  int32_t pos = IndexArg(argc, args, 1);
  // A negative position is ignored without a message. A position at or beyond kDsMaxElements is
  // reported.
  if (pos < 0) return;
  if (pos >= kDsMaxElements) return TooLarge();
  Value previous;
  // Set may be given a position past the end; any failure is reported.
  if (!l->Set(pos, A(argc, args, 2), &previous)) return TooLarge();
  if (form == 1) ResultValue(result, A(argc, args, 2));
  // The previous value is moved out, which leaves previous empty for the free below. Forms 0 and 1
  // free it there instead.
  if (form == 2) ResultTake(result, previous);
  Value_Free(&previous);
}
BUILTIN_HANDLER(F_ds_list_set) { ListSet(result, argc, args, 0); }
BUILTIN_HANDLER(F_ds_list_set_pre) { ListSet(result, argc, args, 1); }
BUILTIN_HANDLER(F_ds_list_set_post) { ListSet(result, argc, args, 2); }
BUILTIN_HANDLER(F_ds_list_delete) {
  (void)result;
  // The index reaches Delete unchecked.
  if (CDS_List* l = ListArg(argc, args)) l->Delete(IndexArg(argc, args, 1));
}
BUILTIN_HANDLER(F_ds_list_find_index) {
  // The result is whatever FindIndex returns.
  if (CDS_List* l = ListArg(argc, args)) Result_Real(result, l->FindIndex(A(argc, args, 1)));
}
BUILTIN_HANDLER(F_ds_list_find_value) {
  CDS_List* l = ListArg(argc, args);
  if (!l) return;
  int32_t pos = IndexArg(argc, args, 1);
  if (pos >= 0 && pos < l->count) ResultValue(result, l->items[pos]);
}
void ListMark(Value& result, int argc, Value* args, uint32_t mark) {
  CDS_List* l = ListArg(argc, args);
  if (!l) return;
  int32_t pos = IndexArg(argc, args, 1);
  if (pos < 0 || pos >= l->count) return;
  Value& item = l->items[pos];
  // Only a real can carry the mark. The result is still a copy with the marks masked off.
  if (item.IsReal()) item.kind |= mark;  // marks mean something on numbers only
  ResultValue(result, item);
}
BUILTIN_HANDLER(F_ds_list_mark_as_list) { ListMark(result, argc, args, kValueMarkNestedList); }
BUILTIN_HANDLER(F_ds_list_mark_as_map) { ListMark(result, argc, args, kValueMarkNestedMap); }
BUILTIN_HANDLER(F_ds_list_sort) {
  (void)result;
  // The second argument chooses the order through Arg_Bool.
  if (CDS_List* l = ListArg(argc, args)) l->Sort(Arg_Bool(A(argc, args, 1)));
}
BUILTIN_HANDLER(F_ds_list_shuffle) {
  (void)result;
  if (CDS_List* l = ListArg(argc, args)) l->Shuffle();
}
BUILTIN_HANDLER(F_ds_list_write) {
  if (CDS_List* l = ListArg(argc, args)) Result_Text(result, DsList_Write(*l));
}
BUILTIN_HANDLER(F_ds_list_read) {
  if (CDS_List* l = ListArg(argc, args)) Result_Bool(result, DsList_Read(*l, Arg_TextView(A(argc, args, 1))));
}

// --- Maps --------------------------------------------------------------------------

BUILTIN_HANDLER(F_ds_map_create) {
  uint32_t buckets = kDsMapDefaultBuckets;
  if (argc >= 1) {
    int64_t n = TruncToInt64(Arg_Real(args[0]));
    // The argument is truncated to a whole number and clamped to 1 through kDsMapMaxBuckets, so 0
    // or a negative gives 1 bucket.
    buckets = static_cast<uint32_t>(std::clamp<int64_t>(n, 1, kDsMapMaxBuckets));
  }
  Result_Real(result, Ds_AddMap(new CDS_Map(buckets)));
}
BUILTIN_HANDLER(F_ds_map_destroy) {
  (void)result;
  if (MapArg(argc, args)) Ds_Destroy(DsKind::Map, IndexArg(argc, args, 0));
}
BUILTIN_HANDLER(F_ds_map_clear) {
  (void)result;
  if (MapArg(argc, args)) Ds_ClearNesting(DsKind::Map, IndexArg(argc, args, 0));
}
BUILTIN_HANDLER(F_ds_map_copy) {
  (void)result;
  CDS_Map* m = MapArg(argc, args);
  CDS_Map* src = m ? MapArg(argc, args, 1) : nullptr;
  // Copying a map onto itself returns early, because the Clear below would otherwise empty the
  // source.
  if (!src || src == m) return;
  m->Clear();
  // Entries are appended in the source's First/Next order. A failure stops the copy part way and
  // reports it.
  for (const DsMapNode* n = src->First(); n; n = src->Next(n))
    if (!m->Append(n->key, n->value)) return TooLarge();
}
BUILTIN_HANDLER(F_ds_map_size) {
  if (CDS_Map* m = MapArg(argc, args)) Result_Real(result, m->Count());
}
BUILTIN_HANDLER(F_ds_map_empty) {
  if (CDS_Map* m = MapArg(argc, args)) Result_Bool(result, m->Count() == 0);
}

// Adds when the key is new; true when added.
bool MapAdd(CDS_Map* m, const Value& key, const Value& v) {
  // The hash is computed once and shared by Find and Append.
  uint32_t hash = CDS_Map::Hash(key);
  if (m->Find(key, hash)) return false;
  if (!m->Append(key, v, hash)) {
    TooLarge();
    return false;
  }
  return true;
}
void ReplaceValue(DsMapNode* n, const Value& v) {
  // If v is the node's own value, it is left alone rather than freed before being copied.
  if (&n->value == &v) return;
  Value_Free(&n->value);
  Value_Copy(&n->value, &v);
}

BUILTIN_HANDLER(F_ds_map_add) {
  if (CDS_Map* m = MapArg(argc, args)) Result_Bool(result, MapAdd(m, A(argc, args, 1), A(argc, args, 2)));
}
// ds_map_set and its forms: 0 nothing returned, 1 the new value, 2 the previous one.
void MapSet(Value& result, int argc, Value* args, int form) {
  CDS_Map* m = MapArg(argc, args);
  if (!m) return;
  const Value& key = A(argc, args, 1);
  const Value& v = A(argc, args, 2);
  uint32_t hash = CDS_Map::Hash(key);
  if (DsMapNode* n = m->Find(key, hash)) {
    // The old value is copied out before ReplaceValue frees it.
    if (form == 2) ResultValue(result, n->value);
    Value_Free(&n->key);
    // The stored key is also replaced by the given one.
    Value_Copy(&n->key, &key);
    ReplaceValue(n, v);
  } else {
    if (!m->Append(key, v, hash)) return TooLarge();
    // A new key has no previous value, so form 2 returns the new value.
    if (form == 2) ResultValue(result, v);
  }
  if (form == 1) ResultValue(result, v);
}
BUILTIN_HANDLER(F_ds_map_set) { MapSet(result, argc, args, 0); }
BUILTIN_HANDLER(F_ds_map_set_pre) { MapSet(result, argc, args, 1); }
BUILTIN_HANDLER(F_ds_map_set_post) { MapSet(result, argc, args, 2); }

// ds_map_replace: true when the key existed (value replaced), else added.
bool MapReplace(CDS_Map* m, const Value& key, const Value& v) {
  uint32_t hash = CDS_Map::Hash(key);
  if (DsMapNode* n = m->Find(key, hash)) {
    ReplaceValue(n, v);
    return true;
  }
  // False is returned both for a fresh add and for a failed one, which is also reported.
  if (!m->Append(key, v, hash)) TooLarge();
  return false;
}
BUILTIN_HANDLER(F_ds_map_replace) {
  if (CDS_Map* m = MapArg(argc, args)) Result_Bool(result, MapReplace(m, A(argc, args, 1), A(argc, args, 2)));
}

// The value of the *_list / *_map forms, marked; false (reported) when it names nothing.
bool NestedValue(const Value& v, DsKind kind, Value* out) {
  // Only an unmarked real whose kind is exactly Real is accepted, and it must name an existing
  // list or map. An already-marked value fails.
  bool ok = v.kind == static_cast<uint32_t>(ValueKind::Real) &&
            (kind == DsKind::List ? Ds_GetList(Arg_Index(v)) != nullptr : Ds_GetMap(Arg_Index(v)) != nullptr);
  if (!ok) {
    ReportRuntimeError(kind == DsKind::List ? "Invalid list index for value" : "Invalid map index for value", false);
    return false;
  }
  *out = v;
  out->kind |= kind == DsKind::List ? kValueMarkNestedList : kValueMarkNestedMap;
  return true;
}
void MapAddNested(Value& result, int argc, Value* args, DsKind kind, bool replace) {
  CDS_Map* m = MapArg(argc, args);
  Value marked;
  // When the map is missing or the nested check fails, the result stays untouched.
  if (!m || !NestedValue(A(argc, args, 2), kind, &marked)) return;
  const Value& key = A(argc, args, 1);
  Result_Bool(result, replace ? MapReplace(m, key, marked) : MapAdd(m, key, marked));
}
BUILTIN_HANDLER(F_ds_map_add_list) { MapAddNested(result, argc, args, DsKind::List, false); }
BUILTIN_HANDLER(F_ds_map_add_map) { MapAddNested(result, argc, args, DsKind::Map, false); }
BUILTIN_HANDLER(F_ds_map_replace_list) { MapAddNested(result, argc, args, DsKind::List, true); }
BUILTIN_HANDLER(F_ds_map_replace_map) { MapAddNested(result, argc, args, DsKind::Map, true); }

BUILTIN_HANDLER(F_ds_map_delete) {
  CDS_Map* m = MapArg(argc, args);
  if (!m) return;
  DsMapNode* n = m->Find(A(argc, args, 1));
  if (n) m->Remove(n);
  // True only when the key existed and was removed.
  Result_Bool(result, n != nullptr);
}
BUILTIN_HANDLER(F_ds_map_exists) {
  if (CDS_Map* m = MapArg(argc, args)) Result_Bool(result, m->Find(A(argc, args, 1)) != nullptr);
}
BUILTIN_HANDLER(F_ds_map_find_value) {
  CDS_Map* m = MapArg(argc, args);
  if (!m) return;
  if (DsMapNode* n = m->Find(A(argc, args, 1))) ResultValue(result, n->value);
}
BUILTIN_HANDLER(F_ds_map_find_first) {
  CDS_Map* m = MapArg(argc, args);
  if (m && m->First()) ResultValue(result, m->First()->key);
}
BUILTIN_HANDLER(F_ds_map_find_last) {
  CDS_Map* m = MapArg(argc, args);
  if (m && m->Last()) ResultValue(result, m->Last()->key);
}
BUILTIN_HANDLER(F_ds_map_find_next) {
  CDS_Map* m = MapArg(argc, args);
  // The key is looked up with FindExact, unlike the Find used by exists and find_value. An unknown
  // key or the last node leaves the result untouched.
  DsMapNode* n = m ? m->FindExact(A(argc, args, 1)) : nullptr;
  if (const DsMapNode* next = n ? m->Next(n) : nullptr) ResultValue(result, next->key);
}
BUILTIN_HANDLER(F_ds_map_find_previous) {
  CDS_Map* m = MapArg(argc, args);
  DsMapNode* n = m ? m->FindExact(A(argc, args, 1)) : nullptr;
  if (const DsMapNode* previous = n ? m->Previous(n) : nullptr) ResultValue(result, previous->key);
}
BUILTIN_HANDLER(F_ds_map_write) {
  if (CDS_Map* m = MapArg(argc, args)) Result_Text(result, DsMap_WriteText(*m));
}
BUILTIN_HANDLER(F_ds_map_read) {
  CDS_Map* m = MapArg(argc, args);
  if (!m) return;
  // The map is emptied before parsing, and the result is 1 whatever the parse did.
  m->Clear();
  DsMap_ReadText(*m, Arg_TextView(A(argc, args, 1)));
  Result_Real(result, 1);
}

// --- Priority queues -----------------------------------------------------------------

BUILTIN_HANDLER(F_ds_priority_create) {
  (void)argc, (void)args;
  Result_Real(result, Ds_AddPriority(new CDS_Priority()));
}
BUILTIN_HANDLER(F_ds_priority_destroy) {
  (void)result;
  if (PriorityArg(argc, args)) Ds_Destroy(DsKind::Priority, IndexArg(argc, args, 0));
}
BUILTIN_HANDLER(F_ds_priority_clear) {
  (void)result;
  if (CDS_Priority* p = PriorityArg(argc, args)) p->Clear();
}
BUILTIN_HANDLER(F_ds_priority_copy) {
  (void)result;
  CDS_Priority* p = PriorityArg(argc, args);
  CDS_Priority* src = p ? PriorityArg(argc, args, 1) : nullptr;
  if (src && !p->CopyFrom(*src)) TooLarge();
}
BUILTIN_HANDLER(F_ds_priority_size) {
  if (CDS_Priority* p = PriorityArg(argc, args)) Result_Real(result, p->count);
}
BUILTIN_HANDLER(F_ds_priority_empty) {
  if (CDS_Priority* p = PriorityArg(argc, args)) Result_Bool(result, p->count == 0);
}
BUILTIN_HANDLER(F_ds_priority_add) {
  (void)result;
  CDS_Priority* p = PriorityArg(argc, args);
  if (p && !p->Add(A(argc, args, 1), A(argc, args, 2))) TooLarge();
}
BUILTIN_HANDLER(F_ds_priority_change_priority) {
  (void)result;
  CDS_Priority* p = PriorityArg(argc, args);
  if (!p) return;
  int32_t i = p->FindValue(A(argc, args, 1));
  // A value not present leaves every priority unchanged.
  if (i < 0) return;
  Value_Free(&p->priorities[i]);
  Value_Copy(&p->priorities[i], &A(argc, args, 2));
}
BUILTIN_HANDLER(F_ds_priority_find_priority) {
  CDS_Priority* p = PriorityArg(argc, args);
  int32_t i = p ? p->FindValue(A(argc, args, 1)) : -1;
  if (i >= 0) ResultValue(result, p->priorities[i]);
}
BUILTIN_HANDLER(F_ds_priority_delete_value) {
  (void)result;
  // FindValue's result goes straight to RemoveAt, including when nothing matched.
  if (CDS_Priority* p = PriorityArg(argc, args)) p->RemoveAt(p->FindValue(A(argc, args, 1)));
}
void PriorityTake(Value& result, int argc, Value* args, bool max, bool remove) {
  CDS_Priority* p = PriorityArg(argc, args);
  if (!p) return;
  int32_t i = max ? p->FindMax() : p->FindMin();
  if (i < 0) return;
  // The value is copied before RemoveAt frees it.
  ResultValue(result, p->values[i]);
  if (remove) p->RemoveAt(i);
}
BUILTIN_HANDLER(F_ds_priority_find_min) { PriorityTake(result, argc, args, false, false); }
BUILTIN_HANDLER(F_ds_priority_find_max) { PriorityTake(result, argc, args, true, false); }
BUILTIN_HANDLER(F_ds_priority_delete_min) { PriorityTake(result, argc, args, false, true); }
BUILTIN_HANDLER(F_ds_priority_delete_max) { PriorityTake(result, argc, args, true, true); }
BUILTIN_HANDLER(F_ds_priority_write) {
  if (CDS_Priority* p = PriorityArg(argc, args)) Result_Text(result, DsPriority_Write(*p));
}
BUILTIN_HANDLER(F_ds_priority_read) {
  if (CDS_Priority* p = PriorityArg(argc, args))
    Result_Bool(result, DsPriority_Read(*p, Arg_TextView(A(argc, args, 1))));
}

// --- Grids ---------------------------------------------------------------------------

BUILTIN_HANDLER(F_ds_grid_create) {
  // Negative sizes become 0, so creating a 0 by 0 grid is allowed.
  int32_t w = std::max(0, IndexArg(argc, args, 0));
  int32_t h = std::max(0, IndexArg(argc, args, 1));
  auto* g = new CDS_Grid();
  if (!g->Resize(w, h)) {
    delete g;
    TooLarge();
    // A grid that cannot be sized is deleted, and the result is -1.
    Result_Real(result, -1);
    return;
  }
  Result_Real(result, Ds_AddGrid(g));
}
BUILTIN_HANDLER(F_ds_grid_destroy) {
  (void)result;
  if (GridArg(argc, args)) Ds_Destroy(DsKind::Grid, IndexArg(argc, args, 0));
}
BUILTIN_HANDLER(F_ds_grid_copy) {
  (void)result;
  CDS_Grid* g = GridArg(argc, args);
  CDS_Grid* src = g ? GridArg(argc, args, 1) : nullptr;
  if (src && !g->CopyFrom(*src)) TooLarge();
}
BUILTIN_HANDLER(F_ds_grid_resize) {
  (void)result;
  CDS_Grid* g = GridArg(argc, args);
  if (!g) return;
  int32_t w = IndexArg(argc, args, 1), h = IndexArg(argc, args, 2);
  // Any width or height of 0 or less is refused with a message, and the grid keeps its size.
  if (w <= 0 || h <= 0) return ReportRuntimeError("Error: Can not resize a grid with a dimension of 0\n", true);
  if (!g->Resize(w, h)) TooLarge();
}
BUILTIN_HANDLER(F_ds_grid_width) {
  if (CDS_Grid* g = GridArg(argc, args)) Result_Real(result, g->width);
}
BUILTIN_HANDLER(F_ds_grid_height) {
  if (CDS_Grid* g = GridArg(argc, args)) Result_Real(result, g->height);
}
BUILTIN_HANDLER(F_ds_grid_clear) {
  (void)result;
  CDS_Grid* g = GridArg(argc, args);
  if (!g) return;
  const Value& v = A(argc, args, 1);
  // The cell count is computed in 64 bits, so width times height cannot overflow an int.
  for (int64_t i = 0, n = static_cast<int64_t>(g->width) * g->height; i < n; ++i)
    Ds_ApplyCellOp(DsCellOp::Set, g->cells[i], v);
}
BUILTIN_HANDLER(F_ds_grid_get) {
  CDS_Grid* g = GridArg(argc, args);
  if (!g) return;
  int32_t x = IndexArg(argc, args, 1), y = IndexArg(argc, args, 2);
  // Out-of-range reads here are silent, unlike writes through GridCell.
  if (g->InRange(x, y)) ResultValue(result, g->Cell(x, y));
}
// The release-mode variants: no messages, but still nothing outside the grid.
BUILTIN_HANDLER(F_ds_grid_get_fast) {
  // These variants skip GridArg, so a missing grid is not reported either.
  CDS_Grid* g = Ds_GetGrid(IndexArg(argc, args, 0));
  int32_t x = IndexArg(argc, args, 1), y = IndexArg(argc, args, 2);
  if (g && g->InRange(x, y)) ResultValue(result, g->Cell(x, y));
}
BUILTIN_HANDLER(F_ds_grid_set_fast) {
  (void)result;
  CDS_Grid* g = Ds_GetGrid(IndexArg(argc, args, 0));
  int32_t x = IndexArg(argc, args, 1), y = IndexArg(argc, args, 2);
  if (g && g->InRange(x, y)) Ds_ApplyCellOp(DsCellOp::Set, g->Cell(x, y), A(argc, args, 3));
}

// One cell: form 0 nothing returned, 1 the new value, 2 the previous one.
void GridCell(Value& result, int argc, Value* args, DsCellOp op, int form) {
  // The raw id is kept only for the debug message.
  int32_t id = IndexArg(argc, args, 0);
  CDS_Grid* g = GridArg(argc, args);
  if (!g) return;
  int32_t x = IndexArg(argc, args, 1), y = IndexArg(argc, args, 2);
  if (!g->InRange(x, y)) {
    DebugConsole.Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y, g->width,
                        g->height);
    return;
  }
  Value& cell = g->Cell(x, y);
  // With a cell of 5 set to 3, form 2 returns 5 (copied before the change) and form 1 returns 3
  // (copied after).
  if (form == 2) ResultValue(result, cell);
  Ds_ApplyCellOp(op, cell, A(argc, args, 3));
  if (form == 1) ResultValue(result, cell);
}
BUILTIN_HANDLER(F_ds_grid_set) { GridCell(result, argc, args, DsCellOp::Set, 0); }
BUILTIN_HANDLER(F_ds_grid_set_pre) { GridCell(result, argc, args, DsCellOp::Set, 1); }
BUILTIN_HANDLER(F_ds_grid_set_post) { GridCell(result, argc, args, DsCellOp::Set, 2); }
BUILTIN_HANDLER(F_ds_grid_add) { GridCell(result, argc, args, DsCellOp::Add, 0); }
BUILTIN_HANDLER(F_ds_grid_multiply) { GridCell(result, argc, args, DsCellOp::Multiply, 0); }

// The cells of a region, visited column by column, row by row inside.
struct Area {
  // The default bounds are empty, with x1 and y1 below x0 and y0.
  int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
  bool disk = false;
  double xm = 0, ym = 0, r = 0;
  template <class F>
  void ForEach(F&& f) const {
    if (y0 > y1) return;
    // Cells are visited with x outer and y inner. A callback that returns false stops the whole
    // walk.
    for (int32_t i = x0; i <= x1; ++i)
      for (int32_t j = y0; j <= y1; ++j) {
        if (disk) {
          double dx = i - xm, dy = j - ym;
          // Written as !(<=) so that a NaN distance also skips the cell.
          if (!(dx * dx + dy * dy <= r * r)) continue;
        }
        if (!f(i, j)) return;
      }
  }
};
// The corners may come in any order and are clamped to the grid. On a 4 by 4 grid, corners (5,1)
// and (2,3) cover x 2 to 3 and y 1 to 3.
Area RectArea(const CDS_Grid& g, int argc, const Value* args, int first) {
  int32_t ax = IndexArg(argc, args, first), ay = IndexArg(argc, args, first + 1);
  int32_t bx = IndexArg(argc, args, first + 2), by = IndexArg(argc, args, first + 3);
  Area a;
  a.x0 = std::max(0, std::min(ax, bx));
  a.x1 = std::min(g.width - 1, std::max(ax, bx));
  a.y0 = std::max(0, std::min(ay, by));
  a.y1 = std::min(g.height - 1, std::max(ay, by));
  return a;
}
Area DiskArea(const CDS_Grid& g, int argc, const Value* args, int first) {
  Area a;
  a.disk = true;
  a.xm = Arg_Real(A(argc, args, first));
  a.ym = Arg_Real(A(argc, args, first + 1));
  a.r = Arg_Real(A(argc, args, first + 2));
  auto clampTo = [](double v, int32_t hi) {
    // Negatives and NaN clamp to 0, and values at or above hi clamp to hi.
    if (!(v >= 0)) return 0;  // NaN too
    return v >= hi ? hi : static_cast<int32_t>(v);
  };
  // The box is floor and ceil of centre minus and plus the radius. A start clamped to width, with
  // the end clamped to width - 1, makes a box lying wholly right of the grid empty. For xm 2.5 and
  // r 1, x runs from 1 to 4 (or width - 1).
  a.x0 = clampTo(std::floor(a.xm - a.r), g.width);
  a.x1 = clampTo(std::ceil(a.xm + a.r), g.width - 1);
  a.y0 = clampTo(std::floor(a.ym - a.r), g.height);
  a.y1 = clampTo(std::ceil(a.ym + a.r), g.height - 1);
  // A NaN input, or a disk wholly left of or above the grid, empties the box outright.
  if (std::isnan(a.xm + a.ym + a.r) || a.xm + a.r < 0 || a.ym + a.r < 0) a.x1 = -1;
  return a;
}

void RegionOp(int argc, Value* args, DsCellOp op, bool disk) {
  CDS_Grid* g = GridArg(argc, args);
  if (!g) return;
  Area a = disk ? DiskArea(*g, argc, args, 1) : RectArea(*g, argc, args, 1);
  // The value follows four rectangle coordinates, or three disk ones (centre and radius).
  const Value& v = A(argc, args, disk ? 4 : 5);
  a.ForEach([&](int32_t i, int32_t j) {
    Ds_ApplyCellOp(op, g->Cell(i, j), v);
    return true;
  });
}
BUILTIN_HANDLER(F_ds_grid_set_region) { (void)result, RegionOp(argc, args, DsCellOp::Set, false); }
BUILTIN_HANDLER(F_ds_grid_add_region) { (void)result, RegionOp(argc, args, DsCellOp::Add, false); }
BUILTIN_HANDLER(F_ds_grid_multiply_region) { (void)result, RegionOp(argc, args, DsCellOp::Multiply, false); }
BUILTIN_HANDLER(F_ds_grid_set_disk) { (void)result, RegionOp(argc, args, DsCellOp::Set, true); }
BUILTIN_HANDLER(F_ds_grid_add_disk) { (void)result, RegionOp(argc, args, DsCellOp::Add, true); }
BUILTIN_HANDLER(F_ds_grid_multiply_disk) { (void)result, RegionOp(argc, args, DsCellOp::Multiply, true); }

// Arguments are destination grid, source grid, source corners, then destination position. All are
// held in 64 bits, so the offsets below cannot overflow.
void GridRegionOp(int argc, Value* args, DsCellOp op) {
  CDS_Grid* g = GridArg(argc, args);
  CDS_Grid* src = g ? GridArg(argc, args, 1) : nullptr;
  if (!src) return;
  int64_t ax = IndexArg(argc, args, 2), ay = IndexArg(argc, args, 3);
  int64_t bx = IndexArg(argc, args, 4), by = IndexArg(argc, args, 5);
  int64_t xpos = IndexArg(argc, args, 6), ypos = IndexArg(argc, args, 7);
  int64_t sx0 = std::max<int64_t>(0, std::min(ax, bx)), sx1 = std::min<int64_t>(src->width - 1, std::max(ax, bx));
  int64_t sy0 = std::max<int64_t>(0, std::min(ay, by)), sy1 = std::min<int64_t>(src->height - 1, std::max(ay, by));
  // A negative destination position moves the source start instead. With xpos -2, sx0 0 becomes 2
  // and xpos becomes 0.
  if (xpos < 0) {
    sx0 -= xpos;
    xpos = 0;
  }
  if (ypos < 0) {
    sy0 -= ypos;
    ypos = 0;
  }
  // The source range is trimmed so that no cell lands past the destination's edge.
  sx1 = std::min(sx1, sx0 + (g->width - 1 - xpos));
  sy1 = std::min(sy1, sy0 + (g->height - 1 - ypos));
  if (sx0 > sx1 || sy0 > sy1) return;
  // An order that stays right when source and destination are the same grid.
  bool xDown = xpos > sx0, yDown = ypos > sy0;
  // When the destination lies after the source start, the loop runs backwards. On a single grid,
  // cells are then read before they are overwritten.
  for (int64_t ci = 0; ci <= sx1 - sx0; ++ci) {
    int64_t i = xDown ? sx1 - ci : sx0 + ci;
    for (int64_t cj = 0; cj <= sy1 - sy0; ++cj) {
      int64_t j = yDown ? sy1 - cj : sy0 + cj;
      int64_t di = i + xpos - sx0, dj = j + ypos - sy0;
      // A last bounds check on both grids before each cell is touched.
      if (!src->InRange(i, j) || !g->InRange(di, dj)) continue;
      Ds_ApplyCellOp(op, g->Cell(static_cast<int32_t>(di), static_cast<int32_t>(dj)),
                     src->Cell(static_cast<int32_t>(i), static_cast<int32_t>(j)));
    }
  }
}
BUILTIN_HANDLER(F_ds_grid_set_grid_region) { (void)result, GridRegionOp(argc, args, DsCellOp::Set); }
BUILTIN_HANDLER(F_ds_grid_add_grid_region) { (void)result, GridRegionOp(argc, args, DsCellOp::Add); }
BUILTIN_HANDLER(F_ds_grid_multiply_grid_region) { (void)result, GridRegionOp(argc, args, DsCellOp::Multiply); }

enum class Aggregate { Sum, Mean, Max, Min };
// Sum and mean count only real cells, and a mean over none is 0. Max and min start from the first
// visited cell of any kind.
void GridAggregate(Value& result, int argc, Value* args, Aggregate what, bool disk) {
  CDS_Grid* g = GridArg(argc, args);
  if (!g) return;
  Area a = disk ? DiskArea(*g, argc, args, 1) : RectArea(*g, argc, args, 1);
  if (what == Aggregate::Sum || what == Aggregate::Mean) {
    double sum = 0;
    int64_t n = 0;
    a.ForEach([&](int32_t i, int32_t j) {
      const Value& c = g->Cell(i, j);
      if (c.IsReal()) {
        sum += c.real;
        ++n;
      }
      return true;
    });
    Result_Real(result, what == Aggregate::Sum ? sum : n ? sum / static_cast<double>(n) : 0.0);
    return;
  }
  const Value* best = nullptr;
  a.ForEach([&](int32_t i, int32_t j) {
    const Value& c = g->Cell(i, j);
    if (!best) {
      best = &c;
    } else if (c.kind == best->kind) {
      int cmp = 0;
      if (c.IsReal()) cmp = c.real > best->real ? 1 : c.real < best->real ? -1 : 0;
      else if (c.IsString()) cmp = Text_Compare(c.text ? c.text : "", best->text ? best->text : "");
      if (what == Aggregate::Max ? cmp > 0 : cmp < 0) best = &c;
    }
    return true;
  });
  // An empty area leaves the result untouched.
  if (best) ResultValue(result, *best);
}
BUILTIN_HANDLER(F_ds_grid_get_sum) { GridAggregate(result, argc, args, Aggregate::Sum, false); }
BUILTIN_HANDLER(F_ds_grid_get_max) { GridAggregate(result, argc, args, Aggregate::Max, false); }
BUILTIN_HANDLER(F_ds_grid_get_min) { GridAggregate(result, argc, args, Aggregate::Min, false); }
BUILTIN_HANDLER(F_ds_grid_get_mean) { GridAggregate(result, argc, args, Aggregate::Mean, false); }
BUILTIN_HANDLER(F_ds_grid_get_disk_sum) { GridAggregate(result, argc, args, Aggregate::Sum, true); }
BUILTIN_HANDLER(F_ds_grid_get_disk_max) { GridAggregate(result, argc, args, Aggregate::Max, true); }
BUILTIN_HANDLER(F_ds_grid_get_disk_min) { GridAggregate(result, argc, args, Aggregate::Min, true); }
BUILTIN_HANDLER(F_ds_grid_get_disk_mean) { GridAggregate(result, argc, args, Aggregate::Mean, true); }

// 0 exists, 1 x, 2 y.
void GridFind(Value& result, int argc, Value* args, int what, bool disk) {
  CDS_Grid* g = GridArg(argc, args);
  if (!g) return;
  Area a = disk ? DiskArea(*g, argc, args, 1) : RectArea(*g, argc, args, 1);
  const Value& v = A(argc, args, disk ? 4 : 5);
  int32_t fx = -1, fy = -1;
  a.ForEach([&](int32_t i, int32_t j) {
    if (Ds_Compare(g->Cell(i, j), v) != 0) return true;
    fx = i;
    fy = j;
    return false;
  });
  Result_Real(result, what == 0 ? (fx >= 0 ? 1 : 0) : what == 1 ? fx : fy);
}
BUILTIN_HANDLER(F_ds_grid_value_exists) { GridFind(result, argc, args, 0, false); }
BUILTIN_HANDLER(F_ds_grid_value_x) { GridFind(result, argc, args, 1, false); }
BUILTIN_HANDLER(F_ds_grid_value_y) { GridFind(result, argc, args, 2, false); }
BUILTIN_HANDLER(F_ds_grid_value_disk_exists) { GridFind(result, argc, args, 0, true); }
BUILTIN_HANDLER(F_ds_grid_value_disk_x) { GridFind(result, argc, args, 1, true); }
BUILTIN_HANDLER(F_ds_grid_value_disk_y) { GridFind(result, argc, args, 2, true); }

BUILTIN_HANDLER(F_ds_grid_shuffle) {
  (void)result;
  if (CDS_Grid* g = GridArg(argc, args)) g->Shuffle();
}
BUILTIN_HANDLER(F_ds_grid_sort) {
  (void)result;
  // The second argument is a column index, and the third chooses the order.
  if (CDS_Grid* g = GridArg(argc, args)) g->Sort(IndexArg(argc, args, 1), Arg_Bool(A(argc, args, 2)));
}
BUILTIN_HANDLER(F_ds_grid_write) {
  if (CDS_Grid* g = GridArg(argc, args)) Result_Text(result, DsGrid_Write(*g));
}
BUILTIN_HANDLER(F_ds_grid_read) {
  if (CDS_Grid* g = GridArg(argc, args)) Result_Bool(result, DsGrid_Read(*g, Arg_TextView(A(argc, args, 1))));
}

// --- Both ------------------------------------------------------------------------------

BUILTIN_HANDLER(F_ds_set_precision) {
  (void)result;
  // The argument goes to Ds_SetPrecision unchanged.
  Ds_SetPrecision(Arg_Real(A(argc, args, 0)));
}
BUILTIN_HANDLER(F_ds_exists) { Result_Bool(result, Ds_Exists(IndexArg(argc, args, 0), IndexArg(argc, args, 1))); }

BUILTIN_HANDLER(F_json_encode) {
  // The argument is truncated to an int and used as the id of the map to encode.
  Result_Text(result, Json_EncodeMap(TruncToInt32(Arg_Real(A(argc, args, 0)))));
}
BUILTIN_HANDLER(F_json_decode) {
  const Value& v = A(argc, args, 0);
  if (v.IsString()) return Result_Real(result, Json_DecodeText(Arg_TextView(v)));
  // A non-string is wrapped as a one-key object: 3 becomes { "default" : "3.00" }.
  Result_Real(result, Json_DecodeText("{ \"default\" : \"" + FormatFixed(Arg_Real(v), 2) + "\" }"));
}


// Stringises the script name and pastes the F_ prefix to find its handler.
#define DEF(name, n) {#name, F_##name, n}
const BuiltinDef kDsBuiltins[] = {
    DEF(ds_set_precision, 1),
    DEF(ds_exists, 2),
    DEF(ds_stack_create, 0),
    DEF(ds_stack_destroy, 1),
    DEF(ds_stack_clear, 1),
    DEF(ds_stack_copy, 2),
    DEF(ds_stack_size, 1),
    DEF(ds_stack_empty, 1),
    DEF(ds_stack_push, -1),
    DEF(ds_stack_pop, 1),
    DEF(ds_stack_top, 1),
    DEF(ds_stack_write, 1),
    DEF(ds_stack_read, 2),
    DEF(ds_queue_create, 0),
    DEF(ds_queue_destroy, 1),
    DEF(ds_queue_clear, 1),
    DEF(ds_queue_copy, 2),
    DEF(ds_queue_size, 1),
    DEF(ds_queue_empty, 1),
    DEF(ds_queue_enqueue, -1),
    DEF(ds_queue_dequeue, 1),
    DEF(ds_queue_head, 1),
    DEF(ds_queue_tail, 1),
    DEF(ds_queue_write, 1),
    DEF(ds_queue_read, 2),
    DEF(ds_list_create, 0),
    DEF(ds_list_destroy, 1),
    DEF(ds_list_clear, 1),
    DEF(ds_list_copy, 2),
    DEF(ds_list_size, 1),
    DEF(ds_list_empty, 1),
    DEF(ds_list_add, -1),
    DEF(ds_list_insert, 3),
    DEF(ds_list_replace, 3),
    DEF(ds_list_delete, 2),
    DEF(ds_list_find_index, 2),
    DEF(ds_list_find_value, 2),
    DEF(ds_list_mark_as_list, 2),
    DEF(ds_list_mark_as_map, 2),
    DEF(ds_list_sort, 2),
    DEF(ds_list_shuffle, 1),
    DEF(ds_list_write, 1),
    DEF(ds_list_read, 2),
    DEF(ds_list_set, 3),
    DEF(ds_list_set_pre, 3),
    DEF(ds_list_set_post, 3),
    DEF(ds_map_create, -1),
    DEF(ds_map_destroy, 1),
    DEF(ds_map_clear, 1),
    DEF(ds_map_copy, 2),
    DEF(ds_map_size, 1),
    DEF(ds_map_empty, 1),
    DEF(ds_map_add, 3),
    DEF(ds_map_add_list, 3),
    DEF(ds_map_add_map, 3),
    DEF(ds_map_replace, 3),
    DEF(ds_map_replace_list, 3),
    DEF(ds_map_replace_map, 3),
    DEF(ds_map_delete, 2),
    DEF(ds_map_exists, 2),
    DEF(ds_map_find_value, 2),
    DEF(ds_map_find_previous, 2),
    DEF(ds_map_find_next, 2),
    DEF(ds_map_find_first, 1),
    DEF(ds_map_find_last, 1),
    DEF(ds_map_write, 1),
    DEF(ds_map_read, 2),
    DEF(ds_map_set, 3),
    DEF(ds_map_set_pre, 3),
    DEF(ds_map_set_post, 3),
    DEF(ds_priority_create, 0),
    DEF(ds_priority_destroy, 1),
    DEF(ds_priority_clear, 1),
    DEF(ds_priority_copy, 2),
    DEF(ds_priority_size, 1),
    DEF(ds_priority_empty, 1),
    DEF(ds_priority_add, 3),
    DEF(ds_priority_change_priority, 3),
    DEF(ds_priority_find_priority, 2),
    DEF(ds_priority_delete_value, 2),
    DEF(ds_priority_delete_min, 1),
    DEF(ds_priority_find_min, 1),
    DEF(ds_priority_delete_max, 1),
    DEF(ds_priority_find_max, 1),
    DEF(ds_priority_write, 1),
    DEF(ds_priority_read, 2),
    DEF(ds_grid_create, 2),
    DEF(ds_grid_destroy, 1),
    DEF(ds_grid_copy, 2),
    DEF(ds_grid_resize, 3),
    DEF(ds_grid_width, 1),
    DEF(ds_grid_height, 1),
    DEF(ds_grid_clear, 2),
    DEF(ds_grid_set, 4),
    DEF(ds_grid_set_pre, 4),
    DEF(ds_grid_set_post, 4),
    DEF(ds_grid_add, 4),
    DEF(ds_grid_multiply, 4),
    DEF(ds_grid_set_region, 6),
    DEF(ds_grid_add_region, 6),
    DEF(ds_grid_multiply_region, 6),
    DEF(ds_grid_set_disk, 5),
    DEF(ds_grid_add_disk, 5),
    DEF(ds_grid_multiply_disk, 5),
    DEF(ds_grid_set_grid_region, 8),
    DEF(ds_grid_add_grid_region, 8),
    DEF(ds_grid_multiply_grid_region, 8),
    DEF(ds_grid_get, 3),
    DEF(ds_grid_get_sum, 5),
    DEF(ds_grid_get_max, 5),
    DEF(ds_grid_get_min, 5),
    DEF(ds_grid_get_mean, 5),
    DEF(ds_grid_get_disk_sum, 4),
    DEF(ds_grid_get_disk_min, 4),
    DEF(ds_grid_get_disk_max, 4),
    DEF(ds_grid_get_disk_mean, 4),
    DEF(ds_grid_value_exists, 6),
    DEF(ds_grid_value_x, 6),
    DEF(ds_grid_value_y, 6),
    DEF(ds_grid_value_disk_exists, 5),
    DEF(ds_grid_value_disk_x, 5),
    DEF(ds_grid_value_disk_y, 5),
    DEF(ds_grid_shuffle, 1),
    DEF(ds_grid_write, 1),
    DEF(ds_grid_read, 2),
    DEF(ds_grid_sort, 3),
};
const BuiltinDef kJsonBuiltins[] = {
    DEF(json_encode, 1),
    DEF(json_decode, 1),
};
#undef DEF

// Pairs each name with its checked handler and with the fast one that skips messages.
const DsReleaseVariant kReleaseVariants[] = {
    {"ds_grid_set", F_ds_grid_set, F_ds_grid_set_fast},
    {"ds_grid_get", F_ds_grid_get, F_ds_grid_get_fast},
};

}  // namespace

// All three spans view static tables, so they stay valid for the whole program.
std::span<const BuiltinDef> Ds_Builtins() { return kDsBuiltins; }
std::span<const BuiltinDef> Json_Builtins() { return kJsonBuiltins; }
std::span<const DsReleaseVariant> Ds_ReleaseVariants() { return kReleaseVariants; }
