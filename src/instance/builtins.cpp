// The instance_* built-ins (the collision queries among them are the collision
// folder's).
#include <string>

#include "code/error_report.h"
#include "core/numeric.h"
#include "instance/instance.h"
#include "instance/internal.h"
#include "object/object.h"
#include "variable/variable.h"

namespace {

void Report(const char* text, int32_t number) {
  std::string message = text + std::to_string(number);
  ReportRuntimeError(message.c_str(), false);
}

// Any of the first three arguments being a string fails the whole call with result -1 before
// anything is created; x and y are read as reals and narrowed to float, and the object index is
// truncated to int32.
void F_instance_create(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  r = Value_Real(-1);
  for (int i = 0; i < argc && i < 3; ++i)
    if (args[i].IsString()) {
      ReportRuntimeError("instance_create( ) error: Illegal type", false);
      return;
    }
  int32_t obj = TruncToInt32(Arg_Real(argc, args, 2, 0.0));
  if (!Object_Exists(obj)) {
    Report("Creating instance for non-existing object: ", obj);
    return;
  }
  CInstance* inst =
      Instance_CreateAndPerform(static_cast<float>(Arg_Real(argc, args, 0, 0.0)), static_cast<float>(Arg_Real(argc, args, 1, 0.0)), obj);
  // The result stays -1 when creation fails, for example when instance ids are used up.
  if (inst) r = Value_Real(inst->id);
}

// The copy gets a new id and starts as an instance of self's object at self's position.
// Instance_CopyFrom then overwrites its values and moves it into the object lists of self's
// object.
void F_instance_copy(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  r = Value_Real(-1);
  if (!self) return;
  CInstance* inst = Instance_Create(self->x, self->y, self->objectIndex);
  if (!inst) return;
  Instance_CopyFrom(inst, self, true);
  // The Create event runs only when the first argument is true; `created` is set after the event
  // has returned.
  if (Arg_Bool(argc, args, 0, false)) {
    PerformEvent(inst, inst, kEvCreate, 0);
    inst->created = 1;
  }
  r = Value_Real(inst->id);
}

// Does nothing when obj is already the instance's object. With perform, the Destroy event runs
// first (unless it has already run), then the object changes, then the Create event of the new
// object runs.
void ChangeInstance(CInstance* inst, int32_t obj, bool perform) {
  if (obj == inst->objectIndex) return;
  if (perform && !inst->destroyPerformed) PerformEvent(inst, inst, kEvDestroy, 0);
  Instance_ChangeObject(inst, obj);
  if (perform) PerformEvent(inst, inst, kEvCreate, 0);
}

void F_instance_change(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  // The same-object test comes before the existence check, so changing into one's own object
  // reports nothing.
  int32_t obj = Arg_Index(argc, args, 0, 0);
  if (obj == self->objectIndex) return;
  if (!Object_Exists(obj)) {
    Report("Asking to change into non-existing object: ", obj);
    return;
  }
  ChangeInstance(self, obj, Arg_Bool(argc, args, 1, false));
}

void F_instance_destroy(Value&, CInstance* self, CInstance*, int, Value*) { Instance_Destroy(self); }

// ---- Queries --------------------------------------------------------------------------

struct Counter {
  int32_t count = 0;
  int32_t wanted = -1;
  CInstance* found = nullptr;
};
void Count(CInstance* i, void* c) {
  auto* k = static_cast<Counter*>(c);
  if (k->count == k->wanted) k->found = i;
  ++k->count;
}

// This is true when the selector names any live instance. For an object index that finds none,
// instances of that object still waiting in the deferred activation list also count. This covers
// an instance activated earlier in the same step, before the lists have followed.
void F_instance_exists(Value& r, CInstance* self, CInstance* other, int argc, Value* args) {
  int32_t sel = Arg_Index(argc, args, 0, 0);
  Counter c;
  Instance_ForEachSelected(sel, self, other, Count, &c);
  if (c.count == 0 && sel >= 0 && sel < kFirstInstanceId)
    for (CInstance* i : Instance_DeferredActivations())
      if (i->objectIndex == sel && i->Live()) ++c.count;
  r = Value_Real(c.count > 0 ? 1 : 0);
}

// Besides the instances in the object's all-instances list, this counts live instances that
// changed into the object this step. Their objectIndex is already `sel`, but they join its lists
// only at ApplyDeferredChanges. The InAllList test keeps an instance that is already listed from
// being counted twice.
void F_instance_number(Value& r, CInstance* self, CInstance* other, int argc, Value* args) {
  int32_t sel = Arg_Index(argc, args, 0, 0);
  Counter c;
  Instance_ForEachSelected(sel, self, other, Count, &c);
  if (sel >= 0 && sel < kFirstInstanceId) {
    CGameObject* o = Object_Get(sel);
    for (CInstance* i : Instance_DeferredObjectChanges())
      if (i->objectIndex == sel && i->Live() && !(o && Instance_InAllList(i, o))) ++c.count;
  }
  r = Value_Real(c.count);
}

// The index is 0-based over the selector's visiting order. For example, wanted = 2 stores the
// third instance visited. A negative or too-large index gives noone.
void F_instance_find(Value& r, CInstance* self, CInstance* other, int argc, Value* args) {
  Counter c;
  c.wanted = Arg_Index(argc, args, 1, 0);
  r = Value_Real(kTargetNoone);
  if (c.wanted < 0) return;
  Instance_ForEachSelected(Arg_Index(argc, args, 0, 0), self, other, Count, &c);
  if (c.found) r = Value_Real(c.found->id);
}

void F_instance_sprite(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  int32_t spr = Arg_Index(argc, args, 0, 0);
  if (!Instance_HasSprite(spr)) {
    Report("Setting instance to non-existing sprite: ", spr);
    return;
  }
  Instance_SetSprite(self, spr);
}

// ---- Activation ----------------------------------------------------------------------------

void Deactivate(CInstance* i, void*) { Instance_SetDeactivated(i, true); }

template <class F>
void ForEachInBothLists(F&& f) {
  CInstanceLists& l = Instance_Lists();
  for (CInstance* i = l.activeFirst; i; i = i->next) f(i);
  for (CInstance* i = l.deactivatedFirst; i; i = i->next) f(i);
}

// The notme flag at argument `notmeArg` reactivates self after a mass deactivation. Both are only
// deferred flags, so self never leaves the active list.
void ReactivateSelf(CInstance* self, int argc, Value* args, int notmeArg) {
  if (Arg_Bool(argc, args, notmeArg, false) && self && !self->destroyed) Instance_SetDeactivated(self, false);
}

void F_instance_deactivate_all(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  ForEachInBothLists([](CInstance* i) {
    if (i->Live()) Instance_SetDeactivated(i, true);
  });
  ReactivateSelf(self, argc, args, 0);
}

void F_instance_deactivate_object(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  Instance_ForEachSelected(Arg_Index(argc, args, 0, 0), self, other, Deactivate, nullptr);
}

// Whether `inst` is `sel` by id, object or ancestry; self, other and all as selectors.
bool Selects(const CInstance* inst, int32_t sel, const CInstance* self, const CInstance* other) {
  switch (sel) {
    case -1: return inst == self;
    case -2: return inst == other;
    case -3: return true;
    default: break;
  }
  if (sel < 0) return false;
  if (sel >= kFirstInstanceId) return inst->id == sel;
  return inst->objectIndex == sel || Object_IsAncestor(inst->objectIndex, sel) == 1;
}

void F_instance_activate_all(Value&, CInstance*, CInstance*, int, Value*) {
  ForEachInBothLists([](CInstance* i) {
    if (i->deactivated && !i->destroyed) Instance_SetDeactivated(i, false);
  });
}

void F_instance_activate_object(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  int32_t sel = Arg_Index(argc, args, 0, 0);
  ForEachInBothLists([&](CInstance* i) {
    if (i->deactivated && !i->destroyed && Selects(i, sel, self, other)) Instance_SetDeactivated(i, false);
  });
}

struct Region {
  double left, top, right, bottom;
  bool inside;
};
// The arguments are left, top, width and height, turned into edges. For example, (10, 20, 100, 50)
// gives left 10, top 20, right 110 and bottom 70. The fifth argument is `inside`.
Region ReadRegion(int argc, Value* args) {
  Region r;
  r.left = Arg_Real(argc, args, 0, 0.0);
  r.top = Arg_Real(argc, args, 1, 0.0);
  r.right = r.left + Arg_Real(argc, args, 2, 0.0);
  r.bottom = r.top + Arg_Real(argc, args, 3, 0.0);
  r.inside = Arg_Bool(argc, args, 4, false);
  return r;
}

// With a sprite or mask, the bounding box (refreshed first) is tested for no overlap with the
// region. Otherwise the instance's point is tested, with edges counting as inside.
bool Outside(CInstance* i, const Region& r) {
  if (Instance_HasSprite(i->spriteIndex) || Instance_HasSprite(i->maskIndex)) {
    Instance_EnsureBoundingBox(i);
    return r.left > i->bboxRight || i->bboxLeft > r.right || r.top > i->bboxBottom || i->bboxTop > r.bottom;
  }
  return r.left > i->x || i->x > r.right || r.top > i->y || i->y > r.bottom;
}

void F_instance_deactivate_region(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  Region r = ReadRegion(argc, args);
  ForEachInBothLists([&](CInstance* i) {
    // Outside != inside: when inside is false, instances wholly outside the region are
    // deactivated; when inside is true, those touching it are.
    if (i->Live() && Outside(i, r) != r.inside) Instance_SetDeactivated(i, true);
  });
  ReactivateSelf(self, argc, args, 5);
}

void F_instance_activate_region(Value&, CInstance*, CInstance*, int argc, Value* args) {
  Region r = ReadRegion(argc, args);
  ForEachInBothLists([&](CInstance* i) {
    // The same selection rule as the deactivation, applied only to deactivated instances that are
    // not destroyed.
    if (i->deactivated && !i->destroyed && Outside(i, r) != r.inside) Instance_SetDeactivated(i, false);
  });
}

// Name, handler and a count. In each row the count equals one more than the highest argument index
// the handler reads.
const BuiltinDef kBuiltins[] = {
    {"instance_create", F_instance_create, 3},
    {"instance_copy", F_instance_copy, 1},
    {"instance_change", F_instance_change, 2},
    {"instance_destroy", F_instance_destroy, 0},
    {"instance_exists", F_instance_exists, 1},
    {"instance_number", F_instance_number, 1},
    {"instance_find", F_instance_find, 2},
    {"instance_deactivate_all", F_instance_deactivate_all, 1},
    {"instance_deactivate_object", F_instance_deactivate_object, 1},
    {"instance_deactivate_region", F_instance_deactivate_region, 6},
    {"instance_activate_all", F_instance_activate_all, 0},
    {"instance_activate_object", F_instance_activate_object, 1},
    {"instance_activate_region", F_instance_activate_region, 5},
    {"instance_sprite", F_instance_sprite, 1},
};
}  // namespace

std::span<const BuiltinDef> Instance_Builtins() { return kBuiltins; }
