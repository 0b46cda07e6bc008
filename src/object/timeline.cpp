// Time lines: the TMLN reader, the table, moments and their preparation.
#include <algorithm>
#include <cmath>

#include "code/constants.h"
#include "code/error_report.h"
#include "core/console.h"
#include "gamedata/gamedata.h"
#include "object/internal.h"
#include "object/object.h"

namespace {
// Indexed by time-line index; a null slot is a deleted time line or an empty list entry, and
// TimeLine_Count counts those slots too.
CArray<CTimeLine*> g_timeLines;

// Drops every existing time line before reading. Each moment record is 8 bytes: the step as a
// signed word, then a reference to its action list. A list entry of 0 leaves a null slot.
void ReadTimeLines(const GameDataChunk& chunk) {
  chunk.ValidateList();
  TimeLine_ClearAll();
  uint32_t n = chunk.ListCount();
  g_timeLines.assign(n, nullptr);
  ByteView file = chunk.file;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t ref = chunk.ListEntry(i);
    if (!ref) continue;
    auto* t = new CTimeLine;
    t->index = static_cast<int32_t>(i);
    g_timeLines[i] = t;
    t->name = std::string(file.String(file.U32(ref)));
    uint32_t count = file.U32(ref + 4ull);
    file.Require(ref + 8ull, 8ull * count, "time-line moments");
    t->moments.reserve(count);
    for (uint32_t m = 0; m < count; ++m) {
      uint64_t at = ref + 8ull + 8ull * m;
      TimeLineMoment moment;
      moment.step = file.I32(at);
      uint32_t list = file.U32(at + 4);
      // Every moment read from the file gets a CEvent, even with no action list; hasAction stays
      // false in that case.
      auto* e = new CEvent;
      moment.event = e;
      t->moments.push_back(moment);  // owned by the time line before anything can throw
      if (list) {
        uint32_t actions = file.U32(list);
        if (actions) {
          file.Require(list + 4ull, 4ull * actions, "action list");
          // Only the first action of the list is read. Its code index is word 8 and its text
          // reference is word 15 of a 16-word record; an invalid text reference leaves text empty.
          uint32_t action = file.U32(list + 4ull);
          if (action) {
            file.Require(action, 16 * 4, "action record");
            e->hasAction = true;
            e->codeIndex = file.I32(action + 8 * 4);
            uint32_t textRef = file.U32(action + 15 * 4);
            if (textRef && file.IsValidString(textRef)) e->text = std::string(file.String(textRef));
          }
        }
      }
    }
    // The binary searches below need ascending steps. A stable sort keeps file order among moments
    // with equal steps.
    bool sorted = std::is_sorted(t->moments.begin(), t->moments.end(),
                                 [](const TimeLineMoment& a, const TimeLineMoment& b) { return a.step < b.step; });
    if (!sorted) {
      OutputConsole.Output("WARNING: Time line %s has its moments out of order; they are sorted.\n", t->name.c_str());
      std::stable_sort(t->moments.begin(), t->moments.end(),
                       [](const TimeLineMoment& a, const TimeLineMoment& b) { return a.step < b.step; });
    }
  }
}
}  // namespace

// Linear scan; with duplicate names the lowest index wins.
static int32_t FindTimeLineByName(const char* name) {
  for (size_t i = 0; i < g_timeLines.size(); ++i)
    if (g_timeLines[i] && g_timeLines[i]->name == name) return static_cast<int32_t>(i);
  return -1;
}

void TimeLine_RegisterChunkReader() {
  GameData_RegisterReader("TMLN", ChunkPass::Load, ReadTimeLines);
  Asset_SetLookup(AssetList::Timeline, FindTimeLineByName);
}

CTimeLine::~CTimeLine() {
  for (TimeLineMoment& m : moments) delete m.event;
}

// For steps 0, 5, 10: pos 4.5 gives 1, pos 5 gives 1, and pos 11 gives 3 (the count).
int32_t CTimeLine::FirstAtOrAfter(double pos) const {
  auto it = std::lower_bound(moments.begin(), moments.end(), pos,
                             [](const TimeLineMoment& m, double p) { return m.step < p; });
  return static_cast<int32_t>(it - moments.begin());
}

