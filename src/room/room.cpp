// The ROOM chunk, the definitions, the room order, and entering and leaving rooms.
#include "room/room.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "code/code.h"
#include "code/constants.h"
#include "code/error_report.h"
#include "core/bytes.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "gamedata/gamedata.h"
#include "object/object.h"
#include "room/internal.h"
#include "runner/runner.h"
#include "variable/variable.h"
#include "variable/variable_list.h"
#include "vm/vm.h"

namespace {

// What the file names for a creation code, until preparation makes the CCode.
struct PendingCode {
  // Index -1 and empty text both mean no code. In Text mode the word is a string reference, with 0
  // and 0xFFFFFFFF meaning none. In other modes the word is kept as an entry index, so 0xFFFFFFFF
  // becomes -1 and PrepareCode skips it.
  int32_t index = -1;
  std::string text;
};

// All room state for the run. Definitions, roomCode, instanceCode and stretch are indexed by room
// number, as read from ROOM. States holds, per room number, the live or parked CRoom, and running
// points into it. Carried owns the detached persistent copies between leaving one room and
// entering the next. Codes owns every CCode made for rooms.
struct RoomTable {
  std::vector<std::unique_ptr<CRoom>> definitions;
  // Per definition: the room's creation code and, per placed instance, its code.
  std::vector<PendingCode> roomCode;
  std::vector<std::vector<PendingCode>> instanceCode;
  // Bit i set means background slot i is stretched. CheckRoom then scales it to the room size.
  std::vector<uint8_t> stretch;  // per definition, a bit per background slot
  std::vector<int32_t> order;
  std::vector<std::unique_ptr<CRoom>> states;
  std::vector<CInstance*> carried;
  std::vector<std::unique_ptr<CCode>> codes;
  CRoom* running = nullptr;
  int32_t current = -1;
  // Room_Prepare replaces this starting value with the one recorded in the game data.
  int64_t lastTileId = 10000000;
  int32_t viewCurrent = 0;
};
RoomTable g_rooms;
RoomHooks g_hooks;

int32_t TruncFloat(float f) { return TruncToInt32(static_cast<double>(f)); }

std::string ReadString(ByteView file, uint32_t ref) {
  // Reference 0 means no string and gives an empty one rather than reading offset 0.
  if (ref == 0) return {};
  return std::string(file.String(ref));
}

// A list inside a record: count and references, all inside the file.
uint32_t CheckedList(ByteView file, uint32_t ref, const char* what) {
  // Require checks the n four-byte references after the count word. It works in 64 bits so that a
  // huge n cannot wrap. For example, n = 3 at ref needs bytes ref+4 up to ref+16 inside the file.
  if (ref == 0) return 0;
  uint32_t n = file.U32(ref);
  file.Require(static_cast<uint64_t>(ref) + 4, static_cast<uint64_t>(n) * 4, what);
  return n;
}

PendingCode ReadCodeWord(ByteView file, uint32_t word) {
  PendingCode c;
  if (Code_GetMode() == CodeMode::Text) {
    if (word != 0 && word != 0xFFFFFFFFu) c.text = std::string(file.String(word));
  } else {
    c.index = static_cast<int32_t>(word);
  }
  return c;
}

// Reads one room record at `at`, which is 56 bytes, or 88 when version > 5 (the caller checks the
// size). It fills the settings, the per-background stretch bits and a new shared record of placed
// instances and tiles. The room's code word goes to `code`, and one code word per kept instance
// goes to `codes`.
void ReadRoom(ByteView file, uint32_t at, int version, CRoom& r, PendingCode& code, std::vector<PendingCode>& codes,
              uint8_t& stretch) {
  RoomSettings& s = r.s;
  s.name = ReadString(file, file.U32(at));
  s.caption = ReadString(file, file.U32(at + 4));
  s.width = file.I32(at + 8);
  s.height = file.I32(at + 12);
  s.speed = file.I32(at + 16);
  s.persistent = file.U32(at + 20) != 0;
  s.colour = file.I32(at + 24);
  s.showColour = file.U32(at + 28) != 0;
  code = ReadCodeWord(file, file.U32(at + 32));
  // Bit 0 enables views and bit 1 clears the display. The other bits are ignored.
  uint32_t flags = file.U32(at + 36);
  s.viewsEnabled = (flags & 1) != 0;
  s.clearDisplay = (flags & 2) != 0;
  uint32_t backs = file.U32(at + 40), views = file.U32(at + 44), insts = file.U32(at + 48), tiles = file.U32(at + 52);
  if (version > 5) {
    s.physicsWorld = file.U32(at + 56) != 0;
    s.gravityX = TruncFloat(file.F32(at + 76));
    s.gravityY = TruncFloat(file.F32(at + 80));
    s.pixelsToMetres = file.F32(at + 84);
  }

  // Only the first kRoomBackgrounds entries are read. Any extra entries cause one warning and are
  // skipped.
  uint32_t n = CheckedList(file, backs, "background list");
  if (n > kRoomBackgrounds)
    Room_Warn("Room " + s.name + " lists " + std::to_string(n) + " backgrounds; only the first 8 are used.");
  stretch = 0;
  for (uint32_t i = 0; i < n && i < kRoomBackgrounds; ++i) {
    uint32_t b = file.U32(backs + 4 + 4 * i);
    // A null reference leaves that slot with its default settings.
    if (!b) continue;
    file.Require(b, 40, "background record");
    RoomBackground& bg = s.backgrounds[i];
    bg.visible = file.U32(b) != 0;
    bg.foreground = file.U32(b + 4) != 0;
    bg.index = file.I32(b + 8);
    bg.x = static_cast<float>(file.I32(b + 12));
    bg.y = static_cast<float>(file.I32(b + 16));
    bg.htiled = file.U32(b + 20) != 0;
    bg.vtiled = file.U32(b + 24) != 0;
    bg.hspeed = static_cast<float>(file.I32(b + 28));
    bg.vspeed = static_cast<float>(file.I32(b + 32));
    if (file.U32(b + 36)) stretch |= static_cast<uint8_t>(1u << i);
  }

  n = CheckedList(file, views, "view list");
  if (n > kRoomViews) Room_Warn("Room " + s.name + " lists " + std::to_string(n) + " views; only the first 8 are used.");
  for (uint32_t i = 0; i < n && i < kRoomViews; ++i) {
    uint32_t v = file.U32(views + 4 + 4 * i);
    if (!v) continue;
    file.Require(v, 56, "view record");
    RoomView& view = s.views[i];
    view.visible = file.U32(v) != 0;
    view.xview = file.I32(v + 4);
    view.yview = file.I32(v + 8);
    view.wview = file.I32(v + 12);
    view.hview = file.I32(v + 16);
    view.xport = file.I32(v + 20);
    view.yport = file.I32(v + 24);
    view.wport = file.I32(v + 28);
    view.hport = file.I32(v + 32);
    view.hborder = file.I32(v + 36);
    view.vborder = file.I32(v + 40);
    view.hspeed = file.I32(v + 44);
    view.vspeed = file.I32(v + 48);
    view.object = file.I32(v + 52);
  }

  // The record is shared. Room_CopyDefinition and Instantiate hold the same pointer rather than a
  // copy.
  auto record = std::make_shared<RoomRecord>();
  n = CheckedList(file, insts, "instance list");
  record->instances.reserve(n);
  // Codes gets an entry only for non-null instance references, just as record->instances does.
  // Position k in both lists therefore names the same instance, and Room_Prepare relies on that
  // pairing.
  codes.clear();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t p = file.U32(insts + 4 + 4 * i);
    if (!p) continue;
    file.Require(p, 36, "instance record");
    RoomInstanceRecord ir;
    ir.x = file.I32(p);
    ir.y = file.I32(p + 4);
    ir.object = file.I32(p + 8);
    ir.id = file.I32(p + 12);
    codes.push_back(ReadCodeWord(file, file.U32(p + 16)));
    ir.xscale = file.F32(p + 20);
    ir.yscale = file.F32(p + 24);
    ir.colour = file.U32(p + 28);
    ir.rotation = file.F32(p + 32);
    record->instances.push_back(ir);
  }

