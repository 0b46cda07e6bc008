// Live instances: ids and the id table, the room's active list (kept sorted by
// depth) and deactivated list, the per-object instance lists, the deferred
// changes that keep those lists consistent while events run, creation, copying,
// changing object, destruction, activation, the motion coupling of the built-in
// instance variables, and the instance_* built-ins.
#pragma once
#include <cstdint>
#include <map>
#include <span>

#include "core/containers.h"
#include "instance/record.h"
#include "value/builtin.h"

// ---- The room's lists ---------------------------------------------------------------

// The active list (ascending sort depth; a new instance goes after every instance
// of equal or smaller depth) and the deactivated list (order of deactivation).
// A room owns one; the running room's is the current one.
class CInstanceLists {
 public:
  CInstanceLists() = default;
  CInstanceLists(const CInstanceLists&) = delete;
  CInstanceLists& operator=(const CInstanceLists&) = delete;

  CInstance* activeFirst = nullptr;
  CInstance* activeLast = nullptr;
  int32_t activeCount = 0;
  CInstance* deactivatedFirst = nullptr;
  CInstance* deactivatedLast = nullptr;
  int32_t deactivatedCount = 0;

  void InsertByDepth(CInstance* inst);  // takes inst->depth as its sort depth
  void AppendDeactivated(CInstance* inst);
  void Unlink(CInstance* inst);  // from whichever of the two lists holds it

 private:
  // The first and last instance of each sort depth, so an insertion costs a
  // map lookup rather than a walk of the list.
  struct DepthRun {
    CInstance* first;
    CInstance* last;
  };
  std::map<float, DepthRun, std::less<float>, MemAllocator<std::pair<const float, DepthRun>>> runs_;
};
CInstanceLists& Instance_Lists();
// The rooms switch the current lists (null: the built-in default).
void Instance_SetLists(CInstanceLists* lists);

// ---- What other subsystems provide ------------------------------------------------------

struct InstanceHooks {
  // Sprites: existence, frame count, size and origin. Without them no sprite exists.
  bool (*spriteExists)(int32_t sprite) = nullptr;
  int32_t (*spriteFrameCount)(int32_t sprite) = nullptr;
  void (*spriteGeometry)(int32_t sprite, int32_t* width, int32_t* height, int32_t* xorigin, int32_t* yorigin) = nullptr;
  // The bounding box from the collision sprite (clears bboxDirty). Without it the
  // box is the position.
  void (*computeBoundingBox)(CInstance* inst) = nullptr;
  void (*createPhysicsBody)(CInstance* inst) = nullptr;
  void (*destroyPhysicsBody)(CInstance* inst) = nullptr;
};
InstanceHooks& Instance_Hooks();

// ---- Ids ---------------------------------------------------------------------------------

// The counter starts at GEN8's last instance id; every new id is counter + 1.
void Instance_ResetIds(int64_t lastId);
int64_t Instance_LastId();
CInstance* Instance_Find(int32_t id);  // the id table; null when unknown
int32_t Instance_TableSize();

// ---- Life ----------------------------------------------------------------------------------

// Makes an instance of the object at (x, y) with a new id, in the active list, the
// id table and the object's lists, with the object's defaults. Performs no event.
// Null (reported) when the object does not exist or the ids are used up.
CInstance* Instance_Create(float x, float y, int32_t objectIndex);
// Room instances keep their stored id; null when the id is taken or not an instance id.
CInstance* Instance_CreateWithId(float x, float y, int32_t objectIndex, int32_t id);
// An instance of the object with the given id and the object's defaults, in no
// room list, id table or object list (restoring a saved room). Null when the
// object does not exist.
CInstance* Instance_CreateUnlisted(int32_t objectIndex, int32_t id);
// instance_create: Create, its Create event, then marked created.
CInstance* Instance_CreateAndPerform(float x, float y, int32_t objectIndex);
// Takes every value of source except the id. joinLists: the target leaves its
// object's lists and joins those of source's object (not for the stored copy of
// a persistent instance).
void Instance_CopyFrom(CInstance* target, const CInstance* source, bool joinLists);
// Changes the object now; the lists follow at ApplyDeferredChanges.
void Instance_ChangeObject(CInstance* inst, int32_t objectIndex);
// Destroy event at most once, then marked destroyed.
void Instance_Destroy(CInstance* inst);
// Sets depth; the active list follows at ApplyDeferredChanges.
void Instance_SetDepth(CInstance* inst, float depth);
// Flips the deactivated byte; the lists follow at ApplyDeferredChanges.
void Instance_SetDeactivated(CInstance* inst, bool deactivated);
// Removes the instance from every list that holds it (room list, id table, object
// lists, deferred lists), destroys its body and variables and frees it. While code
// runs the memory itself waits until nothing runs, so no walk holds a freed pointer.
void Instance_Free(CInstance* inst);
// Frees every instance of the current lists, without events (leaving a room).
void Instance_FreeAll();
void ApplyDeferredChanges();
void RemoveDestroyed();
// Every live instance of the active list performs the event with itself as other.
void PerformEventAll(int32_t type, int32_t subtype);

// Object lists, for rooms that park instances of an inactive persistent room.
void Instance_JoinObjectLists(CInstance* inst);
void Instance_LeaveObjectLists(CInstance* inst);
// The id table, for the same parked instances. Join is false when the id is taken.
bool Instance_JoinIdTable(CInstance* inst);
void Instance_LeaveIdTable(CInstance* inst);

// ---- Selection ------------------------------------------------------------------------------

// Calls visit for every live instance a selector names: -1 self, -2 other, -3 all
// (active list order), an object index (its all-instances list), an instance id.
void Instance_ForEachSelected(int32_t selector, CInstance* self, CInstance* other,
                              void (*visit)(CInstance* inst, void* context), void* context);
// The i-th instance of the active list, null outside it.
CInstance* Instance_Nth(int32_t i);
int32_t Instance_ActiveCount();

// ---- Motion coupling (all values single precision) --------------------------------------------

// Degrees into [0, 360); NaN and infinities give 0.
double Instance_NormaliseAngle(double degrees);
void Instance_SetPosition(CInstance* inst, float x, float y);
void Instance_SetHSpeed(CInstance* inst, float hspeed);
void Instance_SetVSpeed(CInstance* inst, float vspeed);
void Instance_SetDirection(CInstance* inst, float direction);
void Instance_SetSpeed(CInstance* inst, float speed);
// direction and speed from hspeed and vspeed (after gravity, for instance).
void Instance_ComputeSpeedDirection(CInstance* inst);
void Instance_ComputeHVSpeed(CInstance* inst);
void Instance_SetSprite(CInstance* inst, int32_t sprite);
void Instance_EnsureBoundingBox(CInstance* inst);
bool Instance_HasSprite(int32_t sprite);
int32_t Instance_SpriteFrames(int32_t sprite);

// ---- Start-up -----------------------------------------------------------------------------------

// Binds every built-in instance variable, instance_count and instance_id.
void Instance_BindVariables();
// Installs the variable and `with` interfaces, the parent-change hook and the
// error report's self dump.
void Instance_InstallInterfaces();
// Frees every instance and the deferred state (shutdown, tests).
void Instance_Shutdown();

std::span<const BuiltinDef> Instance_Builtins();  // "Game.."
