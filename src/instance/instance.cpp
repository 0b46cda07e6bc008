// Instance lists, ids, creation, copying, changing object, destruction,
// activation and the deferred changes.
#include "instance/instance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "code/error_report.h"
#include "core/memory.h"
#include "gamedata/gamedata.h"
#include "instance/internal.h"
#include "object/object.h"
#include "runner/runner.h"
#include "variable/variable.h"
#include "variable/variable_list.h"

namespace {
// The lists used when no room has set its own; Instance_SetLists(nullptr) falls back to these.
CInstanceLists g_defaultLists;
CInstanceLists* g_lists = &g_defaultLists;
InstanceHooks g_hooks;
// The id counter. A new id is counter + 1, and Instance_Shutdown resets the counter to this value.
int64_t g_lastId = 100000;
// Raised on each object-list join and stamped into the instance, so Instance_RebuildAllLists can
// restore join order.
int64_t g_joinSequence = 0;
CIntHash<CInstance*> g_ids;

// Each queue holds an instance at most once, guarded by its inDeferred* byte; ApplyDeferredChanges
// drains them.
CArray<CInstance*> g_deferredObjectChange;
CArray<CInstance*> g_deferredDepthChange;
CArray<CInstance*> g_deferredActivation;
CArray<CInstance*> g_zombies;  // freed while code ran

// A NaN key would break the std::map ordering in CInstanceLists, because every comparison with NaN
// is false; only NaN fails depth == depth.
float SortKey(float depth) { return depth == depth ? depth : 0.0f; }  // NaN sorts as 0

// Removes only the first match; the inDeferred* bytes keep an instance from being queued twice.
void RemoveFrom(CArray<CInstance*>& list, CInstance* inst) {
  auto it = std::find(list.begin(), list.end(), inst);
  if (it != list.end()) list.erase(it);
}

// ---- Object lists ----------------------------------------------------------------------

void Append(ObjectInstanceList& list, ObjectInstanceLink& link, CInstance* inst, CGameObject* owner) {
  // A tail insert. The link records its owner so it can later be removed from the right list.
  link.instance = inst;
  link.list = owner;
  link.next = nullptr;
  link.prev = list.last;
  if (list.last) list.last->next = &link;
  else list.first = &link;
  list.last = &link;
  ++list.count;
}

// Keeps link.next as it was, so a walk standing on the link can still go on.
void Remove(ObjectInstanceList& list, ObjectInstanceLink& link) {
  if (link.prev) link.prev->next = link.next;
  else list.first = link.next;
  if (link.next) link.next->prev = link.prev;
  else list.last = link.prev;
  --list.count;
  // Clearing `list` marks the link as unlinked, so a later LeaveAllLists or LeaveObjectLists skips
  // it.
  link.list = nullptr;
}

// Capacity only grows. Old link contents are not carried over; both callers of JoinAllLists have
// already left every all-list first, so no link in the old array is still chained.
void EnsureLinkCapacity(CInstance* inst, int32_t n) {
  if (n <= inst->allLinkCapacity) return;
  if (n <= CInstance::kInlineLinks) {
    inst->allLinks = inst->inlineLinks;
    inst->allLinkCapacity = CInstance::kInlineLinks;
    return;
  }
  auto* links = static_cast<ObjectInstanceLink*>(MEM_ALLOC_CLEAR(sizeof(ObjectInstanceLink) * static_cast<size_t>(n)));
  for (int32_t i = 0; i < n; ++i) new (&links[i]) ObjectInstanceLink();
  if (inst->allLinks && inst->allLinks != inst->inlineLinks) MemFree(inst->allLinks);
  inst->allLinks = links;
  inst->allLinkCapacity = n;
}

void JoinAllLists(CInstance* inst, CGameObject* o) {
  int32_t n = 0;
  // The guard bounds the first walk to one more step than there are objects, so a parent chain
  // that loops cannot spin forever.
  int32_t guard = Object_Count() + 1;
  for (CGameObject* p = o; p && guard-- > 0; p = p->parentIndex >= 0 ? p->parent : nullptr) ++n;
  EnsureLinkCapacity(inst, n);
  guard = n;
  int32_t k = 0;
  // The second walk stops at n, so it fills exactly the links sized above. For example, object C
  // with parent B, whose parent A has parentIndex -1, gives links 0, 1 and 2 in the lists of C, B
  // and A.
  for (CGameObject* p = o; p && k < guard; p = p->parentIndex >= 0 ? p->parent : nullptr)
    Append(p->allInstances, inst->allLinks[k++], inst, p);
  inst->allLinkCount = k;
}

void LeaveAllLists(CInstance* inst) {
  for (int32_t k = 0; k < inst->allLinkCount; ++k) {
    ObjectInstanceLink& link = inst->allLinks[k];
    if (link.list) Remove(link.list->allInstances, link);
  }
  inst->allLinkCount = 0;
}

bool InAllList(const CInstance* inst, const CGameObject* o) {
  for (int32_t k = 0; k < inst->allLinkCount; ++k)
    if (inst->allLinks[k].list == o) return true;
  return false;
}

// ---- Lifecycle helpers ---------------------------------------------------------------------

void TakeObjectValues(CInstance* inst, CGameObject* o) {
  inst->objectIndex = o->index;
  inst->object = o;
  inst->maskIndex = o->maskIndex;
  inst->solid = o->Solid();
  inst->visible = o->Visible();
  inst->persistent = o->Persistent();
  Instance_SetSprite(inst, o->spriteIndex);
}

// The heap link array is freed before the destructor runs, because the inline array lives inside
// the instance.
void ReleaseMemory(CInstance* inst) {
  if (inst->allLinks && inst->allLinks != inst->inlineLinks) MemFree(inst->allLinks);
  inst->~CInstance();
  MemFree(inst);
}

void FreeZombies() {
  // Zombie memory is kept while event code runs, because a walk in progress may still hold the
  // pointer.
  if (g_zombies.empty() || Event_CodeRunning()) return;
  for (CInstance* z : g_zombies) ReleaseMemory(z);
  g_zombies.clear();
}

CInstance* AllocateUnlisted(int32_t id, float x, float y, CGameObject* o) {
  void* p = MEM_ALLOC(sizeof(CInstance));
  if (!p) return nullptr;
  auto* inst = new (p) CInstance();
  inst->id = id;
  // The native image's slot count picks the storage: a zeroed Value array when positive, otherwise
  // a variable list.
  int32_t slots = GameData_NativeImage().instanceSlotCount;
  if (slots > 0) {
    inst->slots = static_cast<Value*>(MEM_ALLOC_CLEAR(sizeof(Value) * static_cast<size_t>(slots)));
    inst->slotCount = slots;
  } else {
    inst->variables = new CVariableList;
  }
  TakeObjectValues(inst, o);
  inst->depth = static_cast<float>(o->depth);
  inst->x = inst->xstart = inst->xprevious = x;
  inst->y = inst->ystart = inst->yprevious = y;
  inst->creationStamp = Event_Stamp();
  // Forces a bounding-box computation on first use.
  inst->bboxDirty = 1;
  return inst;
}

CInstance* Allocate(int32_t id, float x, float y, CGameObject* o) {
  CInstance* inst = AllocateUnlisted(id, x, y, o);
  if (!inst) return nullptr;
  // The physics body is created before the instance enters any list.
  if (o->usesPhysics && g_hooks.createPhysicsBody) g_hooks.createPhysicsBody(inst);
  g_lists->InsertByDepth(inst);
  g_ids[id] = inst;
  inst->inIdTable = 1;
  Instance_JoinObjectLists(inst);
  return inst;
}
}  // namespace

