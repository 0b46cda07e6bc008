#include "sprites/tile.h"

#include <algorithm>

#include "code/error_report.h"
#include "core/numeric.h"

namespace {

// Tiles of "one depth": depths are stored as floats, so the argument is compared
// as the float it would be stored as.
bool SameDepth(const RoomTile& t, double depth) { return t.depth == static_cast<float>(depth); }

}  // namespace

int32_t Tile_Add(std::vector<RoomTile>& tiles, int32_t background, int32_t left, int32_t top, int32_t width,
                 int32_t height, double x, double y, double depth) {
  RoomTile t;
  t.x = static_cast<float>(x);
  t.y = static_cast<float>(y);
  t.background = background;
  t.left = left;
  t.top = top;
  t.width = width;
  t.height = height;
  t.depth = static_cast<float>(depth);
  t.id = Room_NewTileId();
  tiles.push_back(t);
  return t.id;
}

RoomTile* Tile_Get(std::vector<RoomTile>& tiles, int32_t id) {
  for (RoomTile& t : tiles)
    if (t.id == id) return &t;
  return nullptr;
}

bool Tile_Delete(std::vector<RoomTile>& tiles, int32_t id) {
  auto it = std::find_if(tiles.begin(), tiles.end(), [id](const RoomTile& t) { return t.id == id; });
  if (it == tiles.end()) return false;
  tiles.erase(it);
  return true;
}

// A mirrored tile (negative scale) is found where it is drawn, left of or above its position.
bool Tile_Contains(const RoomTile& t, double x, double y) {
  double x1 = t.x + t.width * static_cast<double>(t.xscale), y1 = t.y + t.height * static_cast<double>(t.yscale);
  return x >= std::min<double>(t.x, x1) && x < std::max<double>(t.x, x1) && y >= std::min<double>(t.y, y1) &&
         y < std::max<double>(t.y, y1);
}

namespace {

// List positions of the first tile found; -1 when none.
int FindAt(const std::vector<RoomTile>& tiles, double x, double y, bool foreground) {
  for (size_t i = 0; i < tiles.size(); ++i)
    if ((tiles[i].depth < 0) == foreground && Tile_Contains(tiles[i], x, y)) return static_cast<int>(i);
  return -1;
}
int LayerFindAt(const std::vector<RoomTile>& tiles, double depth, double x, double y) {
  for (size_t i = 0; i < tiles.size(); ++i)
    if (SameDepth(tiles[i], depth) && Tile_Contains(tiles[i], x, y)) return static_cast<int>(i);
  return -1;
}

}  // namespace

int32_t Tile_Find(const std::vector<RoomTile>& tiles, double x, double y, bool foreground) {
  int i = FindAt(tiles, x, y, foreground);
  return i < 0 ? -1 : tiles[i].id;
}

int32_t Tile_LayerFind(const std::vector<RoomTile>& tiles, double depth, double x, double y) {
  int i = LayerFindAt(tiles, depth, x, y);
  return i < 0 ? -1 : tiles[i].id;
}

void Tile_DeleteAt(std::vector<RoomTile>& tiles, double x, double y, bool foreground) {
  int i = FindAt(tiles, x, y, foreground);
  if (i >= 0) tiles.erase(tiles.begin() + i);
}

void Tile_LayerDeleteAt(std::vector<RoomTile>& tiles, double depth, double x, double y) {
  int i = LayerFindAt(tiles, depth, x, y);
  if (i >= 0) tiles.erase(tiles.begin() + i);
}

void Tile_LayerSetVisible(std::vector<RoomTile>& tiles, double depth, bool visible) {
  for (RoomTile& t : tiles)
    if (SameDepth(t, depth)) t.visible = visible;
}

void Tile_LayerDelete(std::vector<RoomTile>& tiles, double depth) {
  std::erase_if(tiles, [depth](const RoomTile& t) { return SameDepth(t, depth); });
}

void Tile_LayerShift(std::vector<RoomTile>& tiles, double depth, double dx, double dy) {
  for (RoomTile& t : tiles)
    if (SameDepth(t, depth)) {
      t.x = static_cast<float>(t.x + dx);
      t.y = static_cast<float>(t.y + dy);
    }
}

void Tile_LayerSetDepth(std::vector<RoomTile>& tiles, double depth, double newDepth) {
  for (RoomTile& t : tiles)
    if (SameDepth(t, depth)) t.depth = static_cast<float>(newDepth);
}

// ---- Built-ins ---------------------------------------------------------------------------------

