// Run_Step and the drawing pass.
#include "step/step.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "core/clock.h"
#include "core/numeric.h"
#include "instance/instance.h"
#include "object/object.h"
#include "room/room.h"
#include "runner/runner.h"
#include "variable/variable.h"

namespace {

// Subsystem callbacks filled in through Step_Hooks(). Every use in this file first tests that the
// hook is set, so an empty hook just skips its part of the step.
StepHooks g_hooks;
// Start time of the previous step in microseconds. It is -1 before the first step after
// Step_Reset, which makes that step's delta_time 0.
int64_t g_previousStart = -1;
// Microseconds between the starts of the current and the previous step, as read by delta_time.
int64_t g_deltaTime = 0;
// Set by Step_SetWindowResized and cleared when Run_Step runs the Resize draw events.
bool g_windowResized = false;
// Both flags are recomputed by AnimationPass each step. When no live instance had a running
// timeline or a path at that moment, TimeLinePass returns at once and MotionPass skips
// advancePath, so one started later in the same step first moves in the next step.
bool g_anyTimeLine = false;
bool g_anyPath = false;

// After a pass: the deferred list changes, then true when the step must stop.
bool StopAfterPass() {
  ApplyDeferredChanges();
  return Runner().newRoom != kNewRoomNone;
}

// An unset hook reads as false, so an unset freezeInactive never freezes and an unset mode3D means
// 2D drawing.
bool Call(const std::function<bool()>& f) { return f && f(); }

// Runs before the Step events. It saves the previous position and path position, then advances the
// image index by imageSpeed and wraps it once by the sprite's frame count, with an Animation End
// event on each wrap. With 4 frames, index 3.5 and speed 0.5, the index reaches 4.0, truncates to
// 4 and wraps to 0. Going backward, -0.25 wraps to 3.75.
void AnimationPass() {
  g_anyTimeLine = false;
  g_anyPath = false;
  // The next instance is read before any event runs, so the walk goes on even if an event moves or
  // unlinks the current one.
  for (CInstance* inst = Instance_Lists().activeFirst; inst;) {
    CInstance* next = inst->next;
    if (inst->Live()) {
      inst->xprevious = inst->x;
      inst->yprevious = inst->y;
      inst->pathPositionPrevious = inst->pathPosition;
      inst->imageIndex += inst->imageSpeed;
      auto n = static_cast<float>(Instance_SpriteFrames(inst->spriteIndex));
      if (std::trunc(inst->imageIndex) >= n) {
        inst->imageIndex -= n;
        PerformEvent(inst, inst, kEvOther, kOtherAnimationEnd);
      } else if (inst->imageIndex < 0) {
        inst->imageIndex += n;
        PerformEvent(inst, inst, kEvOther, kOtherAnimationEnd);
      }
      if (inst->timelineIndex >= 0 && inst->timelineRunning) g_anyTimeLine = true;
      if (inst->pathIndex >= 0) g_anyPath = true;
    }
    inst = next;
  }
}

// Steps each live instance with a running timeline, skipping those whose creation stamp is later
// than the stamp taken as the pass begins.
void TimeLinePass() {
  if (!g_anyTimeLine) return;
  int64_t stamp = Event_AdvanceStamp();
  for (CInstance* inst = Instance_Lists().activeFirst; inst;) {
    CInstance* next = inst->next;
    if (inst->Live() && inst->timelineIndex >= 0 && inst->timelineRunning && inst->creationStamp <= stamp)
      TimeLine_StepInstance(inst);
    inst = next;
  }
}

// Counts down alarms one alarm number at a time, for the instances the event walk visits. A
// negative alarm is off, and the event fires when the count reaches exactly 0. An alarm set to 3
// fires on the third step, drops to -1 on the next and stays off until set again.
void AlarmPass() {
  int64_t stamp = Event_AdvanceStamp();
  for (int32_t a = 0; a < kAlarmCount; ++a) {
    // The callback captures nothing, so the alarm number reaches it through the context pointer.
    Event_WalkList(kEvAlarm, a, stamp,
                   [](CInstance* inst, void* c) {
                     int32_t i = *static_cast<int32_t*>(c);
                     if (inst->alarms[i] < 0) return;
                     inst->alarms[i] -= 1;
                     if (inst->alarms[i] == 0) PerformEvent(inst, inst, kEvAlarm, i);
                   },
                   &a);
  }
}

// Rooms with a physics world hand all movement to physicsStep and skip friction, gravity, paths
// and speeds here. Without that hook, such rooms move like ordinary rooms.
void MotionPass(const CRoom* room) {
  if (room && room->physicsWorld && g_hooks.physicsStep) {
    g_hooks.physicsStep();
    return;
  }
  int64_t stamp = Event_AdvanceStamp();
  for (CInstance* inst = Instance_Lists().activeFirst; inst;) {
    CInstance* next = inst->next;
    if (inst->Live()) {
      if (inst->friction != 0)
        Instance_SetSpeed(inst, static_cast<float>(Step_ApplyFriction(inst->speed, inst->friction)));
      if (inst->gravity != 0) {
        // Gravity is added to the speed components from its direction in degrees, and the sine is
        // subtracted so that direction 90 lowers y. Direction 270 gives cos 0 and sin -1, adding
        // the full gravity to vspeed.
        double rad = inst->gravityDirection * 3.14159265358979323846 / 180.0;
        inst->hspeed = static_cast<float>(inst->hspeed + inst->gravity * std::cos(rad));
        inst->vspeed = static_cast<float>(inst->vspeed - inst->gravity * std::sin(rad));
        Instance_ComputeSpeedDirection(inst);
      }
      // advancePath runs before the stamp test, so an instance created during this pass still
      // moves along its path but gets no End of Path event. No event fires either for an instance
      // the move left dead.
      if (g_anyPath && inst->pathIndex >= 0 && g_hooks.advancePath && g_hooks.advancePath(inst) &&
          inst->creationStamp <= stamp && inst->Live())
        PerformEvent(inst, inst, kEvOther, kOtherEndOfPath);
      if (inst->hspeed != 0 || inst->vspeed != 0) {
        inst->x += inst->hspeed;
        inst->y += inst->vspeed;
        // Flags the bounding box as out of date after the move; BoxOf brings it up to date before
        // the boundary tests.
        inst->bboxDirty = 1;
      }
    }
    inst = next;
  }
}

struct Box {
  double left, top, right, bottom;
};
// With a sprite or a mask, the instance's bounding box is used after being brought up to date;
// otherwise the box shrinks to the point x, y.
Box BoxOf(CInstance* inst) {
  if (Instance_HasSprite(inst->spriteIndex) || Instance_HasSprite(inst->maskIndex)) {
    Instance_EnsureBoundingBox(inst);
    return {static_cast<double>(inst->bboxLeft), static_cast<double>(inst->bboxTop),
            static_cast<double>(inst->bboxRight), static_cast<double>(inst->bboxBottom)};
  }
  return {inst->x, inst->y, inst->x, inst->y};
}

// One context serves all the walks of BoundaryPass. view is set before each view walk and read
// back by the captureless callbacks.
struct BoundaryContext {
  const CRoom* room;
  int32_t view;
};

// The Outside event fires once when the box stops meeting the room and is latched by outside until
// the box meets it again. The Boundary event fires every step any part of the box is past an edge.
// In a 640-wide room, a box from 630 to 650 still meets the room, so no Outside event fires, but
// it is not wholly inside, so Boundary fires. Each walk takes a fresh stamp.
void BoundaryPass(const CRoom* room) {
  if (!room) return;
  BoundaryContext ctx{room, 0};
  Event_WalkList(kEvOther, kOtherOutside, Event_AdvanceStamp(),
                 [](CInstance* inst, void* c) {
                   const RoomSettings& s = static_cast<BoundaryContext*>(c)->room->s;
                   Box b = BoxOf(inst);
                   // Touching edges count as meeting: a box whose right edge is exactly 0 is still
                   // inside.
                   if (Step_InsideRoom(b.left, b.top, b.right, b.bottom, s.width, s.height)) {
                     inst->outside = 0;
                   } else if (!inst->outside) {
                     inst->outside = 1;
                     PerformEvent(inst, inst, kEvOther, kOtherOutside);
                   }
                 },
                 &ctx);
  Event_WalkList(kEvOther, kOtherBoundary, Event_AdvanceStamp(),
                 [](CInstance* inst, void* c) {
                   const RoomSettings& s = static_cast<BoundaryContext*>(c)->room->s;
                   Box b = BoxOf(inst);
                   if (!Step_WhollyInside(b.left, b.top, b.right, b.bottom, 0, 0, s.width, s.height))
                     PerformEvent(inst, inst, kEvOther, kOtherBoundary);
                 },
                 &ctx);
  if (!room->s.viewsEnabled) return;
  for (int32_t i = 0; i < kRoomViews; ++i) {
    if (!room->s.views[i].visible) continue;
    ctx.view = i;
    // Event 40 + i fires every step the box misses visible view i entirely; it is not latched like
    // the room's Outside event.
    Event_WalkList(kEvOther, 40 + i, Event_AdvanceStamp(),
                   [](CInstance* inst, void* c) {
                     auto* x = static_cast<BoundaryContext*>(c);
                     const RoomView& v = x->room->s.views[x->view];
                     Box b = BoxOf(inst);
                     // Edges that touch count as overlapping.
                     bool overlaps = b.right >= v.xview && b.left <= static_cast<double>(v.xview) + v.wview &&
                                     b.bottom >= v.yview && b.top <= static_cast<double>(v.yview) + v.hview;
                     if (!overlaps) PerformEvent(inst, inst, kEvOther, 40 + x->view);
                   },
                   &ctx);
  }
  for (int32_t i = 0; i < kRoomViews; ++i) {
    if (!room->s.views[i].visible) continue;
    ctx.view = i;
    // Event 50 + i fires every step the box is not wholly inside visible view i.
    Event_WalkList(kEvOther, 50 + i, Event_AdvanceStamp(),
                   [](CInstance* inst, void* c) {
                     auto* x = static_cast<BoundaryContext*>(c);
                     const RoomView& v = x->room->s.views[x->view];
                     Box b = BoxOf(inst);
                     if (!Step_WhollyInside(b.left, b.top, b.right, b.bottom, v.xview, v.yview, v.wview, v.hview))
                       PerformEvent(inst, inst, kEvOther, 50 + x->view);
                   },
                   &ctx);
  }
}

// Moves every background by its speeds once a step. Run_Step calls this after drawing, so a frame
// shows the positions before this step's scroll.
void ScrollBackgrounds(CRoom* room) {
  if (!room) return;
  for (RoomBackground& b : room->s.backgrounds) {
    b.x += b.hspeed;
    b.y += b.vspeed;
  }
}

// ---- Drawing ---------------------------------------------------------------------------------

bool BackgroundExists(int32_t index) { return g_hooks.backgroundExists && g_hooks.backgroundExists(index); }

// An object with a Draw handler draws itself through it, even without a sprite. Otherwise the
// default drawing runs only when the sprite exists.
void DrawInstance(CInstance* inst) {
  if (GetEventHandler(inst->object, kEvDraw, kDrawNormal)) {
    PerformEvent(inst, inst, kEvDraw, kDrawNormal);
  } else if (Instance_HasSprite(inst->spriteIndex) && g_hooks.drawInstance) {
    g_hooks.drawInstance(inst);
  }
}

// Draws one view, or the whole room, in this order: colour fill, back backgrounds, the
// depth-merged instances, tiles and particle systems, then foreground backgrounds. cull limits
// only the tiles; instances and particle systems are not culled here.
void DrawRoomView(CRoom* room, const StepRect& cull) {
  const RoomSettings& s = room->s;
  if (s.showColour && g_hooks.clearToColour) g_hooks.clearToColour(s.colour);
  // 3D depth needs both mode3D returning true and a setDrawDepth hook.
  bool depth3D = Call(g_hooks.mode3D) && g_hooks.setDrawDepth;
  if (depth3D) g_hooks.setDrawDepth(11000);  // 12000 capped
  for (const RoomBackground& b : s.backgrounds)
    if (b.visible && !b.foreground && BackgroundExists(b.index) && g_hooks.drawBackground) g_hooks.drawBackground(b);

  // The three streams, greatest depth first. A Draw event may draw the room again
  // (onto a surface), so each nesting level keeps buffers of its own; tiles are
  // copies because a Draw event may add or delete tiles, which moves the list.
  struct PassBuffers {
    std::vector<CInstance*> instances;
    std::vector<float> instanceDepths, tileDepths, particleDepths;
    std::vector<RoomTile> tiles;
    std::vector<std::pair<int32_t, float>> systems;
    std::vector<DrawItem> order;
  };
  // A deque keeps outer levels' buffers in place when a nested call adds a level, so buf stays
  // valid. Levels are never removed and are reused by later frames.
  static std::deque<PassBuffers> levels;
  static size_t nesting = 0;
  if (levels.size() <= nesting) levels.emplace_back();
  PassBuffers& buf = levels[nesting];
  // Raises the nesting level for the rest of this call and lowers it on any exit, so a Draw event
  // that draws the room again takes the next level's buffers.
  struct Nest {
    Nest() { ++nesting; }
    ~Nest() { --nesting; }
  } nest;
  std::vector<CInstance*>& insts = buf.instances;
  std::vector<RoomTile>& tileList = buf.tiles;
  std::vector<std::pair<int32_t, float>>& systemList = buf.systems;
  const std::vector<DrawItem>& items = buf.order;
  insts.clear();
  buf.instanceDepths.clear();
  tileList.clear();
  buf.tileDepths.clear();
  systemList.clear();
  buf.particleDepths.clear();
  // Step_DepthMerge expects each stream in descending depth. Instances are taken from the last
  // active one backward, and tiles in room order, which DrawingPass sorts first.
  for (CInstance* i = Instance_Lists().activeLast; i; i = i->prev) {
    if (!i->Live() || !i->visible) continue;
    insts.push_back(i);
    buf.instanceDepths.push_back(i->depth);
  }
  for (const RoomTile& t : room->tiles) {
    // Invisible tiles, tiles whose background does not exist and tiles outside the cull rectangle
    // are left out before merging.
    if (!t.visible || !BackgroundExists(t.background) || !Step_TileVisibleIn(t, cull)) continue;
    tileList.push_back(t);
    buf.tileDepths.push_back(t.depth);
  }
  if (g_hooks.particleSystems) g_hooks.particleSystems(systemList);
  // The sort is stable, so systems of equal depth keep the order the hook gave.
  std::stable_sort(systemList.begin(), systemList.end(), [](auto& x, auto& y) { return x.second > y.second; });
  for (auto& p : systemList) buf.particleDepths.push_back(p.second);
  Step_DepthMerge(buf.instanceDepths, buf.tileDepths, buf.particleDepths, buf.order);

  for (const DrawItem& it : items) {
    switch (it.kind) {
      case DrawKind::Instance: {
        // Indices point into this level's buffers, so events that change the live lists during
        // drawing do not shift them.
        CInstance* inst = insts[it.index];
        if (!inst->Live() || !inst->visible) break;  // destroyed by an earlier Draw event
        // Depths past 11000 are clamped, so nothing is placed deeper than the back backgrounds.
        if (depth3D) g_hooks.setDrawDepth(std::min(inst->depth, 11000.0f));
        DrawInstance(inst);
        break;
      }
      case DrawKind::Tile:
        if (depth3D) g_hooks.setDrawDepth(std::min(tileList[it.index].depth, 11000.0f));
        if (g_hooks.drawTile) g_hooks.drawTile(tileList[it.index]);
        break;
      case DrawKind::Particles:
        if (depth3D) g_hooks.setDrawDepth(std::min(systemList[it.index].second, 11000.0f));
        if (g_hooks.drawParticleSystem) g_hooks.drawParticleSystem(systemList[it.index].first);
        break;
    }
  }
  // Foreground backgrounds go at -12000, and the depth is left at -13000 when the view is done.
  if (depth3D) g_hooks.setDrawDepth(-12000);
  for (const RoomBackground& b : s.backgrounds)
    if (b.visible && b.foreground && BackgroundExists(b.index) && g_hooks.drawBackground) g_hooks.drawBackground(b);
  if (depth3D) g_hooks.setDrawDepth(-13000);
}

// ---- Variables ----------------------------------------------------------------------------------

bool GetScore(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Runner().score);
  return true;
}
bool SetScore(CInstance*, int32_t, const Value* v) {
  // Stored rounded to an integer by RoundToInt32.
  Runner().score = RoundToInt32(v->AsReal());
  return true;
}
bool GetLives(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Runner().lives);
  return true;
}
bool SetLives(CInstance*, int32_t, const Value* v) {
  double old = Runner().lives;
  Runner().lives = RoundToInt32(v->AsReal());
  // No More Lives fires only when lives go from above 0 to 0 or below: 1 to 0 fires, 0 to -1 does
  // not.
  if (old > 0 && Runner().lives <= 0) PerformEventAll(kEvOther, kOtherNoMoreLives);
  return true;
}
bool GetHealth(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Runner().health);
  return true;
}
bool SetHealth(CInstance*, int32_t, const Value* v) {
  double old = Runner().health;
  // Unlike score and lives, health is not rounded; No More Health fires on the same crossing from
  // above 0.
  Runner().health = v->AsReal();
  if (old > 0 && Runner().health <= 0) PerformEventAll(kEvOther, kOtherNoMoreHealth);
  return true;
}
bool GetDeltaTime(CInstance*, int32_t, Value* out) {
  *out = Value_Real(static_cast<double>(g_deltaTime));
  return true;
}

}  // namespace

