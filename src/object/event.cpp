// Performing events: the one entry with its recursion limit and event context,
// dispatch by list with creation stamps, event names, retired records.
#include <cstdio>

#include "code/code.h"
#include "code/error_report.h"
#include "code/scripts.h"
#include "object/internal.h"
#include "object/object.h"
#include "runner/runner.h"
#include "variable/variable.h"
#include "vm/vm.h"

namespace {
// g_depth counts the handlers and timeline moments that are nested and running. EnterEvent raises
// it and each run lowers it again. Event_CodeRunning reads it so that retired records are not
// freed in the middle of a run.
int32_t g_depth = 0;
// g_relative is the argument_relative flag. Each code run clears it and restores it afterwards, so
// nested code never sees its caller's value.
int32_t g_relative = 0;
// g_stamp is the dispatch stamp counter. Event_AdvanceStamp hands out the current value and then
// increments it, so the first dispatch after a reset gets stamp 0.
int64_t g_stamp = 0;

// These lists own records that are no longer in any table. The records stay here until
// Object_FreeRetired deletes them.
CArray<CGameObject*> g_retiredObjects;
CArray<CEvent*> g_retiredEvents;
CArray<CTimeLine*> g_retiredTimeLines;

// The part of the event context an event replaces (the shader name is not touched).
struct SavedContext {
  int32_t type, number, object, action, timeLine, moment;
};
// The fields are copied out before an event overwrites them. RestoreContext puts them back, so
// after a nested event the outer handler again sees its own event_type, event_number and
// event_object, and event_inherited again finds its own object.
SavedContext SaveContext() {
  const EventContext& c = Error_Context();
  return {c.eventType, c.eventNumber, c.objectIndex, c.actionIndex, c.timeLineIndex, c.moment};
}
void RestoreContext(const SavedContext& s) {
  EventContext& c = Error_Context();
  c.eventType = s.type;
  c.eventNumber = s.number;
  c.objectIndex = s.object;
  c.actionIndex = s.action;
  c.timeLineIndex = s.timeLine;
  c.moment = s.moment;
}

// The counter is raised before the comparison, so with a limit of N the (N+1)th nested entry
// fails. Depth is then put back and nothing runs. This error is reported with true, while other
// reports in these files pass false.
bool EnterEvent() {
  if (++g_depth > kMaxEventDepth) {
    ReportRuntimeError("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting",
                       true);
    --g_depth;
    return false;
  }
  return true;
}

// The flag is cleared for the code and restored afterwards, even when the code ends in an error
// report.
void RunCode(CEvent* e, CInstance* self, CInstance* other) {
  int32_t relative = g_relative;
  g_relative = 0;
  Code_ExecuteAndReport(self, other, e->code, nullptr);
  g_relative = relative;
}

// `where` is the object that owns the handler, so event_object names an ancestor when the handler
// is inherited. c.moment is not set here, but it is still restored. If EnterEvent refuses, the
// context is never touched.
void RunHandler(CGameObject* where, CEvent* e, CInstance* self, CInstance* other, int32_t type, int32_t subtype) {
  if (!EnterEvent()) return;
  SavedContext saved = SaveContext();
  EventContext& c = Error_Context();
  c.objectIndex = where ? where->index : -1;
  c.eventType = type;
  c.eventNumber = subtype;
  c.actionIndex = 0;
  c.timeLineIndex = -1;
  RunCode(e, self, other);
  --g_depth;
  RestoreContext(saved);
}

// While a room change is pending, only Create events of persistent instances run. Every other
// event is skipped.
bool EventsAllowed(const CInstance* self, int32_t type) {
  return Runner().newRoom == kNewRoomNone || (type == kEvCreate && self->persistent);
}

// These name tables are indexed directly by subtype, and their ranges are checked by the functions
// below.
const char* const kOtherNames[] = {"Outside Room", "Intersect Boundary", "Game Start", "Game End", "Room Start",
                                   "Room End",     "No More Lives",      "Animation End", "End Of Path",
                                   "No More Health"};
const char* const kMouseNames[] = {"Left Button",    "Right Button",    "Middle Button",   "No Button",
                                   "Left Pressed",   "Right Pressed",   "Middle Pressed",  "Left Released",
                                   "Right Released", "Middle Released", "Mouse Enter",     "Mouse Leave",
                                   "Global Press",   "Global Release"};
const char* const kGlobNames[] = {"Glob Left Button",   "Glob Right Button",   "Glob Middle Button",
                                  "Glob Left Pressed",  "Glob Right Pressed",  "Glob Middle Pressed",
                                  "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
const char* const kDirections[] = {"Left", "Right", "Up", "Down"};

// Output longer than 63 characters is cut off by snprintf.
std::string Format(const char* format, int32_t n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

// Some codes are named explicitly. Digit and letter codes name themselves, for example 65 gives
// "A". Codes 96 to 105 give keypad digits, for example 100 gives "<Keypad 4>". Codes 112 to 123
// give F keys, for example 112 gives "<F1>".
std::string KeyName(int32_t key) {
  switch (key) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 19: return "<Pause>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "<Keypad *>";
    case 107: return "<Keypad +>";
    case 109: return "<Keypad ->";
    case 110: return "<Keypad .>";
    case 111: return "<Keypad />";
    default: break;
  }
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, static_cast<char>(key));
  if (key >= 96 && key <= 105) return Format("<Keypad %d>", key - 96);
  if (key >= 112 && key <= 123) return Format("<F%d>", key - 111);
  return "<unknown>";
}

// Two joystick blocks start at 16 and 31. Base to base+3 are directions, and base+5 to base+12 are
// buttons 1 to 8. For example, 21 gives "Joystick 1 Button 1", and 33 gives "Joystick 2 Up".
// Base+4, which is 20 or 35, has no name and gives "<unknown>".
std::string MouseName(int32_t n) {
  if (n >= 0 && n <= 13) return kMouseNames[n];
  for (int j = 0; j < 2; ++j) {
    int32_t base = j == 0 ? 16 : 31;
    if (n >= base && n < base + 4) return Format("Joystick %d ", j + 1) + kDirections[n - base];
    if (n >= base + 5 && n < base + 13) return Format("Joystick %d", j + 1) + Format(" Button %d", n - base - 4);
  }
  if (n >= 50 && n <= 58) return kGlobNames[n - 50];
  if (n == 60) return "Mouse Wheel Up";
  if (n == 61) return "Mouse Wheel Down";
  return "<unknown>";
}

// Subtypes 10 to 25 are "User Defined 0" to "User Defined 15". View events take their number from
// the offset, for example 42 gives "Outside View 2".
std::string OtherName(int32_t n) {
  if (n >= 0 && n <= 9) return kOtherNames[n];
  if (n >= 10 && n <= 25) return Format("User Defined %d", n - 10);
  if (n == 30) return "Close Button";
  if (n >= 40 && n <= 47) return Format("Outside View %d", n - 40);
  if (n >= 50 && n <= 57) return Format("Boundary View %d", n - 50);
  switch (n) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 66: return "IAP";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    default: return "<unknown>";
  }
}
}  // namespace

