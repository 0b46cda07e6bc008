/*
 * Turns the run's state into one byte record and back: the run values, the globals, every stored
 * room with its tiles and instances, and the virtual buttons. A marker opens the record and
 * another separates the rooms from the buttons. Each record type has a single field description,
 * walked by Writer, Reader and Copier, so writing and reading follow the same order. A read fills
 * a StagedState on the side, and only a record read in full is applied to the live state. Loads
 * are queued through SaveState_Queue and later read and applied by SaveState_ApplyQueued, one at a
 * time.
 */
#include "savestate/savestate.h"

#include <cstring>
#include <unordered_set>

#include "code/code.h"
#include "core/console.h"
#include "core/numeric.h"
#include "gamedata/gamedata.h"
#include "input/input.h"
#include "instance/instance.h"
#include "object/object.h"
#include "room/room.h"
#include "runner/runner.h"
#include "savestate/state_stream.h"
#include "variable/variable.h"
#include "variable/variable_list.h"

// Holds everything a load will set until the whole record has been read, so a damaged save changes
// nothing live.
struct StagedState {
  // SaveRunState.
  int32_t gameId = 0;
  int32_t currentRoom = -1;
  int32_t newRoom = kNewRoomNone;
  int32_t transitionKind = 0;
  // Score and lives are stored as 32-bit whole numbers, even though the run keeps them as doubles.
  int32_t score = 0;
  bool showScore = false, scoreCaptionSet = false;
  std::string captionScore;
  int32_t lives = 0;
  bool showLives = false;
  std::string captionLives;
  // Health is the only run value stored as a 64-bit real.
  double health = 0;
  bool showHealth = false;
  std::string captionHealth;
  int32_t cursorSprite = -1;
  int32_t stepCounter = 0;
  bool drawEventsEnabled = true;
  // Globals.
  CVariableList globals;
  // One entry per global mark; a nonzero entry means the global at kUserVariableBase + index is
  // declared again on apply.
  std::vector<uint8_t> globalMarks;
  // Rooms, by room index; their instances are in their own lists only.
  std::vector<std::unique_ptr<CRoom>> rooms;
  // The id counters, restored on apply through Instance_ResetIds and Room_SetLastTileId.
  int64_t lastInstanceId = 0;
  int64_t lastTileId = 0;
  // Virtual buttons.
  std::vector<VirtualButton> buttons;
};

// Defined here, where StagedState is a complete type, so that delete runs its destructor.
void StagedStateDeleter::operator()(StagedState* s) const { delete s; }

namespace {

// ---- One description of each record, walked by the writer, the reader and the copier ----

struct Writer {
  // Writes each field as 4 bytes. Flags become 0 or 1, and U32 keeps an int32's bit pattern.
  StateWriter& w;
  void S32(int32_t& v) { w.WriteS32(v); }
  void U32(int32_t& v) { w.U32(static_cast<uint32_t>(v)); }
  void F32(float& v) { w.F32(v); }
  void Flag(uint8_t& v) { w.WriteS32(v ? 1 : 0); }
};

// Mirrors Writer call for call; any nonzero flag reads back as 1.
struct Reader {
  StateReader& r;
  void S32(int32_t& v) { v = r.S32(); }
  void U32(int32_t& v) { v = static_cast<int32_t>(r.U32()); }
  void F32(float& v) { v = r.F32(); }
  void Flag(uint8_t& v) { v = r.S32() != 0 ? 1 : 0; }
};

// Copies the described fields of one instance into another.
struct Copier {
  const CInstance& from;
  CInstance& to;
  template <class T>
  void Take(T& field) {
    // Takes the field's byte offset within `to` and copies the same bytes from `from`. Every
    // reference must therefore come from a walk over `to`, which is how ReadInstance calls it.
    auto offset = reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&to);
    std::memcpy(&field, reinterpret_cast<const char*>(&from) + offset, sizeof(T));
  }
  void S32(int32_t& v) { Take(v); }
  void U32(int32_t& v) { Take(v); }
  void F32(float& v) { Take(v); }
  void Flag(uint8_t& v) { Take(v); }
};

