// The object table: the OBJT reader, parents, event lookup along the parent
// chain, the per-event object lists and the collision pair list.
#include "object/object.h"

#include <algorithm>
#include <unordered_set>

#include "code/code.h"
#include "code/constants.h"
#include "code/error_report.h"
#include "core/console.h"
#include "gamedata/gamedata.h"
#include "object/internal.h"
#include "vm/vm.h"

namespace {
// Each index is a position in this table. A slot is null for an entry missing from the data or for
// a deleted object. Object_Add only appends, so an index is never reused.
CArray<CGameObject*> g_objects;
// This hook is called after a successful parent change or a deletion.
void (*g_parentChanged)() = nullptr;

// The number of subtypes with an EventObjectList, per type.
constexpr int32_t kListSubtypes[kEventTypeCount] = {1, 1, 13, 17, 0, 129, 129, 129, 1, 129, 129, 0};
// g_lists[type][sub] holds, in ascending order, every object whose chain has a handler for that
// slot. Only subtypes below kListSubtypes[type] have a list.
CArray<int32_t> g_lists[kEventTypeCount][129];
// Each pair holds the smaller index in a and the larger in b, and appears once.
CArray<CollisionPair> g_pairs;

void Warn(const std::string& text) { OutputConsole.Output("WARNING: %s\n", text.c_str()); }

// Collision subtypes are object indexes, so they are bounded by kMaxObjectIndex. All other types
// are bounded by kMaxEventSubtype.
bool SubtypeInRange(int32_t type, int32_t subtype) {
  if (type < 0 || type >= kEventTypeCount || subtype < 0) return false;
  return type == kEvCollision ? subtype < kMaxObjectIndex : subtype < kMaxEventSubtype;
}

// The next object up the chain, or null.
inline CGameObject* ParentOf(const CGameObject* o) {
  // A negative parentIndex means no parent, whatever the pointer holds.
  return o->parentIndex >= 0 ? o->parent : nullptr;
}

// An event with no action is passed over, so an empty event on a child still lets an ancestor's
// handler run.
CEvent* FindInChain(const CGameObject* obj, int32_t type, int32_t subtype, CGameObject** found) {
  // The chain has no cycle (load and object_set_parent see to that); the bound
  // is a second line of defence.
  int32_t guard = static_cast<int32_t>(g_objects.size()) + 1;
  for (const CGameObject* o = obj; o && guard-- > 0; o = ParentOf(o)) {
    CEvent* e = o->OwnEvent(type, subtype);
    if (e && e->hasAction) {
      if (found) *found = const_cast<CGameObject*>(o);
      return e;
    }
  }
  return nullptr;
}

// Reads the first action of an inline action list at `at` (count, then references).
void ReadFirstAction(ByteView file, uint64_t at, CEvent& e) {
  // Only the first reference is read. A count of 0 or a null reference leaves hasAction false. The
  // record is 16 words long, with the code index in word 8 and the text reference in word 15.
  uint32_t count = file.U32(at);
  if (count == 0) return;
  file.Require(at + 4, 4ull * count, "action list");
  uint32_t ref = file.U32(at + 4);
  if (ref == 0) return;
  file.Require(ref, 16 * 4, "action record");
  e.hasAction = true;
  e.codeIndex = file.I32(ref + 8 * 4);
  uint32_t textRef = file.U32(ref + 15 * 4);
  if (textRef && file.IsValidString(textRef)) e.text = std::string(file.String(textRef));
}

// The table starts with a type count, followed by one list reference per type. Any types beyond
// kEventTypeCount are ignored. Entries that are null, out of range or repeated are skipped, and
// the first copy of a repeated event is kept.
void ReadEvents(ByteView file, uint64_t at, CGameObject& o) {
  uint32_t types = file.U32(at);
  if (types != static_cast<uint32_t>(kEventTypeCount))
    Warn("Object " + o.name + " has an event table of " + std::to_string(types) + " types, expected 12.");
  uint32_t n = std::min<uint32_t>(types, kEventTypeCount);
  file.Require(at + 4, 4ull * n, "event table");
  for (uint32_t type = 0; type < n; ++type) {
    uint32_t listRef = file.U32(at + 4 + 4ull * type);
    if (!listRef) continue;
    uint32_t count = file.U32(listRef);
    file.Require(listRef + 4ull, 4ull * count, "event list");
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t entry = file.U32(listRef + 4ull + 4ull * k);
      if (!entry) continue;
      int32_t subtype = file.I32(entry);
      if (!SubtypeInRange(static_cast<int32_t>(type), subtype)) {
        Warn("Object " + o.name + ": event " + std::to_string(type) + " has the subtype " + std::to_string(subtype) +
             ", which is out of range; the event is ignored.");
        continue;
      }
      if (o.OwnEvent(static_cast<int32_t>(type), subtype)) {
        Warn("Object " + o.name + ": event " + Event_Name(static_cast<int32_t>(type), subtype) +
             " is given twice; the first is kept.");
        continue;
      }
      auto* e = new CEvent;
      o.SetEvent(static_cast<int32_t>(type), subtype, e);  // owned before anything can throw
      ReadFirstAction(file, entry + 4ull, *e);
    }
  }
}

