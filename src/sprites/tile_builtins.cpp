// The tile_* built-ins on the running room's tiles.
#include <vector>

#include "code/error_report.h"
#include "room/room.h"
#include "sprites/tile.h"
#include "value/builtin.h"

namespace {

// The running room's tiles; an empty list when no room runs.
std::vector<RoomTile>& Tiles() {
  // One static list is returned whenever no room runs. It is cleared on each such call, so
  // anything written through it earlier is dropped.
  static std::vector<RoomTile> none;
  CRoom* room = Room_Running();
  if (room) return room->tiles;
  none.clear();
  return none;
}

// The tile named by the id argument, or the error.
RoomTile* Find(const Value& id) {
  // A missing tile reports the error and yields null, so every caller must check the result before
  // using it.
  RoomTile* t = Tile_Get(Tiles(), Arg_Index(id));
  if (!t) ReportRuntimeError("Tile does not exist.", false);
  return t;
}

void F_tile_add(Value& r, CInstance*, CInstance*, int, Value* a) {
  // With no running room nothing is added, and the result is -1.
  if (!Room_Running()) {
    r = Value_Real(-1);
    return;
  }
  // Arguments in order: background, left, top, width, height, x, y, depth. This matches Tile_Add.
  r = Value_Real(Tile_Add(Tiles(), Arg_Index(a[0]), Arg_Index(a[1]), Arg_Index(a[2]), Arg_Index(a[3]), Arg_Index(a[4]),
                          Arg_Real(a[5]), Arg_Real(a[6]), Arg_Real(a[7])));
}
void F_tile_delete(Value&, CInstance*, CInstance*, int, Value* a) {
  // Deleting an unknown id reports the same message that Find uses.
  if (!Tile_Delete(Tiles(), Arg_Index(a[0]))) ReportRuntimeError("Tile does not exist.", false);
}
void F_tile_exists(Value& r, CInstance*, CInstance*, int, Value* a) {
  // Yields 1 or 0 as a real and reports no error for a missing id.
  r = Value_Real(Tile_Get(Tiles(), Arg_Index(a[0])) != nullptr);
}
void F_tile_find(Value& r, CInstance*, CInstance*, int, Value* a) {
  // The third argument selects the negative-depth (foreground) tiles.
  r = Value_Real(Tile_Find(Tiles(), Arg_Real(a[0]), Arg_Real(a[1]), Arg_Bool(a[2])));
}
void F_tile_delete_at(Value&, CInstance*, CInstance*, int, Value* a) {
  Tile_DeleteAt(Tiles(), Arg_Real(a[0]), Arg_Real(a[1]), Arg_Bool(a[2]));
}

template <typename F>
void Get(Value& r, const Value& id, F field) {
  // For a missing tile the error is reported and the result is 0.
  RoomTile* t = Find(id);
  r = Value_Real(t ? static_cast<double>(field(*t)) : 0.0);
}
// Defines F_tile_get_<name>, which reads one field through a lambda and converts it to double. A
// bool field such as visible yields 1 or 0.
#define TILE_GETTER(name, expr)                                             \
  void F_tile_get_##name(Value& r, CInstance*, CInstance*, int, Value* a) { \
    Get(r, a[0], [](const RoomTile& t) { return expr; });                   \
  }
// The blend getter masks the stored value to its low 24 bits.
TILE_GETTER(x, t.x)
TILE_GETTER(y, t.y)
TILE_GETTER(left, t.left)
TILE_GETTER(top, t.top)
TILE_GETTER(width, t.width)
TILE_GETTER(height, t.height)
TILE_GETTER(depth, t.depth)
TILE_GETTER(visible, t.visible)
TILE_GETTER(xscale, t.xscale)
TILE_GETTER(yscale, t.yscale)
TILE_GETTER(blend, t.blend & 0xFFFFFF)
TILE_GETTER(alpha, t.alpha)
TILE_GETTER(background, t.background)
#undef TILE_GETTER

void F_tile_set_visible(Value&, CInstance*, CInstance*, int, Value* a) {
  // Each setter goes through Find, so an unknown id reports the error and changes nothing.
  if (RoomTile* t = Find(a[0])) t->visible = Arg_Bool(a[1]);
}
void F_tile_set_background(Value&, CInstance*, CInstance*, int, Value* a) {
  if (RoomTile* t = Find(a[0])) t->background = Arg_Index(a[1]);
}
void F_tile_set_region(Value&, CInstance*, CInstance*, int, Value* a) {
  // All four region fields are set together from arguments 1 to 4.
  if (RoomTile* t = Find(a[0])) {
    t->left = Arg_Index(a[1]);
    t->top = Arg_Index(a[2]);
    t->width = Arg_Index(a[3]);
    t->height = Arg_Index(a[4]);
  }
}
void F_tile_set_position(Value&, CInstance*, CInstance*, int, Value* a) {
  if (RoomTile* t = Find(a[0])) {
    t->x = static_cast<float>(Arg_Real(a[1]));
    t->y = static_cast<float>(Arg_Real(a[2]));
  }
}
// Only the depth: the list is put in order again before the next drawing pass.
void F_tile_set_depth(Value&, CInstance*, CInstance*, int, Value* a) {
  // The value is stored as float, so a later tile_layer_* call given the same value matches this
  // tile.
  if (RoomTile* t = Find(a[0])) t->depth = static_cast<float>(Arg_Real(a[1]));
}
void F_tile_set_scale(Value&, CInstance*, CInstance*, int, Value* a) {
  if (RoomTile* t = Find(a[0])) {
    t->xscale = static_cast<float>(Arg_Real(a[1]));
    t->yscale = static_cast<float>(Arg_Real(a[2]));
  }
}
void F_tile_set_blend(Value&, CInstance*, CInstance*, int, Value* a) {
  // The blend is masked to 24 bits when stored.
  if (RoomTile* t = Find(a[0])) t->blend = Arg_Index(a[1]) & 0xFFFFFF;
}
void F_tile_set_alpha(Value&, CInstance*, CInstance*, int, Value* a) {
  // The alpha is stored as given, with no clamping.
  if (RoomTile* t = Find(a[0])) t->alpha = static_cast<float>(Arg_Real(a[1]));
}

