// Rooms: the ROOM chunk, the room definitions the room_* built-ins change, the
// room order, the table of running and stored (persistent) rooms, entering and
// leaving rooms with persistent instances, view following, tile order, and the
// room_* and transition_* built-ins with the room's built-in variables.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "value/builtin.h"

class CCode;

constexpr int kRoomBackgrounds = 8;
constexpr int kRoomViews = 8;

struct RoomBackground {
  uint8_t visible = 0;
  uint8_t foreground = 0;
  int32_t index = -1;
  float x = 0, y = 0;
  uint8_t htiled = 1, vtiled = 1;
  float xscale = 1, yscale = 1;
  float hspeed = 0, vspeed = 0;
  int32_t blend = 0xFFFFFF;
  float alpha = 1;
};

struct RoomView {
  uint8_t visible = 0;
  int32_t xview = 0, yview = 0, wview = 640, hview = 480;
  int32_t xport = 0, yport = 0, wport = 640, hport = 480;
  float angle = 0;
  int32_t hborder = 32, vborder = 32;
  int32_t hspeed = -1, vspeed = -1;
  int32_t object = -1;
  int32_t surfaceId = -1;
};

struct RoomTile {
  float x = 0, y = 0;
  int32_t background = -1;
  int32_t left = 0, top = 0, width = 0, height = 0;
  float depth = 0;
  int32_t id = 0;
  float xscale = 1, yscale = 1;
  int32_t blend = 0xFFFFFF;
  float alpha = 1;
  uint8_t visible = 1;
};

// One placed instance of a room's record.
struct RoomInstanceRecord {
  int32_t x = 0, y = 0;
  int32_t object = -1;
  int32_t id = 0;
  CCode* creationCode = nullptr;  // owned by the room table; null: none
  float xscale = 1, yscale = 1;
  uint32_t colour = 0xFFFFFFFFu;
  float rotation = 0;
};

// The record instances and tiles are instantiated from; shared by the rooms that
// room_duplicate and room_assign make.
struct RoomRecord {
  std::vector<RoomInstanceRecord> instances;
  std::vector<RoomTile> tiles;  // visible is ignored: every new tile is visible
};

// Everything of a room but its live contents: what room_set_* change in a
// definition and what a running room copies from it.
struct RoomSettings {
  std::string name;
  std::string caption;
  int32_t width = 640, height = 480;
  int32_t speed = 30;
  uint8_t persistent = 0;
  int32_t colour = 0xC0C0C0;
  uint8_t showColour = 1;
  RoomBackground backgrounds[kRoomBackgrounds];
  uint8_t viewsEnabled = 0;
  uint8_t clearDisplay = 0;
  RoomView views[kRoomViews];
  CCode* creationCode = nullptr;  // owned by the room table
  uint8_t physicsWorld = 0;
  int32_t gravityX = 0, gravityY = 0;
  float pixelsToMetres = 0.1f;
};

// A definition (lists empty) or a running or stored room.
class CRoom {
 public:
  CRoom() = default;
  CRoom(const CRoom&) = delete;
  CRoom& operator=(const CRoom&) = delete;
  ~CRoom();

  RoomSettings s;
  std::shared_ptr<RoomRecord> source;
  CInstanceLists lists;
  std::vector<RoomTile> tiles;
  std::vector<int32_t> newInstances;
  void* physicsWorld = nullptr;
};

// What rooms need from subsystems that are not theirs. Empty entries do nothing.
struct RoomHooks {
  void (*clearInput)() = nullptr;            // game start
  void (*clearParticleSystems)() = nullptr;  // the two built-in systems
  void (*clearVirtualButtons)() = nullptr;   // leaving a room
  // The display's port size for the room (only called when it changes).
  void (*setPortSize)(int32_t width, int32_t height) = nullptr;
  void (*currentPortSize)(int32_t* width, int32_t* height) = nullptr;
  void (*screenSize)(int32_t* width, int32_t* height) = nullptr;
  void (*drawRoom)() = nullptr;  // the drawing pass, without presenting
  bool (*backgroundExists)(int32_t index) = nullptr;
  void (*backgroundSize)(int32_t index, int32_t* width, int32_t* height) = nullptr;
  void* (*createPhysicsWorld)(const RoomSettings& s) = nullptr;
  void (*destroyPhysicsWorld)(void* world) = nullptr;
  void (*logTransitionBug)() = nullptr;
};
RoomHooks& Room_Hooks();