// The fields sit at word offsets from ref. The sprite's top bit is moved into `marker` only when
// bits 28 to 30 are clear. For example, 0x80000003 gives sprite 3 and sets the marker, while
// 0xFFFFFFFF has those bits set and stays -1.
void ReadObject(ByteView file, uint32_t ref, int version, CGameObject& o, uint32_t& marker) {
  o.name = std::string(file.String(file.U32(ref)));
  uint32_t sprite = file.U32(ref + 4);
  if ((sprite & 0x70000000u) == 0) {
    marker |= sprite >> 31;
    o.spriteIndex = static_cast<int32_t>(sprite & 0x7FFFFFFFu);
  } else {
    o.spriteIndex = static_cast<int32_t>(sprite);
  }
  o.flags = 0;
  if (file.U32(ref + 8)) o.flags |= kObjectVisible;
  if (file.U32(ref + 12)) o.flags |= kObjectSolid;
  o.depth = file.I32(ref + 16);
  if (file.U32(ref + 20)) o.flags |= kObjectPersistent;
  o.parentIndex = file.I32(ref + 24);
  o.maskIndex = file.I32(ref + 28);
  uint64_t at = ref + 32ull;
  // Versions above 5 add a physics block, and version 9 and later add three more fields to it.
  // Each shape point is two floats, so n points take 8n bytes. The events start right after this
  // block.
  if (version > 5) {
    o.usesPhysics = file.U32(ref + 32) ? 1 : 0;
    o.sensor = file.U32(ref + 36) ? 1 : 0;
    o.shape = file.I32(ref + 40);
    o.density = file.F32(ref + 44);
    o.restitution = file.F32(ref + 48);
    o.collisionGroup = file.I32(ref + 52);
    o.linearDamping = file.F32(ref + 56);
    o.angularDamping = file.F32(ref + 60);
    uint32_t points = file.U32(ref + 64);
    at = ref + 68ull;
    if (version >= 9) {
      o.friction = file.F32(at);
      o.awake = file.U32(at + 4) ? 1 : 0;
      o.kinematic = file.U32(at + 8) ? 1 : 0;
      at += 12;
    } else {
      o.friction = 0.2f;
      o.awake = 1;
      o.kinematic = 0;
    }
    file.Require(at, 8ull * points, "shape points");
    o.shapePoints.reserve(2ull * points);
    for (uint32_t i = 0; i < 2 * points; ++i) o.shapePoints.push_back(file.F32(at + 4ull * i));
    at += 8ull * points;
    if (o.shape == 0 && points < 2) OutputConsole.Output("Corrupt shape data for %s\n", o.name.c_str());
  }
  ReadEvents(file, at, o);
}

// The marker is OR-ed across every object that ReadObjects reads, and it is reset to 0 at the
// start of each read.
uint32_t g_spriteMarker = 0;