// A collision subtype is an object index, so its name is that object's name. The error hooks and
// the compile names in Object_Prepare use this function.
std::string Event_Name(int32_t type, int32_t n) {
  switch (type) {
    case kEvCreate: return "Create";
    case kEvDestroy: return "Destroy";
    case kEvAlarm: return Format("Alarm %d", n);
    case kEvStep: return n == kStepBegin ? "BeginStep" : n == kStepEnd ? "EndStep" : "Step";
    case kEvCollision: return Object_GetName(n);
    case kEvKeyboard: return KeyName(n);
    case kEvMouse: return MouseName(n);
    case kEvOther: return OtherName(n);
    case kEvDraw: return "Draw";
    case kEvKeyPress: return "press " + KeyName(n);
    case kEvKeyRelease: return "release " + KeyName(n);
    default: return "<Unknown Event>";
  }
}

// ---- Performing ------------------------------------------------------------------------

void PerformEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype) {
  // A null self is ignored. Lookup starts at self's object, and found receives the object that
  // owns the handler that was found.
  if (!self || !EventsAllowed(self, type)) return;
  CGameObject* found = nullptr;
  CEvent* e = GetEventHandler(Object_Get(self->objectIndex), type, subtype, &found);
  if (e) RunHandler(found, e, self, other, type, subtype);
}

void PerformEventObject(CGameObject* object, CInstance* self, CInstance* other, int32_t type, int32_t subtype) {
  // This works like PerformEvent, but lookup starts at the given object instead of at self's
  // object.
  if (!object || !self || !EventsAllowed(self, type)) return;
  CGameObject* found = nullptr;
  CEvent* e = GetEventHandler(object, type, subtype, &found);
  if (e) RunHandler(found, e, self, other, type, subtype);
}

