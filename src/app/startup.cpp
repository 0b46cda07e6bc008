// The composition root: wires the subsystems together and runs the start-up
// sequence, the main loop and the shutdown.
#include "app/startup.h"
#include "app/wiring.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "code/code.h"
#include "code/constants.h"
#include "code/functions.h"
#include "code/groups.h"
#include "core/clock.h"
#include "core/console.h"
#include "gamedata/gamedata.h"
#include "graphics/display.h"
#include "image/image.h"
#include "instance/instance.h"
#include "input/input.h"
#include "object/object.h"
#include "platform/window.h"
#include "room/room.h"
#include "runner/cmdline.h"
#include "runner/prepare.h"
#include "runner/runner.h"
#include "runner/unpack.h"
#include "step/step.h"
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
    &kWireRunner,
    &kWireCode,
    &kWireInput,
    &kWireObjects,
    &kWireRooms,
    &kWireBatcher,
    &kWireSprites,
    &kWireBackgrounds,
    &kWireFile,
    &kWireBuffer,
    &kWireHash,
    &kWireCollision,
    &kWireFont,
    &kWireSurface,
    &kWireDs,
    &kWireDatetime,
    &kWireSavestate,
    &kWireParticle,
    &kWireNet,
    &kWireMotion,
    &kWireAudio,
};

void Log(const char* line) { OutputConsole.Output("%s\n", line); }

// Each subsystem's built-ins, in their groups; the group order is fixed.
void AddBuiltinGroups() {
  FunctionGroups_Clear();
  for (const Subsystem* sub : kSubsystems)
    if (sub->addBuiltins) sub->addBuiltins();
}

void WireSubsystems() {
  for (const Subsystem* sub : kSubsystems)
    if (sub->wire) sub->wire();
  AddBuiltinGroups();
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

void Mavrin_WireAll() {
  Runner_ResetState();
  WireSubsystems();
  Function_RegisterAllGroupsQuiet();
  Constant_DefineBuiltins();
  Variable_Init();
}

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