// Objects are deleted directly here rather than retired. The lists and pairs are cleared with
// them, because they hold indexes into the old table.
void ClearObjects() {
  for (CGameObject* o : g_objects) delete o;
  g_objects.clear();
  for (auto& type : g_lists)
    for (auto& list : type) list.clear();
  g_pairs.clear();
}

// Entries with a zero reference leave null slots. Parents are resolved only after all objects
// exist, because a parent may have a higher index than its child.
void ReadObjects(const GameDataChunk& chunk) {
  chunk.ValidateList();
  ClearObjects();
  g_spriteMarker = 0;
  uint32_t n = chunk.ListCount();
  if (n > static_cast<uint32_t>(kMaxObjectIndex)) ThrowDataError("OBJT lists %u objects, more than %d", n, kMaxObjectIndex);
  int version = GameData_Get().info.version;
  g_objects.assign(n, nullptr);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t ref = chunk.ListEntry(i);
    if (!ref) continue;
    auto* o = new CGameObject;
    o->index = static_cast<int32_t>(i);
    g_objects[i] = o;
    ReadObject(chunk.file, ref, version, *o, g_spriteMarker);
  }
  Object_ResolveParents(true);
}
}  // namespace

// ---- Records ------------------------------------------------------------------------

CEvent::~CEvent() { delete code; }

// An object owns its events, and deleting it deletes them.
CGameObject::~CGameObject() {
  for (auto& list : events)
    for (CEvent* e : list) delete e;
  for (auto& p : collisionEvents) delete p.second;
}

// Only this object's own slot is looked at, not its ancestors. Collision events are kept sorted by
// subtype and found by binary search.
CEvent* CGameObject::OwnEvent(int32_t type, int32_t subtype) const {
  if (type < 0 || type >= kEventTypeCount || subtype < 0) return nullptr;
  if (type == kEvCollision) {
    auto it = std::lower_bound(collisionEvents.begin(), collisionEvents.end(), subtype,
                               [](const std::pair<int32_t, CEvent*>& p, int32_t s) { return p.first < s; });
    return it != collisionEvents.end() && it->first == subtype ? it->second : nullptr;
  }
  const CArray<CEvent*>& list = events[type];
  return static_cast<size_t>(subtype) < list.size() ? list[subtype] : nullptr;
}

// If an event already holds the slot, it is overwritten without being freed, so the caller deals
// with it first; ReadEvents checks before calling. Growing the list fills the new slots with null.
bool CGameObject::SetEvent(int32_t type, int32_t subtype, CEvent* event) {
  if (!SubtypeInRange(type, subtype)) return false;
  if (type == kEvCollision) {
    auto it = std::lower_bound(collisionEvents.begin(), collisionEvents.end(), subtype,
                               [](const std::pair<int32_t, CEvent*>& p, int32_t s) { return p.first < s; });
    if (it != collisionEvents.end() && it->first == subtype) it->second = event;
    else collisionEvents.insert(it, {subtype, event});
    return true;
  }
  CArray<CEvent*>& list = events[type];
  if (static_cast<size_t>(subtype) >= list.size()) list.resize(subtype + 1, nullptr);
  list[subtype] = event;
  return true;
}

// The event is detached, and the caller owns it from then on. A collision entry is erased, while
// any other slot is set to null.
CEvent* CGameObject::TakeEvent(int32_t type, int32_t subtype) {
  if (type < 0 || type >= kEventTypeCount || subtype < 0) return nullptr;
  if (type == kEvCollision) {
    auto it = std::lower_bound(collisionEvents.begin(), collisionEvents.end(), subtype,
                               [](const std::pair<int32_t, CEvent*>& p, int32_t s) { return p.first < s; });
    if (it == collisionEvents.end() || it->first != subtype) return nullptr;
    CEvent* e = it->second;
    collisionEvents.erase(it);
    return e;
  }
  CArray<CEvent*>& list = events[type];
  if (static_cast<size_t>(subtype) >= list.size()) return nullptr;
  CEvent* e = list[subtype];
  list[subtype] = nullptr;
  return e;
}

// ---- The table ------------------------------------------------------------------------

