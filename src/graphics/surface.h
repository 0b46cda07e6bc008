// Surfaces: off-screen images of exactly the requested size, each a render-target
// texture page, that drawing can be redirected into through the target slots and
// that can be read back and copied. The table hands out the lowest free id.
#pragma once
#include <cstdint>
#include <vector>

struct CTexture;

constexpr int kSurfaceSlots = 4;

struct SurfaceRecord {
  int32_t page = -1;  // render-target texture page; -1 once freed
  int32_t width = 0, height = 0;
  uint8_t inUse = 0;
};

// A new surface of w x h (both positive, checked by the caller): the lowest free
// id, or -1 when the page cannot be made (no id is taken then).
int Surface_Create(int width, int height);
// Resets the target first when the surface is bound; nothing for a dead id.
void Surface_Free(int id);
bool Surface_Exists(int id);
const SurfaceRecord* Surface_Get(int id);  // null unless live
CTexture* Surface_Texture(int id);         // null unless live with a texture
int Surface_Count();                       // records, free ones included

// Binds surface id to a target slot (0-3). Slot 0 redirects drawing into the
// surface's own pixel coordinates; the first binding saves the screen's targets,
// viewport and projection, which Surface_ResetTarget restores (one level: binding
// slot 0 again resets first). False when refused.
bool Surface_SetTarget(int slot, int id);
bool Surface_ResetTarget();
int Surface_TargetOf(int slot);  // -1 when none
bool Surface_TargetActive();
// Resets a target that was bound at render-target stack depth >= depth.
void Surface_EndTarget(int depth);

// w x h pixels 0xAARRGGBB from (x, y): negative x or y become 0, the rectangle is
// cut at the surface's size and the rest of out stays 0. False when nothing
// could be read (dead id, no device, a side not positive or above the largest
// texture).
bool Surface_ReadPixels(int id, int x, int y, int width, int height, std::vector<uint32_t>& out);
// The rectangle (xs, ys, ws, hs) of src into dest at (x, y), cut to fit both.
void Surface_CopyPart(int dest, int x, int y, int src, int xs, int ys, int ws, int hs);

// Every surface freed (device reset, texture flush, end of the run).
void Surface_FreeAll();
// The table emptied as well (end of the run).
void Surface_Shutdown();
