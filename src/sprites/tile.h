// The tile_* built-ins on the running room's tile list, and the list operations
// behind them (usable on any list, for tests).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "room/room.h"
#include "value/builtin.h"

// Appends a visible tile with scale 1, white and alpha 1 and a new id; returns the id.
int32_t Tile_Add(std::vector<RoomTile>& tiles, int32_t background, int32_t left, int32_t top, int32_t width,
                 int32_t height, double x, double y, double depth);
RoomTile* Tile_Get(std::vector<RoomTile>& tiles, int32_t id);  // null when missing
bool Tile_Delete(std::vector<RoomTile>& tiles, int32_t id);
// Whether the point lies in the tile's scaled rectangle: [x, x + width * xscale)
// and [y, y + height * yscale), the ends swapped for a negative scale.
bool Tile_Contains(const RoomTile& t, double x, double y);
// The first tile in list order containing the point, with negative depth when
// foreground, else non-negative depth; -1 when none.
int32_t Tile_Find(const std::vector<RoomTile>& tiles, double x, double y, bool foreground);
// The first tile of the depth containing the point; -1 when none.
int32_t Tile_LayerFind(const std::vector<RoomTile>& tiles, double depth, double x, double y);
// Delete the tile the two finds above would name, when there is one.
void Tile_DeleteAt(std::vector<RoomTile>& tiles, double x, double y, bool foreground);
void Tile_LayerDeleteAt(std::vector<RoomTile>& tiles, double depth, double x, double y);
// Every tile of one depth.
void Tile_LayerSetVisible(std::vector<RoomTile>& tiles, double depth, bool visible);
void Tile_LayerDelete(std::vector<RoomTile>& tiles, double depth);
void Tile_LayerShift(std::vector<RoomTile>& tiles, double depth, double dx, double dy);
void Tile_LayerSetDepth(std::vector<RoomTile>& tiles, double depth, double newDepth);

// "Graphic..": tile_* and tile_layer_*.
std::span<const BuiltinDef> Tile_Builtins();
