// Objects and their events, time lines, the single event entry (PerformEvent)
// with inheritance and its recursion limit, the per-event object lists and the
// collision pair list, dispatch by list, and time-line stepping.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "core/containers.h"
#include "instance/record.h"
#include "value/builtin.h"

class CCode;

// ---- Event types ------------------------------------------------------------------

enum EventType : int32_t {
  kEvCreate = 0,
  kEvDestroy = 1,
  kEvAlarm = 2,
  kEvStep = 3,
  kEvCollision = 4,
  kEvKeyboard = 5,
  kEvMouse = 6,
  kEvOther = 7,
  kEvDraw = 8,
  kEvKeyPress = 9,
  kEvKeyRelease = 10,
  kEvUnknown = 11,
};
constexpr int32_t kEventTypeCount = 12;
constexpr int32_t kStepNormal = 0, kStepBegin = 1, kStepEnd = 2;
constexpr int32_t kOtherOutside = 0, kOtherBoundary = 1, kOtherGameStart = 2, kOtherGameEnd = 3,
                  kOtherRoomStart = 4, kOtherRoomEnd = 5, kOtherNoMoreLives = 6, kOtherAnimationEnd = 7,
                  kOtherEndOfPath = 8, kOtherNoMoreHealth = 9, kOtherUser0 = 10;
constexpr int32_t kDrawNormal = 0, kDrawGui = 64, kDrawResize = 65;
// Subtypes of every type but collision are below this (key codes are 0..255);
// collision subtypes are object indices.
constexpr int32_t kMaxEventSubtype = 256;
constexpr int32_t kMaxEventDepth = 32;
constexpr int32_t kNoParent = -100;
constexpr int32_t kMaxObjectIndex = 100000;  // object indices are below the first instance id

// "Create", "Alarm 3", "BeginStep", "<any key>", "press <Space>", "User Defined 4", ...
std::string Event_Name(int32_t type, int32_t subtype);

// ---- Objects ---------------------------------------------------------------------

// The code of one event or time-line moment (the first action of its list).
struct CEvent {
  CCode* code = nullptr;  // owned; made by preparation
  bool hasAction = false;  // the entry had an action: it is a handler
  std::string text;        // text mode: the source before compilation
  int32_t codeIndex = -1;  // native and byte-code modes
  ~CEvent();
};

constexpr uint32_t kObjectSolid = 1, kObjectVisible = 2, kObjectPersistent = 4;

class CGameObject {
 public:
  CGameObject() = default;
  ~CGameObject();
  CGameObject(const CGameObject&) = delete;
  CGameObject& operator=(const CGameObject&) = delete;

  int32_t index = 0;
  std::string name;
  int32_t spriteIndex = -1;
  int32_t maskIndex = -1;
  int32_t depth = 0;
  uint32_t flags = kObjectVisible;
  int32_t parentIndex = kNoParent;
  CGameObject* parent = nullptr;

  // Physics properties (the physics Part creates the bodies).
  uint8_t usesPhysics = 0;
  uint8_t sensor = 0;
  int32_t shape = 0;
  int32_t collisionGroup = 0;
  float density = 0.5f, restitution = 0.1f;
  float linearDamping = 0.1f, angularDamping = 0.1f;
  float friction = 0.2f;
  uint8_t awake = 1;
  uint8_t kinematic = 0;
  CArray<float> shapePoints;  // x, y pairs

  // Events of one type, indexed by subtype; collision events sorted by subtype.
  CArray<CEvent*> events[kEventTypeCount];
  CArray<std::pair<int32_t, CEvent*>> collisionEvents;

  ObjectInstanceList ownInstances;  // instances of exactly this object, oldest first
  ObjectInstanceList allInstances;  // of this object and every object below it

  bool Solid() const { return flags & kObjectSolid; }
  bool Visible() const { return flags & kObjectVisible; }
  bool Persistent() const { return flags & kObjectPersistent; }
  // The event entry of this object alone (no inheritance); null when none.
  CEvent* OwnEvent(int32_t type, int32_t subtype) const;
  // Puts (or replaces) an event; false for an out-of-range type or subtype.
  bool SetEvent(int32_t type, int32_t subtype, CEvent* event);
  // Takes the event out (the caller disposes of it); null when there is none.
  CEvent* TakeEvent(int32_t type, int32_t subtype);
};

