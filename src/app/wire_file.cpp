/*
 * Sets up the file layer at start-up: the options reader for the game data, the file and
 * debug_mode variables, the command-line words and the program directory, plus the file and ini
 * built-ins.
 */
#include <cstdlib>

#include "app/wiring.h"
#include "code/functions.h"
#include "code/groups.h"
#include "file/file.h"
#include "gamedata/gamedata.h"
#include "input/input.h"
#include "runner/cmdline.h"
#include "runner/runner.h"
#include "variable/variable.h"
#include "vm/vm.h"

namespace {

// options.ini beside the game data: debug and trace switches, virtual buttons.
// The orientation keys have no effect on this platform.
void ReadOptions(const std::string& path) {
  IniFile ini;
  // When File_LoadIni fails, no option is changed.
  if (!File_LoadIni(path, ini)) return;
  auto on = [&](const char* key) {
    const std::string* v = ini.Find("DEFAULT", key);
    // A key is on when it is present and its text parses to a nonzero number, so "1" and "0.5" are
    // on, while "0" and "yes" are off.
    return v && std::atof(v->c_str()) != 0;
  };
  RunOptions& o = Runner_Options();
  if (on("Debug")) o.debug = true;
  if (on("Trace")) {
    o.trace = true;
    VM_SetTrace(true);
  }
  // The callback reports whether the key exists and writes value only in that case.
  Input_LoadVirtualButtons([&](const char* section, const char* key, std::string& value) {
    const std::string* v = ini.Find(section, key);
    if (v) value = *v;
    return v != nullptr;
  });
}

void Wire() {
  GameData_SetOptionsReader(ReadOptions);
  Variable_AddBuiltinBinder(File_BindVariables);
  Variable_AddBuiltinBinder([] {
    Variable_BindBuiltin("debug_mode",
                         [](CInstance*, int32_t, Value* out) {
                           *out = Value_Real(Runner_Options().debug ? 1 : 0);
                           return true;
                         },
                         nullptr);
  });
  std::vector<std::string> words;
  const char* line = CommandLine_Buffer();
  std::string token;
  // Tokens are collected until NextCommandLineToken gives an empty one.
  for (size_t pos = NextCommandLineToken(line, 0, token); !token.empty(); pos = NextCommandLineToken(line, pos, token))
    words.push_back(token);
  const std::string exe = ExecutablePath();
  // The first word becomes the full executable path only when both are known.
  if (!words.empty() && !exe.empty()) words[0] = exe;
  File_SetCommandWords(std::move(words));
  File_SetProgramDirectory(ProgramDirectory(exe));
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::File, [] {
    Function_RegisterAll(File_Builtins());
    Function_RegisterAll(Ini_Builtins());
  });
}

}  // namespace

const Subsystem kWireFile = {"file", Wire, AddBuiltins, File_Shutdown};
