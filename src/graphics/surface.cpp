/*
 * Keeps the table of surfaces and the redirection of drawing into them. Each surface owns a
 * render-target page made through the texture layer. The first binding in Surface_SetTarget saves
 * the screen's viewport, both matrices and the render-target stack depth, and Surface_ResetTarget
 * pops back to that depth and restores them. Binding, freeing, reading and copying flush the batch
 * before they act on pixels, so queued draws land first.
 */
#include "graphics/surface.h"

#include <algorithm>

#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/texture.h"

namespace {

// Indexed by surface id; freed records are reset to defaults and reused by Surface_Create.
std::vector<SurfaceRecord> g_table;

// The target state: the surface in each slot, whether any is bound, the stack
// depth the first binding pushed at, and what it saved.
struct TargetState {
  // -1 marks an empty slot.
  int slots[kSurfaceSlots] = {-1, -1, -1, -1};
  bool active = false;
  int pushDepth = 0;
  gfx::Viewport viewport;
  gfx::Matrix view, projection;
};
TargetState g_target;

gfx::Device* Device() { return Texture_Device(); }

bool Live(int id) { return id >= 0 && id < static_cast<int>(g_table.size()) && g_table[id].inUse; }

bool BoundAnywhere(int id) {
  for (int s : g_target.slots)
    if (s == id) return true;
  return false;
}

// Saves the bindings, viewport and projection in force; false when the stack is full.
bool SaveScreenTargets() {
  // Needs a device, which its caller checks first. The depth is read before the push so that
  // popping to pushDepth undoes exactly that push.
  gfx::Device* d = Device();
  g_target.viewport = d->GetViewport();
  g_target.view = Batch_GetMatrix(0);
  g_target.projection = Batch_GetMatrix(1);
  int depth = Graphics().rtDepth;
  if (!Graphics_PushTargets()) return false;
  g_target.pushDepth = depth;
  return true;
}

void ClearSlots() {
  std::fill(std::begin(g_target.slots), std::end(g_target.slots), -1);
  g_target.active = false;
}

}  // namespace

int Surface_Create(int width, int height) {
  if (width <= 0 || height <= 0) return -1;
  int page = TPage_NewRenderTarget(width, height);
  if (page < 0) return -1;
  int id = 0;
  while (id < static_cast<int>(g_table.size()) && g_table[id].inUse) ++id;
  if (id == static_cast<int>(g_table.size())) g_table.emplace_back();
  g_table[id] = SurfaceRecord{page, width, height, 1};
  return id;
}

void Surface_Free(int id) {
  if (!Live(id)) return;
  // Flushing first lets queued draws that use this page run before it is freed.
  Batch_Flush();
  if (BoundAnywhere(id)) Surface_ResetTarget();
  TPage_Free(g_table[id].page);
  g_table[id] = SurfaceRecord{};
}

bool Surface_Exists(int id) { return Live(id); }
const SurfaceRecord* Surface_Get(int id) { return Live(id) ? &g_table[id] : nullptr; }
CTexture* Surface_Texture(int id) {
  if (!Live(id)) return nullptr;
  CTexture* t = TPage_GetTexture(g_table[id].page);
  return t && t->texture ? t : nullptr;
}
int Surface_Count() { return static_cast<int>(g_table.size()); }

bool Surface_SetTarget(int slot, int id) {
  gfx::Device* d = Device();
  if (slot < 0 || slot >= kSurfaceSlots || !d) return false;
  Batch_Flush();
  if (!Live(id)) return false;
  if (g_target.slots[slot] == id) return true;
  CTexture* tex = Surface_Texture(id);
  if (!tex) return false;
  // Slot 0 holds one binding level: binding it again while it is taken undoes the whole previous
  // target first.
  if (slot == 0 && g_target.slots[0] != -1) Surface_ResetTarget();
  if (BoundAnywhere(id)) return false;  // one surface is one target at a time
  // Only the first binding saves: later ones would save a surface's own state.
  bool pushed = false;
  if (!g_target.active) {
    if (!SaveScreenTargets()) return false;
    pushed = true;
  }
  if (slot == 0) d->SetRenderTarget(tex->texture);
  else d->SetExtraRenderTarget(slot, tex->texture);
  // The device is read back to confirm the binding; when it did not take, the push made above is
  // popped again.
  bool bound = slot == 0 ? d->RenderTarget() == tex->texture : d->ExtraRenderTarget(slot) == tex->texture;
  if (!bound) {
    if (pushed) Graphics_PopTargetsTo(g_target.pushDepth);
    return false;
  }
  tex->flags |= kTexFlagNeedsResolve;
  if (slot == 0) {
    const SurfaceRecord& r = g_table[id];
    // Slot 0 gets a projection and viewport matching the surface's pixel size, so drawing uses the
    // surface's own coordinates from (0, 0).
    Graphics_SetViewProjection(0, 0, r.width, r.height, 0);
    Graphics_SetViewport(0, 0, r.width, r.height);
  }
  g_target.slots[slot] = id;
  g_target.active = true;
  return true;
}