  n = CheckedList(file, tiles, "tile list");
  record->tiles.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t p = file.U32(tiles + 4 + 4 * i);
    if (!p) continue;
    file.Require(p, 48, "tile record");
    RoomTile t;
    t.x = static_cast<float>(file.I32(p));
    t.y = static_cast<float>(file.I32(p + 4));
    t.background = file.I32(p + 8);
    t.left = file.I32(p + 12);
    t.top = file.I32(p + 16);
    t.width = file.I32(p + 20);
    t.height = file.I32(p + 24);
    t.depth = static_cast<float>(file.I32(p + 28));
    t.id = file.I32(p + 32);
    t.xscale = file.F32(p + 36);
    t.yscale = file.F32(p + 40);
    uint32_t colour = file.U32(p + 44);
    // The low 24 bits are the blend colour and the top byte is alpha out of 255. For example,
    // 0x80FFFFFF gives blend 0xFFFFFF and alpha 128/255, about 0.502.
    t.blend = static_cast<int32_t>(colour & 0xFFFFFFu);
    t.alpha = static_cast<float>((colour >> 24) / 255.0);
    record->tiles.push_back(t);
  }
  r.source = std::move(record);
}

// Room_Clear runs first, so reading ROOM discards every definition, stored room and carried
// instance. A null list entry leaves its definition null, so Room_Exists is false for that index
// but later indices keep their numbers.
void ReadRooms(const GameDataChunk& chunk) {
  chunk.ValidateList();
  Room_Clear();
  uint32_t n = chunk.ListCount();
  if (n > static_cast<uint32_t>(kMaxObjectIndex)) ThrowDataError("ROOM lists %u rooms, more than %d", n, kMaxObjectIndex);
  int version = GameData_Get().info.version;
  g_rooms.definitions.resize(n);
  g_rooms.roomCode.resize(n);
  g_rooms.instanceCode.resize(n);
  g_rooms.stretch.assign(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t ref = chunk.ListEntry(i);
    if (!ref) continue;
    chunk.file.Require(ref, version > 5 ? 88 : 56, "room record");
    auto r = std::make_unique<CRoom>();
    ReadRoom(chunk.file, ref, version, *r, g_rooms.roomCode[i], g_rooms.instanceCode[i], g_rooms.stretch[i]);
    g_rooms.definitions[i] = std::move(r);
  }
}