// For steps 0, 5, 10: pos 5 gives 1, pos 9.9 gives 1, and pos -1 gives -1.
int32_t CTimeLine::LastAtOrBefore(double pos) const {
  auto it = std::upper_bound(moments.begin(), moments.end(), pos,
                             [](double p, const TimeLineMoment& m) { return p < m.step; });
  return static_cast<int32_t>(it - moments.begin()) - 1;
}

int32_t TimeLine_Count() { return static_cast<int32_t>(g_timeLines.size()); }

CTimeLine* TimeLine_Get(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < g_timeLines.size() ? g_timeLines[index] : nullptr;
}

bool TimeLine_Exists(int32_t index) { return TimeLine_Get(index) != nullptr; }

const char* TimeLine_GetName(int32_t index) {
  CTimeLine* t = TimeLine_Get(index);
  return t ? t->name.c_str() : "<undefined>";
}

// Always appends, never reusing a null slot. With 3 slots, the new time line is index 3, named
// "__newtimeline3".
CTimeLine* TimeLine_Add() {
  auto* t = new CTimeLine;
  t->index = static_cast<int32_t>(g_timeLines.size());
  t->name = "__newtimeline" + std::to_string(t->index);
  g_timeLines.push_back(t);
  return t;
}

bool TimeLine_Delete(int32_t index) {
  CTimeLine* t = TimeLine_Get(index);
  if (!t) return false;
  // The slot is cleared first, so lookups fail at once while the record itself waits to be
  // retired.
  g_timeLines[index] = nullptr;
  TimeLine_Retire(t);  // a moment of it may be running
  return true;
}

bool TimeLine_Clear(int32_t index) {
  CTimeLine* t = TimeLine_Get(index);
  if (!t) return false;
  // Events are retired rather than deleted, since one of these moments may be running now.
  for (TimeLineMoment& m : t->moments) Event_Retire(m.event);
  t->moments.clear();
  return true;
}

bool TimeLine_AddScriptMoment(int32_t index, int32_t step, int32_t script) {
  CTimeLine* t = TimeLine_Get(index);
  if (!t) return false;
  // Inserting at the first step not below the new one keeps the order. For steps 0 and 10, step 5
  // goes in at 1; a second step 5 is refused.
  int32_t at = t->FirstAtOrAfter(step);
  if (static_cast<size_t>(at) < t->moments.size() && t->moments[at].step == step) return false;
  TimeLineMoment m;
  m.step = step;
  m.script = script;
  t->moments.insert(t->moments.begin() + at, m);
  return true;
}

bool TimeLine_ClearMoment(int32_t index, int32_t step) {
  CTimeLine* t = TimeLine_Get(index);
  if (!t) return false;
  int32_t at = t->FirstAtOrAfter(step);
  if (static_cast<size_t>(at) >= t->moments.size() || t->moments[at].step != step) return false;
  // The moment's event is retired rather than deleted, so a running moment keeps its code.
  Event_Retire(t->moments[at].event);
  t->moments.erase(t->moments.begin() + at);
  return true;
}

// Deletes outright with no retirement. The chunk reader calls it before refilling the table.
void TimeLine_ClearAll() {
  for (CTimeLine* t : g_timeLines) delete t;
  g_timeLines.clear();
}

bool TimeLine_Prepare() {
  // Each moment overwrites the error context so that a compile failure names its time line and
  // moment. The context saved here is put back on every return.
  EventContext saved = Error_Context();
  bool ok = true;
  for (CTimeLine* t : g_timeLines) {
    if (!t) continue;
    for (TimeLineMoment& m : t->moments) {
      // Script moments have no event and need no preparation.
      if (!m.event) continue;
      EventContext& c = Error_Context();
      c.eventType = kEventTimeLine;
      c.eventNumber = m.step;
      c.objectIndex = t->index;
      c.timeLineIndex = t->index;
      c.moment = m.step;
      c.actionIndex = 0;
      std::string name = "Timeline." + t->name + "." + std::to_string(m.step);
      if (!Object_PrepareEvent(*m.event, name, "Time line " + t->name + ", moment " + std::to_string(m.step) + ",")) {
        ok = false;
        // Stops at the first moment that fails; later moments and time lines stay unprepared.
        break;
      }
    }
    if (!ok) break;
  }
  Error_Context() = saved;
  return ok;
}