// The call order here is the record layout. Adding, removing or moving a field changes the save
// format and the byte count in kInstanceBytes, which adds 4 for the variable count.
template <class V>
void InstanceFields(V& v, CInstance& i) {
  v.S32(i.id);
  v.Flag(i.deactivated);
  v.S32(i.objectIndex);
  v.S32(i.spriteIndex);
  for (float* f : {&i.imageIndex, &i.imageSpeed, &i.xscale, &i.yscale, &i.angle, &i.alpha}) v.F32(*f);
  v.U32(i.blend);
  v.S32(i.maskIndex);
  v.F32(i.depth);
  v.Flag(i.precise);
  for (float* f : {&i.x, &i.y, &i.xstart, &i.ystart, &i.xprevious, &i.yprevious, &i.direction, &i.speed, &i.friction,
                   &i.gravityDirection, &i.gravity, &i.hspeed, &i.vspeed})
    v.F32(*f);
  for (int32_t* b : {&i.bboxLeft, &i.bboxRight, &i.bboxTop, &i.bboxBottom}) v.S32(*b);
  v.Flag(i.visible);
  v.Flag(i.solid);
  v.Flag(i.persistent);
  // Every alarm is written, so the number of alarms is part of the format.
  for (int32_t& a : i.alarms) v.S32(a);
  v.Flag(i.destroyed);
  v.S32(i.pathIndex);
  for (float* f : {&i.pathPosition, &i.pathPositionPrevious, &i.pathSpeed, &i.pathScale, &i.pathOrientation}) v.F32(*f);
  v.S32(i.pathEndAction);
  v.F32(i.pathXStart);
  v.F32(i.pathYStart);
  v.S32(i.timelineIndex);
  v.F32(i.timelinePosition);
  v.F32(i.timelineSpeed);
  v.Flag(i.timelineRunning);
  v.Flag(i.timelineLoop);
  v.Flag(i.outside);
}
// The fixed part of an instance record, and the least its variables take (a count).
constexpr size_t kInstanceBytes = 4 * 4 + 6 * 4 + 4 + 4 + 4 + 4 + 13 * 4 + 4 * 4 + 3 * 4 + 12 * 4 + 4 + 4 + 5 * 4 +
                                  4 + 2 * 4 + 4 + 2 * 4 + 3 * 4 + 4;

template <class V>
void BackgroundFields(V& v, RoomBackground& b) {
  v.Flag(b.visible);
  v.Flag(b.foreground);
  v.S32(b.index);
  v.F32(b.x);
  v.F32(b.y);
  v.Flag(b.htiled);
  v.Flag(b.vtiled);
  for (float* f : {&b.hspeed, &b.vspeed, &b.xscale, &b.yscale}) v.F32(*f);
  v.S32(b.blend);
  v.F32(b.alpha);
}

template <class V>
void ViewFields(V& v, RoomView& w) {
  v.Flag(w.visible);
  for (int32_t* f : {&w.xview, &w.yview, &w.wview, &w.hview, &w.xport, &w.yport, &w.wport, &w.hport}) v.S32(*f);
  v.F32(w.angle);
  for (int32_t* f : {&w.hborder, &w.vborder, &w.hspeed, &w.vspeed, &w.object, &w.surfaceId}) v.S32(*f);
}

template <class V>
void TileFields(V& v, RoomTile& t) {
  v.F32(t.x);
  v.F32(t.y);
  for (int32_t* f : {&t.background, &t.left, &t.top, &t.width, &t.height}) v.S32(*f);
  v.F32(t.depth);
  v.S32(t.id);
  v.F32(t.xscale);
  v.F32(t.yscale);
  v.S32(t.blend);
  v.F32(t.alpha);
  v.Flag(t.visible);
}
// Fourteen 4-byte fields, one for each TileFields call; Count receives it as the size of each
// tile.
constexpr size_t kTileBytes = 14 * 4;

