// The audio engine: sounds of the data file (SOND records, AUDO file images)
// as assets, voices bound to the device's sources and recycled by priority,
// emitters and one listener, a reserved music voice, and Ogg streams fed by
// four worker threads. The legacy sound layer (sound.h) serves games that do
// not select this engine; both play through one AudioDevice.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.h"
#include "value/builtin.h"

struct GameDataChunk;

// One SOND record as read from the data file, shared by both sound systems.
struct SoundRecord {
  bool present = false;
  std::string_view name, fileType, fileName;
  uint32_t kind = 0;
  uint32_t effects = 0;
  float volume = 1.0f;
  float pan = 0.0f;
  uint32_t preload = 0;
  uint32_t audioIndex = 0;
};
// An AUDO entry: a whole sound file inside the game data.
struct AudioFileImage {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The records and images of the loaded game data (read by the chunk readers).
struct SoundData {
  std::vector<SoundRecord> records;
  std::vector<AudioFileImage> images;
  bool newSystem = false;  // the options select the audio engine
};
SoundData& Sound_Data();
void SoundData_ReadSond(const GameDataChunk& chunk);  // throws DataError
void SoundData_ReadAudo(const GameDataChunk& chunk);

// What the engine needs from the rest of the runtime.
struct AudioHooks {
  std::function<int32_t()> roomSpeed;                             // 30 when no room runs
  std::function<std::string(const std::string& name)> findFile;  // save area, then the game folder; "" if missing
  std::function<std::string(const std::string& name)> gameFolderPath;
};
AudioHooks& Audio_Hooks();

// The device shared by both systems ("SoundHardware"). A rendering device
// (loopback or null) advances only when Audio_Frame renders a frame.
void SoundHardware_SetDevice(std::unique_ptr<AudioDevice> device, bool rendering);
AudioDevice* SoundHardware_Device();
// Where rendered frames go ("-audiocapture"): a 16-bit stereo WAV file.
bool AudioCapture_Open(const std::string& path, int sampleRate);
void AudioCapture_Close();

// The streaming manager's four worker threads and their channels.
struct StreamSource {
  bool fromFile = false;
  std::string path;              // kind 100
  const uint8_t* data = nullptr;  // kind 102 (lives as long as the game data)
  size_t size = 0;
};
class COggAudio {
 public:
  static constexpr int kThreads = 4;
  static constexpr size_t kBufferBytes = 0x8000;
  COggAudio();
  ~COggAudio();
  // Channel k streams on sources[k].
  void Init(AudioDevice* device, std::vector<uint32_t> sources);
  // Play (with loop) or stop one channel; the play starts the channel's thread
  // if it is not running. False when the thread could not be started.
  bool Play(int channel, const StreamSource& source, bool loop);
  void Stop(int channel);
  bool InUse(int channel);
  bool ThreadStarted(int channel) const;
  // Sets the quit flags, waits for every thread and forgets the channels.
  void Quit();
  // Each started thread's pending messages, emptied: (thread, text).
  void TakeMessages(const std::function<void(int, const std::string&)>& print);
  // Waits until every started thread has finished one whole pass begun after
  // this call, so that commands posted so far are acted on (rendering devices).
  void Sync();

  struct Thread;