// ---- CInstanceLists ------------------------------------------------------------------------

void CInstanceLists::InsertByDepth(CInstance* inst) {
  // The key is saved in sortDepth because Unlink must find the run again after depth has changed.
  float key = SortKey(inst->depth);
  inst->sortDepth = key;
  inst->lists = this;
  inst->roomList = 1;
  ++activeCount;
  // An existing run takes the instance after its last member. A new key goes before the first
  // member of the next larger run, or at the end if there is none. For example, with runs at 0 and
  // 10, inserting 5 lands after the last instance of run 0.
  auto it = runs_.find(key);
  CInstance* after = nullptr;
  if (it != runs_.end()) {
    after = it->second.last;
    it->second.last = inst;
  } else {
    auto next = runs_.upper_bound(key);
    after = next != runs_.end() ? next->second.first->prev : activeLast;
    runs_.emplace(key, DepthRun{inst, inst});
  }
  inst->prev = after;
  // An `after` of null puts the instance at the front of the list.
  inst->next = after ? after->next : activeFirst;
  if (inst->prev) inst->prev->next = inst;
  else activeFirst = inst;
  if (inst->next) inst->next->prev = inst;
  else activeLast = inst;
}

void CInstanceLists::AppendDeactivated(CInstance* inst) {
  inst->lists = this;
  inst->roomList = 2;
  inst->next = nullptr;
  inst->prev = deactivatedLast;
  if (deactivatedLast) deactivatedLast->next = inst;
  else deactivatedFirst = inst;
  deactivatedLast = inst;
  ++deactivatedCount;
}

