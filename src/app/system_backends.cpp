/*
 * Fills the runtime's backends with the SDL window, the OpenGL device, SDL message boxes and
 * OpenAL audio, ready for Mavrin_SetBackends.
 */
#include "app/system_backends.h"

#include "platform/gl/gfx_gl.h"
#include "platform/openal/audio_al.h"
#include "platform/sdl/dialogs_sdl.h"
#include "platform/sdl/window_sdl.h"

RuntimeBackends Mavrin_SystemBackends() {
  RuntimeBackends b;
  b.window = &Window_SdlBackend();
  b.createDevice = Gfx_CreateGLDevice;
  b.createDialogs = Dialogs_CreateSdl;
  b.createAudio = AudioDevice_CreateOpenAL;
  return b;
}