// The room values up to its tiles (the caption and code texts aside).
template <class V>
void RoomHeadFields(V& v, RoomSettings& s) {
  v.S32(s.width);
  v.S32(s.height);
  v.S32(s.speed);
  v.Flag(s.persistent);
  v.U32(s.colour);
  v.Flag(s.showColour);
}

// ---- Writing ------------------------------------------------------------------------------------

void WriteInstance(StateWriter& w, CInstance* inst) {
  // The bounding box is brought up to date first, so the stored bbox fields are current.
  Instance_EnsureBoundingBox(inst);
  Writer v{w};
  InstanceFields(v, *inst);
  // Variables are written from the slots if there are any, otherwise from the variable list,
  // otherwise as a count of 0, so every record carries its variables part.
  if (inst->slots) VariableSlots_Write(w, inst->slots, inst->slotCount);
  else if (inst->variables) inst->variables->Write(w);
  else w.WriteS32(0);
}

void WriteRoom(StateWriter& w, CRoom& room) {
  Writer v{w};
  w.Text(room.s.caption);
  RoomHeadFields(v, room.s);
  const CCode* code = room.s.creationCode;
  // The creation code text is written only to keep its place in the layout; ReadRoom skips it.
  w.Text(code ? code->source : std::string());
  for (RoomBackground& b : room.s.backgrounds) BackgroundFields(v, b);
  v.Flag(room.s.viewsEnabled);
  for (RoomView& view : room.s.views) ViewFields(v, view);
  // The tile count comes before the tiles.
  w.WriteS32(static_cast<int32_t>(room.tiles.size()));
  for (RoomTile& t : room.tiles) TileFields(v, t);
  // The active list, then the deactivated list, each preceded by its count. ReadInstances reads
  // them in two passes, but it places each instance by its deactivated flag.
  w.WriteS32(room.lists.activeCount);
  for (CInstance* i = room.lists.activeFirst; i; i = i->next) WriteInstance(w, i);
  w.WriteS32(room.lists.deactivatedCount);
  for (CInstance* i = room.lists.deactivatedFirst; i; i = i->next) WriteInstance(w, i);
}

// ---- Reading ------------------------------------------------------------------------------------

// Reads one instance into a new instance of its object, outside every list.
// Null when the record is damaged or names an object this game lacks.
CInstance* ReadInstance(StateReader& r, std::unordered_set<int32_t>& ids) {
  // The fields first go into a throwaway instance, because the object index is needed to create
  // the real one.
  CInstance staged;
  Reader v{r};
  InstanceFields(v, staged);
  // The record is rejected after a failed read, when its id is below kFirstInstanceId, or when its
  // id was already used in this room (ids is per room). A single rejected instance fails the whole
  // load.
  if (r.Failed() || staged.id < kFirstInstanceId || !ids.insert(staged.id).second) return nullptr;
  CInstance* inst = Instance_CreateUnlisted(staged.objectIndex, staged.id);
  if (!inst) return nullptr;
  Copier c{staged, *inst};
  // Copier then moves every described field, id and objectIndex included, from staged into the new
  // instance.
  InstanceFields(c, *inst);
  // Clearing bboxDirty makes the new instance use the stored bounding box as it is.
  inst->bboxDirty = 0;
  inst->created = 1;
  // The variables are read into the store the object gave the new instance. A failure frees the
  // instance, so nothing half-built is left behind.
  bool ok = inst->slots ? VariableSlots_Read(r, inst->slots, inst->slotCount)
                        : inst->variables && inst->variables->Read(r);
  if (!ok || r.Failed()) {
    Instance_Free(inst);
    return nullptr;
  }
  return inst;
}

