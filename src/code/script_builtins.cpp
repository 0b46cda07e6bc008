// The script built-ins: script_exists, script_get_name, script_execute and the
// rest of the resource group; code_is_compiled and zol_release_mode.
#include <vector>

#include "code/code.h"
#include "code/error_report.h"
#include "code/functions.h"
#include "code/scripts.h"
#include "value/builtin.h"

namespace {

// A missing argument gives 0.
void F_script_exists(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  result = Value_Real(argc >= 1 && Script_Exists(Arg_Index(args[0])) ? 1 : 0);
}

void F_script_get_name(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  int32_t i = argc >= 1 ? Arg_Index(args[0]) : -1;
  // A missing or unknown index gives Value_String(nullptr).
  result = Script_Exists(i) ? Value_String(Script_GetName(i)) : Value_String(nullptr);
}

void F_script_get_text(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  int32_t i = argc >= 1 ? Arg_Index(args[0]) : -1;
  CScript* s = Script_Get(i);
  // The source is returned only in text mode and for an existing script; otherwise the result is
  // an empty string.
  result = Value_String(Code_GetMode() == CodeMode::Text && s ? s->source.c_str() : "");
}

// The first argument must be a real naming an existing script, else result is left untouched; at
// most 15 arguments after it are passed on, e.g. argc 20 passes 15 and argc 1 passes none.
void F_script_execute(Value& result, CInstance* self, CInstance* other, int argc, Value* args) {
  if (argc < 1 || !args[0].IsReal() || !Script_Exists(Arg_Index(args[0]))) {
    ReportRuntimeError("Trying to execute non-existing script.", false);
    return;
  }
  int32_t index = Arg_Index(args[0]);
  int count = argc - 1 > 15 ? 15 : argc - 1;
  if (!Script_Execute(index, self, other, count, &result, args + 1)) {
    ReportRuntimeError(Code_LastError().c_str(), false);
    // The last error is cleared after reporting so a later failure does not show it again.
    Code_SetLastError("");
  }
}

// Registered with -1 (any count), so the count is checked here; zero arguments always give 1.
void F_code_is_compiled(Value& result, CInstance*, CInstance*, int argc, Value*) {
  if (argc != 0) {
    ReportRuntimeError("Illegal argument count", false);
    return;
  }
  result = Value_Real(1);
}

struct ReleaseVariant {
  const char* name;
  BuiltinHandler checked;
  BuiltinHandler unchecked;
};
std::vector<ReleaseVariant>& ReleaseVariants() {
  static std::vector<ReleaseVariant> v;
  return v;
}

// A value above 0.5 installs every variant's unchecked handler, anything else its checked one; a
// variant whose name is not in the table is skipped.
void F_zol_release_mode(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (argc != 1 || !args[0].IsReal()) {
    ReportRuntimeError("Too few arguments to zol_release_mode()", false);
    return;
  }
  bool fast = args[0].AsReal() > 0.5;
  for (const ReleaseVariant& v : ReleaseVariants()) Function_SetHandler(v.name, fast ? v.unchecked : v.checked);
}

// script_name and script_get_name share one handler; -1 accepts any argument count.
const BuiltinDef kResourceBuiltins[] = {
    {"script_exists", F_script_exists, 1},
    {"script_get_name", F_script_get_name, 1},
    {"script_name", F_script_get_name, 1},
    {"script_get_text", F_script_get_text, 1},
    {"script_execute", F_script_execute, -1},
};
const BuiltinDef kKorvoBuiltins[] = {
    {"code_is_compiled", F_code_is_compiled, -1},
    {"zol_release_mode", F_zol_release_mode, -1},
};
}  // namespace

// Only the name pointer is stored, so it must outlive the variant; the handlers take effect only
// at the next zol_release_mode call.
void Script_AddReleaseVariant(const char* name, BuiltinHandler checked, BuiltinHandler unchecked) {
  ReleaseVariants().push_back({name, checked, unchecked});
}

std::span<const BuiltinDef> Script_ResourceBuiltins() { return kResourceBuiltins; }
std::span<const BuiltinDef> Script_KorvoBuiltins() { return kKorvoBuiltins; }
