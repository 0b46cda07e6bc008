// The legacy layer's built-ins: sound_*, the CD functions and MCI_command.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/audio.h"
#include "audio/mci.h"
#include "audio/sound.h"
#include "code/error_report.h"

namespace {

// The sound an argument names, or null after the run-time error.
CSound* SoundArg(const Value& v) {
  // A null result means the error has already been reported, so callers only need to test for
  // null.
  CSound* s = Sound_Get(Arg_Index(v));
  if (!s) ReportRuntimeError("Sound does not exist.", false);
  return s;
}

// Functions that only load the sound (no audible effect here).
BUILTIN_HANDLER(F_sound_load_only) {
  // Every effect, pan and 3D function maps here: each loads the sound and sets nothing else.
  if (!Sound_Active()) return;
  if (SoundArg(args[0])) Sound_Load(Arg_Index(args[0]));
}

BUILTIN_HANDLER(F_sound_play) {
  if (Sound_Active() && SoundArg(args[0])) Sound_Play(Arg_Index(args[0]), false);
}
BUILTIN_HANDLER(F_sound_loop) {
  if (Sound_Active() && SoundArg(args[0])) Sound_Play(Arg_Index(args[0]), true);
}
BUILTIN_HANDLER(F_sound_stop) {
  if (Sound_Active() && SoundArg(args[0])) Sound_Stop(Arg_Index(args[0]));
}
BUILTIN_HANDLER(F_sound_stop_all) {
  if (Sound_Active()) Sound_StopAll();
}
BUILTIN_HANDLER(F_sound_isplaying) {
  // Unlike the neighbouring handlers, this one does not report a sound that does not exist.
  if (Sound_Active()) Result_Bool(result, Sound_IsPlaying(Arg_Index(args[0])));
}
BUILTIN_HANDLER(F_sound_volume) {
  if (!Sound_Active()) return;
  if (CSound* s = SoundArg(args[0])) {
    // Stores the given value as the sound's volume, and Sound_Volume applies it at once with no
    // fade time.
    s->volume = static_cast<float>(Arg_Real(args[1]));
    Sound_Volume(Arg_Index(args[0]), Arg_Real(args[1]), 0);
  }
}
BUILTIN_HANDLER(F_sound_fade) {
  if (Sound_Active() && SoundArg(args[0])) Sound_Volume(Arg_Index(args[0]), Arg_Real(args[1]), Arg_Real(args[2]));
}
BUILTIN_HANDLER(F_sound_global_volume) {
  if (Sound_Active()) Sound_GlobalVolume(Arg_Real(args[0]));
}
BUILTIN_HANDLER(F_sound_no_effect) {}

BUILTIN_HANDLER(F_sound_exists) {
  const int32_t i = Arg_Index(args[0]);
  // The audio engine, when active, answers ahead of the layer. With neither active, no result is
  // set.
  if (Audio_Active()) Result_Bool(result, Audio_AssetExists(i));
  else if (Sound_Active()) Result_Bool(result, Sound_Get(i) != nullptr);
}
BUILTIN_HANDLER(F_sound_name) {
  const CSound* s = Sound_Get(Arg_Index(args[0]));
  // This and the next two queries work whether or not the layer is active. For a missing sound
  // they answer "<undefined>" or -1.
  Result_Text(result, s ? s->name : "<undefined>");
}
BUILTIN_HANDLER(F_sound_get_kind) {
  const CSound* s = Sound_Get(Arg_Index(args[0]));
  Result_Real(result, s ? s->kind : -1);
}
BUILTIN_HANDLER(F_sound_get_preload) {
  const CSound* s = Sound_Get(Arg_Index(args[0]));
  Result_Real(result, s ? (s->preload ? 1 : 0) : -1);
}
BUILTIN_HANDLER(F_sound_discard) {
  if (Sound_Active() && SoundArg(args[0])) Sound_Discard(Arg_Index(args[0]));
}
BUILTIN_HANDLER(F_sound_restore) {
  if (Sound_Active() && SoundArg(args[0])) Sound_Load(Arg_Index(args[0]));
}
BUILTIN_HANDLER(F_sound_add) {
  if (!Sound_Active()) return;
  Result_Real(result, Sound_Add(std::string(Arg_TextView(args[0])), Arg_Index(args[1]), Arg_Bool(args[2])));
}
BUILTIN_HANDLER(F_sound_replace) {
  if (!Sound_Active()) return;
  const int32_t i = Arg_Index(args[0]);
  if (!Sound_Get(i)) return ReportRuntimeError("Trying to replace non-existing sound.", false);
  Result_Bool(result, Sound_Replace(i, std::string(Arg_TextView(args[1])), Arg_Index(args[2]), Arg_Bool(args[3])));
}
BUILTIN_HANDLER(F_sound_delete) {
  if (!Sound_Active()) return;
  const int32_t i = Arg_Index(args[0]);
  if (!Sound_Get(i)) return ReportRuntimeError("Trying to delete non-existing sound.", false);
  Result_Bool(result, Sound_Delete(i));
}

// *MCI and the CD functions.*
bool MediaOn() { return Sound_Active() || Audio_Active(); }

// The status code is dropped, so callers see only the reply, cut to limit characters.
std::string Mci(const std::string& command, size_t limit) {
  std::string reply;
  Mci_SendString(command, reply);
  if (reply.size() > limit) reply.resize(limit);
  return reply;
}
// CD replies are cut to 19 characters before anything parses them.
std::string Cd(const std::string& command) { return Mci(command, 19); }
void CdOpen() { Cd("open cdaudio"); }
bool CdPresent() { return Cd("status cdaudio media present") == "true"; }
// The track count is asked for only when a disc is present; otherwise it is 0.
int CdTracks() { return CdPresent() ? std::atoi(Cd("status cdaudio number of tracks").c_str()) : 0; }
bool CdPlaying() { return Cd("status cdaudio mode") == "playing"; }
// In tmsf the position begins with the track number: "03:01:20:00" gives 3. An empty reply gives
// 0.
int CdTrack() {
  Cd("set cdaudio time format tmsf wait");
  return std::atoi(Cd("status cdaudio position").substr(0, 2).c_str());
}

BUILTIN_HANDLER(F_MCI_command) {
  // With neither layer active, the command is not sent and the result is an empty string.
  if (!MediaOn()) return Result_Text(result, "");
  Result_Text(result, Mci(std::string(Arg_TextView(args[0])), 255));
}
BUILTIN_HANDLER(F_cd_init) {
  if (!MediaOn()) return;
  // Closing first resets the device even when it is already open.
  Cd("close cdaudio");
  Cd("open cdaudio");
}
BUILTIN_HANDLER(F_cd_present) {
  if (!MediaOn()) return;
  CdOpen();
  Result_Bool(result, CdPresent());
}
BUILTIN_HANDLER(F_cd_number) {
  if (!MediaOn()) return;
  CdOpen();
  Result_Real(result, CdTracks());
}
BUILTIN_HANDLER(F_cd_playing) {
  if (!MediaOn()) return;
  CdOpen();
  Result_Bool(result, CdPlaying());
}
BUILTIN_HANDLER(F_cd_paused) {
  if (!MediaOn()) return;
  CdOpen();
  const std::string mode = Cd("status cdaudio mode");
  // A stopped disc counts as paused as well.
  Result_Bool(result, mode == "paused" || mode == "stopped");
}
BUILTIN_HANDLER(F_cd_track) {
  if (!MediaOn()) return;
  CdOpen();
  Result_Real(result, CdTrack());
}
BUILTIN_HANDLER(F_cd_length) {
  if (!MediaOn()) return;
  CdOpen();
  Cd("set cdaudio time format ms wait");
  // The length is read in milliseconds, and then the format is set back to tmsf, which the other
  // CD functions expect.
  const int length = std::atoi(Cd("status cdaudio length wait").c_str());
  Cd("set cdaudio time format tmsf wait");
  Result_Real(result, length);
}
BUILTIN_HANDLER(F_cd_track_length) {
  if (!MediaOn()) return;
  CdOpen();
  const int32_t n = Arg_Index(args[0]);
  // Track numbers outside 1 to the track count give no result. With no disc the count is 0, so
  // every n is refused.
  if (n < 1 || n > CdTracks()) return;
  Cd("set cdaudio time format milliseconds wait");
  const int length = std::atoi(Cd("status cdaudio length track " + std::to_string(n)).c_str());
  Cd("set cdaudio time format tmsf wait");
  Result_Real(result, length);
}
BUILTIN_HANDLER(F_cd_position) {
  if (!MediaOn()) return;
  CdOpen();
  Cd("set cdaudio time format milliseconds wait");
  const int pos = std::atoi(Cd("status cdaudio position").c_str());
  Cd("set cdaudio time format tmsf wait");
  Result_Real(result, pos);
}
BUILTIN_HANDLER(F_cd_track_position) {
  if (!MediaOn()) return;
  CdOpen();
  Cd("set cdaudio time format tmsf wait");
  const std::string pos = Cd("status cdaudio position");
  int t = 0, m = 0, s = 0, f = 0;
  // Needs at least the track, minute and second fields. "02:03:15:00" gives 3 * 60000 + 15 * 1000
  // = 195000, the offset within the track; the frames field is dropped.
  if (std::sscanf(pos.c_str(), "%d:%d:%d:%d", &t, &m, &s, &f) >= 3) Result_Real(result, m * 60000.0 + s * 1000.0);
}
BUILTIN_HANDLER(F_cd_play) {
  if (!MediaOn()) return;
  CdOpen();
  if (!CdPresent()) return;
  Cd("set cdaudio time format tmsf wait");
  int32_t first = Arg_Index(args[0]), last = Arg_Index(args[1]);
  if (last < first) return;
  if (first < 1) first = 1;
  // The end is the start of the track after last, so all of track last plays; when last is the
  // final track or beyond, no end is given. With five tracks, cd_play(2, 3) sends "play cdaudio
  // from 2 to 4". A first below 1 is raised to 1.
  if (last < CdTracks()) Cd("play cdaudio from " + std::to_string(first) + " to " + std::to_string(last + 1));
  else Cd("play cdaudio from " + std::to_string(first));
}
// Stop, pause and resume are sent only when a disc is present.
void CdSimple(const char* command) {
  if (!MediaOn()) return;
  CdOpen();
  if (CdPresent()) Cd(command);
}
BUILTIN_HANDLER(F_cd_stop) { CdSimple("stop cdaudio"); }
BUILTIN_HANDLER(F_cd_pause) { CdSimple("pause cdaudio"); }
BUILTIN_HANDLER(F_cd_resume) { CdSimple("play cdaudio"); }
BUILTIN_HANDLER(F_cd_set_position) {
  if (!MediaOn()) return;
  CdOpen();
  if (!CdPresent()) return;
  Cd("set cdaudio time format milliseconds wait");
  const std::string ms = std::to_string(Arg_Index(args[0]));
  // A playing disc restarts from the new position; otherwise the device only seeks there.
  Cd(CdPlaying() ? "play cdaudio from " + ms : "seek cdaudio to " + ms);
  Cd("set cdaudio time format tmsf");
}
BUILTIN_HANDLER(F_cd_set_track_position) {
  if (!MediaOn()) return;
  CdOpen();
  if (!CdPresent()) return;
  const int t = CdTrack();
  // With no current track there is no position to set.
  if (t <= 0) return;
  Cd("set cdaudio time format tmsf wait");
  const int64_t ms = Arg_Index(args[0]);
  // Builds track:minutes:seconds within the current track: 125000 ms on track 2 gives "2:2:5".
  const std::string pos = std::to_string(t) + ":" + std::to_string(ms / 60000) + ":" + std::to_string((ms % 60000) / 1000);
  Cd((CdPlaying() ? "play cdaudio from " : "seek cdaudio to ") + pos);
  Cd("set cdaudio time format tmsf");
}
BUILTIN_HANDLER(F_cd_open_door) {
  if (!MediaOn()) return;
  CdOpen();
  Cd("set cdaudio door open");
}
BUILTIN_HANDLER(F_cd_close_door) {
  if (!MediaOn()) return;
  CdOpen();
  Cd("set cdaudio door closed");
}

// Several entries share a handler: the effect, pan and 3D functions only load the sound, and the
// tempo and search-directory functions do nothing.
const BuiltinDef kSound[] = {
    {"sound_play", F_sound_play, 1},
    {"sound_loop", F_sound_loop, 1},
    {"sound_stop", F_sound_stop, 1},
    {"sound_stop_all", F_sound_stop_all, 0},
    {"sound_isplaying", F_sound_isplaying, 1},
    {"sound_volume", F_sound_volume, 2},
    {"sound_fade", F_sound_fade, 3},
    {"sound_global_volume", F_sound_global_volume, 1},
    {"sound_pan", F_sound_load_only, 2},
    {"sound_effect_set", F_sound_load_only, 2},
    {"sound_effect_chorus", F_sound_load_only, 8},
    {"sound_effect_echo", F_sound_load_only, 6},
    {"sound_effect_flanger", F_sound_load_only, 8},
    {"sound_effect_gargle", F_sound_load_only, 3},
    {"sound_effect_reverb", F_sound_load_only, 5},
    {"sound_effect_compressor", F_sound_load_only, 7},
    {"sound_effect_equalizer", F_sound_load_only, 4},
    {"sound_3d_set_sound_position", F_sound_load_only, 4},
    {"sound_3d_set_sound_velocity", F_sound_load_only, 4},
    {"sound_3d_set_sound_distance", F_sound_load_only, 3},
    {"sound_3d_set_sound_cone", F_sound_load_only, 7},
    {"sound_background_tempo", F_sound_no_effect, 1},
    {"sound_set_search_directory", F_sound_no_effect, 1},
    {"cd_init", F_cd_init, 0},
    {"cd_present", F_cd_present, 0},
    {"cd_number", F_cd_number, 0},
    {"cd_playing", F_cd_playing, 0},
    {"cd_paused", F_cd_paused, 0},
    {"cd_track", F_cd_track, 0},
    {"cd_length", F_cd_length, 0},
    {"cd_track_length", F_cd_track_length, 1},
    {"cd_position", F_cd_position, 0},
    {"cd_track_position", F_cd_track_position, 0},
    {"cd_play", F_cd_play, 2},
    {"cd_stop", F_cd_stop, 0},
    {"cd_pause", F_cd_pause, 0},
    {"cd_resume", F_cd_resume, 0},
    {"cd_set_position", F_cd_set_position, 1},
    {"cd_set_track_position", F_cd_set_track_position, 1},
    {"cd_open_door", F_cd_open_door, 0},
    {"cd_close_door", F_cd_close_door, 0},
    {"MCI_command", F_MCI_command, 1},
};

// sound_name and sound_get_name share one handler.
const BuiltinDef kResource[] = {
    {"sound_exists", F_sound_exists, 1},
    {"sound_name", F_sound_name, 1},
    {"sound_get_name", F_sound_name, 1},
    {"sound_get_kind", F_sound_get_kind, 1},
    {"sound_get_preload", F_sound_get_preload, 1},
    {"sound_discard", F_sound_discard, 1},
    {"sound_restore", F_sound_restore, 1},
    {"sound_add", F_sound_add, 3},
    {"sound_replace", F_sound_replace, 4},
    {"sound_delete", F_sound_delete, 1},
};

}  // namespace

// Both spans cover static tables that last for the whole program.
std::span<const BuiltinDef> Sound_SoundBuiltins() { return kSound; }
std::span<const BuiltinDef> Sound_ResourceBuiltins() { return kResource; }