// The order from GEN8, without the entries that name no room.
void TakeRoomOrder() {
  // A room that does not exist is dropped with a warning, so the kept order may be shorter than
  // GEN8's list.
  g_rooms.order.clear();
  for (int32_t r : GameData_Get().info.roomOrder) {
    if (!Room_Exists(r)) {
      Room_Warn("The room order names room " + std::to_string(r) + ", which does not exist; it is left out.");
      continue;
    }
    g_rooms.order.push_back(r);
  }
}

// Validates what the rooms refer to; warnings only.
void CheckRoom(int32_t index, CRoom& r) {
  // Besides warning, this scales stretched backgrounds. The id set keeps the first use of each id,
  // so only the later duplicates are reported.
  std::unordered_set<int32_t> ids;
  for (const RoomInstanceRecord& ir : r.source->instances) {
    if (ir.object < 0) continue;
    if (!Object_Exists(ir.object))
      Room_Warn("Room " + r.s.name + " places an instance of object " + std::to_string(ir.object) +
                ", which does not exist; it is left out.");
    if (ir.id < kFirstInstanceId)
      Room_Warn("Room " + r.s.name + " places an instance with the invalid id " + std::to_string(ir.id) +
                "; it gets a new id.");
    else if (!ids.insert(ir.id).second)
      Room_Warn("Room " + r.s.name + " places the instance id " + std::to_string(ir.id) +
                " more than once; the later ones get new ids.");
  }
  // Definitions added by Room_AddDefinition after reading have no stretch entry and count as
  // unstretched.
  uint8_t stretch = static_cast<size_t>(index) < g_rooms.stretch.size() ? g_rooms.stretch[index] : 0;
  for (int i = 0; i < kRoomBackgrounds; ++i) {
    RoomBackground& bg = r.s.backgrounds[i];
    // Both background hooks must be set. If backgroundSize is missing, w and h stay 0 and the
    // scales are left untouched.
    if (!(stretch & (1u << i)) || !g_hooks.backgroundExists || !g_hooks.backgroundExists(bg.index)) continue;
    int32_t w = 0, h = 0;
    if (g_hooks.backgroundSize) g_hooks.backgroundSize(bg.index, &w, &h);
    // For example, a room 640 wide with a 320-wide background gets xscale 2.
    if (w > 0) bg.xscale = static_cast<float>(static_cast<double>(r.s.width) / w);
    if (h > 0) bg.yscale = static_cast<float>(static_cast<double>(r.s.height) / h);
  }
}

// Gives a pending code its CCode; false after a compilation error (shown).
bool PrepareCode(const PendingCode& p, const std::string& name, const std::string& owner, CCode** out) {
  *out = nullptr;
  // The code is adopted before it is compiled, so g_rooms.codes owns it even when compilation
  // fails and false is returned.
  if (Code_GetMode() == CodeMode::Text) {
    if (p.text.empty()) return true;
    auto* c = new CCode(p.text.c_str(), false);
    c->name = name;
    Room_AdoptCode(c);
    std::string error;
    if (!Code_Compile(c, error)) {
      std::string text = "COMPILATION ERROR in room script\n" + error;
      ShowErrorMessage(text.c_str(), false);
      return false;
    }
    *out = c;
    return true;
  }
  // A negative index, including 0xFFFFFFFF read as -1, means no code.
  if (p.index < 0) return true;
  int32_t available =
      Code_GetMode() == CodeMode::Native ? GameData_NativeImage().codeEntryCount : VM_CodeEntryCount();
  // An index out of range only warns. It returns true with a null code so that preparation carries
  // on.
  if (p.index >= available) {
    Room_Warn(owner + " refers to code entry " + std::to_string(p.index) + ", which does not exist.");
    return true;
  }
  *out = Room_AdoptCode(new CCode(p.index, false));
  return true;
}

// An instance outside every list and table: the carried copies and the
// temporary self of a room's creation code.
CInstance* NewDetached(int32_t id, int32_t objectIndex, float x, float y) {
  // The instance is built with placement new in MEM_ALLOC memory and is later released by
  // Instance_Free. Variables go into a zeroed slot array when the native image declares slots, and
  // into a variable list otherwise.
  void* p = MEM_ALLOC(sizeof(CInstance));
  auto* inst = new (p) CInstance();
  inst->id = id;
  inst->objectIndex = objectIndex;
  inst->object = Object_Get(objectIndex);
  int32_t slots = GameData_NativeImage().instanceSlotCount;
  if (slots > 0) {
    inst->slots = static_cast<Value*>(MEM_ALLOC_CLEAR(sizeof(Value) * static_cast<size_t>(slots)));
    inst->slotCount = slots;
  } else {
    inst->variables = new CVariableList;
  }
  inst->x = inst->xstart = inst->xprevious = x;
  inst->y = inst->ystart = inst->yprevious = y;
  return inst;
}