bool ReadInstances(StateReader& r, CRoom& room, std::unordered_set<int32_t>& ids) {
  // Two passes, one for each count that WriteRoom wrote.
  for (int pass = 0; pass < 2; ++pass) {
    int32_t n = r.Count(kInstanceBytes);
    for (int32_t k = 0; k < n; ++k) {
      CInstance* inst = ReadInstance(r, ids);
      if (!inst) return false;
      // Deactivated instances are appended to their list; active ones are inserted by depth.
      if (inst->deactivated) room.lists.AppendDeactivated(inst);
      else room.lists.InsertByDepth(inst);
    }
    if (r.Failed()) return false;
  }
  return true;
}

// Reads fields in exactly the order WriteRoom writes them and returns null on any failure. On
// failure the room built so far is freed by the unique_ptr.
std::unique_ptr<CRoom> ReadRoom(StateReader& r, std::unordered_set<int32_t>& ids) {
  auto room = std::make_unique<CRoom>();
  Reader v{r};
  room->s.caption = r.Text();
  RoomHeadFields(v, room->s);
  r.Text();  // the creation code runs only when a room is made fresh, which a loaded one is not
  for (RoomBackground& b : room->s.backgrounds) BackgroundFields(v, b);
  v.Flag(room->s.viewsEnabled);
  for (RoomView& view : room->s.views) ViewFields(v, view);
  // The tile count is read through Count with the size of each tile.
  int32_t t = r.Count(kTileBytes);
  room->tiles.resize(static_cast<size_t>(t));
  for (RoomTile& tile : room->tiles) TileFields(v, tile);
  if (r.Failed() || !ReadInstances(r, *room, ids)) return nullptr;
  return room;
}

// Flags, handle, six extents, u, v, key and button.
constexpr size_t kButtonBytes = 2 + 2 + 6 * 4 + 4 * 4;

// Follows SaveState_Write step for step. A first marker that cannot be read gives Damaged, and one
// that reads but does not match gives NotSaved, which tells other data apart from a broken save.
// Every later mismatch gives Damaged.
LoadResult ReadAll(StateReader& r, StagedState& s) {
  int32_t marker = r.S32();
  if (r.Failed()) return LoadResult::Damaged;
  if (marker != kSaveStateMarker) return LoadResult::NotSaved;
  s.gameId = r.S32();
  s.currentRoom = r.S32();
  s.newRoom = r.S32();
  s.transitionKind = r.S32();
  s.score = r.S32();
  s.showScore = r.S32() != 0;
  s.scoreCaptionSet = r.S32() != 0;
  s.captionScore = r.Text();
  s.lives = r.S32();
  s.showLives = r.S32() != 0;
  s.captionLives = r.Text();
  s.health = r.F64();
  s.showHealth = r.S32() != 0;
  s.captionHealth = r.Text();
  s.cursorSprite = r.S32();
  s.stepCounter = r.S32();
  s.drawEventsEnabled = r.S32() != 0;
  if (r.Failed() || !s.globals.Read(r)) return LoadResult::Damaged;
  int32_t marks = r.Count(4);
  s.globalMarks.resize(static_cast<size_t>(marks));
  for (uint8_t& m : s.globalMarks) m = r.S32() != 0 ? 1 : 0;

  // The number of room states at save time. The rooms vector is sized to it, and each stored room
  // must exist in this game.
  int32_t tableSize = r.Count(4);
  s.lastInstanceId = r.S32();
  s.lastTileId = r.S32();
  if (r.Failed()) return LoadResult::Damaged;
  s.rooms.resize(static_cast<size_t>(tableSize));
  for (int32_t i = 0; i < tableSize; ++i) {
    // Each room entry starts with a 0/1 presence flag.
    if (r.S32() == 0) continue;
    // A room this game does not have could never be entered or drawn.
    if (!Room_Exists(i)) return LoadResult::Damaged;
    // Ids are unique within a room; a stored room whose ids were taken meanwhile
    // is handled when it is entered.
    std::unordered_set<int32_t> ids;
    s.rooms[i] = ReadRoom(r, ids);
    if (!s.rooms[i]) return LoadResult::Damaged;
  }
  // The saved current room must be in range and must have stored state.
  if (s.currentRoom < 0 || s.currentRoom >= tableSize || !s.rooms[s.currentRoom]) return LoadResult::Damaged;

  // The second marker catches a reader that has drifted out of step with the record.
  if (r.S32() != kSaveStateMarker) return LoadResult::Damaged;
  int32_t buttons = r.Count(kButtonBytes);
  s.buttons.resize(static_cast<size_t>(buttons));
  for (VirtualButton& b : s.buttons) {
    b.flags = static_cast<uint16_t>(r.S16());
    b.handle = r.S16();
    for (double* d : {&b.left, &b.top, &b.right, &b.bottom, &b.width, &b.height, &b.u, &b.v}) *d = r.S32();
    b.key = r.S32();
    b.button = r.S32();
  }
  return r.Failed() ? LoadResult::Damaged : LoadResult::Loaded;
}