void CInstanceLists::Unlink(CInstance* inst) {
  // Unlinking is a no-op for an instance held by other lists or by none (roomList 0).
  if (inst->lists != this || !inst->roomList) return;
  CInstance** first = inst->roomList == 1 ? &activeFirst : &deactivatedFirst;
  CInstance** last = inst->roomList == 1 ? &activeLast : &deactivatedLast;
  if (inst->roomList == 1) {
    auto it = runs_.find(inst->sortDepth);
    if (it != runs_.end()) {
      DepthRun& r = it->second;
      // The run's bounds are fixed up before the neighbours are relinked. inst->next and
      // inst->prev are still its old neighbours at this point.
      if (r.first == inst && r.last == inst) runs_.erase(it);
      else if (r.first == inst) r.first = inst->next;
      else if (r.last == inst) r.last = inst->prev;
    }
    --activeCount;
  } else {
    --deactivatedCount;
  }
  // inst->next and inst->prev stay: a walk standing on it can still move on.
  if (inst->prev) inst->prev->next = inst->next;
  else *first = inst->next;
  if (inst->next) inst->next->prev = inst->prev;
  else *last = inst->prev;
  inst->roomList = 0;
  inst->lists = nullptr;
}

CInstanceLists& Instance_Lists() { return *g_lists; }
void Instance_SetLists(CInstanceLists* lists) { g_lists = lists ? lists : &g_defaultLists; }
InstanceHooks& Instance_Hooks() { return g_hooks; }

// ---- Ids ------------------------------------------------------------------------------------

void Instance_ResetIds(int64_t lastId) {
  // Ids below 100000 would read as object indices.
  g_lastId = std::clamp<int64_t>(lastId, kFirstInstanceId - 1, std::numeric_limits<int32_t>::max());
}
int64_t Instance_LastId() { return g_lastId; }

CInstance* Instance_Find(int32_t id) {
  auto it = g_ids.find(id);
  return it == g_ids.end() ? nullptr : it->second;
}

int32_t Instance_TableSize() { return static_cast<int32_t>(g_ids.size()); }

// This is true when the instance is already in the table. It is false when another instance holds
// its id, and that entry is then left untouched.
bool Instance_JoinIdTable(CInstance* inst) {
  if (inst->inIdTable) return true;
  if (Instance_Find(inst->id)) return false;
  g_ids[inst->id] = inst;
  inst->inIdTable = 1;
  return true;
}

void Instance_LeaveIdTable(CInstance* inst) {
  if (!inst->inIdTable) return;
  auto it = g_ids.find(inst->id);
  // The entry is erased only when it points to this instance, so another holder of the same id
  // keeps its entry.
  if (it != g_ids.end() && it->second == inst) g_ids.erase(it);
  inst->inIdTable = 0;
}

// ---- Object lists ---------------------------------------------------------------------------