void FreeCarried() {
  // Each copy is freed before the vector is emptied. The capacity is then reserved for the next
  // LeaveRoom.
  for (CInstance* c : g_rooms.carried) Instance_Free(c);
  g_rooms.carried.clear();
  g_rooms.carried.reserve(10);
}

// Builds a fresh room from a definition. A definition without a record gets an empty one. Placed
// instances with a negative object are skipped. The ids of created instances go to newInstances so
// that EnterRoom can run their create events after carried instances are placed. Tiles are copied
// from the record and all made visible.
void Instantiate(CRoom& room, const CRoom& def) {
  room.s = def.s;
  room.source = def.source ? def.source : std::make_shared<RoomRecord>();
  if (room.s.physicsWorld && g_hooks.createPhysicsWorld) room.physicsWorld = g_hooks.createPhysicsWorld(room.s);
  for (const RoomInstanceRecord& ir : room.source->instances) {
    if (ir.object < 0) continue;
    auto x = static_cast<float>(ir.x), y = static_cast<float>(ir.y);
    CInstance* inst = Instance_CreateWithId(x, y, ir.object, ir.id);
    // A taken or invalid id (warned at preparation) gets a fresh one.
    if (!inst && Object_Exists(ir.object)) inst = Instance_Create(x, y, ir.object);
    if (!inst) continue;
    inst->creationCode = ir.creationCode;
    inst->xscale = ir.xscale;
    inst->yscale = ir.yscale;
    // The colour is split the same way as a tile's: the low 24 bits are the blend and the top byte
    // is alpha over 255.
    inst->blend = static_cast<int32_t>(ir.colour & 0xFFFFFFu);
    inst->alpha = static_cast<float>((ir.colour >> 24) / 255.0);
    inst->angle = ir.rotation;
    inst->bboxDirty = 1;
    room.newInstances.push_back(inst->id);
  }
  room.tiles = room.source->tiles;
  for (RoomTile& t : room.tiles) t.visible = 1;
}

// The port is the room's port extent, limited by the screen size when that hook reports positive
// values. setPortSize is called only when the size changes. Without currentPortSize the current
// size reads as -1×-1, so it is always set.
void SetPortSize(const RoomSettings& s) {
  int32_t w = 0, h = 0;
  Room_PortExtent(s, &w, &h);
  if (g_hooks.screenSize) {
    int32_t sw = 0, sh = 0;
    g_hooks.screenSize(&sw, &sh);
    if (sw > 0) w = std::min(w, sw);
    if (sh > 0) h = std::min(h, sh);
  }
  int32_t cw = -1, ch = -1;
  if (g_hooks.currentPortSize) g_hooks.currentPortSize(&cw, &ch);
  if ((cw != w || ch != h) && g_hooks.setPortSize) g_hooks.setPortSize(w, h);
}

// A carried copy whose id is already in this room overwrites that instance, and its physics body
// is rebuilt to match. Otherwise a new instance is made with the copy's id. Both kinds are marked
// carried, which makes EnterRoom skip their create event, and created. The copies are freed at the
// end.
void PlaceCarried(CRoom& room) {
  for (CInstance* copy : g_rooms.carried) {
    CInstance* target = Instance_Find(copy->id);
    if (target && target->lists == &room.lists) {
      Instance_CopyFrom(target, copy, true);
      if (target->physicsBody && Instance_Hooks().destroyPhysicsBody) Instance_Hooks().destroyPhysicsBody(target);
      if (target->object && target->object->usesPhysics && Instance_Hooks().createPhysicsBody)
        Instance_Hooks().createPhysicsBody(target);
    } else {
      target = Instance_CreateWithId(copy->x, copy->y, copy->objectIndex, copy->id);
      if (!target) continue;  // its object is gone
      Instance_CopyFrom(target, copy, true);
    }
    target->carried = 1;
    target->created = 1;
  }
  FreeCarried();
}

void RunRoomCreationCode(CCode* code) {
  // A temporary instance with id 0 and object 0 serves as both self and other. It is freed
  // straight after the code runs.
  CInstance* temp = NewDetached(0, 0, 0, 0);
  Value result{};
  Code_ExecuteAndReport(temp, temp, code, &result);
  Value_Free(&result);
  Instance_Free(temp);
}

// A kept room becomes the running one: its instances rejoin the id table and,
// the active ones, their objects' lists.
void ResumeStoredRoom(CRoom* room) {
  // Setting the instance lists first lets the join calls act on this room's lists. Deactivated
  // instances rejoin only the id table, not the object lists.
  g_rooms.running = room;
  Instance_SetLists(&room->lists);
  for (CInstance* i = room->lists.activeFirst; i; i = i->next) {
    Instance_JoinIdTable(i);
    Instance_JoinObjectLists(i);
  }
  for (CInstance* i = room->lists.deactivatedFirst; i; i = i->next) Instance_JoinIdTable(i);
}

}  // namespace