int32_t Event_Depth() { return g_depth; }
// This is true inside a nested handler or while the VM runs. Object_CollectRetired uses it to put
// off freeing records.
bool Event_CodeRunning() { return g_depth > 0 || VM_IsRunning(); }
// A reference is returned so that callers can set the flag as well as read it.
int32_t& Event_RelativeFlag() { return g_relative; }

int64_t Event_Stamp() { return g_stamp; }
int64_t Event_AdvanceStamp() { return g_stamp++; }
void Event_ResetStamp() { g_stamp = 0; }

// Each visited instance must be Live and have a creationStamp no greater than the walk's stamp.
// Other instances are skipped.
void Event_WalkList(int32_t type, int32_t subtype, int64_t stamp, void (*visit)(CInstance*, void*), void* context) {
  // The list may be rebuilt by an event (object_set_parent): index it afresh each time.
  for (size_t k = 0;; ++k) {
    std::span<const int32_t> list = Event_ObjectList(type, subtype);
    if (k >= list.size()) break;
    CGameObject* o = Object_Get(list[k]);
    // An object deleted since the lists were built gives null, and it is skipped.
    if (!o) continue;
    for (ObjectInstanceLink* link = o->ownInstances.first; link;) {
      ObjectInstanceLink* next = link->next;  // taken first: the event may add instances
      CInstance* inst = link->instance;
      if (inst->Live() && inst->creationStamp <= stamp) visit(inst, context);
      link = next;
    }
  }
}

// Ctx passes the event through the void pointer, because the lambda captures nothing and so
// converts to the plain function pointer that Event_WalkList takes.
void Event_DispatchList(int32_t type, int32_t subtype) {
  struct Ctx {
    int32_t type, subtype;
  } ctx{type, subtype};
  // Each dispatch gets a new stamp. Every visited instance runs the event as both self and other.
  int64_t s = Event_AdvanceStamp();
  Event_WalkList(type, subtype, s,
                 [](CInstance* inst, void* c) {
                   auto* x = static_cast<Ctx*>(c);
                   PerformEvent(inst, inst, x->type, x->subtype);
                 },
                 &ctx);
}

// ---- Time lines ------------------------------------------------------------------------

namespace {
// Timeline moments are run the way RunHandler runs handlers. The context names the timeline's
// index as both the object and the timeline, and the moment's step as both the event number and
// the moment. Moments are skipped while a room change is pending.
void RunMoment(CTimeLine* tl, int32_t m, CInstance* inst) {
  if (Runner().newRoom != kNewRoomNone) return;
  // The bounds are checked again on every call, because a moment that ran earlier in the same step
  // may have shortened the list.
  if (m < 0 || static_cast<size_t>(m) >= tl->moments.size()) return;
  TimeLineMoment moment = tl->moments[m];  // the event stays allocated while it runs
  if (!EnterEvent()) return;
  SavedContext saved = SaveContext();
  EventContext& c = Error_Context();
  c.eventType = kEventTimeLine;
  c.eventNumber = moment.step;
  c.objectIndex = tl->index;
  c.actionIndex = 0;
  c.timeLineIndex = tl->index;
  c.moment = moment.step;
  if (moment.event) {
    RunCode(moment.event, inst, inst);
  } else if (moment.script >= 0) {
    Value result{};
    int32_t relative = g_relative;
    g_relative = 0;
    // A failed script is reported only when it left a message. Clearing the message afterwards
    // stops a later check from reporting it again.
    if (!Script_Execute(moment.script, inst, inst, 0, &result, nullptr) && !Code_LastError().empty()) {
      ReportRuntimeError(Code_LastError().c_str(), false);
      Code_SetLastError("");
    }
    g_relative = relative;
    Value_Free(&result);
  }
  --g_depth;
  RestoreContext(saved);
}
}  // namespace