 private:
  void RunThread(Thread& t);
  AudioDevice* device_ = nullptr;
  std::vector<uint32_t> sources_;
  std::vector<std::unique_ptr<Thread>> threads_;
};

struct CAudioAsset {
  std::string name;
  float gain = 1.0f;
  float pitch = 1.0f;
  AudioFileImage image;  // AUDO entry (size 0: none)
  bool hasImage = false;
  uint32_t buffer = 0;
  float fadeStep = 0;
  int32_t fadeFrames = 0;
  bool streamed = false, compressed = false, decodeOnLoad = false;
  uint32_t kind = 0;
  std::string fileName;  // kind 100
  std::string path;      // kind 100, resolved on first play
  double length = -1;
};

struct CAudioEmitter;
struct CAudioVoice {
  bool active = false, loop = false, paused = false, streamed = false, stopping = false;
  int32_t sourceIndex = 0;
  int32_t id = 0;
  int32_t asset = -1;
  float priority = 0;
  float pitch = 1.0f;
  float gain = 1.0f;
  float fadeStep = 0;
  int32_t fadeFrames = 0;
  int32_t emitter = -1;
};

struct CAudioEmitter {
  float x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0;
  float falloffRef = 100, falloffMax = 100000, falloffFactor = 1;
  float gain = 1, pitch = 1;
  bool active = false;
  std::vector<int32_t> voices;  // voice indices; -1 = free slot
};

struct CAudioListener {
  float x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0;
  float at[3] = {0, 0, 1};
  float up[3] = {0, 1, 0};
};

constexpr int32_t kFirstVoiceId = 200000;  // ids are handed out from 200001
constexpr int kDefaultChannels = 128;

// Engine life: Audio_Load/Audio_WAVs (from SoundData), Audio_Init, assets prepared.
void Audio_Load();
void Audio_WAVs();
bool Audio_Init(int channels = kDefaultChannels);
bool Audio_Active();
void Audio_PrepareAssets();
void Audio_Tick();
void Audio_Shutdown();
// Lets every streaming thread act on the commands posted so far.
void Audio_SyncStreams();

// The per-frame entry of the frame loop: the legacy tick and Audio_Tick, then
// one frame's samples on a rendering device (a capture's block n holds what
// step n started; block 0 what the game start did).
void Audio_Frame();
// The samples of the next frame at this room speed (whole frames a frame, the
// remainder carried).
int Audio_FrameSamples(int sampleRate, int roomSpeed);
// Renders the last frame at the end of the run, closes the capture and frees
// both sound systems and the device.
void Audio_EndRun();

// The engine's operations (the built-ins call these).
int32_t Audio_PlaySound(int32_t snd, double priority, bool loop);
int32_t Audio_PlaySoundAt(int32_t snd, double x, double y, double z, double ref, double max, double factor, bool loop,
                          double priority);
int32_t Audio_PlaySoundOn(int32_t emitter, int32_t snd, bool loop, double priority);
void Audio_StopSound(int32_t id);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_StopAll();
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
bool Audio_Exists(int32_t id);
int32_t Audio_GetType(int32_t snd);
void Audio_SoundGain(int32_t id, double gain, double timeMs);
void Audio_SoundPitch(int32_t id, double pitch);
double Audio_SoundLength(int32_t id);
void Audio_MasterGain(double gain);
void Audio_ChannelNum(int32_t n);
void Audio_FalloffSetModel(int32_t model);
void Audio_ListenerPosition(double x, double y, double z);
void Audio_ListenerVelocity(double x, double y, double z);
void Audio_ListenerOrientation(double ax, double ay, double az, double ux, double uy, double uz);
int32_t Audio_EmitterCreate();
void Audio_EmitterFree(int32_t e);
bool Audio_EmitterExists(int32_t e);
void Audio_EmitterPosition(int32_t e, double x, double y, double z);
void Audio_EmitterVelocity(int32_t e, double x, double y, double z);
void Audio_EmitterGain(int32_t e, double gain);
void Audio_EmitterPitch(int32_t e, double pitch);
void Audio_EmitterFalloff(int32_t e, double ref, double max, double factor);
void Audio_PlayMusic(int32_t snd, bool loop);
void Audio_StopMusic();
void Audio_PauseMusic();
void Audio_ResumeMusic();
bool Audio_MusicIsPlaying();
void Audio_MusicGain(double gain, double timeMs);
int32_t Audio_AssetCount();
bool Audio_AssetExists(int32_t snd);
// For the compiler and asset_get_index: an asset whose name is name + "." + extension.
int32_t Audio_FindAsset(const char* name);
// The voices in the table (for tests and the memory bound).
size_t Audio_VoiceCount();

// The "Sound.." built-ins of the engine.
std::span<const BuiltinDef> Audio_Builtins();