// Code compiled at run time names objects by their names.
static int32_t FindObjectByName(const char* name) {
  // The search is linear, and the first of several objects with the same name wins.
  for (size_t i = 0; i < g_objects.size(); ++i)
    if (g_objects[i] && g_objects[i]->name == name) return static_cast<int32_t>(i);
  return -1;
}

void Object_RegisterChunkReaders() {
  GameData_RegisterReader("OBJT", ChunkPass::Load, ReadObjects);
  Asset_SetLookup(AssetList::Object, FindObjectByName);
  TimeLine_RegisterChunkReader();
}

int32_t Object_Count() { return static_cast<int32_t>(g_objects.size()); }

// An out-of-range index and a null slot both give null.
CGameObject* Object_Get(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < g_objects.size() ? g_objects[index] : nullptr;
}

bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

const char* Object_GetName(int32_t index) {
  CGameObject* o = Object_Get(index);
  return o ? o->name.c_str() : "<undefined>";
}

uint32_t Object_SpriteMarker() { return g_spriteMarker; }

// The new index is the current table size, for example "__newobject12" for index 12.
CGameObject* Object_Add() {
  if (g_objects.size() >= static_cast<size_t>(kMaxObjectIndex)) return nullptr;
  auto* o = new CGameObject;
  o->index = static_cast<int32_t>(g_objects.size());
  o->name = "__newobject" + std::to_string(o->index);
  g_objects.push_back(o);
  return o;
}

// The slot is set to null instead of removed, so the other indexes do not move. The record is
// retired rather than deleted, because instances or running code may still reach it.
bool Object_Delete(int32_t index) {
  CGameObject* o = Object_Get(index);
  if (!o) return false;
  g_objects[index] = nullptr;
  // Out of the table it has no chain: nothing may lead from it to a record freed later.
  o->parent = nullptr;
  o->parentIndex = kNoParent;
  // Children lose their parent link; their parent index keeps naming a missing object.
  for (CGameObject* c : g_objects)
    if (c && c->parent == o) c->parent = nullptr;
  Object_Retire(o);
  Object_BuildEventLists();
  if (g_parentChanged) g_parentChanged();
  return true;
}

// The first pass sets the parent pointers and clears any index that names a missing object. The
// second pass breaks cycles. For example, with A→B→C→A, the walk from A marks A, B and C with A's
// index and reaches A again, so C loses its parent.
void Object_ResolveParents(bool warn) {
  for (CGameObject* o : g_objects) {
    if (!o) continue;
    o->parent = nullptr;
    if (o->parentIndex < 0) continue;
    CGameObject* p = o->parentIndex < kMaxObjectIndex ? Object_Get(o->parentIndex) : nullptr;
    if (!p) {
      if (warn)
        Warn("Object " + o->name + " names the parent " + std::to_string(o->parentIndex) +
             ", which does not exist; it has no parent.");
      o->parentIndex = kNoParent;
      continue;
    }
    o->parent = p;
  }
  // Break every cycle: walk each chain marking the objects of this walk; reaching
  // one of them again means the last link closes a cycle.
  CArray<int32_t> mark(g_objects.size(), -1);
  for (CGameObject* start : g_objects) {
    if (!start || mark[start->index] >= 0) continue;
    CGameObject* prev = nullptr;
    for (CGameObject* o = start; o; prev = o, o = o->parent) {
      if (mark[o->index] == start->index) {
        if (warn)
          Warn("Object " + prev->name + " closes a cycle in the parent relation; its parent " + o->name +
               " is removed.");
        prev->parent = nullptr;
        prev->parentIndex = kNoParent;
        break;
      }
      // A walk from a new start, for example D→A, stops at A, because A carries another start's
      // mark.
      if (mark[o->index] >= 0) break;  // reached a chain checked before
      mark[o->index] = start->index;
    }
  }
}

