// Rooms and the game step: the ROOM chunk, the room built-ins and variables,
// entering the first room, room changes, and the step with its passes and drawing.
#include "app/wiring.h"

#include "code/functions.h"
#include "code/groups.h"
#include "collision/collision.h"
#include "gamedata/gamedata.h"
#include "graphics/display.h"
#include "input/input.h"
#include "instance/instance.h"
#include "object/object.h"
#include "platform/window.h"
#include "room/room.h"
#include "runner/runner.h"
#include "step/runner_hooks.h"
#include "step/step.h"
#include "variable/variable.h"

namespace {

ViewDesc ToViewDesc(const RoomView& v) {
  ViewDesc d;
  d.visible = v.visible;
  d.xview = v.xview;
  d.yview = v.yview;
  d.wview = v.wview;
  d.hview = v.hview;
  d.xport = v.xport;
  d.yport = v.yport;
  d.wport = v.wport;
  d.hport = v.hport;
  d.angle = v.angle;
  d.surfaceId = v.surfaceId;
  return d;
}

// The step's view of the instances for the keyboard and mouse passes. An instance
// is under the mouse when the point hits it, precisely when its sprite is precise.
class StepInputDispatch : public IInputDispatch {
 public:
  void PerformAll(int32_t type, int32_t number) override { Event_DispatchList(type, number); }
  void PerformUnderMouse(int32_t type, int32_t number, IntPoint at, const IntPoint* notAt) override {
    struct Ctx {
      int32_t type, number;
      IntPoint at;
      const IntPoint* notAt;
    } ctx{type, number, at, notAt};
    Event_WalkList(type, number, Event_AdvanceStamp(),
                   [](CInstance* inst, void* c) {
                     auto* x = static_cast<Ctx*>(c);
                     auto in = [inst](IntPoint p) {
                       return Collision_Point(inst, static_cast<float>(p.x), static_cast<float>(p.y), true);
                     };
                     if (in(x->at) && !(x->notAt && in(*x->notAt))) PerformEvent(inst, inst, x->type, x->number);
                   },
                   &ctx);
  }
};

void Wire() {
  Room_RegisterChunkReader();
  GameData_SetPrepareStep(PrepareStep::Room, Room_Prepare);
  Variable_AddBuiltinBinder(Room_BindVariables);
  Variable_AddBuiltinBinder(Step_BindVariables);
  RoomHooks& r = Room_Hooks();
  r.clearInput = Input_ClearAll;
  r.clearVirtualButtons = Input_OnRoomChange;
  r.currentPortSize = [](int32_t* w, int32_t* h) {
    *w = Graphics().portWidth;
    *h = Graphics().portHeight;
  };
  r.screenSize = [](int32_t* w, int32_t* h) {
    *w = static_cast<int32_t>(Display_Width());
    *h = static_cast<int32_t>(Display_Height());
  };
  r.setPortSize = [](int32_t w, int32_t h) {
    Graphics().portWidth = w;
    Graphics().portHeight = h;
    Graphics_SetViewport(0, 0, w, h);
    Graphics_SetViewProjection(0, 0, w, h, 0);
  };
  r.drawRoom = DrawingPass;

  static StepInputDispatch dispatch;
  StepHooks& s = Step_Hooks();
  s.inputStartOfStep = Input_StartOfStep;
  s.keyboardPass = [] { Input_KeyboardPass(dispatch); };
  // A headless run's offscreen window stands for a visible one, so playback files
  // can drive the mouse there.
  s.windowVisible = [] { return Window_Exists() && (Window_Headless() || Window_Shown()); };
  s.mousePass = [] { Input_MousePass(dispatch); };
  s.freezeInactive = [] { return GameData_Get().options.freezeWhenInactive && !Graphics().focus; };
  s.layoutViews = [](const CRoom& room) {
    ViewDesc views[kRoomViews];
    if (room.s.viewsEnabled)
      for (int i = 0; i < kRoomViews; ++i) views[i] = ToViewDesc(room.s.views[i]);
    Graphics_LayoutViews(views, room.s.width, room.s.height, room.s.viewsEnabled && room.s.clearDisplay);
  };
  s.beginView = [](int i, const RoomView* v) { Graphics_BeginView(i, v ? ToViewDesc(*v) : ViewDesc{}); };
  s.endView = [](int i) {
    CRoom* room = Room_Running();
    if (room && i >= 0) Graphics_EndView(i, ToViewDesc(room->s.views[i]));
  };
  s.beginGui = Graphics_BeginGui;

  Step_InstallRunnerHooks();
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Game, [] { Function_RegisterAll(Room_GameBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Resource, [] { Function_RegisterAll(Room_ResourceBuiltins()); });
}

}  // namespace

const Subsystem kWireRooms = {"rooms", Wire, AddBuiltins, Room_Clear};