StepHooks& Step_Hooks() { return g_hooks; }
int64_t Step_DeltaTime() { return g_deltaTime; }
// Clears the step clock and any pending resize, so the next step reports delta_time 0.
void Step_Reset() {
  g_previousStart = -1;
  g_deltaTime = 0;
  g_windowResized = false;
}
void Step_SetWindowResized() { g_windowResized = true; }

// Each pass from the Begin Step on is followed by StopAfterPass. When a room change is pending,
// the step returns there, which skips drawing, background scrolling and the step counter.
void Run_Step() {
  RunnerState& rs = Runner();
  // 1.
  int64_t now = GetTimeMicroseconds();
  // Starts at 1000000 and then 1016667 microseconds give a delta_time of 16667.
  g_deltaTime = g_previousStart < 0 ? 0 : now - g_previousStart;
  g_previousStart = now;
  // 2-5.
  if (g_hooks.loadQueuedGame) g_hooks.loadQueuedGame();
  if (g_hooks.inputStartOfStep) g_hooks.inputStartOfStep();
  if (g_hooks.platformServices) g_hooks.platformServices();
  // While frozen, the step returns before any event, drawing or counting, but the clock above has
  // already moved on.
  if (Call(g_hooks.freezeInactive)) return;
  // 6.
  if (g_windowResized || Call(g_hooks.takeWindowResized)) {
    g_windowResized = false;
    RemoveDestroyed();
    PerformEventAll(kEvDraw, kDrawResize);
    RemoveDestroyed();
  }
  // 7.
  AnimationPass();
  // 8-20, each followed by the deferred changes and the room-change check.
  Event_DispatchList(kEvStep, kStepBegin);
  if (StopAfterPass()) return;
  if (g_hooks.pollSockets) g_hooks.pollSockets();
  if (StopAfterPass()) return;
  TimeLinePass();
  if (StopAfterPass()) return;
  AlarmPass();
  if (StopAfterPass()) return;
  if (g_hooks.keyboardPass) g_hooks.keyboardPass();
  if (StopAfterPass()) return;
  if (g_hooks.joystickPass) g_hooks.joystickPass();
  if (StopAfterPass()) return;
  // The mouse pass runs only while the window is visible, or always when windowVisible is unset.
  if (g_hooks.mousePass && (!g_hooks.windowVisible || g_hooks.windowVisible())) g_hooks.mousePass();
  if (StopAfterPass()) return;
  Event_DispatchList(kEvStep, kStepNormal);
  if (StopAfterPass()) return;
  CRoom* room = Room_Running();
  MotionPass(room);
  if (StopAfterPass()) return;
  BoundaryPass(Room_Running());
  if (StopAfterPass()) return;
  if (g_hooks.asyncEvents) g_hooks.asyncEvents();
  if (StopAfterPass()) return;
  room = Room_Running();
  // Rooms with a physics world skip the collision pass here.
  if (!(room && room->physicsWorld) && g_hooks.collisionPass) g_hooks.collisionPass();
  if (StopAfterPass()) return;
  Event_DispatchList(kEvStep, kStepEnd);
  if (StopAfterPass()) return;
  // 21-23.
  if (g_hooks.particleStep) g_hooks.particleStep();
  // Destroyed instances are removed before drawing, so none of them is drawn.
  RemoveDestroyed();
  // With draw events disabled, drawing is skipped, but the lists are still settled and backgrounds
  // still scroll.
  if (rs.drawEventsEnabled) DrawingPass();
  ApplyDeferredChanges();
  ScrollBackgrounds(Room_Running());
  ApplyDeferredChanges();
  // 24.
  rs.stepCounter += 1;
}

