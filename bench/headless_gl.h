// The headless OpenGL device of the drawing benchmarks, with the batcher hooked
// in as the runtime hooks it, so a benchmark measures the whole drawing path.
#pragma once

#include "core/console.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "platform/gl/gfx_gl.h"
#include "platform/sdl/window_sdl.h"

// False when the machine has no OpenGL device; the caller skips its benchmark.
inline bool HeadlessGL_Start(int w, int h, int displayFlags = 0) {
  OutputConsole.SetEchoToStdout(false);
  Window_SetBackend(&Window_SdlBackend());
  WindowConfig wc;
  wc.width = w;
  wc.height = h;
  wc.headless = true;
  Graphics() = GraphicsState{};
  Graphics_Hooks() = GraphicsHooks{};
  Graphics_Hooks().createDevice = Gfx_CreateGLDevice;
  Graphics_Hooks().flushBatch = Batch_Flush;
  Graphics_Hooks().markStatesDirty = Batch_MarkAllDirtyAndApply;
  Graphics_Hooks().applyDefaultRenderState = [] {
    Batch_ApplyDefaults();
    Batch_MarkAllDirtyAndApply();
  };
  return Window_Create(wc) && GR_D3D_Init(w, h, displayFlags, false, false).ok;
}

// Waits for the last frame, so that timing covers the work the driver queued.
inline void HeadlessGL_Finish() {
  uint32_t px;
  Graphics().device->ReadPixels(0, 0, 0, 1, 1, &px);
}

inline void HeadlessGL_Stop() {
  Graphics_Shutdown();
  Graphics_Hooks() = GraphicsHooks{};
  Window_Destroy();
  Window_SetBackend(nullptr);
  OutputConsole.SetEchoToStdout(true);
}
