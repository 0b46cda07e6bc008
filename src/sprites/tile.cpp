/*
 * Keeps a room's tiles in a plain vector and provides adding, lookup by id, point hit-tests and
 * whole-layer edits. Each tile gets an id from Room_NewTileId. Every lookup scans the list in
 * order, so the first match wins. Depth matching always goes through SameDepth, so a depth
 * argument matches only tiles whose stored float equals that argument narrowed to float. The two
 * *At deletions reuse the same index helpers as the finds, so they erase exactly the tile the
 * matching find would return.
 */
#include "sprites/tile.h"

#include <algorithm>

#include "core/numeric.h"

namespace {

// Tiles of "one depth": depths are stored as floats, so the argument is compared
// as the float it would be stored as.
bool SameDepth(const RoomTile& t, double depth) { return t.depth == static_cast<float>(depth); }

}  // namespace

int32_t Tile_Add(std::vector<RoomTile>& tiles, int32_t background, int32_t left, int32_t top, int32_t width,
                 int32_t height, double x, double y, double depth) {
  RoomTile t;
  // Position and depth are narrowed to float here. Later depth matching narrows its argument the
  // same way.
  t.x = static_cast<float>(x);
  t.y = static_cast<float>(y);
  t.background = background;
  t.left = left;
  t.top = top;
  t.width = width;
  t.height = height;
  t.depth = static_cast<float>(depth);
  // The id is read from the local copy, so the returned id does not depend on the vector after
  // push_back.
  t.id = Room_NewTileId();
  tiles.push_back(t);
  return t.id;
}

// The returned pointer points into the vector, and any later add or erase on the same list can
// invalidate it.
RoomTile* Tile_Get(std::vector<RoomTile>& tiles, int32_t id) {
  for (RoomTile& t : tiles)
    if (t.id == id) return &t;
  return nullptr;
}

bool Tile_Delete(std::vector<RoomTile>& tiles, int32_t id) {
  // Only the first tile with the id is removed, and erase keeps the remaining tiles in order.
  auto it = std::find_if(tiles.begin(), tiles.end(), [id](const RoomTile& t) { return t.id == id; });
  if (it == tiles.end()) return false;
  tiles.erase(it);
  return true;
}

// A mirrored tile (negative scale) is found where it is drawn, left of or above its position.
bool Tile_Contains(const RoomTile& t, double x, double y) {
  // The far corner is computed in double. Example: x 10, width 32 and xscale -1 give x1 = -22, so
  // the covered range is [-22, 10). The right and bottom edges are excluded.
  double x1 = t.x + t.width * static_cast<double>(t.xscale), y1 = t.y + t.height * static_cast<double>(t.yscale);
  return x >= std::min<double>(t.x, x1) && x < std::max<double>(t.x, x1) && y >= std::min<double>(t.y, y1) &&
         y < std::max<double>(t.y, y1);
}

namespace {

// List positions of the first tile found; -1 when none.
int FindAt(const std::vector<RoomTile>& tiles, double x, double y, bool foreground) {
  // Depth 0 counts as background, since only a negative depth matches a foreground search.
  for (size_t i = 0; i < tiles.size(); ++i)
    if ((tiles[i].depth < 0) == foreground && Tile_Contains(tiles[i], x, y)) return static_cast<int>(i);
  return -1;
}
int LayerFindAt(const std::vector<RoomTile>& tiles, double depth, double x, double y) {
  // Same scan, but it matches the exact float depth instead of its sign.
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
  // Removes at most one tile and keeps the others in order.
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
  // Removes every tile of the depth, not just the first.
  std::erase_if(tiles, [depth](const RoomTile& t) { return SameDepth(t, depth); });
}

void Tile_LayerShift(std::vector<RoomTile>& tiles, double depth, double dx, double dy) {
  for (RoomTile& t : tiles)
    if (SameDepth(t, depth)) {
      // The sum is formed in double and then stored back as float.
      t.x = static_cast<float>(t.x + dx);
      t.y = static_cast<float>(t.y + dy);
    }
}

void Tile_LayerSetDepth(std::vector<RoomTile>& tiles, double depth, double newDepth) {
  // The list is not reordered here, and the moved tiles take part in later layer calls under
  // newDepth.
  for (RoomTile& t : tiles)
    if (SameDepth(t, depth)) t.depth = static_cast<float>(newDepth);
}