// Draws each visible view when views are enabled, or else the whole room as view 0. Draw GUI
// events and the cursor follow once, over all views.
void DrawingPass() {
  CRoom* room = Room_Running();
  if (!room) return;
  // Views follow their instances before layout and drawing, so the frame uses this step's
  // positions.
  UpdateViewsFollow();
  Room_SortTiles(room->tiles);
  if (g_hooks.layoutViews) g_hooks.layoutViews(*room);
  if (room->s.viewsEnabled) {
    for (int32_t i = 0; i < kRoomViews; ++i) {
      const RoomView& v = room->s.views[i];
      if (!v.visible) continue;
      Room_SetViewCurrent(i);
      if (g_hooks.beginView) g_hooks.beginView(i, &v);
      // Each view is drawn with its own cull rectangle, widened when rotated.
      DrawRoomView(room, Step_ViewCullRect(v));
      if (g_hooks.endView) g_hooks.endView(i);
    }
  } else {
    Room_SetViewCurrent(0);
    if (g_hooks.beginView) g_hooks.beginView(-1, nullptr);
    DrawRoomView(room, {0, 0, static_cast<double>(room->s.width), static_cast<double>(room->s.height)});
    if (g_hooks.endView) g_hooks.endView(-1);
  }
  if (g_hooks.beginGui) g_hooks.beginGui();
  // Draw GUI runs only for live, visible instances with a handler, from the last active instance
  // backward, like the drawing streams.
  for (CInstance* inst = Instance_Lists().activeLast; inst;) {
    CInstance* prev = inst->prev;
    if (inst->Live() && inst->visible && GetEventHandler(inst->object, kEvDraw, kDrawGui))
      PerformEvent(inst, inst, kEvDraw, kDrawGui);
    inst = prev;
  }
  if (g_hooks.drawCursor) g_hooks.drawCursor();
}