// The result is -1 for a missing object, 1 if ancestor appears above the object, and 0 otherwise.
// The guard bounds the walk to one more step than the table's size.
int32_t Object_IsAncestor(int32_t index, int32_t ancestor) {
  CGameObject* o = Object_Get(index);
  if (!o) return -1;
  int32_t guard = Object_Count() + 1;
  for (CGameObject* p = ParentOf(o); p && guard-- > 0; p = ParentOf(p))
    if (p->index == ancestor) return 1;
  return 0;
}

// The result is 1 for a missing object or a missing parent. It is 2 for the object itself or a
// parent that already descends from it: with B's parent set to A, making B the parent of A gives
// 2. The lists are rebuilt and the hook runs only on success.
int32_t Object_SetParent(int32_t index, int32_t parent) {
  CGameObject* o = Object_Get(index);
  if (!o) return 1;
  if (parent < 0) {
    o->parentIndex = kNoParent;
    o->parent = nullptr;
  } else {
    CGameObject* p = Object_Get(parent);
    if (!p) return 1;
    if (parent == index || Object_IsAncestor(parent, index) == 1) return 2;
    o->parentIndex = parent;
    o->parent = p;
  }
  Object_BuildEventLists();
  if (g_parentChanged) g_parentChanged();
  return 0;
}

void Object_SetParentChangedHook(void (*hook)()) { g_parentChanged = hook; }

// Objects go first, then timelines, and then every retired record is freed, whether or not
// instances are still linked to it.
void Object_Clear() {
  ClearObjects();
  TimeLine_ClearAll();
  Object_FreeRetired(true);
}

// ---- Event lookup ------------------------------------------------------------------------

CEvent* GetEventHandler(const CGameObject* obj, int32_t type, int32_t subtype, CGameObject** found) {
  // For collisions, if no handler names the other object itself, handlers naming the other
  // object's ancestors are tried, nearest first. For example, if obj handles collision with P and
  // C is a child of P, a collision with C uses that handler.
  if (!obj) return nullptr;
  if (CEvent* e = FindInChain(obj, type, subtype, found)) return e;
  if (type == kEvCollision) {
    CGameObject* other = Object_Get(subtype);
    int32_t guard = Object_Count() + 1;
    for (CGameObject* a = other ? ParentOf(other) : nullptr; a && guard-- > 0; a = ParentOf(a))
      if (CEvent* e = FindInChain(obj, type, a->index, found)) return e;
  }
  return nullptr;
}

// This answers through the same chain and collision-ancestor lookup that dispatch uses.
bool Object_HasEvent(int32_t objectIndex, int32_t type, int32_t subtype) {
  return GetEventHandler(Object_Get(objectIndex), type, subtype) != nullptr;
}

// ---- Event lists --------------------------------------------------------------------------

void Object_BuildEventLists() {
  // Each list slot is rebuilt by testing every object through the full chain lookup, so children
  // appear in the lists of events they inherit.
  int32_t n = Object_Count();
  for (int32_t type = 0; type < kEventTypeCount; ++type)
    for (int32_t sub = 0; sub < kListSubtypes[type]; ++sub) {
      CArray<int32_t>& list = g_lists[type][sub];
      list.clear();
      for (int32_t i = 0; i < n; ++i)
        if (GetEventHandler(Object_Get(i), type, sub)) list.push_back(i);
    }
  g_pairs.clear();
  std::unordered_set<uint64_t> seen;
  for (int32_t i = 0; i < n; ++i) {
    CGameObject* a = Object_Get(i);
    if (!a) continue;
    // Only objects whose chain holds a collision event can have a pair.
    bool any = false;
    int32_t guard = n + 1;
    // An object is skipped unless it or one of its ancestors has at least one collision event.
    for (CGameObject* o = a; o && guard-- > 0 && !any; o = ParentOf(o)) any = !o->collisionEvents.empty();
    if (!any) continue;
    for (int32_t j = 0; j < n; ++j) {
      if (!GetEventHandler(a, kEvCollision, j)) continue;
      CollisionPair p{std::min(i, j), std::max(i, j)};
      // The key packs a into the high 32 bits and b into the low 32 bits, so when A and B both
      // handle each other they produce one pair.
      uint64_t key = (static_cast<uint64_t>(p.a) << 32) | static_cast<uint32_t>(p.b);
      if (seen.insert(key).second) g_pairs.push_back(p);
    }
  }
}

