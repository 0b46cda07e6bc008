// The game step: every pass of a frame in its fixed order, with the deferred
// list changes and the early stop on a room change after each pass, and the
// drawing pass with its per-view loop and depth merge. Passes of subsystems that
// live elsewhere (input, sockets, paths, collisions, particles, physics, the
// drawing primitives) are reached through StepHooks.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "value/builtin.h"

class CInstance;
class CRoom;
struct RoomBackground;
struct RoomTile;
struct RoomView;

struct StepRect {
  double x = 0, y = 0, w = 0, h = 0;
};

struct StepHooks {
  std::function<void()> loadQueuedGame;     // game_load
  std::function<void()> inputStartOfStep;
  std::function<void()> platformServices;
  std::function<bool()> freezeInactive;     // the freeze option is on and the window is inactive
  std::function<bool()> takeWindowResized;  // true once per size change
  std::function<void()> pollSockets;        // and the platform callbacks
  std::function<void()> keyboardPass;
  std::function<void()> joystickPass;
  std::function<bool()> windowVisible;
  std::function<void()> mousePass;
  // Moves the instance along its path; true when the end was reached.
  std::function<bool(CInstance*)> advancePath;
  std::function<void()> physicsStep;  // rooms with a physics world
  std::function<void()> asyncEvents;
  std::function<void()> collisionPass;
  std::function<void()> particleStep;

  // Drawing. layoutViews publishes the view-to-port mapping (and clears the
  // screen for clear-display rooms); beginView(-1) is the whole room.
  std::function<void(const CRoom&)> layoutViews;
  std::function<void(int view, const RoomView* v)> beginView;
  std::function<void(int view)> endView;
  std::function<void(int32_t colour)> clearToColour;
  std::function<bool(int32_t background)> backgroundExists;
  std::function<void(const RoomBackground&)> drawBackground;
  std::function<void(const RoomTile&)> drawTile;
  std::function<void(CInstance*)> drawInstance;  // the default drawing (a sprite exists)
  // Particle systems that draw themselves: (id, depth).
  std::function<void(std::vector<std::pair<int32_t, float>>&)> particleSystems;
  std::function<void(int32_t system)> drawParticleSystem;
  std::function<void(float depth)> setDrawDepth;  // 3D mode only
  std::function<bool()> mode3D;
  std::function<void()> beginGui;
  std::function<void()> drawCursor;
};
StepHooks& Step_Hooks();

void Run_Step();
void DrawingPass();

// Time of the previous step's start; delta_time.
int64_t Step_DeltaTime();
void Step_Reset();  // the clock of delta_time (StartGame, tests)
void Step_SetWindowResized();

// ---- Pure parts -------------------------------------------------------------------------

enum class DrawKind : uint8_t { Instance, Tile, Particles };
struct DrawItem {
  DrawKind kind;
  int32_t index;  // into the stream it came from
  bool operator==(const DrawItem&) const = default;
};
// Merges three streams, each already in descending depth, into drawing order:
// at equal depth an instance before a particle system before a tile.
void Step_DepthMerge(std::span<const float> instances, std::span<const float> tiles, std::span<const float> particles,
                     std::vector<DrawItem>& out);
// The culling rectangle of a view: the view rectangle, widened for a rotated view.
StepRect Step_ViewCullRect(const RoomView& v);
// Whether a tile's scaled rectangle meets the culling rectangle.
bool Step_TileVisibleIn(const RoomTile& t, const StepRect& cull);
// Inside tests of the boundary events (box of an instance: left, top, right, bottom).
bool Step_InsideRoom(double left, double top, double right, double bottom, double width, double height);
bool Step_WhollyInside(double left, double top, double right, double bottom, double x, double y, double width,
                       double height);
// Friction applied to a speed: toward 0, never past it.
double Step_ApplyFriction(double speed, double friction);

// score, lives, health, delta_time and the No More Lives / Health events.
void Step_BindVariables();