// ---- Shared helpers ------------------------------------------------------------------------

void Room_Warn(const std::string& text) { OutputConsole.Output("WARNING: %s\n", text.c_str()); }

CCode* Room_AdoptCode(CCode* code) {
  // A null pointer is not stored and is returned as it is.
  if (code) g_rooms.codes.emplace_back(code);
  return code;
}

// The new definition is appended to the definitions only. Stretch and the pending codes are not
// extended, which is why readers of those vectors check their size first.
CRoom* Room_AddDefinition() {
  auto r = std::make_unique<CRoom>();
  int32_t index = static_cast<int32_t>(g_rooms.definitions.size());
  r->s.name = "__newroom" + std::to_string(index);
  r->s.caption.clear();
  r->source = std::make_shared<RoomRecord>();
  CRoom* raw = r.get();
  g_rooms.definitions.push_back(std::move(r));
  return raw;
}

void Room_CopyDefinition(CRoom& dst, const CRoom& src) {
  // dst keeps its own name. Everything else, including the shared record, comes from src.
  std::string name = dst.s.name;
  dst.s = src.s;
  dst.s.name = name;
  dst.source = src.source;
}

int32_t& Room_ViewCurrent() { return g_rooms.viewCurrent; }
int32_t Room_ViewCurrentValue() { return g_rooms.viewCurrent; }
void Room_SetViewCurrent(int32_t view) { g_rooms.viewCurrent = view; }

CRoom::~CRoom() {
  // Instance_FreeAll works on the current lists, so this room's lists are swapped in for the call.
  // If they were already current, null is restored instead of a pointer into this dying room.
  if (lists.activeFirst || lists.deactivatedFirst) {
    CInstanceLists* previous = &Instance_Lists();
    Instance_SetLists(&lists);
    Instance_FreeAll();
    Instance_SetLists(previous == &lists ? nullptr : previous);
  }
  if (physicsWorld && g_hooks.destroyPhysicsWorld) g_hooks.destroyPhysicsWorld(physicsWorld);
}

RoomHooks& Room_Hooks() { return g_hooks; }

// ---- The table ---------------------------------------------------------------------------

static int32_t FindRoomByName(const char* name) {
  // Linear search, so the first definition with a matching name wins. Null definitions are passed
  // over.
  for (int32_t i = 0; i < Room_Count(); ++i)
    if (CRoom* r = Room_Definition(i); r && r->s.name == name) return i;
  return -1;
}

void Room_RegisterChunkReader() {
  GameData_RegisterReader("ROOM", ChunkPass::Load, ReadRooms);
  Asset_SetLookup(AssetList::Room, FindRoomByName);
}

// Must run after loading and after objects exist, since CheckRoom and Instantiate look objects up.
// It stops at the first compilation error and returns false, leaving the pending codes in place.
// Only success clears them.
bool Room_Prepare() {
  g_rooms.lastTileId = GameData_Get().info.lastTileId;
  TakeRoomOrder();
  int32_t n = Room_Count();
  for (int32_t i = 0; i < n; ++i) {
    CRoom* r = Room_Definition(i);
    if (!r) continue;
    CheckRoom(i, *r);
    // Definitions added after reading have no pending code and are only checked.
    if (static_cast<size_t>(i) >= g_rooms.roomCode.size()) continue;
    if (!PrepareCode(g_rooms.roomCode[i], "Room." + r->s.name, "Room " + r->s.name, &r->s.creationCode))
      return false;
    std::vector<PendingCode>& codes = g_rooms.instanceCode[i];
    // The shorter of the two lists bounds the loop, so pending codes and placed instances pair up
    // only where both exist.
    for (size_t k = 0; k < codes.size() && k < r->source->instances.size(); ++k) {
      if (!PrepareCode(codes[k], "Instance." + r->s.name + "." + std::to_string(k),
                       "Room " + r->s.name + ", instance " + std::to_string(k) + ",",
                       &r->source->instances[k].creationCode))
        return false;
    }
  }
  g_rooms.roomCode.clear();
  g_rooms.instanceCode.clear();
  return true;
}

int32_t Room_Count() { return static_cast<int32_t>(g_rooms.definitions.size()); }

CRoom* Room_Definition(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < g_rooms.definitions.size() ? g_rooms.definitions[index].get()
                                                                               : nullptr;
}

bool Room_Exists(int32_t index) { return Room_Definition(index) != nullptr; }

const char* Room_GetName(int32_t index) {
  CRoom* r = Room_Definition(index);
  // An unknown index gives the fixed text "<undefined>" instead of null.
  return r ? r->s.name.c_str() : "<undefined>";
}