// ---- The queue ----------------------------------------------------------------------------------

struct Queue {
  // At most one load waits here, holding its own copy of the bytes until it is applied.
  bool waiting = false;
  std::vector<uint8_t> bytes;
};
Queue g_queue;

}  // namespace

// Saving is refused when any room state, in its live world or its settings, has a physics world.
bool SaveState_UsesPhysics() {
  for (int32_t i = 0; i < Room_StateCount(); ++i)
    if (CRoom* r = Room_State(i); r && (r->physicsWorld || r->s.physicsWorld)) return true;
  return false;
}

std::vector<uint8_t> SaveState_Write() {
  StateWriter w;
  const RunnerState& rs = Runner();
  w.WriteS32(kSaveStateMarker);
  w.WriteS32(static_cast<int32_t>(GameData_Get().info.gameId));
  // The stored current room comes from Room_CurrentIndex, not from the run state's currentRoom.
  w.WriteS32(Room_CurrentIndex());
  w.WriteS32(rs.newRoom);
  w.WriteS32(rs.transitionKind);
  w.WriteS32(TruncToInt32(rs.score));
  w.WriteS32(rs.showScore ? 1 : 0);
  w.WriteS32(rs.scoreCaptionSet ? 1 : 0);
  w.Text(rs.captionScore);
  w.WriteS32(TruncToInt32(rs.lives));
  w.WriteS32(rs.showLives ? 1 : 0);
  w.Text(rs.captionLives);
  w.WriteF64(rs.health);
  w.WriteS32(rs.showHealth ? 1 : 0);
  w.Text(rs.captionHealth);
  w.WriteS32(rs.cursorSprite);
  w.WriteS32(rs.stepCounter);
  w.WriteS32(rs.drawEventsEnabled ? 1 : 0);

  Variable_Globals()->Write(w);
  int32_t marks = Variable_GlobalVarMarkCount();
  w.WriteS32(marks);
  // Each global mark is written as one 4-byte value.
  for (int32_t i = 0; i < marks; ++i) w.WriteS32(Variable_GlobalVarMarks()[i]);

  int32_t n = Room_StateCount();
  w.WriteS32(n);
  // The id counters are saved so that a load can restore them.
  w.WriteS32(static_cast<int32_t>(Instance_LastId()));
  w.WriteS32(static_cast<int32_t>(Room_LastTileId()));
  for (int32_t i = 0; i < n; ++i) {
    CRoom* room = Room_State(i);
    w.WriteS32(room ? 1 : 0);
    if (room) WriteRoom(w, *room);
  }

  w.WriteS32(kSaveStateMarker);
  // Every virtual button slot is written. On apply, entries beyond kVirtualButtonCount are
  // ignored.
  w.WriteS32(kVirtualButtonCount);
  for (int k = 0; k < kVirtualButtonCount; ++k) {
    const VirtualButton& b = Input_VirtualButton(k);
    w.S16(static_cast<int32_t>(b.flags));
    w.S16(b.handle);
    // Extents and texture coordinates go through TruncToInt32 and are stored as 32-bit whole
    // numbers.
    for (double d : {b.left, b.top, b.right, b.bottom, b.width, b.height, b.u, b.v}) w.WriteS32(TruncToInt32(d));
    w.WriteS32(b.key);
    w.WriteS32(b.button);
  }
  return std::move(w.Bytes());
}

