#include "savestate/builtins.h"

#include <string>

#include "code/error_report.h"
#include "core/console.h"
#include "savestate/save_files.h"
#include "savestate/savestate.h"

namespace {

void F_game_save(Value&, CInstance*, CInstance*, int argc, Value* args) {
  std::string name(Arg_TextView(argc, args, 0, {}));
  if (SaveState_UsesPhysics()) {
    ReportRuntimeError("ERROR: game_save unavailable for rooms using physics", true);
    return;
  }
  if (!SaveFile_Write(name, SaveState_Write()))
    OutputConsole.Output("WARNING: Game save failed, %s could not be written\n", name.c_str());
}

void F_game_load(Value&, CInstance*, CInstance*, int argc, Value* args) {
  std::string name(Arg_TextView(argc, args, 0, {}));
  std::vector<uint8_t> bytes;
  std::string shown;
  if (!SaveFile_Read(name, bytes, shown)) {
    OutputConsole.Output("WARNING: Game load failed, %s not found\n", shown.c_str());
    return;
  }
  SaveState_Queue(std::move(bytes));
}

constexpr BuiltinDef kGame[] = {
    {"game_save", F_game_save, 1},
    {"game_load", F_game_load, 1},
};

}  // namespace

std::span<const BuiltinDef> SaveState_GameBuiltins() { return kGame; }