// Forward movement runs the moments from index i up to, but not including, e, both taken from
// FirstAtOrAfter. Backward movement runs from i down to, but not including, g, both taken from
// LastAtOrBefore. A speed of 0, a negative timeline index, a missing timeline or an empty one does
// nothing.
void TimeLine_StepInstance(CInstance* inst) {
  if (!inst || inst->timelineSpeed == 0 || inst->timelineIndex < 0) return;
  CTimeLine* tl = TimeLine_Get(inst->timelineIndex);
  if (!tl || tl->moments.empty()) return;
  float speed = inst->timelineSpeed;
  if (!(speed == speed)) return;  // NaN: no direction to run in
  if (speed > 0) {
    int32_t i = tl->FirstAtOrAfter(inst->timelinePosition);
    inst->timelinePosition += speed;
    int32_t e = tl->FirstAtOrAfter(inst->timelinePosition);
    for (int32_t m = i; m < e; ++m) RunMoment(tl, m, inst);
    // Looping jumps back to 0 only after the moments have run. The emptiness check is repeated
    // because a moment may have cleared the timeline.
    if (inst->timelineLoop && !tl->moments.empty() && inst->timelinePosition > tl->moments.back().step)
      inst->timelinePosition = 0;
  } else {
    int32_t i = tl->LastAtOrBefore(inst->timelinePosition);
    inst->timelinePosition += speed;
    int32_t g = tl->LastAtOrBefore(inst->timelinePosition);
    for (int32_t m = i; m > g; --m) RunMoment(tl, m, inst);
    // Running backwards wraps to the last moment's step once the position falls below 0.
    if (inst->timelineLoop && !tl->moments.empty() && inst->timelinePosition < 0)
      inst->timelinePosition = static_cast<float>(tl->moments.back().step);
  }
}

// ---- Retired records -------------------------------------------------------------------

void Object_Retire(CGameObject* object) { g_retiredObjects.push_back(object); }
// A null event is not queued. The object and timeline versions queue whatever pointer they are
// given.
void Event_Retire(CEvent* event) {
  if (event) g_retiredEvents.push_back(event);
}
void TimeLine_Retire(CTimeLine* timeLine) { g_retiredTimeLines.push_back(timeLine); }

// Events and timelines are freed unconditionally. An object is freed only when `all` is set or no
// instance is linked to it, and objects that are kept stay queued for the next call. erase_if
// removes only the records that were deleted.
void Object_FreeRetired(bool all) {
  for (CEvent* e : g_retiredEvents) delete e;
  g_retiredEvents.clear();
  for (CTimeLine* t : g_retiredTimeLines) delete t;
  g_retiredTimeLines.clear();
  std::erase_if(g_retiredObjects, [all](CGameObject* o) {
    if (!all && (o->ownInstances.count || o->allInstances.count)) return false;
    // Instances freed after this point must not reach the record through their links.
    for (ObjectInstanceList* l : {&o->ownInstances, &o->allInstances})
      for (ObjectInstanceLink* k = l->first; k;) {
        ObjectInstanceLink* next = k->next;
        k->prev = k->next = nullptr;
        k->list = nullptr;
        k = next;
      }
    delete o;
    return true;
  });
}

// Records are freed only while no code runs, and never with `all`, so objects that still have
// instances survive.
void Object_CollectRetired() {
  if (!Event_CodeRunning()) Object_FreeRetired(false);
}

// ---- Variables and the error report ------------------------------------------------------

namespace {
// These getters read the event context of the code that is running. event_action always reads 0.
bool GetEventType(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Error_Context().eventType);
  return true;
}
bool GetEventNumber(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Error_Context().eventNumber);
  return true;
}
bool GetEventObject(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Error_Context().objectIndex);
  return true;
}
bool GetEventAction(CInstance*, int32_t, Value* out) {
  *out = Value_Real(0);
  return true;
}
}  // namespace

// Each variable is bound with only a getter, and nullptr as the second callback.
void Object_BindVariables() {
  Variable_BindBuiltin("event_type", GetEventType, nullptr);
  Variable_BindBuiltin("event_number", GetEventNumber, nullptr);
  Variable_BindBuiltin("event_object", GetEventObject, nullptr);
  Variable_BindBuiltin("event_action", GetEventAction, nullptr);
  Variable_BindBuiltin(
      "argument_relative",
      [](CInstance*, int32_t, Value* out) {
        *out = Value_Real(g_relative != 0 ? 1 : 0);
        return true;
      },
      nullptr);
}

// The name hooks return null for an index that names no object or timeline.
void Object_InstallErrorHooks() {
  ErrorReportHooks& h = Error_Hooks();
  h.eventName = Event_Name;
  h.objectName = [](int32_t index) -> const char* {
    CGameObject* o = Object_Get(index);
    return o ? o->name.c_str() : nullptr;
  };
  h.timeLineName = [](int32_t index) -> const char* {
    CTimeLine* t = TimeLine_Get(index);
    return t ? t->name.c_str() : nullptr;
  };
}