void Room_Clear() {
  // Running and the instance lists are cleared before the states are destroyed. Each CRoom
  // destructor then restores null rather than a dangling list.
  g_rooms.running = nullptr;
  g_rooms.current = -1;
  Instance_SetLists(nullptr);
  g_rooms.states.clear();
  FreeCarried();
  g_rooms.definitions.clear();
  g_rooms.roomCode.clear();
  g_rooms.instanceCode.clear();
  g_rooms.stretch.clear();
  g_rooms.order.clear();
  g_rooms.codes.clear();
  g_rooms.viewCurrent = 0;
}

// ---- The order -------------------------------------------------------------------------------

std::span<const int32_t> Room_Order() { return {g_rooms.order.data(), g_rooms.order.size()}; }
// Taken as given: entries are not checked against the definitions.
void Room_SetOrder(std::vector<int32_t> order) { g_rooms.order = std::move(order); }
int32_t Room_First() { return g_rooms.order.empty() ? -1 : g_rooms.order.front(); }
int32_t Room_Last() { return g_rooms.order.empty() ? -1 : g_rooms.order.back(); }

// Gives -1 when the room does not exist or the order has fewer than two rooms. For order {3,5,7}:
// Next(5)=7, Next(7)=-1, and an existing room 4 that is not in the order gives 5.
int32_t Room_Next(int32_t n) {
  const std::vector<int32_t>& o = g_rooms.order;
  if (!Room_Exists(n) || o.size() < 2) return -1;
  for (size_t i = 0; i < o.size(); ++i)
    if (o[i] == n) return i + 1 < o.size() ? o[i + 1] : -1;
  return o[1];  // not in the order: where the scan ends
}

// Scans from the end, so the last occurrence counts. For order {3,5,7}: Previous(5)=3,
// Previous(3)=-1, and an existing room 4 that is not in the order gives 5.
int32_t Room_Previous(int32_t n) {
  const std::vector<int32_t>& o = g_rooms.order;
  if (!Room_Exists(n) || o.size() < 2) return -1;
  for (size_t i = o.size(); i-- > 0;)
    if (o[i] == n) return i > 0 ? o[i - 1] : -1;
  return o[o.size() - 2];
}

// ---- Running rooms ---------------------------------------------------------------------------

void Room_StartGame() {
  g_rooms.running = nullptr;
  Instance_SetLists(nullptr);
  g_rooms.states.clear();
  // One empty slot per definition. A null slot means the room has no live or parked state yet.
  g_rooms.states.resize(g_rooms.definitions.size());
  FreeCarried();
}

bool Room_EnterFirst() {
  int32_t first = Room_First();
  if (first < 0) {
    Room_Warn("The room order is empty: there is no room to enter.");
    return false;
  }
  EnterRoom(first, true);
  return true;
}

// Entering fresh builds the room from its definition, while a stored room is resumed as it was
// left. The order is then: port size, carried instances, create events and instance creation code
// for fresh rooms only, game start, room creation code for fresh rooms only, room start, then one
// draw. Destroyed instances are removed after each stage.
void EnterRoom(int32_t n, bool gameStart) {
  RunnerState& rs = Runner();
  rs.newRoom = kNewRoomNone;
  if (gameStart && g_hooks.clearInput) g_hooks.clearInput();
  if (g_hooks.clearParticleSystems) g_hooks.clearParticleSystems();
  CRoom* def = Room_Definition(n);
  if (!def) {
    std::string text = "Unexisting room number: " + std::to_string(n);
    ReportRuntimeError(text.c_str(), true);
    return;
  }
  // Grows the states to fit rooms added after Room_StartGame.
  if (static_cast<size_t>(n) >= g_rooms.states.size()) g_rooms.states.resize(static_cast<size_t>(n) + 1);
  g_rooms.current = n;
  rs.currentRoom = n;

  CRoom* room = g_rooms.states[n].get();
  bool fresh = room == nullptr;
  if (!fresh) {
    ResumeStoredRoom(room);
  } else {
    g_rooms.states[n] = std::make_unique<CRoom>();
    room = g_rooms.states[n].get();
    g_rooms.running = room;
    Instance_SetLists(&room->lists);
    Instantiate(*room, *def);
  }
  // A speed of 0 or less falls back to 1.
  rs.roomSpeed = room->s.speed > 0 ? room->s.speed : 1;

  SetPortSize(room->s);
  PlaceCarried(*room);

  // The ids are swapped out so that newInstances is empty afterwards. A carried instance has its
  // flag cleared here instead of getting a create event, because it was created in an earlier
  // room.
  if (fresh) {
    std::vector<int32_t> ids;
    ids.swap(room->newInstances);
    for (int32_t id : ids) {
      CInstance* inst = Instance_Find(id);
      if (!inst) continue;
      if (inst->carried) {
        inst->carried = 0;
        continue;
      }
      if (inst->destroyed) continue;
      PerformEvent(inst, inst, kEvCreate, 0);
      // The creation code runs after the create event. It is skipped if that event freed the
      // instance.
      if (inst->creationCode && !inst->freed) {
        Value result{};
        Code_ExecuteAndReport(inst, inst, inst->creationCode, &result);
        Value_Free(&result);
      }
      inst->created = 1;
    }
  }
  RemoveDestroyed();
  if (gameStart) {
    PerformEventAll(kEvOther, kOtherGameStart);
    RemoveDestroyed();
  }
  if (fresh && room->s.creationCode) RunRoomCreationCode(room->s.creationCode);
  PerformEventAll(kEvOther, kOtherRoomStart);
  RemoveDestroyed();
  // Nothing is drawn when the entry events asked for another room.
  if (rs.newRoom == kNewRoomNone && rs.drawEventsEnabled && g_hooks.drawRoom) g_hooks.drawRoom();
}