void Instance_JoinObjectLists(CInstance* inst) {
  // Leaving first makes a repeated join link the instance once, not twice. An instance with no
  // object stays out of every list.
  Instance_LeaveObjectLists(inst);
  CGameObject* o = inst->object;
  if (!o) return;
  inst->joinSequence = ++g_joinSequence;
  Append(o->ownInstances, inst->ownLink, inst, o);
  JoinAllLists(inst, o);
}

void Instance_LeaveObjectLists(CInstance* inst) {
  if (inst->ownLink.list) Remove(inst->ownLink.list->ownInstances, inst->ownLink);
  LeaveAllLists(inst);
}

void Instance_RebuildAllLists() {
  // Every instance linked to an object, in the order it joined.
  CArray<CInstance*> linked;
  for (CInstance* i = g_lists->activeFirst; i; i = i->next)
    if (i->ownLink.list) linked.push_back(i);
  for (CInstance* i = g_lists->deactivatedFirst; i; i = i->next)
    if (i->ownLink.list) linked.push_back(i);
  std::sort(linked.begin(), linked.end(),
            [](const CInstance* a, const CInstance* b) { return a->joinSequence < b->joinSequence; });
  for (CInstance* i : linked) LeaveAllLists(i);
  for (CInstance* i : linked) JoinAllLists(i, i->ownLink.list);
}

// ---- Life ------------------------------------------------------------------------------------

CInstance* Instance_Create(float x, float y, int32_t objectIndex) {
  CGameObject* o = Object_Get(objectIndex);
  if (!o) return nullptr;
  // Guards counter + 1 against overflowing int32.
  if (g_lastId >= std::numeric_limits<int32_t>::max()) {
    ReportRuntimeError("Cannot create an instance: every instance id has been used.", false);
    return nullptr;
  }
  int32_t id = static_cast<int32_t>(g_lastId + 1);
  if (Instance_Find(id)) {
    // A room instance holds this id already: skip past every taken id.
    while (Instance_Find(id) && id < std::numeric_limits<int32_t>::max()) ++id;
    if (Instance_Find(id)) {
      ReportRuntimeError("Cannot create an instance: every instance id has been used.", false);
      return nullptr;
    }
  }
  g_lastId = id;
  return Allocate(id, x, y, o);
}

CInstance* Instance_CreateWithId(float x, float y, int32_t objectIndex, int32_t id) {
  CGameObject* o = Object_Get(objectIndex);
  // Ids below kFirstInstanceId are rejected because selectors read them as object indices.
  if (!o || id < kFirstInstanceId || Instance_Find(id)) return nullptr;
  return Allocate(id, x, y, o);
}

CInstance* Instance_CreateUnlisted(int32_t objectIndex, int32_t id) {
  CGameObject* o = Object_Get(objectIndex);
  // Placed at (0, 0) with no physics body; callers list it themselves, for example through
  // Instance_JoinIdTable and Instance_JoinObjectLists.
  return o ? AllocateUnlisted(id, 0, 0, o) : nullptr;
}

CInstance* Instance_CreateAndPerform(float x, float y, int32_t objectIndex) {
  CInstance* inst = Instance_Create(x, y, objectIndex);
  if (!inst) return nullptr;
  PerformEvent(inst, inst, kEvCreate, 0);
  inst->created = 1;
  return inst;
}