// Out of range gives an empty span. Spans point into vectors that each rebuild refills, which is
// why Event_WalkList fetches its list again on every step.
std::span<const int32_t> Event_ObjectList(int32_t type, int32_t subtype) {
  if (type < 0 || type >= kEventTypeCount || subtype < 0 || subtype >= kListSubtypes[type]) return {};
  return {g_lists[type][subtype].data(), g_lists[type][subtype].size()};
}

std::span<const CollisionPair> Event_CollisionPairs() { return {g_pairs.data(), g_pairs.size()}; }

// ---- Preparation -------------------------------------------------------------------------

namespace {
// Gives the event its code object in the run's code mode; false after a
// compilation error (already reported).
bool PrepareEvent(CEvent& e, const std::string& compileName, const std::string& owner) {
  // An event with no action, or one that already has code, is left alone. Unknown modes fall
  // through to true.
  if (!e.hasAction || e.code) return true;
  switch (Code_GetMode()) {
    case CodeMode::Native:
    case CodeMode::ByteCode: {
      // An out-of-range code index only warns, and the code object is still created with that
      // index.
      int32_t available = Code_GetMode() == CodeMode::Native ? GameData_NativeImage().codeEntryCount : VM_CodeEntryCount();
      if (e.codeIndex < 0 || e.codeIndex >= available)
        Warn(owner + " refers to code entry " + std::to_string(e.codeIndex) + ", which does not exist.");
      e.code = new CCode(e.codeIndex, false);
      return true;
    }
    case CodeMode::Text: {
      e.code = new CCode(e.text.c_str(), false);
      e.code->name = compileName;
      std::string error;
      // Empty text is not compiled and counts as success. After a compile failure, the code object
      // stays attached to the event.
      if (!e.text.empty() && !Code_Compile(e.code, error)) {
        std::string text = "COMPILATION ERROR in code action\n" + error;
        ShowErrorMessage(text.c_str(), true);
        return false;
      }
      return true;
    }
  }
  return true;
}
}  // namespace

bool Object_PrepareEvent(CEvent& e, const std::string& compileName, const std::string& owner) {
  return PrepareEvent(e, compileName, owner);
}

bool Object_Prepare() {
  int32_t n = Object_Count();
  OutputConsole.Output("Preparing %d objects:\n", n);
  // The whole context is saved, and each event's fields are set so that a compile error names the
  // event. The context is restored at the end.
  EventContext saved = Error_Context();
  bool ok = true;
  // Preparation stops at the first failure, and the event lists are built only when every event
  // was prepared.
  for (int32_t i = 0; i < n && ok; ++i) {
    CGameObject* o = Object_Get(i);
    if (!o) continue;
    OutputConsole.Output("\tObjects %d: %s\n", i, o->name.c_str());
    auto prepare = [&](int32_t type, int32_t sub, CEvent* e) {
      if (!e || !ok) return;
      EventContext& c = Error_Context();
      c.eventType = type;
      c.eventNumber = sub;
      c.objectIndex = i;
      c.actionIndex = 0;
      c.timeLineIndex = -1;
      // Compile names have the form "Object.<name>.<event name>.0", for example
      // "Object.obj_a.Create.0".
      std::string name = "Object." + o->name + "." + Event_Name(type, sub) + ".0";
      ok = PrepareEvent(*e, name, "Object " + o->name + ", event " + Event_Name(type, sub) + ",");
    };
    for (int32_t type = 0; type < kEventTypeCount; ++type) {
      if (type == kEvCollision) {
        for (auto& p : o->collisionEvents) prepare(type, p.first, p.second);
        continue;
      }
      for (size_t sub = 0; sub < o->events[type].size(); ++sub)
        prepare(type, static_cast<int32_t>(sub), o->events[type][sub]);
    }
  }
  Error_Context() = saved;
  if (ok) Object_BuildEventLists();
  return ok;
}