void LeaveRoom(bool gameEnd) {
  CRoom* room = g_rooms.running;
  if (!room) return;
  RunnerState& rs = Runner();
  RemoveDestroyed();
  // The pending room change is set aside so that room end events run without one.
  int32_t saved = rs.newRoom;
  rs.newRoom = kNewRoomNone;
  PerformEventAll(kEvOther, kOtherRoomEnd);
  RemoveDestroyed();
  if (gameEnd) {
    PerformEventAll(kEvOther, kOtherGameEnd);
    RemoveDestroyed();
  }
  // A fatal error during these events still ends the game.
  if (rs.newRoom == kNewRoomNone || saved == kNewRoomAbort) rs.newRoom = saved;
  if (g_hooks.clearVirtualButtons) g_hooks.clearVirtualButtons();

  // Persistent active instances are copied out and their originals destroyed. Deactivated ones are
  // not carried, and stay with a persistent room or are freed with a non-persistent one.
  FreeCarried();
  for (CInstance* i = room->lists.activeFirst; i; i = i->next) {
    if (i->destroyed || i->deactivated || !i->persistent) continue;
    CInstance* copy = NewDetached(i->id, i->objectIndex, i->x, i->y);
    Instance_CopyFrom(copy, i, false);
    copy->created = i->created;
    g_rooms.carried.push_back(copy);
    i->destroyed = 1;
  }
  RemoveDestroyed();

  int32_t index = g_rooms.current;
  // A persistent room keeps its state in states for ResumeStoredRoom. Otherwise its instances are
  // freed and its state slot emptied, so the next entry builds it fresh.
  if (room->s.persistent) {
    // Parked: out of the object lists and the id table until the room is entered again.
    for (CInstance* i = room->lists.activeFirst; i; i = i->next) {
      Instance_LeaveObjectLists(i);
      Instance_LeaveIdTable(i);
    }
    for (CInstance* i = room->lists.deactivatedFirst; i; i = i->next) Instance_LeaveIdTable(i);
    g_rooms.running = nullptr;
    Instance_SetLists(nullptr);
  } else {
    g_rooms.running = nullptr;
    Instance_FreeAll();
    Instance_SetLists(nullptr);
    if (index >= 0 && static_cast<size_t>(index) < g_rooms.states.size()) g_rooms.states[index].reset();
  }
}

void Room_EndGame() {
  LeaveRoom(true);
  g_rooms.running = nullptr;
  Instance_SetLists(nullptr);
  g_rooms.states.clear();
  FreeCarried();
}

void Room_Change(int32_t index) {
  // Leaving always finishes before entering. Changing to the same non-persistent room therefore
  // enters it fresh.
  LeaveRoom(false);
  EnterRoom(index, false);
}

CRoom* Room_Running() { return g_rooms.running; }
int32_t Room_CurrentIndex() { return g_rooms.current; }
bool Room_IsStored(int32_t index) {
  // The running room is excluded. Only parked rooms count as stored.
  return index >= 0 && static_cast<size_t>(index) < g_rooms.states.size() && g_rooms.states[index] &&
         g_rooms.states[index].get() != g_rooms.running;
}
int32_t Room_CarriedCount() { return static_cast<int32_t>(g_rooms.carried.size()); }

int32_t Room_NewTileId() {
  // Saturates: from 10000000 the first call gives 10000001, and at INT32_MAX the same id is
  // returned again.
  if (g_rooms.lastTileId < INT32_MAX) ++g_rooms.lastTileId;
  return static_cast<int32_t>(g_rooms.lastTileId);
}

int64_t Room_LastTileId() { return g_rooms.lastTileId; }
void Room_SetLastTileId(int64_t id) { g_rooms.lastTileId = id; }

// ---- Saved states ---------------------------------------------------------------------------

int32_t Room_StateCount() { return static_cast<int32_t>(g_rooms.states.size()); }

CRoom* Room_State(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < g_rooms.states.size() ? g_rooms.states[index].get() : nullptr;
}

