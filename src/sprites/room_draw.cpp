/*
 * Draws a room's background layers and tiles into the current view, using the rectangle from
 * Draw_CullRect. A layer whose background exists is passed with that rectangle to
 * Background_DrawTiled as the area to cover. A tile is first tested with Touches and skipped when
 * its scaled rectangle lies wholly outside the rectangle.
 */
#include "sprites/room_draw.h"

#include "sprites/background.h"
#include "graphics/batch.h"
#include "room/room.h"

#include <algorithm>

namespace {

// The tile's scaled rectangle, normalised, touches the culling rectangle (edges included).
bool Touches(const RoomTile& t, const DrawCullRect& c) {
  // A negative scale puts the far corner left of or above (x, y): width 16 at x 100 with xscale -1
  // gives x1 = 84, and the min and max below put the two back in order.
  double x1 = t.x + t.width * static_cast<double>(t.xscale), y1 = t.y + t.height * static_cast<double>(t.yscale);
  return std::min<double>(t.x, x1) <= c.right && std::min<double>(t.y, y1) <= c.bottom &&
         std::max<double>(t.x, x1) >= c.left && std::max<double>(t.y, y1) >= c.top;
}

}  // namespace

void RoomDraw_Background(const RoomBackground& b) {
  if (!Background_Exists(b.index)) return;
  const DrawCullRect& c = Draw_CullRect();
  uint32_t colour = Draw_VertexColour(static_cast<uint32_t>(b.blend) & 0xFFFFFFu, Draw_AlphaByte(b.alpha));
  Background_DrawTiled(b.index, b.x, b.y, b.xscale, b.yscale, b.htiled != 0, b.vtiled != 0, c.left, c.top,
                       c.right - c.left, c.bottom - c.top, colour);
}

void RoomDraw_Tile(const RoomTile& t) {
  if (!t.visible || !Background_Exists(t.background)) return;
  const DrawCullRect& c = Draw_CullRect();
  if (!Touches(t, c)) return;
  uint32_t colour = Draw_VertexColour(static_cast<uint32_t>(t.blend) & 0xFFFFFFu, Draw_AlphaByte(t.alpha));
  Background_DrawPart(t.background, t.left, t.top, t.width, t.height, t.x, t.y, t.xscale, t.yscale, colour);
}
