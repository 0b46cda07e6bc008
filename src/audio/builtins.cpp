// The engine's "Sound.." built-ins: argument reading and the engine calls.
#include "audio/audio.h"

namespace {

// The loop switch of these functions is any positive number, not the 0.5 truth.
bool Loop(const Value& v) { return Arg_Real(v) > 0; }

// Reads the sound index, priority and loop flag, and returns the voice id from Audio_PlaySound.
// That id is -1 when the engine is inactive or no voice can be had, and 0 when the index names no
// asset.
BUILTIN_HANDLER(F_audio_play_sound) {
  Result_Real(result, Audio_PlaySound(Arg_Index(args[0]), Arg_Real(args[1]), Loop(args[2])));
}
// The nine arguments are sound, x, y, z, reference distance, maximum distance, rolloff factor,
// loop and priority. Priority comes last here but second in audio_play_sound, so the argument
// order differs between the two.
BUILTIN_HANDLER(F_audio_play_sound_at) {
  Result_Real(result, Audio_PlaySoundAt(Arg_Index(args[0]), Arg_Real(args[1]), Arg_Real(args[2]), Arg_Real(args[3]),
                                        Arg_Real(args[4]), Arg_Real(args[5]), Arg_Real(args[6]), Loop(args[7]),
                                        Arg_Real(args[8])));
}
// The emitter index comes first and the sound second. The result is -1 when the emitter is out of
// range or inactive, before any voice is taken.
BUILTIN_HANDLER(F_audio_play_sound_on) {
  Result_Real(result, Audio_PlaySoundOn(Arg_Index(args[0]), Arg_Index(args[1]), Loop(args[2]), Arg_Real(args[3])));
}
// Like the pause and resume handlers below, it takes either a voice id (at or above
// kFirstVoiceId), which acts on that one voice, or an asset index, which acts on every active
// voice of that asset.
BUILTIN_HANDLER(F_audio_stop_sound) { Audio_StopSound(Arg_Index(args[0])); }
BUILTIN_HANDLER(F_audio_pause_sound) { Audio_PauseSound(Arg_Index(args[0])); }
BUILTIN_HANDLER(F_audio_resume_sound) { Audio_ResumeSound(Arg_Index(args[0])); }
// Music is a separate voice and is not touched by the three "all" handlers.
BUILTIN_HANDLER(F_audio_stop_all) { Audio_StopAll(); }
BUILTIN_HANDLER(F_audio_pause_all) { Audio_PauseAll(); }
BUILTIN_HANDLER(F_audio_resume_all) { Audio_ResumeAll(); }
// With an asset index this also counts the music voice when it plays that asset, and a streamed
// voice counts as playing until the engine tick releases it.
BUILTIN_HANDLER(F_audio_is_playing) { Result_Bool(result, Audio_IsPlaying(Arg_Index(args[0]))); }
BUILTIN_HANDLER(F_audio_is_paused) { Result_Bool(result, Audio_IsPaused(Arg_Index(args[0]))); }
BUILTIN_HANDLER(F_audio_exists) { Result_Bool(result, Audio_Exists(Arg_Index(args[0]))); }
// 1 for a streamed or compressed asset, 0 for a buffered one, -1 for an unknown index or an
// inactive engine.
BUILTIN_HANDLER(F_audio_get_type) { Result_Real(result, Audio_GetType(Arg_Index(args[0]))); }
// The arguments are target gain and time in milliseconds. A time above 0 fades over a number of
// game frames, and 0 or less sets the gain at once.
BUILTIN_HANDLER(F_audio_sound_gain) {
  Audio_SoundGain(Arg_Index(args[0]), Arg_Real(args[1]), Arg_Real(args[2]));
}
// The pitch is clamped to 0.0039..256 and NaN becomes 1. A voice that is paused ignores the call.
BUILTIN_HANDLER(F_audio_sound_pitch) { Audio_SoundPitch(Arg_Index(args[0]), Arg_Real(args[1])); }
// The length is in seconds, computed from the device buffer. Streamed assets and assets without a
// buffer report 0.
BUILTIN_HANDLER(F_audio_sound_length) { Result_Real(result, Audio_SoundLength(Arg_Index(args[0]))); }
BUILTIN_HANDLER(F_audio_master_gain) { Audio_MasterGain(Arg_Real(args[0])); }
// Counts below 2, or equal to the current count, are ignored. Any other count stops every voice
// and the music and rebuilds all sources.
BUILTIN_HANDLER(F_audio_channel_num) { Audio_ChannelNum(Arg_Index(args[0])); }
// Models outside 0..6 are logged and ignored.
BUILTIN_HANDLER(F_audio_falloff_set_model) { Audio_FalloffSetModel(Arg_Index(args[0])); }
BUILTIN_HANDLER(F_audio_listener_position) {
  Audio_ListenerPosition(Arg_Real(args[0]), Arg_Real(args[1]), Arg_Real(args[2]));
}
BUILTIN_HANDLER(F_audio_listener_velocity) {
  Audio_ListenerVelocity(Arg_Real(args[0]), Arg_Real(args[1]), Arg_Real(args[2]));
}
BUILTIN_HANDLER(F_audio_listener_orientation) {
  Audio_ListenerOrientation(Arg_Real(args[0]), Arg_Real(args[1]), Arg_Real(args[2]), Arg_Real(args[3]),
                            Arg_Real(args[4]), Arg_Real(args[5]));
}
// Returns the emitter index, or -1 when the engine is inactive.
BUILTIN_HANDLER(F_audio_emitter_create) { Result_Real(result, Audio_EmitterCreate()); }
BUILTIN_HANDLER(F_audio_emitter_free) { Audio_EmitterFree(Arg_Index(args[0])); }
BUILTIN_HANDLER(F_audio_emitter_exists) { Result_Bool(result, Audio_EmitterExists(Arg_Index(args[0]))); }
BUILTIN_HANDLER(F_audio_emitter_position) {
  Audio_EmitterPosition(Arg_Index(args[0]), Arg_Real(args[1]), Arg_Real(args[2]), Arg_Real(args[3]));
}
BUILTIN_HANDLER(F_audio_emitter_velocity) {
  Audio_EmitterVelocity(Arg_Index(args[0]), Arg_Real(args[1]), Arg_Real(args[2]), Arg_Real(args[3]));
}
BUILTIN_HANDLER(F_audio_emitter_gain) { Audio_EmitterGain(Arg_Index(args[0]), Arg_Real(args[1])); }
BUILTIN_HANDLER(F_audio_emitter_pitch) {
  Audio_EmitterPitch(Arg_Index(args[0]), Arg_Real(args[1]));
}
BUILTIN_HANDLER(F_audio_emitter_falloff) {
  Audio_EmitterFalloff(Arg_Index(args[0]), Arg_Real(args[1]), Arg_Real(args[2]), Arg_Real(args[3]));
}
// The music voice uses its own source. A non-streamed track waits for a streamed one that is still
// stopping.
BUILTIN_HANDLER(F_audio_play_music) { Audio_PlayMusic(Arg_Index(args[0]), Loop(args[1])); }
BUILTIN_HANDLER(F_audio_stop_music) { Audio_StopMusic(); }
BUILTIN_HANDLER(F_audio_pause_music) { Audio_PauseMusic(); }
BUILTIN_HANDLER(F_audio_resume_music) { Audio_ResumeMusic(); }
BUILTIN_HANDLER(F_audio_music_is_playing) { Result_Bool(result, Audio_MusicIsPlaying()); }
// The gain and fade time work as in audio_sound_gain, applied to the music voice.
BUILTIN_HANDLER(F_audio_music_gain) { Audio_MusicGain(Arg_Real(args[0]), Arg_Real(args[1])); }
// The result is 1 only after Audio_Init has succeeded and before Audio_Shutdown.
BUILTIN_HANDLER(F_audio_system) { Result_Real(result, Audio_Active() ? 1 : 0); }

// Each entry holds a script name, its handler and its argument count. A handler indexes args
// directly, so the count must equal the number of arguments that handler reads.
const BuiltinDef kBuiltins[] = {
    {"audio_play_sound", F_audio_play_sound, 3},
    {"audio_play_sound_at", F_audio_play_sound_at, 9},
    {"audio_play_sound_on", F_audio_play_sound_on, 4},
    {"audio_stop_sound", F_audio_stop_sound, 1},
    {"audio_pause_sound", F_audio_pause_sound, 1},
    {"audio_resume_sound", F_audio_resume_sound, 1},
    {"audio_stop_all", F_audio_stop_all, 0},
    {"audio_pause_all", F_audio_pause_all, 0},
    {"audio_resume_all", F_audio_resume_all, 0},
    {"audio_is_playing", F_audio_is_playing, 1},
    {"audio_is_paused", F_audio_is_paused, 1},
    {"audio_exists", F_audio_exists, 1},
    {"audio_get_type", F_audio_get_type, 1},
    {"audio_sound_gain", F_audio_sound_gain, 3},
    {"audio_sound_pitch", F_audio_sound_pitch, 2},
    {"audio_sound_length", F_audio_sound_length, 1},
    {"audio_master_gain", F_audio_master_gain, 1},
    {"audio_channel_num", F_audio_channel_num, 1},
    {"audio_falloff_set_model", F_audio_falloff_set_model, 1},
    {"audio_listener_position", F_audio_listener_position, 3},
    {"audio_listener_velocity", F_audio_listener_velocity, 3},
    {"audio_listener_orientation", F_audio_listener_orientation, 6},
    {"audio_emitter_create", F_audio_emitter_create, 0},
    {"audio_emitter_free", F_audio_emitter_free, 1},
    {"audio_emitter_exists", F_audio_emitter_exists, 1},
    {"audio_emitter_position", F_audio_emitter_position, 4},
    {"audio_emitter_velocity", F_audio_emitter_velocity, 4},
    {"audio_emitter_gain", F_audio_emitter_gain, 2},
    {"audio_emitter_pitch", F_audio_emitter_pitch, 2},
    {"audio_emitter_falloff", F_audio_emitter_falloff, 4},
    {"audio_play_music", F_audio_play_music, 2},
    {"audio_stop_music", F_audio_stop_music, 0},
    {"audio_pause_music", F_audio_pause_music, 0},
    {"audio_resume_music", F_audio_resume_music, 0},
    {"audio_music_is_playing", F_audio_music_is_playing, 0},
    {"audio_music_gain", F_audio_music_gain, 2},
    {"audio_system", F_audio_system, 0},
};

}  // namespace

// The table has static storage, so the returned span stays valid for the whole program.
std::span<const BuiltinDef> Audio_Builtins() { return kBuiltins; }