namespace {

// The running room's tiles; an empty list when no room runs.
std::vector<RoomTile>& Tiles() {
  static std::vector<RoomTile> none;
  CRoom* room = Room_Running();
  if (room) return room->tiles;
  none.clear();
  return none;
}

double R(const Value& v) { return Arg_Real(v); }

// The tile named by the id argument, or the error.
RoomTile* Find(const Value& id) {
  RoomTile* t = Tile_Get(Tiles(), Arg_Index(id));
  if (!t) ReportRuntimeError("Tile does not exist.", false);
  return t;
}

void F_tile_add(Value& r, CInstance*, CInstance*, int, Value* a) {
  if (!Room_Running()) {
    r = Value_Real(-1);
    return;
  }
  r = Value_Real(Tile_Add(Tiles(), Arg_Index(a[0]), Arg_Index(a[1]), Arg_Index(a[2]), Arg_Index(a[3]), Arg_Index(a[4]), R(a[5]),
                          R(a[6]), R(a[7])));
}
void F_tile_delete(Value&, CInstance*, CInstance*, int, Value* a) {
  if (!Tile_Delete(Tiles(), Arg_Index(a[0]))) ReportRuntimeError("Tile does not exist.", false);
}
void F_tile_exists(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(Tile_Get(Tiles(), Arg_Index(a[0])) != nullptr);
}
void F_tile_find(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(Tile_Find(Tiles(), R(a[0]), R(a[1]), Arg_Bool(a[2])));
}
void F_tile_delete_at(Value&, CInstance*, CInstance*, int, Value* a) {
  Tile_DeleteAt(Tiles(), R(a[0]), R(a[1]), Arg_Bool(a[2]));
}

template <typename F>
void Get(Value& r, const Value& id, F field) {
  RoomTile* t = Find(id);
  r = Value_Real(t ? static_cast<double>(field(*t)) : 0.0);
}
#define TILE_GETTER(name, expr)                                    \
  void F_tile_get_##name(Value& r, CInstance*, CInstance*, int, Value* a) { \
    Get(r, a[0], [](const RoomTile& t) { return expr; });           \
  }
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
  if (RoomTile* t = Find(a[0])) t->visible = Arg_Bool(a[1]);
}
void F_tile_set_background(Value&, CInstance*, CInstance*, int, Value* a) {
  if (RoomTile* t = Find(a[0])) t->background = Arg_Index(a[1]);
}
void F_tile_set_region(Value&, CInstance*, CInstance*, int, Value* a) {
  if (RoomTile* t = Find(a[0])) {
    t->left = Arg_Index(a[1]);
    t->top = Arg_Index(a[2]);
    t->width = Arg_Index(a[3]);
    t->height = Arg_Index(a[4]);
  }
}
void F_tile_set_position(Value&, CInstance*, CInstance*, int, Value* a) {
  if (RoomTile* t = Find(a[0])) {
    t->x = static_cast<float>(R(a[1]));
    t->y = static_cast<float>(R(a[2]));
  }
}
// Only the depth: the list is put in order again before the next drawing pass.
void F_tile_set_depth(Value&, CInstance*, CInstance*, int, Value* a) {
  if (RoomTile* t = Find(a[0])) t->depth = static_cast<float>(R(a[1]));
}
void F_tile_set_scale(Value&, CInstance*, CInstance*, int, Value* a) {
  if (RoomTile* t = Find(a[0])) {
    t->xscale = static_cast<float>(R(a[1]));
    t->yscale = static_cast<float>(R(a[2]));
  }
}
void F_tile_set_blend(Value&, CInstance*, CInstance*, int, Value* a) {
  if (RoomTile* t = Find(a[0])) t->blend = Arg_Index(a[1]) & 0xFFFFFF;
}
void F_tile_set_alpha(Value&, CInstance*, CInstance*, int, Value* a) {
  if (RoomTile* t = Find(a[0])) t->alpha = static_cast<float>(R(a[1]));
}

void F_tile_layer_hide(Value&, CInstance*, CInstance*, int, Value* a) { Tile_LayerSetVisible(Tiles(), R(a[0]), false); }
void F_tile_layer_show(Value&, CInstance*, CInstance*, int, Value* a) { Tile_LayerSetVisible(Tiles(), R(a[0]), true); }
void F_tile_layer_delete(Value&, CInstance*, CInstance*, int, Value* a) { Tile_LayerDelete(Tiles(), R(a[0])); }
void F_tile_layer_shift(Value&, CInstance*, CInstance*, int, Value* a) {
  Tile_LayerShift(Tiles(), R(a[0]), R(a[1]), R(a[2]));
}
void F_tile_layer_find(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_Real(Tile_LayerFind(Tiles(), R(a[0]), R(a[1]), R(a[2])));
}
void F_tile_layer_delete_at(Value&, CInstance*, CInstance*, int, Value* a) {
  Tile_LayerDeleteAt(Tiles(), R(a[0]), R(a[1]), R(a[2]));
}
void F_tile_layer_depth(Value&, CInstance*, CInstance*, int, Value* a) {
  Tile_LayerSetDepth(Tiles(), R(a[0]), R(a[1]));
}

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

std::span<const BuiltinDef> Tile_Builtins() { return kTiles; }