// *out is set only on Loaded. On any other result it is left untouched and the staged state is
// freed.
LoadResult SaveState_Read(const uint8_t* data, size_t size, StagedStatePtr* out) {
  StagedStatePtr s(new StagedState);
  StateReader r(data, size);
  LoadResult result = ReadAll(r, *s);
  if (result == LoadResult::Loaded) *out = std::move(s);
  return result;
}

// Moves the staged values into the live state, using up s. The run values go first, then the
// globals, id counters, rooms and buttons. currentRoom goes to Room_ReplaceStates together with
// the rooms.
void SaveState_Apply(StagedStatePtr s) {
  RunnerState& rs = Runner();
  rs.newRoom = s->newRoom;
  rs.transitionKind = s->transitionKind;
  rs.score = s->score;
  rs.showScore = s->showScore;
  rs.scoreCaptionSet = s->scoreCaptionSet;
  rs.captionScore = std::move(s->captionScore);
  rs.lives = s->lives;
  rs.showLives = s->showLives;
  rs.captionLives = std::move(s->captionLives);
  rs.health = s->health;
  rs.showHealth = s->showHealth;
  rs.captionHealth = std::move(s->captionHealth);
  rs.cursorSprite = s->cursorSprite;
  rs.stepCounter = s->stepCounter;
  rs.drawEventsEnabled = s->drawEventsEnabled ? 1 : 0;

  Variable_Globals()->CopyFrom(s->globals);
  // All marks are cleared and only the saved ones are declared again, so a global declared after
  // the save is no longer declared.
  if (uint8_t* marks = Variable_GlobalVarMarks()) std::memset(marks, 0, static_cast<size_t>(Variable_GlobalVarMarkCount()));
  for (size_t i = 0; i < s->globalMarks.size(); ++i)
    if (s->globalMarks[i]) Variable_DeclareGlobal(kUserVariableBase + static_cast<int32_t>(i));

  Instance_ResetIds(s->lastInstanceId);
  Room_SetLastTileId(s->lastTileId);
  Room_ReplaceStates(std::move(s->rooms), s->currentRoom);

  // Only as many buttons as both the save and this build hold are set; the remaining buttons keep
  // their current values.
  for (size_t k = 0; k < s->buttons.size() && k < static_cast<size_t>(kVirtualButtonCount); ++k)
    Input_SetVirtualButton(static_cast<int>(k), s->buttons[k]);
}

bool SaveState_Queue(std::vector<uint8_t> bytes) {
  // A second load while one is waiting is refused with a warning, and the first load is kept.
  if (g_queue.waiting) {
    OutputConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
    return false;
  }
  g_queue.waiting = true;
  g_queue.bytes = std::move(bytes);
  return true;
}

bool SaveState_HasQueued() { return g_queue.waiting; }

void SaveState_ClearQueue() {
  g_queue.waiting = false;
  g_queue.bytes.clear();
}

void SaveState_ApplyQueued() {
  if (!g_queue.waiting) return;
  std::vector<uint8_t> bytes;
  // The bytes are taken and the flag cleared before reading. A bad record is therefore dropped
  // rather than retried, and a load queued during apply counts as a new request.
  bytes.swap(g_queue.bytes);
  g_queue.waiting = false;
  StagedStatePtr staged;
  switch (SaveState_Read(bytes.data(), bytes.size(), &staged)) {
    case LoadResult::Loaded:
      SaveState_Apply(std::move(staged));
      break;
    case LoadResult::NotSaved:
      OutputConsole.Output("WARNING: Game load failed, not a saved game\n");
      break;
    case LoadResult::Damaged:
      OutputConsole.Output("WARNING: Game load failed, the saved game is damaged\n");
      break;
  }
}
