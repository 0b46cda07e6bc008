// The room's background layers and tiles as the drawing pass draws them, one view
// at a time (the culling rectangle is the view's).
#pragma once

struct RoomBackground;
struct RoomTile;

// A background or foreground layer: tiled over the culling rectangle in its tiled
// directions, with its position, scales, blend colour and alpha.
void RoomDraw_Background(const RoomBackground& layer);
// A tile that is visible, whose background exists and whose scaled rectangle
// touches the culling rectangle, drawn as draw_background_part_ext.
void RoomDraw_Tile(const RoomTile& tile);
