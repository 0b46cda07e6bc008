// Saving and loading the whole game state: the run values, the global
// variables, every running and stored room with its instances, tiles,
// backgrounds and views, and the virtual buttons, as one byte stream.
//
// Loading is staged: the whole stream is read and checked into new rooms and
// instances held aside before anything of the running game changes, so a
// damaged or foreign stream leaves the game as it was.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int32_t kSaveStateMarker = 851;

// True when a room of the table uses a physics world (such games cannot be saved).
bool SaveState_UsesPhysics();
// The state of the running game as a stream (instance bounding boxes are
// brought up to date first).
std::vector<uint8_t> SaveState_Write();

// What reading a stream found.
enum class LoadResult { Loaded, NotSaved, Damaged };
// A stream read and checked, not yet applied. Freeing it frees what it holds.
struct StagedState;
struct StagedStateDeleter {
  void operator()(StagedState* s) const;
};
using StagedStatePtr = std::unique_ptr<StagedState, StagedStateDeleter>;
// Reads the whole stream; on NotSaved (the marker is wrong) or Damaged (truncated
// or inconsistent) nothing is returned and nothing of the game has changed.
LoadResult SaveState_Read(const uint8_t* data, size_t size, StagedStatePtr* out);
// Puts a staged state in place of the running game. No event runs.
void SaveState_Apply(StagedStatePtr state);

// ---- The queue of game_load -------------------------------------------------------------------

// False (and the warning logged) when a load already waits.
bool SaveState_Queue(std::vector<uint8_t> bytes);
bool SaveState_HasQueued();
// The first action of a step: reads the queued stream and applies it when it is
// sound; a damaged or foreign one is logged and the game stays as it was.
void SaveState_ApplyQueued();
void SaveState_ClearQueue();