void Object_RegisterChunkReaders();  // OBJT and TMLN
int32_t Object_Count();              // table size, including deleted slots
CGameObject* Object_Get(int32_t index);  // null for an empty or deleted slot, or outside
bool Object_Exists(int32_t index);
const char* Object_GetName(int32_t index);  // "<undefined>" when missing
// A new empty object named "__newobject<index>"; returns it.
CGameObject* Object_Add();
// Removes it from the table. The record lives on, unreachable, until nothing runs
// and no instance refers to it. False when there is no such object.
bool Object_Delete(int32_t index);
// 0 set; 1 no such parent; 2 would create a cycle. par < 0 clears the parent.
int32_t Object_SetParent(int32_t index, int32_t parent);
// 1 when `ancestor` is a strict ancestor of `index`, 0 when not, -1 when index does not exist.
int32_t Object_IsAncestor(int32_t index, int32_t ancestor);
// Frees every object and time line and the event lists (shutdown, tests).
void Object_Clear();
// "Preparing %d objects:" and the compilation of text events; builds the event lists.
bool Object_Prepare();
// Installed by the instance lists: the parent relation changed.
void Object_SetParentChangedHook(void (*hook)());

// The event handler along the parent chain (and, for collisions, the other
// object's ancestors). `found` receives the object the handler was found in.
CEvent* GetEventHandler(const CGameObject* object, int32_t type, int32_t subtype, CGameObject** found = nullptr);
bool Object_HasEvent(int32_t objectIndex, int32_t type, int32_t subtype);

// ---- Event lists --------------------------------------------------------------------

// Rebuilds every EventObjectList and the collision pair list.
void Object_BuildEventLists();
// The objects having (type, subtype), own or inherited, in ascending index; empty
// for pairs without a list.
std::span<const int32_t> Event_ObjectList(int32_t type, int32_t subtype);
struct CollisionPair {
  int32_t a, b;  // a <= b
};
std::span<const CollisionPair> Event_CollisionPairs();

// ---- Performing events -----------------------------------------------------------------

// Runs self's handler for (type, subtype) with other as other.
void PerformEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
// Runs the handler of `object` (found along its own parent chain) on self and other.
void PerformEventObject(CGameObject* object, CInstance* self, CInstance* other, int32_t type, int32_t subtype);
int32_t Event_Depth();  // nesting of running events
// True while any event, moment or byte code runs: records must not be freed now.
bool Event_CodeRunning();

// The counter that tells instances made during a pass from older ones.
int64_t Event_Stamp();
int64_t Event_AdvanceStamp();  // returns the value before the increment
void Event_ResetStamp();

// Dispatch by list: advances the stamp, then performs (type, subtype) for every
// live instance of every object in the list created before the pass.
void Event_DispatchList(int32_t type, int32_t subtype);
// The same walk with a caller-chosen stamp and visitor (the alarm pass).
void Event_WalkList(int32_t type, int32_t subtype, int64_t stamp, void (*visit)(CInstance*, void*),
                    void* context);

// The relative flag of the action library, cleared while an event runs.
int32_t& Event_RelativeFlag();

// ---- Time lines ------------------------------------------------------------------------

struct TimeLineMoment {
  int32_t step = 0;
  CEvent* event = nullptr;  // owned; null for a script handler
  int32_t script = -1;
};
class CTimeLine {
 public:
  CTimeLine() = default;
  ~CTimeLine();
  CTimeLine(const CTimeLine&) = delete;
  CTimeLine& operator=(const CTimeLine&) = delete;

  int32_t index = 0;
  std::string name;
  CArray<TimeLineMoment> moments;  // ascending step

  // First moment whose step >= pos (count when none).
  int32_t FirstAtOrAfter(double pos) const;
  // Last moment whose step <= pos (-1 when none).
  int32_t LastAtOrBefore(double pos) const;
};

int32_t TimeLine_Count();
CTimeLine* TimeLine_Get(int32_t index);
bool TimeLine_Exists(int32_t index);
const char* TimeLine_GetName(int32_t index);  // "<undefined>" when missing
CTimeLine* TimeLine_Add();                    // "__newtimeline<index>"
bool TimeLine_Delete(int32_t index);
bool TimeLine_Clear(int32_t index);
// Inserts a script moment when no moment has that step; false otherwise.
bool TimeLine_AddScriptMoment(int32_t index, int32_t step, int32_t script);
bool TimeLine_ClearMoment(int32_t index, int32_t step);
bool TimeLine_Prepare();
// Advances the instance's time line by its speed and runs the moments passed.
void TimeLine_StepInstance(CInstance* instance);

// ---- Start-up -----------------------------------------------------------------------------

// Frees retired objects, events and time lines once nothing runs any more.
void Object_CollectRetired();
// Binds event_type, event_number, event_object, event_action.
void Object_BindVariables();
// eventName, objectName and timeLineName of the error report.
void Object_InstallErrorHooks();

std::span<const BuiltinDef> Event_Builtins();     // "Misc.."
std::span<const BuiltinDef> Object_Builtins();    // "Resource.."
std::span<const BuiltinDef> TimeLine_Builtins();  // "Resource.."
