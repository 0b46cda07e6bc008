/*
 * Implements the dialog built-ins that game code calls. Each handler turns its Value arguments
 * into text: strings are passed as they are, and reals go through one of the number formatters. It
 * then calls the modal or asynchronous functions of dialog.h and stores what comes back in the
 * result. Modal handlers set a default result before asking, so an empty text or a cancelled
 * dialog leaves that default. Asynchronous handlers return the request id. Dialogs with no
 * implementation here print a console line instead. The table at the end pairs each script name
 * with its handler and argument count.
 */
#include "dialog/builtins.h"

#include <cstdio>
#include <string>

#include "code/error_report.h"
#include "core/console.h"
#include "core/numeric.h"
#include "dialog/dialog.h"

namespace {

// A real never counts as text. Callers test IsString first, so that an empty string can be told
// apart from a number.
bool HasText(const Value& v) { return v.IsString() && !Arg_TextView(v).empty(); }

// A message or prompt argument: its text, or the number as a message prints it.
std::string MessageText(const Value& v) {
  // A real goes through Dialog_MessageNumber: 3 becomes "3" and 2.5 becomes "2.50".
  return v.IsString() ? std::string(Arg_TextView(v)) : Dialog_MessageNumber(Arg_Real(v));
}

// Formats RoundToInt32 of the value with "%d", which always gives a whole number.
std::string RoundedNumber(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d", RoundToInt32(value));
  return buf;
}

// The default of an asynchronous prompt: a real is printed "%d" of its rounded value.
std::string AsyncDefault(const Value& v) {
  // The modal get_string instead writes a real default with two decimals, so 2.5 gives "2.50"
  // there but a whole number here.
  return v.IsString() ? std::string(Arg_TextView(v)) : RoundedNumber(Arg_Real(v));
}

BUILTIN_HANDLER(F_show_message) {
  // The result is 1 whether or not a dialog appears.
  Result_Real(result, 1);
  // An empty string skips the dialog, but a real is always shown.
  if (args[0].IsString() && !HasText(args[0])) return;
  Dialog_ShowMessage(MessageText(args[0]));
}

// The result is true for Yes and false for No.
BUILTIN_HANDLER(F_show_question) { Result_Bool(result, Dialog_ShowQuestion(MessageText(args[0]))); }

BUILTIN_HANDLER(F_get_string) {
  // "" is the answer for an empty default, for Cancel and for any path that asks nothing.
  Result_Text(result, "");
  // An empty string default returns before any dialog is shown.
  if (args[1].IsString() && !HasText(args[1])) return;
  std::string def = args[1].IsString() ? std::string(Arg_TextView(args[1])) : FormatFixed(Arg_Real(args[1]), 2);
  std::optional<std::string> got = Dialog_GetText(MessageText(args[0]), def, false);
  if (got) Result_Text(result, *got);
}

BUILTIN_HANDLER(F_get_integer) {
  // With a real default, the cancelled answer is that real rounded half to even (2.5 gives 2).
  // With a string default it is 0.
  double start = args[1].IsString() ? 0.0 : RoundHalfEven(Arg_Real(args[1]));
  Result_Real(result, start);
  if (args[1].IsString() && !HasText(args[1])) return;
  std::string def = args[1].IsString() ? std::string(Arg_TextView(args[1])) : RoundedNumber(Arg_Real(args[1]));
  std::optional<std::string> got = Dialog_GetText(MessageText(args[0]), def, true);
  // The text is read with strtod, so "12abc" gives 12 and "abc" gives 0.
  if (got) Result_Real(result, Dialog_TextNumber(*got));
}

// Shared by the plain and _ext forms. Any argument that is not a string leaves the empty result
// and asks nothing.
void FileName(Value& result, int argc, Value* args, bool save) {
  Result_Text(result, "");
  for (int i = 0; i < argc; ++i)
    if (!args[i].IsString()) return;
  std::string name;
  // Four arguments are filter, default name, directory and title. Two are filter and name only.
  if (argc == 4)
    name = Dialog_GetFileName(save, Arg_TextView(args[0]), Arg_TextView(args[1]), Arg_TextView(args[2]),
                              Arg_TextView(args[3]));
  else
    name = Dialog_GetFileName(save, Arg_TextView(args[0]), Arg_TextView(args[1]));
  Result_Text(result, name);
}
BUILTIN_HANDLER(F_get_open_filename) { FileName(result, argc, args, false); }
BUILTIN_HANDLER(F_get_save_filename) { FileName(result, argc, args, true); }

BUILTIN_HANDLER(F_show_error) {
  // The second argument reaches the error reporter as a bool, and the result is left untouched.
  ReportRuntimeError(MessageText(args[0]).c_str(), Arg_Bool(args[1]));
}

BUILTIN_HANDLER(F_show_message_async) {
  // Returns the request id at once. The answer arrives later through the asynchronous dialog
  // event.
  Result_Real(result, Dialog_RequestAsync(AsyncDialogKind::Message, MessageText(args[0])));
}
BUILTIN_HANDLER(F_show_question_async) {
  Result_Real(result, Dialog_RequestAsync(AsyncDialogKind::Question, MessageText(args[0])));
}
BUILTIN_HANDLER(F_get_string_async) {
  Result_Real(result, Dialog_RequestAsync(AsyncDialogKind::Prompt, MessageText(args[0]), AsyncDefault(args[1])));
}
BUILTIN_HANDLER(F_get_integer_async) {
  // Same prompt as get_string_async, but marked as a number prompt. The event still carries the
  // entered text, and its strtod value as well.
  Result_Real(result,
              Dialog_RequestAsync(AsyncDialogKind::Prompt, MessageText(args[0]), AsyncDefault(args[1]), {}, true));
}
BUILTIN_HANDLER(F_get_login_async) {
  // Both the user name and the password must be strings. Otherwise no request is made and the
  // result stays as it was.
  if (!args[0].IsString() || !args[1].IsString()) return;
  Result_Real(result, Dialog_RequestAsync(AsyncDialogKind::Login, {}, Arg_TextView(args[0]), Arg_TextView(args[1])));
}

// Dialogs this platform does not have: a console line and the given result.
BUILTIN_HANDLER(F_show_message_ext) {
  OutputConsole.Output("show_message_ext(str,but1,but2,but3) not impleneted\n");
  // show_message_ext answers 1, as if the first button had been pressed.
  Result_Real(result, 1);
}
BUILTIN_HANDLER(F_show_menu) { OutputConsole.Output("show_menu(str,default) not implemented.\n"); }
BUILTIN_HANDLER(F_show_menu_pos) { OutputConsole.Output("show_menu_pos(X,Y,str,default) not implemented.\n"); }
BUILTIN_HANDLER(F_get_color) { OutputConsole.Output("get_color(def) is not implemented\n"); }
BUILTIN_HANDLER(F_get_directory) {
  OutputConsole.Output("get_directory(dname) not implemented.\n");
  Result_Text(result, "");
}
BUILTIN_HANDLER(F_get_directory_alt) {
  OutputConsole.Output("get_directory_alt(capt,root) not implemented.\n");
  Result_Text(result, "");
}
BUILTIN_HANDLER(F_show_info) { OutputConsole.Output("show_info(str) not supported\n"); }
BUILTIN_HANDLER(F_load_info) { OutputConsole.Output("load_info(str) not supported\n"); }
// Stands in for show_image, show_video and show_text: no dialog and no console line.
BUILTIN_HANDLER(F_show_nothing) {}

const BuiltinDef kBuiltins[] = {
    {"show_message", F_show_message, 1},
    {"show_message_async", F_show_message_async, 1},
    {"show_message_ext", F_show_message_ext, 4},
    {"show_question", F_show_question, 1},
    {"show_question_async", F_show_question_async, 1},
    {"show_error", F_show_error, 2},
    {"show_info", F_show_info, -1},
    {"load_info", F_load_info, 1},
    {"show_image", F_show_nothing, -1},
    {"show_video", F_show_nothing, -1},
    {"show_text", F_show_nothing, -1},
    {"show_menu", F_show_menu, 2},
    {"show_menu_pos", F_show_menu_pos, 4},
    {"get_color", F_get_color, 1},
    {"get_string", F_get_string, 2},
    {"get_string_async", F_get_string_async, 2},
    {"get_integer", F_get_integer, 2},
    {"get_integer_async", F_get_integer_async, 2},
    {"get_login_async", F_get_login_async, 2},
    {"get_open_filename", F_get_open_filename, 2},
    {"get_save_filename", F_get_save_filename, 2},
    {"get_open_filename_ext", F_get_open_filename, 4},
    {"get_save_filename_ext", F_get_save_filename, 4},
    {"get_directory", F_get_directory, 1},
    {"get_directory_alt", F_get_directory_alt, 2},
};

}  // namespace

// A span over the static table, so it stays valid for the whole program.
std::span<const BuiltinDef> Dialog_Builtins() { return kBuiltins; }