bool Surface_ResetTarget() {
  if (!Device()) return false;
  Batch_Flush();
  if (!g_target.active) return false;  // nothing of ours was pushed
  Graphics_PopTargetsTo(g_target.pushDepth);
  const gfx::Viewport& vp = g_target.viewport;
  Graphics_SetViewport(vp.x, vp.y, vp.width, vp.height);
  Batch_SetMatrix(0, g_target.view);
  Batch_SetMatrix(1, g_target.projection);
  ClearSlots();
  return true;
}

int Surface_TargetOf(int slot) { return slot >= 0 && slot < kSurfaceSlots ? g_target.slots[slot] : -1; }
bool Surface_TargetActive() { return g_target.active; }

void Surface_EndTarget(int depth) {
  // Resets only when the binding was pushed at or above the given depth.
  if (g_target.active && g_target.pushDepth >= depth) Surface_ResetTarget();
}

bool Surface_ReadPixels(int id, int x, int y, int width, int height, std::vector<uint32_t>& out) {
  out.clear();
  gfx::Device* d = Device();
  CTexture* tex = Surface_Texture(id);
  // No surface is larger than the largest texture: a wilder request is refused
  // before it can exhaust memory.
  if (!d || !tex || width <= 0 || height <= 0 || width > d->MaxTextureSize() || height > d->MaxTextureSize())
    return false;
  out.assign(static_cast<size_t>(width) * height, 0);
  const SurfaceRecord& r = g_table[id];
  // A 100 x 50 surface read at (90, -5) as 20 x 10 clips to x0 = 90, y0 = 0, w = 10, h = 10: those
  // pixels fill the left 10 columns of out's first 10 rows and the rest stays 0.
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int w = std::min(width, r.width - x0), h = std::min(height, r.height - y0);
  if (w <= 0 || h <= 0) return true;  // all outside: the buffer stays 0
  Batch_Flush();
  std::vector<uint32_t> rows(static_cast<size_t>(w) * h);
  if (!d->ReadPixels(tex->texture, x0, y0, w, h, rows.data())) return false;
  for (int row = 0; row < h; ++row)
    std::copy_n(&rows[static_cast<size_t>(row) * w], w, &out[static_cast<size_t>(row) * width]);
  return true;
}

void Surface_CopyPart(int dest, int x, int y, int src, int xs, int ys, int ws, int hs) {
  gfx::Device* d = Device();
  CTexture* to = Surface_Texture(dest);
  CTexture* from = Surface_Texture(src);
  if (!d || !to || !from) return;
  Batch_Flush();
  xs = std::max(0, xs);
  ys = std::max(0, ys);
  if (ws <= 0 || hs <= 0 || x < 0 || y < 0) return;
  const SurfaceRecord &dr = g_table[dest], &sr = g_table[src];
  // Computed in 64 bits so that a size minus a large coordinate cannot overflow; the copy is cut
  // to fit both surfaces.
  int64_t w = std::min<int64_t>({ws, int64_t{dr.width} - x, int64_t{sr.width} - xs});
  int64_t h = std::min<int64_t>({hs, int64_t{dr.height} - y, int64_t{sr.height} - ys});
  if (w <= 0 || h <= 0) return;
  d->CopyRect(from->texture, xs, ys, static_cast<int>(w), static_cast<int>(h), to->texture, x, y);
  to->flags |= kTexFlagNeedsResolve;
}

void Surface_FreeAll() {
  if (g_target.active) Surface_ResetTarget();
  ClearSlots();
  // Every id is passed on, and Surface_Free skips the dead ones.
  for (int id = 0; id < static_cast<int>(g_table.size()); ++id) Surface_Free(id);
}

void Surface_Shutdown() {
  if (Device()) Surface_FreeAll();
  g_table.clear();
  ClearSlots();
}