// ---- Pure parts -------------------------------------------------------------------------------------

void Step_DepthMerge(std::span<const float> instances, std::span<const float> tiles, std::span<const float> particles,
                     std::vector<DrawItem>& out) {
  // At each turn the deepest head wins. A particle system wins only when strictly deeper than the
  // next instance and at least as deep as the next tile; an instance wins when at least as deep as
  // the next tile. Instances 5 and 0, tile 0 and particles 0 give instance 5, instance 0,
  // particles, tile.
  out.clear();
  out.reserve(instances.size() + tiles.size() + particles.size());
  size_t i = 0, t = 0, p = 0;
  // Depth read for a used-up stream; the hasI and hasT tests keep it from deciding anything.
  constexpr float kNone = -INFINITY;
  while (i < instances.size() || t < tiles.size() || p < particles.size()) {
    float di = i < instances.size() ? instances[i] : kNone;
    float dt = t < tiles.size() ? tiles[t] : kNone;
    bool hasI = i < instances.size(), hasT = t < tiles.size();
    if (p < particles.size()) {
      float dp = particles[p];
      if ((!hasI || dp > di) && (!hasT || dp >= dt)) {
        out.push_back({DrawKind::Particles, static_cast<int32_t>(p++)});
        continue;
      }
    }
    if (hasI && (!hasT || di >= dt)) out.push_back({DrawKind::Instance, static_cast<int32_t>(i++)});
    else if (hasT) out.push_back({DrawKind::Tile, static_cast<int32_t>(t++)});
    else out.push_back({DrawKind::Instance, static_cast<int32_t>(i++)});  // NaN depths: keep moving
  }
}

