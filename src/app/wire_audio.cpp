// Audio: the SOND and AUDO readers (the options choose the engine or the
// legacy layer), the device chosen from the command line, the sound step of
// the preparation, the per-frame update and the "Sound.." and "Resource.."
// built-ins.
#include "app/wiring.h"
#include "app/startup.h"

#include "audio/audio.h"
#include "audio/sound.h"
#include "code/constants.h"
#include "code/functions.h"
#include "code/groups.h"
#include "core/console.h"
#include "file/paths.h"
#include "gamedata/gamedata.h"
#include "platform/null/audio_null.h"
#include "room/room.h"
#include "runner/runner.h"

namespace {

constexpr int kMixRate = 44100;

// "SoundHardware::Init": the device the options ask for. A capture renders on
// OpenAL's loopback device; headless runs and machines without an output
// device get the null device, which keeps time without sound.
void InitHardware() {
  const RunOptions& o = Runner_Options();
  std::string error;
  std::unique_ptr<AudioDevice> device;
  bool rendering = true;
  auto createAudio = Mavrin_Backends().createAudio;  // none without a sound library
  if (createAudio && !o.audioCaptureFile.empty()) {
    device = createAudio(AudioOutput::Loopback, kMixRate, error);
    if (device && !AudioCapture_Open(o.audioCaptureFile, device->SampleRate()))
      OutputConsole.Output("Cannot write the audio capture file %s\n", o.audioCaptureFile.c_str());
  } else if (createAudio && !o.headless) {
    device = createAudio(AudioOutput::Speakers, kMixRate, error);
    rendering = false;
  }
  if (!device) {
    if (!error.empty()) OutputConsole.Output("ALUT Error : %s\n", error.c_str());
    device = AudioDevice_CreateNull(kMixRate);
    rendering = true;
  }
  SoundHardware_SetDevice(std::move(device), rendering);
}

bool Prepare() {
  const bool audioOn = !Runner_Options().noAudio;
  const bool newSystem = Sound_Data().newSystem;
  if (audioOn) InitHardware();
  Sound_SetActive(audioOn && !newSystem);
  Sound_LoadPreloaded();
  if (audioOn && newSystem) {
    Audio_Init();
    Audio_PrepareAssets();
  }
  return true;
}

void ReadSond(const GameDataChunk& c) {
  Sound_Data().newSystem = GameData_Get().options.newAudio;
  SoundData_ReadSond(c);
  if (Sound_Data().newSystem) Audio_Load();
  else Sound_Init();
}

void ReadAudo(const GameDataChunk& c) {
  SoundData_ReadAudo(c);
  if (Sound_Data().newSystem) Audio_WAVs();
  else Wave_Init();
}

void Wire() {
  Sound_Data() = SoundData{};
  GameData_RegisterReader("SOND", ChunkPass::Load, ReadSond);
  GameData_RegisterReader("AUDO", ChunkPass::Load, ReadAudo);
  Asset_SetLookup(AssetList::Sound, Sound_Find);
  Asset_SetLookup(AssetList::Audio, Audio_FindAsset);
  AudioHooks& h = Audio_Hooks();
  h.roomSpeed = [] { return Room_Running() ? Runner().roomSpeed : 30; };
  h.findFile = [](const std::string& name) { return File_ReadPath(name.c_str()); };
  GameData_SetPrepareStep(PrepareStep::Sound, Prepare);
  Runner_Hooks().updateAudio = Audio_Frame;
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Sound, [] {
    Function_RegisterAll(Sound_SoundBuiltins());
    Function_RegisterAll(Audio_Builtins());
  });
  FunctionGroups_Add(FunctionGroup::Resource, [] { Function_RegisterAll(Sound_ResourceBuiltins()); });
}

void Shutdown() {
  Audio_EndRun();
  Sound_Data() = SoundData{};
}

}  // namespace

const Subsystem kWireAudio = {"audio", Wire, AddBuiltins, Shutdown};