// Discards the running room, all stored rooms and the carried instances, then installs the given
// states. The name, creation code, clear-display flag and record of each state are taken from its
// definition, not from the given state. The room at `current` is resumed if it exists. If not,
// current is still recorded but nothing runs.
void Room_ReplaceStates(std::vector<std::unique_ptr<CRoom>> states, int32_t current) {
  if (CRoom* running = g_rooms.running) {
    Instance_SetLists(&running->lists);
    Instance_FreeAll();
  }
  g_rooms.running = nullptr;
  Instance_SetLists(nullptr);
  g_rooms.states.clear();  // stored rooms free their parked instances
  FreeCarried();
  g_rooms.states = std::move(states);
  // The states are padded with null slots up to the number of definitions.
  if (g_rooms.states.size() < g_rooms.definitions.size()) g_rooms.states.resize(g_rooms.definitions.size());
  for (size_t i = 0; i < g_rooms.states.size(); ++i) {
    CRoom* r = g_rooms.states[i].get();
    const CRoom* def = Room_Definition(static_cast<int32_t>(i));
    if (!r || !def) continue;
    r->s.name = def->s.name;
    r->s.creationCode = def->s.creationCode;
    r->s.clearDisplay = def->s.clearDisplay;
    r->source = def->source;
  }
  CRoom* room = Room_State(current);
  g_rooms.current = current;
  Runner().currentRoom = current;
  if (!room) return;
  ResumeStoredRoom(room);
  Runner().roomSpeed = room->s.speed > 0 ? room->s.speed : 1;
  SetPortSize(room->s);
}

// ---- Views and tiles ---------------------------------------------------------------------------

ViewFollowResult View_Follow(const RoomView& v, double px, double py, int32_t roomWidth, int32_t roomHeight) {
  // Per axis, the target p is kept at least border from both edges of the view: the view moves
  // left when p-border < pos, and right when p+border exceeds pos+size. For example, with size
  // 640, border 32 and pos 0: p=100 keeps x=0, and p=620 gives x=620+32-640=12. A border of half
  // the view or more centres on p instead. The result is kept inside the room, and a non-negative
  // speed limits the move to speed per call.
  auto axis = [](int64_t p, int64_t pos, int64_t size, int64_t border, int64_t speed, int64_t roomSize) {
    int64_t x;
    if (2 * border < size) {
      x = p - border;
      if (x >= pos) x = pos + size < p + border ? p + border - size : pos;
    } else {
      x = p - size / 2;
    }
    if (x < 0) x = 0;
    if (x > roomSize - size) x = roomSize - size;
    if (speed >= 0) x = std::clamp(x, pos - speed, pos + speed);
    return static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
  };
  return {axis(RoundToInt32(px), v.xview, v.wview, v.hborder, v.hspeed, roomWidth),
          axis(RoundToInt32(py), v.yview, v.hview, v.vborder, v.vspeed, roomHeight)};
}

// Each visible view with an object follows its target. A value of kFirstInstanceId or more names
// one instance. Anything lower names an object, whose first live instance in allInstances is
// followed.
void UpdateViewsFollow() {
  CRoom* room = g_rooms.running;
  if (!room || !room->s.viewsEnabled) return;
  for (RoomView& v : room->s.views) {
    if (!v.visible || v.object < 0) continue;
    CInstance* target = nullptr;
    if (v.object >= kFirstInstanceId) {
      CInstance* i = Instance_Find(v.object);
      if (i && i->Live()) target = i;
    } else if (CGameObject* o = Object_Get(v.object)) {
      for (ObjectInstanceLink* k = o->allInstances.first; k && !target; k = k->next)
        if (k->instance->Live()) target = k->instance;
    }
    if (!target) continue;
    ViewFollowResult r = View_Follow(v, target->x, target->y, room->s.width, room->s.height);
    v.xview = r.xview;
    v.yview = r.yview;
  }
}

// Orders tiles by depth from deepest to shallowest. The insertion sort moves only on strict <, so
// equal depths keep their order. It returns false without touching the vector when the tiles are
// already in order. For example, depths {10,5,20} become {20,10,5}.
bool Room_SortTiles(std::vector<RoomTile>& tiles) {
  bool ordered = true;
  for (size_t i = 1; i < tiles.size() && ordered; ++i) ordered = !(tiles[i - 1].depth < tiles[i].depth);
  if (ordered) return false;
  for (size_t i = 1; i < tiles.size(); ++i) {
    RoomTile t = tiles[i];
    size_t j = i;
    while (j > 0 && tiles[j - 1].depth < t.depth) {
      tiles[j] = tiles[j - 1];
      --j;
    }
    tiles[j] = t;
  }
  return true;
}

// With views off, the extent is the room size. Otherwise it is the largest right and bottom port
// edge of the visible views, at least 8, summed in 64 bits and clamped to int32. For example,
// ports (0,0,640,480) and (640,0,320,240) give 960×480.
void Room_PortExtent(const RoomSettings& s, int32_t* width, int32_t* height) {
  if (!s.viewsEnabled) {
    *width = s.width;
    *height = s.height;
    return;
  }
  int64_t w = 8, h = 8;
  for (const RoomView& v : s.views) {
    if (!v.visible) continue;
    w = std::max<int64_t>(w, static_cast<int64_t>(v.xport) + v.wport);
    h = std::max<int64_t>(h, static_cast<int64_t>(v.yport) + v.hport);
  }
  *width = static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX));
  *height = static_cast<int32_t>(std::min<int64_t>(h, INT32_MAX));
}
