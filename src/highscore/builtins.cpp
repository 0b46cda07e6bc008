/*
 * Binds the script functions highscore_* and draw_highscore to the shared table from Highscore()
 * and to the hooks from Highscore_Hooks(). Each handler reads its arguments through the Arg_*
 * helpers, then edits the table (add, clear), reads one place (value, name), draws it, or stores
 * window settings that nothing here displays. Highscore_Builtins exposes the handlers as a span
 * over a static registration array.
 */
#include "highscore/builtins.h"

#include <string>

#include "core/console.h"
#include "core/numeric.h"
#include "highscore/highscore.h"

namespace {

// A text setting: a string without text (or no string) makes it empty.
std::string TextSetting(const Value& v) { return std::string(Arg_TextView(v)); }
uint32_t Colour(const Value& v) { return static_cast<uint32_t>(Arg_Index(v)); }

// The input-clearing hook is optional, so with none installed this does nothing.
void ClearInput() {
  if (Highscore_Hooks().clearInput) Highscore_Hooks().clearInput();
}

// A non-string first argument stores the entry with no name, which highscore_name reports as empty
// text. The score is rounded to 32 bits. When no stored entry is below it, the score is dropped
// and Add's place is ignored.
BUILTIN_HANDLER(F_highscore_add) {
  std::optional<std::string> name;
  if (args[0].IsString()) name = std::string(Arg_TextView(args[0]));
  Highscore().Add(std::move(name), RoundToInt32(Arg_Real(args[1])));
}

// Uses the game's score when the currentScore hook is set and 0 otherwise, under the fixed name
// "DEFAULT". Input is cleared whether or not the score made the table.
BUILTIN_HANDLER(F_highscore_add_current) {
  double score = Highscore_Hooks().currentScore ? Highscore_Hooks().currentScore() : 0.0;
  Highscore().Add(std::string("DEFAULT"), RoundToInt32(score));
  ClearInput();
}

// Places outside 1..10 give 0, the same as an empty place.
BUILTIN_HANDLER(F_highscore_value) {
  const HighscoreEntry* e = Highscore().At(Arg_Index(args[0]));
  Result_Real(result, e ? e->score : 0);
}

BUILTIN_HANDLER(F_highscore_name) {
  const HighscoreEntry* e = Highscore().At(Arg_Index(args[0]));
  // Both a place out of range and an entry without a name yield empty text.
  Result_Text(result, e && e->name ? *e->name : std::string());
}

BUILTIN_HANDLER(F_highscore_clear) { Highscore_Clear(); }

BUILTIN_HANDLER(F_draw_highscore) {
  Highscore_Draw(Arg_Real(args[0]), Arg_Real(args[1]), Arg_Real(args[2]), Arg_Real(args[3]));
}

// An argument without text stores an empty string. This replaces the "nobody" default, which later
// Clear calls copy into every entry.
BUILTIN_HANDLER(F_highscore_set_strings) {
  HighscoreSettings& s = Highscore().Settings();
  s.caption = TextSetting(args[0]);
  s.nobody = TextSetting(args[1]);
  s.closeHint = TextSetting(args[2]);
}

BUILTIN_HANDLER(F_highscore_set_colors) {
  HighscoreSettings& s = Highscore().Settings();
  s.backColour = Colour(args[0]);
  s.newColour = Colour(args[1]);
  s.otherColour = Colour(args[2]);
}

BUILTIN_HANDLER(F_highscore_set_font) {
  HighscoreSettings& s = Highscore().Settings();
  s.fontName = TextSetting(args[0]);
  s.fontSize = Arg_Index(args[1]);
  OutputConsole.Output("Function F_HighscoreSetFont has no implementation.\n\n");
}

BUILTIN_HANDLER(F_highscore_set_border) { Highscore().Settings().border = Arg_Bool(args[0]); }

BUILTIN_HANDLER(F_highscore_set_background) { Highscore().Settings().background = Arg_Index(args[0]); }

// The window is not shown here: its settings are kept as the setters keep them.
BUILTIN_HANDLER(F_highscore_show_ext) {
  HighscoreSettings& s = Highscore().Settings();
  // args[0] is not read. The other six fill the same fields the single setters write, and
  // backColour and the texts keep their values.
  s.background = Arg_Index(args[1]);
  s.border = Arg_Bool(args[2]);
  s.newColour = Colour(args[3]);
  s.otherColour = Colour(args[4]);
  s.fontName = TextSetting(args[5]);
  s.fontSize = Arg_Index(args[6]);
  ClearInput();
}

BUILTIN_HANDLER(F_highscore_show) {}

// Maps each script name to its handler and a count. For draw_highscore (4) and highscore_show_ext
// (7), the count equals the arguments the handler indexes.
const BuiltinDef kBuiltins[] = {
    {"highscore_show", F_highscore_show, 1},
    {"highscore_set_background", F_highscore_set_background, 1},
    {"highscore_set_border", F_highscore_set_border, 1},
    {"highscore_set_font", F_highscore_set_font, 3},
    {"highscore_set_strings", F_highscore_set_strings, 3},
    {"highscore_show_ext", F_highscore_show_ext, 7},
    {"highscore_clear", F_highscore_clear, 0},
    {"highscore_add", F_highscore_add, 2},
    {"highscore_add_current", F_highscore_add_current, 0},
    {"highscore_value", F_highscore_value, 1},
    {"highscore_name", F_highscore_name, 1},
    {"draw_highscore", F_draw_highscore, 4},
    {"highscore_set_colors", F_highscore_set_colors, 3},
};

}  // namespace

// The span views a static array, so it stays valid for the whole run.
std::span<const BuiltinDef> Highscore_Builtins() { return kBuiltins; }
