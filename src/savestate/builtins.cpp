#include "savestate/builtins.h"

#include <string>

#include "buffer/buffer.h"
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

// The state goes in at the buffer's position, which moves past it. A grow buffer
// grows; any other kind must have the room, since half a state is no state.
void F_game_save_buffer(Value&, CInstance*, CInstance*, int argc, Value* args) {
  int32_t id = Arg_Index(args[0]);
  IBuffer* buffer = BufferTable_Get(id);
  if (!buffer) {
    OutputConsole.Output("WARNING: No buffer available for %d\n", id);
    return;
  }
  if (SaveState_UsesPhysics()) {
    ReportRuntimeError("ERROR: game_save unavailable for rooms using physics", true);
    return;
  }
  std::vector<uint8_t> bytes = SaveState_Write();
  const int64_t at = buffer->position();
  const int64_t end = at + static_cast<int64_t>(bytes.size());
  if (end > kBufferMaxSize || (buffer->kind() != BufferKind::Grow && end > buffer->size()) ||
      (buffer->kind() == BufferKind::Grow && end > buffer->size() && !buffer->Resize(static_cast<int32_t>(end)))) {
    OutputConsole.Output("WARNING: Game save failed, buffer %d cannot hold the state\n", id);
    return;
  }
  buffer->CopyIn(bytes.data(), static_cast<int32_t>(bytes.size()), static_cast<int32_t>(at));
  buffer->Seek(1, static_cast<int32_t>(bytes.size()));
}

// The buffer's bytes from its start are taken now, so the game may change or
// delete the buffer before the load is applied at the next step.
void F_game_load_buffer(Value&, CInstance*, CInstance*, int argc, Value* args) {
  int32_t id = Arg_Index(args[0]);
  IBuffer* buffer = BufferTable_Get(id);
  if (!buffer) {
    OutputConsole.Output("WARNING: No buffer available for %d\n", id);
    return;
  }
  std::span<const uint8_t> bytes = buffer->Bytes();
  SaveState_Queue(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

constexpr BuiltinDef kGame[] = {
    {"game_save", F_game_save, 1},
    {"game_load", F_game_load, 1},
    {"game_save_buffer", F_game_save_buffer, 1},
    {"game_load_buffer", F_game_load_buffer, 1},
};

}  // namespace

std::span<const BuiltinDef> SaveState_GameBuiltins() { return kGame; }