void Instance_CopyFrom(CInstance* t, const CInstance* s, bool joinLists) {
  if (!t || !s || t == s) return;
  if (joinLists) Instance_LeaveObjectLists(t);
  t->objectIndex = s->objectIndex;
  t->object = s->object;
  // Only a target in the active list rejoins. A deactivated or unlisted target stays out of the
  // object lists, and the id and depth keep the target's own values.
  if (joinLists && t->roomList == 1) Instance_JoinObjectLists(t);
  t->spriteIndex = s->spriteIndex;
  t->imageIndex = s->imageIndex;
  t->imageSpeed = s->imageSpeed;
  t->xscale = s->xscale;
  t->yscale = s->yscale;
  t->angle = s->angle;
  t->alpha = s->alpha;
  t->blend = s->blend;
  t->maskIndex = s->maskIndex;
  t->precise = s->precise;
  t->x = s->x;
  t->y = s->y;
  t->xstart = s->xstart;
  t->ystart = s->ystart;
  t->xprevious = s->xprevious;
  t->yprevious = s->yprevious;
  t->direction = s->direction;
  t->speed = s->speed;
  t->friction = s->friction;
  t->gravityDirection = s->gravityDirection;
  t->gravity = s->gravity;
  t->hspeed = s->hspeed;
  t->vspeed = s->vspeed;
  t->bboxLeft = s->bboxLeft;
  t->bboxTop = s->bboxTop;
  t->bboxRight = s->bboxRight;
  t->bboxBottom = s->bboxBottom;
  t->bboxDirty = s->bboxDirty;
  t->visible = s->visible;
  t->solid = s->solid;
  t->persistent = s->persistent;
  std::copy(std::begin(s->alarms), std::end(s->alarms), std::begin(t->alarms));
  if (t->variables && s->variables) t->variables->CopyFrom(*s->variables);
  // Slots are copied up to the smaller of the two counts. Each target slot is freed before the
  // deep copy replaces it.
  for (int32_t i = 0; i < t->slotCount && i < s->slotCount; ++i) {
    Value_Free(&t->slots[i]);
    Value_CopyDeep(&t->slots[i], &s->slots[i]);
  }
  t->destroyed = s->destroyed;
  t->pathIndex = s->pathIndex;
  t->pathPosition = s->pathPosition;
  t->pathPositionPrevious = s->pathPositionPrevious;
  t->pathSpeed = s->pathSpeed;
  t->pathScale = s->pathScale;
  t->pathOrientation = s->pathOrientation;
  t->pathEndAction = s->pathEndAction;
  t->pathXStart = s->pathXStart;
  t->pathYStart = s->pathYStart;
  t->timelineIndex = s->timelineIndex;
  t->timelinePosition = s->timelinePosition;
  t->timelineSpeed = s->timelineSpeed;
  t->timelineRunning = s->timelineRunning;
  t->timelineLoop = s->timelineLoop;
  t->outside = s->outside;
  t->creationCode = s->creationCode;
  // The deactivated byte goes through the deferred list so the room lists follow it.
  if (t->deactivated != s->deactivated) Instance_SetDeactivated(t, s->deactivated);
}

void Instance_ChangeObject(CInstance* inst, int32_t objectIndex) {
  CGameObject* o = Object_Get(objectIndex);
  if (!inst || !o) return;
  // oldObject is recorded only on the first change of a step, so it keeps the object held before
  // any change in that step.
  if (!inst->inDeferredObjectChange) {
    inst->inDeferredObjectChange = 1;
    inst->oldObject = inst->object;
    g_deferredObjectChange.push_back(inst);
  }
  TakeObjectValues(inst, o);
  inst->depth = static_cast<float>(o->depth);
  if (!inst->inDeferredDepthChange) {
    inst->inDeferredDepthChange = 1;
    g_deferredDepthChange.push_back(inst);
  }
}

void Instance_Destroy(CInstance* inst) {
  // destroyPerformed is set before the event, so a destroy requested from inside the Destroy event
  // returns here.
  if (!inst || inst->destroyPerformed) return;
  inst->destroyPerformed = 1;
  PerformEvent(inst, inst, kEvDestroy, 0);
  inst->destroyed = 1;
}

void Instance_SetDepth(CInstance* inst, float depth) {
  if (inst->depth == depth) return;
  inst->depth = depth;
  if (!inst->inDeferredDepthChange) {
    inst->inDeferredDepthChange = 1;
    g_deferredDepthChange.push_back(inst);
  }
}

// The instance is queued even when the value did not change; ApplyDeferredChanges decides by
// scanning both lists.
void Instance_SetDeactivated(CInstance* inst, bool deactivated) {
  inst->deactivated = deactivated ? 1 : 0;
  if (!inst->inDeferredActivation) {
    inst->inDeferredActivation = 1;
    g_deferredActivation.push_back(inst);
  }
}