void F_tile_layer_hide(Value&, CInstance*, CInstance*, int, Value* a) {
  // Layer functions take the depth as a real and match it through SameDepth. If no tile matches,
  // nothing happens and no error is reported.
  Tile_LayerSetVisible(Tiles(), Arg_Real(a[0]), false);
}
void F_tile_layer_show(Value&, CInstance*, CInstance*, int, Value* a) {
  Tile_LayerSetVisible(Tiles(), Arg_Real(a[0]), true);
}
void F_tile_layer_delete(Value&, CInstance*, CInstance*, int, Value* a) { Tile_LayerDelete(Tiles(), Arg_Real(a[0])); }
void F_tile_layer_shift(Value&, CInstance*, CInstance*, int, Value* a) {
  Tile_LayerShift(Tiles(), Arg_Real(a[0]), Arg_Real(a[1]), Arg_Real(a[2]));
}
void F_tile_layer_find(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(Tile_LayerFind(Tiles(), Arg_Real(a[0]), Arg_Real(a[1]), Arg_Real(a[2])));
}
void F_tile_layer_delete_at(Value&, CInstance*, CInstance*, int, Value* a) {
  Tile_LayerDeleteAt(Tiles(), Arg_Real(a[0]), Arg_Real(a[1]), Arg_Real(a[2]));
}
void F_tile_layer_depth(Value&, CInstance*, CInstance*, int, Value* a) {
  // Moves every tile at the first depth to the second depth.
  Tile_LayerSetDepth(Tiles(), Arg_Real(a[0]), Arg_Real(a[1]));
}

// Each entry gives a name, a handler and an argument count. The count must cover the highest a[]
// index the handler reads: tile_add reads a[0] to a[7], so its count is 8.
const BuiltinDef kTiles[] = {
    {"tile_add", F_tile_add, 8},
    {"tile_delete", F_tile_delete, 1},
    {"tile_exists", F_tile_exists, 1},
    {"tile_get_x", F_tile_get_x, 1},
    {"tile_get_y", F_tile_get_y, 1},
    {"tile_get_left", F_tile_get_left, 1},
    {"tile_get_top", F_tile_get_top, 1},
    {"tile_get_width", F_tile_get_width, 1},
    {"tile_get_height", F_tile_get_height, 1},
    {"tile_get_depth", F_tile_get_depth, 1},
    {"tile_get_visible", F_tile_get_visible, 1},
    {"tile_get_xscale", F_tile_get_xscale, 1},
    {"tile_get_yscale", F_tile_get_yscale, 1},
    {"tile_get_background", F_tile_get_background, 1},
    {"tile_get_blend", F_tile_get_blend, 1},
    {"tile_get_alpha", F_tile_get_alpha, 1},
    {"tile_set_visible", F_tile_set_visible, 2},
    {"tile_set_background", F_tile_set_background, 2},
    {"tile_set_region", F_tile_set_region, 5},
    {"tile_set_position", F_tile_set_position, 3},
    {"tile_set_depth", F_tile_set_depth, 2},
    {"tile_set_scale", F_tile_set_scale, 3},
    {"tile_set_blend", F_tile_set_blend, 2},
    {"tile_set_alpha", F_tile_set_alpha, 2},
    {"tile_layer_hide", F_tile_layer_hide, 1},
    {"tile_layer_show", F_tile_layer_show, 1},
    {"tile_layer_delete", F_tile_layer_delete, 1},
    {"tile_layer_shift", F_tile_layer_shift, 3},
    {"tile_layer_find", F_tile_layer_find, 3},
    {"tile_layer_delete_at", F_tile_layer_delete_at, 3},
    {"tile_layer_depth", F_tile_layer_depth, 2},
    {"tile_find", F_tile_find, 3},
    {"tile_delete_at", F_tile_delete_at, 3},
};

}  // namespace

// The span refers to the static table, so it stays valid for the life of the program.
std::span<const BuiltinDef> Tile_Builtins() { return kTiles; }
