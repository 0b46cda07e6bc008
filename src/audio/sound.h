// The legacy sound layer: the sounds of the SOND chunk for games that do not
// select the audio engine. Each loaded sound owns one buffer and four sources
// used in turn; MP3 (and, through a companion MP3, MIDI) sounds play as one
// background-music stream through the media command interpreter (mci.h), which
// also serves the CD functions and MCI_command.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "value/builtin.h"

struct CSound {
  bool exists = false;
  std::string name;
  int32_t kind = 0;  // 0 normal, 1 background music, 2 3D, 3 multimedia
  std::string extension;
  std::string fileName;
  const uint8_t* data = nullptr;  // AUDO entry, or owned bytes of a file added at run time
  size_t size = 0;
  std::vector<uint8_t> owned;
  bool preload = false;
  uint32_t effects = 0;
  float volume = 1.0f;
  float pan = 0.0f;
  int32_t slot = -1;
  uint32_t audioIndex = 0;
};

struct SoundSlot {
  bool inUse = false;
  bool music = false;  // a music slot (kinds 1 and 3): no audio data
  uint32_t buffer = 0;
  uint32_t sources[4] = {0, 0, 0, 0};
  int next = 0;
  float volume = 1.0f;
  float fadeStep = 0;
  int32_t fadeFrames = 0;
};

// Whether the layer serves the sound functions (the engine is not selected and
// audio is on); set at start-up.
void Sound_SetActive(bool active);
bool Sound_Active();
// Start-up: the table from the SOND records, their AUDO images, then the preloads.
void Sound_Init();
void Wave_Init();
void Sound_LoadPreloaded();
void SoundHardware_Tick();
void Sound_Shutdown();

int32_t Sound_Count();
CSound* Sound_Get(int32_t index);
int32_t Sound_Find(const char* name);  // exact name; -1 when none

// The operations (sound_* built-ins).
bool Sound_Load(int32_t index);
void Sound_Play(int32_t index, bool loop);
void Sound_Stop(int32_t index);
void Sound_StopAll();
bool Sound_IsPlaying(int32_t index);
void Sound_Volume(int32_t index, double value, double timeMs);
void Sound_GlobalVolume(double value);
void Sound_Discard(int32_t index);
int32_t Sound_Add(const std::string& fname, int32_t kind, bool preload);
bool Sound_Replace(int32_t index, const std::string& fname, int32_t kind, bool preload);
bool Sound_Delete(int32_t index);

// The music stream of the layer ("SoundHardware::PlayMP3" and its friends).
void Music_Play(const std::string& name, bool loop);
void Music_Stop();
void Music_Pause();
void Music_Resume();
const std::string& Music_Name();

// The "Sound.." and "Resource.." built-ins of the layer, with cd_* and MCI_command.
std::span<const BuiltinDef> Sound_SoundBuiltins();
std::span<const BuiltinDef> Sound_ResourceBuiltins();