// ---- The table ------------------------------------------------------------------

void Room_RegisterChunkReader();
// Text code: compiles the room and instance creation codes. False after a
// compilation error (already shown).
bool Room_Prepare();
int32_t Room_Count();
CRoom* Room_Definition(int32_t index);  // null when it does not exist
bool Room_Exists(int32_t index);
const char* Room_GetName(int32_t index);  // "<undefined>" when missing
// Frees definitions, states and carried instances (shutdown, tests).
void Room_Clear();

// ---- The room order -------------------------------------------------------------------

std::span<const int32_t> Room_Order();
void Room_SetOrder(std::vector<int32_t> order);  // tests; the reader takes GEN8's
int32_t Room_First();                            // -1 when the order is empty
int32_t Room_Last();
int32_t Room_Next(int32_t n);      // -1 when none
int32_t Room_Previous(int32_t n);  // -1 when none

// ---- Running rooms ----------------------------------------------------------------------

// StartGame: empties the table of states and the carried list, sized to the rooms.
void Room_StartGame();
// The first room of the order with the game-start flag (false when there is none).
bool Room_EnterFirst();
void EnterRoom(int32_t index, bool gameStart);
void LeaveRoom(bool gameEnd);
// EndGame: leaves the running room with the game-end flag and frees every stored state.
void Room_EndGame();
// A room change of the frame loop: leave, then enter.
void Room_Change(int32_t index);
CRoom* Room_Running();  // null when no room runs
int32_t Room_CurrentIndex();
bool Room_IsStored(int32_t index);  // a persistent room that was left
int32_t Room_CarriedCount();

// The tile id counter (GEN8's last tile id at load); each new tile takes counter + 1.
int32_t Room_NewTileId();
int64_t Room_LastTileId();
void Room_SetLastTileId(int64_t id);

// ---- Saved states ---------------------------------------------------------------------------

// The table of running and stored rooms, by room index; null slots hold nothing.
int32_t Room_StateCount();
CRoom* Room_State(int32_t index);
// Replaces every room state at once (a loaded game): the running room's instances
// and every held state are freed without events, `states` takes their place and
// the one at `current` runs. Its instances join the id table and the active ones
// their object lists; those of the other states stay parked until their room is
// entered again. Each state takes the name, record and creation code of its
// definition. No event runs. states[current] must hold a room with a definition.
void Room_ReplaceStates(std::vector<std::unique_ptr<CRoom>> states, int32_t current);

// ---- Views and tiles ----------------------------------------------------------------------

// One view following an instance at (px, py) in a room of the given size: the
// new xview and yview.
struct ViewFollowResult {
  int32_t xview, yview;
};
ViewFollowResult View_Follow(const RoomView& v, double px, double py, int32_t roomWidth, int32_t roomHeight);
// Every visible view of the running room whose object is set follows it.
void UpdateViewsFollow();
int32_t Room_ViewCurrentValue();  // view_current
void Room_SetViewCurrent(int32_t view);
// Descending depth by a stable insertion sort, only when not already ordered.
// True when the order changed.
bool Room_SortTiles(std::vector<RoomTile>& tiles);
// The port extent of a room: with views the largest xport + wport and yport +
// hport of the visible views (at least 8 x 8), else the room size.
void Room_PortExtent(const RoomSettings& s, int32_t* width, int32_t* height);

// ---- Start-up -------------------------------------------------------------------------------

void Room_BindVariables();
std::span<const BuiltinDef> Room_GameBuiltins();      // "Game..": room_goto*, room_restart, transition_*
std::span<const BuiltinDef> Room_ResourceBuiltins();  // "Resource..": the other room_*
