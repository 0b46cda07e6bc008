// Surfaces: the device layer's hooks (reset frees them, the texture flush loses
// them, views draw into them, a target left bound is reset) and the surface
// built-ins of the graphic group.
#include "app/wiring.h"

#include "code/functions.h"
#include "code/groups.h"
#include "graphics/display.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "surface/surface_builtins.h"

namespace {

void Wire() {
  GraphicsHooks& g = Graphics_Hooks();
  g.freeAllSurfaces = Surface_FreeAll;
  g.surfaceTarget = [](int id, gfx::Texture& target) {
    CTexture* t = Surface_Texture(id);
    if (!t) return false;
    t->flags |= kTexFlagNeedsResolve;  // drawn into by the view
    target = t->texture;
    return true;
  };
  g.endSurfaceTarget = Surface_EndTarget;
  // Flushing textures loses every surface; their pages are freed with them.
  Texture_Hooks().markSurfacesLost = Surface_FreeAll;
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Graphic, [] { Function_RegisterAll(Surface_Builtins()); });
}

}  // namespace

const Subsystem kWireSurface = {"surface", Wire, AddBuiltins, Surface_Shutdown};
