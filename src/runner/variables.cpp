// The game-wide built-in variables the run owns: frame rate, the score, lives
// and health captions, the cursor sprite, the game's identity and the platform
// it reports. (The folders and debug_mode belong to the file subsystem.)
#include <string>

#include "core/numeric.h"
#include "gamedata/gamedata.h"
#include "runner/runner.h"
#include "value/text.h"
#include "value/value.h"
#include "variable/variable.h"

namespace {

// This runtime behaves as the desktop runtime the games were made for, so it
// reports that platform: os_win32, device_ios_unknown, browser_not_a_browser.
constexpr double kOsType = 0, kOsDevice = -1, kOsBrowser = -1;

bool ReadOnlyReal(Value* out, double d) {
  *out = Value_Real(d);
  return true;
}
bool ReadText(Value* out, const std::string& text) {
  *out = Value_String(text.c_str());
  return true;
}
// show_*: true when the value rounded to an integer is above 0.5.
bool Shown(const Value* v) { return RoundToInt32(v->AsReal()) > 0; }

template <bool RunnerState::*Field>
bool GetFlag(CInstance*, int32_t, Value* out) {
  return ReadOnlyReal(out, Runner().*Field ? 1 : 0);
}
template <bool RunnerState::*Field>
bool SetFlag(CInstance*, int32_t, const Value* v) {
  Runner().*Field = Shown(v);
  return true;
}
bool SetShowScore(CInstance*, int32_t, const Value* v) {
  Runner().showScore = Shown(v);
  Runner().scoreCaptionSet = true;
  return true;
}
template <std::string RunnerState::*Field>
bool GetCaption(CInstance*, int32_t, Value* out) {
  return ReadText(out, Runner().*Field);
}
template <std::string RunnerState::*Field>
bool SetCaption(CInstance*, int32_t, const Value* v) {
  Runner().*Field = Value_ToStdString(v);  // a text as it is, any other value as its text form
  return true;
}

void BindReadOnly(const char* name, BuiltinVariableGetter getter) { Variable_BindBuiltin(name, getter, nullptr); }

}  // namespace

void Runner_BindVariables() {
  BindReadOnly("fps", [](CInstance*, int32_t, Value* out) { return ReadOnlyReal(out, Runner().fps); });
  BindReadOnly("game_id", [](CInstance*, int32_t, Value* out) { return ReadOnlyReal(out, GameData_Get().info.gameId); });
  BindReadOnly("game_guid", [](CInstance*, int32_t, Value* out) { return ReadText(out, ""); });
  // Nothing in this runtime restricts a game, so it never runs in a secure mode.
  BindReadOnly("secure_mode", [](CInstance*, int32_t, Value* out) { return ReadOnlyReal(out, 0); });
  BindReadOnly("os_type", [](CInstance*, int32_t, Value* out) { return ReadOnlyReal(out, kOsType); });
  BindReadOnly("os_device", [](CInstance*, int32_t, Value* out) { return ReadOnlyReal(out, kOsDevice); });
  BindReadOnly("os_browser", [](CInstance*, int32_t, Value* out) { return ReadOnlyReal(out, kOsBrowser); });

  Variable_BindBuiltin(
      "cursor_sprite", [](CInstance*, int32_t, Value* out) { return ReadOnlyReal(out, Runner().cursorSprite); },
      [](CInstance*, int32_t, const Value* v) {
        Runner().cursorSprite = RoundToInt32(v->AsReal());
        return true;
      });
  Variable_BindBuiltin("show_score", GetFlag<&RunnerState::showScore>, SetShowScore);
  Variable_BindBuiltin("show_lives", GetFlag<&RunnerState::showLives>, SetFlag<&RunnerState::showLives>);
  Variable_BindBuiltin("show_health", GetFlag<&RunnerState::showHealth>, SetFlag<&RunnerState::showHealth>);
  Variable_BindBuiltin("caption_score", GetCaption<&RunnerState::captionScore>,
                       SetCaption<&RunnerState::captionScore>);
  Variable_BindBuiltin("caption_lives", GetCaption<&RunnerState::captionLives>,
                       SetCaption<&RunnerState::captionLives>);
  Variable_BindBuiltin("caption_health", GetCaption<&RunnerState::captionHealth>,
                       SetCaption<&RunnerState::captionHealth>);
}