void Instance_Free(CInstance* inst) {
  if (!inst || inst->freed) return;
  // Leaving the deferred queues first means ApplyDeferredChanges never touches a freed instance.
  if (inst->inDeferredObjectChange) RemoveFrom(g_deferredObjectChange, inst);
  if (inst->inDeferredDepthChange) RemoveFrom(g_deferredDepthChange, inst);
  if (inst->inDeferredActivation) RemoveFrom(g_deferredActivation, inst);
  inst->inDeferredObjectChange = inst->inDeferredDepthChange = inst->inDeferredActivation = 0;
  if (inst->inIdTable) {
    auto it = g_ids.find(inst->id);
    if (it != g_ids.end() && it->second == inst) g_ids.erase(it);
    inst->inIdTable = 0;
  }
  if (inst->lists) inst->lists->Unlink(inst);
  Instance_LeaveObjectLists(inst);
  if (inst->physicsBody && g_hooks.destroyPhysicsBody) g_hooks.destroyPhysicsBody(inst);
  delete inst->variables;
  inst->variables = nullptr;
  for (int32_t i = 0; i < inst->slotCount; ++i) Value_Free(&inst->slots[i]);
  MemFree(inst->slots);
  inst->slots = nullptr;
  inst->slotCount = 0;
  inst->freed = 1;
  inst->destroyed = 1;
  inst->deactivated = 1;
  // While code runs, the emptied instance stays allocated in g_zombies and is released by
  // FreeZombies.
  if (Event_CodeRunning()) g_zombies.push_back(inst);
  else ReleaseMemory(inst);
}

void Instance_FreeAll() {
  CInstanceLists& l = *g_lists;
  while (l.activeFirst) Instance_Free(l.activeFirst);
  while (l.deactivatedFirst) Instance_Free(l.deactivatedFirst);
}

void ApplyDeferredChanges() {
  CInstanceLists& l = *g_lists;
  // 1. Object changes: the lists of the new object, and a fresh place by depth.
  CArray<CInstance*> changes;
  // Swapping empties the global queue, so the instances are processed from a local copy.
  changes.swap(g_deferredObjectChange);
  for (CInstance* inst : changes) {
    inst->inDeferredObjectChange = 0;
    inst->oldObject = nullptr;
    if (inst->roomList == 1) {
      Instance_JoinObjectLists(inst);
      CInstanceLists* owner = inst->lists;
      // A deactivated instance rejoins the object lists here but keeps its place; step 3 moves it
      // and takes it out of those lists again.
      if (!inst->deactivated) {
        owner->Unlink(inst);
        owner->InsertByDepth(inst);
      }
    }
  }
  // 2. Depth changes: out first, then in again in list order.
  CArray<CInstance*> depths;
  depths.swap(g_deferredDepthChange);
  CArray<std::pair<CInstance*, CInstanceLists*>> moved;
  for (CInstance* inst : depths) {
    inst->inDeferredDepthChange = 0;
    // Every queued instance is unlinked before any is reinserted, so no moved instance serves as
    // another's anchor; reinsertion follows queue order within equal depths.
    if (inst->roomList == 1 && !inst->deactivated) {
      moved.push_back({inst, inst->lists});
      inst->lists->Unlink(inst);
    }
  }
  for (auto& [inst, owner] : moved) owner->InsertByDepth(inst);
  // 3. Activation.
  if (!g_deferredActivation.empty()) {
    for (CInstance* inst : g_deferredActivation) inst->inDeferredActivation = 0;
    g_deferredActivation.clear();
    // next is read before each move because Unlink and InsertByDepth rewrite inst->next.
    // Reactivations come first, and the instances they insert have deactivated = 0, so the
    // active-list walk below leaves them in place.
    for (CInstance* inst = l.deactivatedFirst; inst;) {
      CInstance* next = inst->next;
      if (!inst->deactivated) {
        l.Unlink(inst);
        l.InsertByDepth(inst);
        Instance_JoinObjectLists(inst);
      }
      inst = next;
    }
    for (CInstance* inst = l.activeFirst; inst;) {
      CInstance* next = inst->next;
      if (inst->deactivated) {
        l.Unlink(inst);
        l.AppendDeactivated(inst);
        Instance_LeaveObjectLists(inst);
      }
      inst = next;
    }
  }
  Object_CollectRetired();
  FreeZombies();
}