StepRect Step_ViewCullRect(const RoomView& v) {
  StepRect r{static_cast<double>(v.xview), static_cast<double>(v.yview), static_cast<double>(v.wview),
             static_cast<double>(v.hview)};
  // A rotated view becomes a square of side w + h around the view's centre, which holds the view
  // at any angle since w + h is at least the diagonal. A 320 by 240 view at 100, 50 gives -20,
  // -110, 560, 560.
  if (std::fabs(v.angle) >= 0.001) {
    r.x -= r.h / 2;
    r.y -= static_cast<double>(v.wview) / 2;
    double w = r.w;
    r.w += r.h;
    r.h += w;
  }
  return r;
}

bool Step_TileVisibleIn(const RoomTile& t, const StepRect& c) {
  // Negative scales flip the tile, so the edges are ordered: x 100, width 32 and xscale -1 give
  // left 68 and right 100. Touching edges count as visible.
  double w = t.width * static_cast<double>(t.xscale), h = t.height * static_cast<double>(t.yscale);
  double left = std::min<double>(t.x, t.x + w), right = std::max<double>(t.x, t.x + w);
  double top = std::min<double>(t.y, t.y + h), bottom = std::max<double>(t.y, t.y + h);
  return right >= c.x && left <= c.x + c.w && bottom >= c.y && top <= c.y + c.h;
}

bool Step_InsideRoom(double left, double top, double right, double bottom, double width, double height) {
  return right >= 0 && left <= width && bottom >= 0 && top <= height;
}

bool Step_WhollyInside(double left, double top, double right, double bottom, double x, double y, double width,
                       double height) {
  // Inclusive: a box exactly filling the rectangle is wholly inside.
  return left >= x && right <= x + width && top >= y && bottom <= y + height;
}

// Speed -3 with friction 0.5 gives -2.5, speed 0.3 gives 0, and speed 0 stays 0 whatever the
// friction.
double Step_ApplyFriction(double speed, double friction) {
  if (speed > 0) {
    double s = speed - friction;
    return s < 0 ? 0 : s;
  }
  if (speed < 0) {
    double s = speed + friction;
    return s > 0 ? 0 : s;
  }
  return 0;
}

void Step_BindVariables() {
  Variable_BindBuiltin("score", GetScore, SetScore);
  Variable_BindBuiltin("lives", GetLives, SetLives);
  Variable_BindBuiltin("health", GetHealth, SetHealth);
  // delta_time has no setter.
  Variable_BindBuiltin("delta_time", GetDeltaTime, nullptr);
}
