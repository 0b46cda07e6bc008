// The batcher and the drawing state: the device layer's hooks, the room drawing's
// clear and depth, and the built-ins of the drawing, display, window and texture
// functions in their groups.
#include "app/wiring.h"

#include "code/error_report.h"
#include "code/functions.h"
#include "code/groups.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/texture.h"
#include "step/step.h"
#include "variable/variable.h"

namespace {

void Wire() {
  GraphicsHooks& g = Graphics_Hooks();
  g.flushBatch = Batch_Flush;
  g.markStatesDirty = Batch_MarkAllDirtyAndApply;
  // Batch defaults are applied first, then every state is marked dirty and applied again, so the
  // device receives all of them.
  g.applyDefaultRenderState = [] {
    Batch_ApplyDefaults();
    Batch_MarkAllDirtyAndApply();
  };
  g.reportError = [](const char* m) { ReportRuntimeError(m, false); };
  Texture_Hooks().flushBatch = Batch_Flush;
  Texture_Hooks().reportError = [](const char* m) { ReportRuntimeError(m, false); };

  StepHooks& s = Step_Hooks();
  s.clearToColour = [](int32_t colour) {
    // The colour keeps its low 24 bits with alpha forced opaque, e.g. 0x123456 gives 0xFF123456;
    // depth clears to 1.0 and stencil clears too.
    Batch_Clear(0xFF000000u | (static_cast<uint32_t>(colour) & 0xFFFFFFu), 1.0f,
                gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL);
  };
  s.mode3D = Draw_Mode3D;
  s.setDrawDepth = Draw_SetDepth;

  // The binder runs later, when variables are bound; each variable gets a getter that fills out
  // and returns true, with the second callback left null.
  Variable_AddBuiltinBinder([] {
    Variable_BindBuiltin(
        "display_aa",
        [](CInstance*, int32_t, Value* out) {
          *out = Value_Real(Display_AntialiasLevels());
          return true;
        },
        nullptr);
    Variable_BindBuiltin(
        "fps_real",
        [](CInstance*, int32_t, Value* out) {
          *out = Value_Real(Graphics().fpsReal);
          return true;
        },
        nullptr);
    // No browser canvas here.
    Variable_BindBuiltin(
        "webgl_enabled",
        [](CInstance*, int32_t, Value* out) {
          *out = Value_Real(0);
          return true;
        },
        nullptr);
  });
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Graphic, [] {
    Function_RegisterAll(Batch_Builtins());
    Function_RegisterAll(Display_GraphicBuiltins());
  });
  FunctionGroups_Add(FunctionGroup::ThreeD, [] { Function_RegisterAll(Batch_3DBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Shaders, [] { Function_RegisterAll(Texture_ShaderGroupBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Korvo, [] { Function_RegisterAll(Display_KorvoBuiltins()); });
}

}  // namespace

// No shutdown step: the batcher wiring frees nothing.
const Subsystem kWireBatcher = {"batcher", Wire, AddBuiltins, nullptr};
