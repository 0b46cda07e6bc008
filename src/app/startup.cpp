// The composition root: wires the subsystems together and runs the start-up
// sequence, the main loop and the shutdown.
#include "app/startup.h"
#include "app/wiring.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "code/constants.h"
#include "code/error_report.h"
#include "code/functions.h"
#include "code/groups.h"
#include "code/scripts.h"
#include "collision/collision.h"
#include "compiler/compiler.h"
#include "core/clock.h"
#include "core/console.h"
#include "gamedata/gamedata.h"
#include "platform/dialogs.h"
#include "platform/dialogs_sdl.h"
#include "graphics/display.h"
#include "image/image.h"
#include "graphics/texture.h"
#include "instance/instance.h"
#include "input/input.h"
#include "object/object.h"
#include "platform/gfx_gl.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "room/room.h"
#include "runner/builtins.h"
#include "runner/cmdline.h"
#include "runner/game_files.h"
#include "runner/prepare.h"
#include "runner/runner.h"
#include "runner/unpack.h"
#include "stringmath/random.h"
#include "step/runner_hooks.h"
#include "step/step.h"
#include "stringmath/stringmath.h"
#include "value/builtin.h"
#include "variable/builtins.h"
#include "variable/variable.h"
#include "vm/vm.h"

namespace {

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileReadable(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Every subsystem wired through src/app/wire_<subsystem>.cpp, in start-up order.
// Built-ins register in this order within each function group; shutdown runs
// in reverse.
const Subsystem* const kSubsystems[] = {
    &kWireBatcher,
    &kWireSprites,
    &kWireBackgrounds,
    &kWireFile,
    &kWireBuffer,
    &kWireHash,
    &kWireCollision,
    &kWireFont,
    &kWireDs,
    &kWireDatetime,
    &kWireSavestate,
    &kWireParticle,
};

void Log(const char* line) { OutputConsole.Output("%s\n", line); }

// Each subsystem's built-ins, in their groups; the group order is fixed.
void AddBuiltinGroups() {
  FunctionGroups_Clear();
  FunctionGroups_Add(FunctionGroup::Game, [] { Function_RegisterAll(Runner_GameBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Math, [] { Function_RegisterAll(Value_Builtins()); });
  FunctionGroups_Add(FunctionGroup::Interaction, [] { Function_RegisterAll(Runner_InteractionBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Interaction, [] { Function_RegisterAll(Input_InteractionBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Math, [] { Function_RegisterAll(Math_Builtins()); });
  FunctionGroups_Add(FunctionGroup::Resource, [] {
    Function_RegisterAll(Constant_Builtins());
    Function_RegisterAll(Script_Builtins().first(5));  // script_*
  });
  FunctionGroups_Add(FunctionGroup::Korvo, [] { Function_RegisterAll(Script_Builtins().subspan(5)); });
  FunctionGroups_Add(FunctionGroup::Korvo, [] { Function_RegisterAll(Input_KorvoBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Misc, [] {
    Function_RegisterAll(Runner_MiscBuiltins());
    Function_RegisterAll(Variable_Builtins());
  });
  FunctionGroups_Add(FunctionGroup::Game, [] { Function_RegisterAll(Instance_Builtins()); });
  FunctionGroups_Add(FunctionGroup::Misc, [] { Function_RegisterAll(Event_Builtins()); });
  FunctionGroups_Add(FunctionGroup::Resource, [] {
    Function_RegisterAll(Object_Builtins());
    Function_RegisterAll(TimeLine_Builtins());
  });
  FunctionGroups_Add(FunctionGroup::Game, [] { Function_RegisterAll(Room_GameBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Resource, [] { Function_RegisterAll(Room_ResourceBuiltins()); });
  for (const Subsystem* sub : kSubsystems)
    if (sub->addBuiltins) sub->addBuiltins();
}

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

// Rooms and the game step: the ROOM chunk, the room built-ins and variables,
// entering the first room, room changes, and the step with its passes and drawing.
void WireRooms() {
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
    *w = static_cast<int32_t>(builtin::display_get_width());
    *h = static_cast<int32_t>(builtin::display_get_height());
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

// Objects, events, time lines and instances: their chunks, preparation, built-in
// variables and the interfaces variable access, `with` and the error report use.
void WireObjects() {
  Object_RegisterChunkReaders();
  GameData_SetPrepareStep(PrepareStep::TimeLine, TimeLine_Prepare);
  GameData_SetPrepareStep(PrepareStep::Object, [] {
    Instance_ResetIds(GameData_Get().info.lastInstanceId);
    return Object_Prepare();
  });
  Variable_AddBuiltinBinder(Instance_BindVariables);
  Variable_AddBuiltinBinder(Object_BindVariables);
  Object_InstallErrorHooks();
  Instance_InstallInterfaces();
}

// The error report's view of the run: -noerrors, the every-error-is-fatal switch,
// and the end of the game after a fatal error.
void WireErrorReport(const RunOptions& options) {
  Error_Install();
  Error_Settings().dialogsEnabled = options.showErrors;
  if (options.headless || !options.dialogsFile.empty())
    Dialogs_SetProvider(std::make_unique<ScriptedDialogs>(options.dialogsFile));
  else
    Dialogs_SetProvider(Dialogs_CreateSdl());
  Error_Hooks().endGame = [] {
    Runner().newRoom = kNewRoomAbort;
    Runner_PostQuit();
  };
  VM_SetErrorHandler(Error_VMFatal);
  Code_InstallErrorHooks();
  GameData_SetPrepareStep(PrepareStep::Constant, [] {
    Error_Settings().everyErrorFatal = GameData_Get().options.errorsFatal;
    return Code_Constant_Prepare();
  });
}

// Byte code, scripts and their call sites.
void WireCode() {
  VM_RegisterChunkReaders();
  Script_RegisterChunkReader();
  Function_RegisterChunkReader();
  VM_SetScriptResolver(Script_VMResolve);
  VM_SetMessagePump(PumpMessages);
  VM_SetTrace(Runner_Options().trace);
  Code_SetUseTreeInterpreter(!Runner_Options().compiledCode);
  Code_SetCompiler(Compiler_CompileCCode);
  Code_SetTreeRunner(Compiler_RunCCode);
  Compiler_SetGenerateCode(Runner_Options().compiledCode);
  GameData_SetPrepareStep(PrepareStep::Script, Script_Prepare);
}

// Keyboard and mouse: the window, the pump and the display behind the input layer.
void WireInput() {
  Variable_AddBuiltinBinder(Input_BindVariables);
  InputHooks& in = Input_Hooks();
  in.pumpMessages = PumpMessages;
  in.sleepMilliseconds = [](int64_t ms) { Clock_Source().SleepMilliseconds(ms); };
  in.canWaitForInput = [] {
    if (!Runner().running || !Window_Exists() || Window_Headless()) return false;
    Window_Show();  // a window never shown could not be typed into
    return true;
  };
  in.cursorPosition = [](int32_t& x, int32_t& y) {
    int cx = 0, cy = 0;
    Window_GetGlobalMouse(cx, cy);
    x = cx;
    y = cy;
  };
  in.mapContext = Graphics_MouseMapContext;
  in.asyncKeyState = Keys_AsyncKeyState;
  in.numLock = Keys_NumLockOn;
  in.setNumLock = Keys_SetNumLock;
  in.guiAndClientSize = [](int32_t& gw, int32_t& gh, int32_t& cw, int32_t& ch) {
    gw = static_cast<int32_t>(builtin::display_get_gui_width());
    gh = static_cast<int32_t>(builtin::display_get_gui_height());
    cw = Graphics().clientWidth;
    ch = Graphics().clientHeight;
  };
  Error_Hooks().clearInput = Input_ClearAll;
}

void WireSubsystems() {
  GameData_SetFunctionRegistrar([] {
    // The folders of the files game code names are known once the header is read.
    GameFiles_UseGame(Runner_Options().gameFile, std::string(GameData_Get().info.gameName));
    Function_RegisterAllGroups();
  });
  PrepareGame_SetSeedFunction(Random_SetSeed);
  WireCode();
  WireObjects();
  WireRooms();
  AddBuiltinGroups();
  Catalog_AddEnumerator(Function_ListCatalog);
  Catalog_AddEnumerator(Variable_ListCatalog);
  Catalog_AddEnumerator(Constant_ListCatalog);
  RunnerHooks& h = Runner_Hooks();
  h.pumpWindow = [] {
    WindowEvents ev = Window_Pump();
    std::vector<InputMessage> input;
    bool numLock = Keys_NumLockOn();
    for (const WindowEvent& e : ev.events) {
      Graphics_OnWindowEvent(e);
      input.clear();
      Keys_Translate(e, numLock, input);
      for (const InputMessage& m : input) Input_OnMessage(m);
    }
    Input_DeliverPosted();
    return ev.quit;
  };
  WireInput();

  Texture_RegisterChunkReaders();
  GraphicsHooks& g = Graphics_Hooks();
  g.createDevice = Gfx_CreateGLDevice;
  g.requestReset = [] { Runner().deviceResetRequested = true; };
  h.resetDevice = [] { Graphics_Reset(); };
  h.beginFrame = Graphics_FrameBegin;
  h.endFrame = Graphics_FrameEnd;
  h.onGameEnded = [] {
    const std::string& shot = Runner_Options().screenshotFile;
    if (!shot.empty() && !Graphics_SaveScreenshot(shot))
      OutputConsole.Output("Could not write the screenshot %s\n", shot.c_str());
  };
  for (const Subsystem* sub : kSubsystems)
    if (sub->wire) sub->wire();
}

// Start-up steps 1-9; false when the game cannot start.
bool StartUp(RunOptions& options, GameLocation& location) {
  if (!RunnerLoadGame(location)) return false;
  GameData& gd = GameData_Get();
  LoadSwitches switches{options.inAWindow, options.steam};

  Log("Get Resolution");
  GameData_Prepass(switches);
  Code_DecideMode();

  Log("Create Window");
  WindowConfig wc;
  wc.caption = std::string(gd.info.displayName);
  wc.width = gd.info.defaultWidth;
  wc.height = gd.info.defaultHeight;
  wc.headless = options.headless;
  wc.sizeable = (gd.info.flags & kDisplaySizeable) != 0;
  wc.fullScreen = (gd.info.flags & kDisplayFullScreen) != 0;
  Window_Create(wc);

  Log("Init Graphics");
  Log("GR_D3D_Init()");
  GraphicsState& gs = Graphics();
  gs.caption = wc.caption;
  gs.windowColour = ColourToPixel(gd.options.windowColour & 0xFFFFFFu, 255);
  gs.altEnterAllowed = gd.options.altEnterFullScreen;
  gs.keepPresented = !options.screenshotFile.empty();
  gs.cursor = gd.options.showCursor ? 0 : -1;
  GraphicsInitResult gr =
      GR_D3D_Init(gd.info.defaultWidth, gd.info.defaultHeight, gd.info.flags, options.software, options.vanillaGfx);
  if (!gr.ok) {
    if (gr.exitCode != 0) {
      Graphics_Shutdown();
      Window_Destroy();
      std::exit(gr.exitCode);
    }
    return false;
  }
  if (!gd.options.showCursor) Window_SetCursor(SystemCursor::None);
  Log("Background_InitTextures()");
  Log("Sprite_InitTextures()");
  Log("Font_InitTextures()");

  Log("IO Init");
  Input_Init(options.inputMode == InputFileMode::Record     ? InputFileKind::Record
             : options.inputMode == InputFileMode::Playback ? InputFileKind::Playback
                                                            : InputFileKind::None,
             options.inputFile);
  Log("Process Messages");
  PumpMessages();
  Log("Splash!");

  Log("Start Frame");
  Graphics_FrameBegin();
  Log("Part Create Textures");
  if (Runner_Hooks().createParticleTextures) Runner_Hooks().createParticleTextures();
  Log("Debug Init Remote Interface");
  Log("VM Init");
  VM_Init();
  if (gd.info.present && !gd.info.debuggerDisabled) Log("Start Server");

  Log("Create Score Form");
  Log("Create Load Form");
  Log("Create Error Form");
  Log("Do The Work");

  Variable_PrepareGlobals();
  if (!PrepareGame(switches)) return false;
  Log("Run_Start");
  Run_Start();
  return true;
}

// Frees what the start-up defined, so that the run ends with nothing left allocated.
void ShutdownSubsystems() {
  for (auto it = std::rbegin(kSubsystems); it != std::rend(kSubsystems); ++it)
    if ((*it)->shutdown) (*it)->shutdown();
  Room_Clear();
  Instance_Shutdown();
  Object_Clear();
  Input_Shutdown();
  Script_Clear();
  VM_ClearCodeEntries();
  VM_ReleaseStackPool();
  Constant_Clear();
  Variable_Shutdown();
  Function_ClearTable();
}

}  // namespace

void Mavrin_RegisterBuiltinTables() {
  AddBuiltinGroups();
  Function_RegisterAllGroupsQuiet();
  Constant_DefineBuiltins();
  Variable_Init();
}

void Mavrin_FreeBuiltinTables() { ShutdownSubsystems(); }

int Mavrin_Main(int argc, const char* const* argv) {
  // 1. The command line, cut to the buffer.
  std::string joined = JoinArguments(argc, argv);
  CommandLine_Set(joined.c_str());


  // 3-4. data.win beside the executable wins over "-game" and "-debug".
  RunOptions& options = Runner_Options();
  options = RunOptions{};
  std::string exe = ExecutablePath();
  std::string besideExe = ProgramDirectory(exe) + "/data.win";
  if (!exe.empty() && FileReadable(besideExe)) options.gameFile = besideExe;

  // 5.
  ParseCommandLine(CommandLine_Buffer(), options, FileExists);
  if (!options.outputFile.empty()) OutputConsole.SetOutputFile(options.outputFile.c_str());
  if (!options.debugOutputFile.empty()) DebugConsole.SetOutputFile(options.debugOutputFile.c_str());

  // 2. Files named with '@' are unpacked in the game's folder: the current
  // directory here is wherever the user's shell stands.
  if (!options.gameFile.empty() && !options.listBuiltins) UnpackAtFileNames(GetGameDirectory(options.gameFile));

  // 6. Subsystems that need no game data.
  Runner_ResetState();
  WireSubsystems();
  Constant_DefineBuiltins();
  Variable_Init();
  WireErrorReport(options);
  if (options.listBuiltins) {
    Function_RegisterAllGroupsQuiet();
    Catalog_Print(stdout);
    ShutdownSubsystems();
    return 0;
  }
  PumpMessages();

  // 7-8.
  GameLocation location;
  location.gameFile = options.gameFile;
  bool started = StartUp(options, location);
  if (!started && location.gameFile.empty()) {
    Window_Destroy();
    ShutdownSubsystems();
    return 1;  // no game data was chosen
  }
  if (started) {
    Run_MainLoop();
    // 9.
    EndGame();
  }
  if (Runner_Hooks().onGameEnded) Runner_Hooks().onGameEnded();
  Graphics_Shutdown();
  Window_Destroy();
  GameData_Free();
  ShutdownSubsystems();
  return started ? 0 : 1;
}