void RemoveDestroyed() {
  CInstanceLists& l = *g_lists;
  // next is saved first; a freed instance is unlinked, or released outright when no code runs.
  for (CInstance* inst = l.activeFirst; inst;) {
    CInstance* next = inst->next;
    if (inst->destroyed) Instance_Free(inst);
    inst = next;
  }
  // A destroyed instance that was deactivated as well would otherwise stay for the
  // rest of the room.
  for (CInstance* inst = l.deactivatedFirst; inst;) {
    CInstance* next = inst->next;
    if (inst->destroyed) Instance_Free(inst);
    inst = next;
  }
  Object_CollectRetired();
  FreeZombies();
}

void PerformEventAll(int32_t type, int32_t subtype) {
  // No event is sent while a room change is pending.
  if (Runner().newRoom != kNewRoomNone) return;
  for (CInstance* inst = g_lists->activeFirst; inst;) {
    // next is read before the event runs, so the walk follows the list as it stood even if the
    // event frees or relinks inst.
    CInstance* next = inst->next;
    if (inst->Live()) PerformEvent(inst, inst, type, subtype);
    inst = next;
  }
}

// ---- Selection ----------------------------------------------------------------------------------

void Instance_ForEachSelected(int32_t selector, CInstance* self, CInstance* other,
                              void (*visit)(CInstance* inst, void* context), void* context) {
  switch (selector) {
    case -1:
      if (self && self->Live()) visit(self, context);
      return;
    case -2:
      if (other && other->Live()) visit(other, context);
      return;
    case -3:
      for (CInstance* i = g_lists->activeFirst; i;) {
        CInstance* next = i->next;
        if (i->Live()) visit(i, context);
        i = next;
      }
      return;
    default:
      break;
  }
  if (selector < 0) return;
  // An object's all-instances list also holds the instances of its descendants, through the
  // parent-chain links made by JoinAllLists.
  if (selector < kFirstInstanceId) {
    CGameObject* o = Object_Get(selector);
    if (!o) return;
    for (ObjectInstanceLink* k = o->allInstances.first; k;) {
      ObjectInstanceLink* next = k->next;
      if (k->instance->Live()) visit(k->instance, context);
      k = next;
    }
    return;
  }
  CInstance* i = Instance_Find(selector);
  if (i && i->Live()) visit(i, context);
}

CInstance* Instance_Nth(int32_t n) {
  // A linear walk from the head, bounded by activeCount.
  if (n < 0 || n >= g_lists->activeCount) return nullptr;
  CInstance* i = g_lists->activeFirst;
  while (n-- > 0 && i) i = i->next;
  return i;
}

int32_t Instance_ActiveCount() { return g_lists->activeCount; }

// ---- Internal views of the deferred lists ---------------------------------------------------------

std::span<CInstance* const> Instance_DeferredObjectChanges() {
  // These views stay valid only until the queue next changes.
  return {g_deferredObjectChange.data(), g_deferredObjectChange.size()};
}
std::span<CInstance* const> Instance_DeferredActivations() {
  return {g_deferredActivation.data(), g_deferredActivation.size()};
}
bool Instance_InAllList(const CInstance* inst, const CGameObject* o) { return InAllList(inst, o); }

void Instance_Shutdown() {
  Instance_FreeAll();
  g_deferredObjectChange.clear();
  g_deferredDepthChange.clear();
  g_deferredActivation.clear();
  g_ids.clear();
  // Zombies are released here whether or not code is running.
  for (CInstance* z : g_zombies) ReleaseMemory(z);
  g_zombies.clear();
  g_lastId = 100000;
}
