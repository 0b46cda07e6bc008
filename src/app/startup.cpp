// The composition root: wires the subsystems together and runs the start-up
// sequence, the main loop and the shutdown.
#include "app/startup.h"
#include "app/wiring.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "code/code.h"
#include "code/error_report.h"
#include "code/constants.h"
#include "code/functions.h"
#include "code/groups.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/version.h"
#include "gamedata/gamedata.h"
#include "graphics/display.h"
#include "image/image.h"
#include "instance/instance.h"
#include "input/input.h"
#include "object/object.h"
#include "platform/window.h"
#include "platform/window_backend.h"
#include "room/room.h"
#include "runner/cmdline.h"
#include "runner/prepare.h"
#include "runner/runner.h"
#include "runner/unpack.h"
#include "step/step.h"
#include "variable/variable.h"
#include "vm/vm.h"

namespace {

// True only for a regular file that stat can reach, so a folder or a missing path gives false;
// ParseCommandLine receives it as its file probe.
bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder counterpart of FileExists: true only when stat succeeds and the path is a directory.
bool FolderExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens the file for reading and closes it at once, so a data.win that exists but cannot be opened
// is never chosen as the game.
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
    &kWireDialog,
    &kWireHighscore,
    &kWireAction,
};

// Progress lines go through the output console, whose echo to stdout -quiet turns off and which
// -output also appends to a file.
void Log(const char* line) { OutputConsole.Output("%s\n", line); }

// Null until Mavrin_SetSourcePacker sets it; while null, a source argument is refused with
// kExitNoGame.
SourcePacker g_sourcePacker = nullptr;
// Default-constructed, so every backend is empty until Mavrin_SetBackends copies the executable's
// choice in.
RuntimeBackends g_backends;

// Exit statuses (the README lists them).
constexpr int kExitNoGame = 1;        // no game data found, or it could not be loaded or prepared
constexpr int kExitUsage = 2;         // a bad command line
constexpr int kExitFatalError = 3;    // the game ended through a fatal error of its code
constexpr int kExitOutputFailed = 4;  // an output asked for on the command line could not be written

// Goes to stdout for --help and to stderr when no game could be chosen.
void PrintUsage(FILE* to) {
  std::fputs(
      "usage: mavrin [options] [GAME.win | GAME.zol | PROJECT_DIR] [game arguments]\n"
      "\n"
      "A game's source (a one-file .zol game, a project folder or its project.json) is\n"
      "built in memory and run; a data.win beside the executable wins over all.\n"
      "\n"
      "The game's own options:\n"
      "  -game FILE         the game data file\n"
      "  -debug             debug mode (frame timings on screen)\n"
      "  -trace             log every byte-code instruction\n"
      "  -ext               do not call extension functions\n"
      "  -noerrors          do not show error dialogs\n"
      "  -oldexec           run code by walking its parse tree instead of byte code\n"
      "  -noaudio           no audio device\n"
      "  -inawindow         ignore the game's full-screen setting\n"
      "  -record FILE       record the input into FILE\n"
      "  -playback FILE     play the input back from FILE\n"
      "  -output FILE       append every progress line to FILE\n"
      "  -debugoutput FILE  append every error and debug message line to FILE\n"
      "  -steam, -software, -intel, -vanillaGFX  platform switches, accepted as the game expects\n"
      "\n"
      "Automation:\n"
      "  -headless          no visible window and no audio device\n"
      "  -frames N          end the game after frame N\n"
      "  -nopacing          run frames back to back instead of at the room speed\n"
      "  -screenshot FILE   write the last presented screen to FILE (PNG) at the end\n"
      "  -audiocapture FILE write the game's audio to FILE (WAV) instead of a device\n"
      "  -dialogs FILE      answer dialogs from FILE (one 'kind: answer' a line; see the README)\n"
      "  -builtins          list every built-in function, variable and constant, then exit\n"
      "  -broadcast ADDRESS where network_send_broadcast sends (instead of 255.255.255.255)\n"
      "  -quiet             no progress log on the terminal (the game's messages still show)\n"
      "  -h, --help         this text\n"
      "  --version          the runtime's version\n",
      to);
}

// Reports what the command line got wrong; false when the run must not start.
bool CheckCommandLine(const RunOptions& options) {
  // Every parse error is printed first, so all of them show even when the screenshot check below
  // stops the run.
  for (const std::string& e : options.errors) std::fprintf(stderr, "mavrin: %s\n", e.c_str());
  if (!options.screenshotFile.empty()) {
    const std::string& shot = options.screenshotFile;
    size_t slash = shot.find_last_of('/');
    // Example: "shots/a.png" gives "shots", "a.png" gives ".", and "/a.png" gives "/" because a
    // slash at index 0 would leave an empty folder name.
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : shot.substr(0, slash);
    // A missing screenshot folder stops the run here, before any game starts, and Mavrin_Main
    // exits with kExitUsage.
    if (!FolderExists(folder)) {
      std::fprintf(stderr, "mavrin: -screenshot %s: the folder %s does not exist\n", shot.c_str(), folder.c_str());
      return false;
    }
  }
  // Only stops the run after all errors are printed and the screenshot folder check has passed.
  if (!options.errors.empty()) {
    std::fprintf(stderr, "Try 'mavrin --help' for the options.\n");
    return false;
  }
  // Unknown options only warn and the run still starts; NearestOption offers a close spelling when
  // it finds one, otherwise the option is said to be left to the game.
  for (const std::string& u : options.unknownOptions) {
    std::string near = NearestOption(u);
    if (!near.empty())
      std::fprintf(stderr, "mavrin: warning: unknown option %s (did you mean %s?)\n", u.c_str(), near.c_str());
    else
      std::fprintf(stderr, "mavrin: warning: unknown option %s (left to the game)\n", u.c_str());
  }
  return true;
}

// Each subsystem's built-ins, in their groups; the group order is fixed.
void AddBuiltinGroups() {
  // The groups are rebuilt on every call: a source build fills them through
  // Mavrin_RegisterBuiltinTables, then the run's own wiring fills them again, so clearing first
  // keeps each group from being added twice.
  FunctionGroups_Clear();
  // Subsystems with no addBuiltins are skipped; the kSubsystems order sets the order of built-ins
  // inside each group.
  for (const Subsystem* sub : kSubsystems)
    if (sub->addBuiltins) sub->addBuiltins();
}

// All wire hooks run, in kSubsystems order, before any built-in group is added.
void WireSubsystems() {
  for (const Subsystem* sub : kSubsystems)
    if (sub->wire) sub->wire();
  AddBuiltinGroups();
}

// Start-up steps 1-9; false when the game cannot start.
bool StartUp(RunOptions& options, GameLocation& location) {
  // Loads from the named file or from the in-memory data in location; on false, Mavrin_Main tells
  // "no game chosen" (empty gameFile) apart from a failed load.
  if (!RunnerLoadGame(location)) return false;
  GameData& gd = GameData_Get();
  // The same switches reach the prepass here and PrepareGame at the end.
  LoadSwitches switches{options.inAWindow, options.steam};

  Log("Get Resolution");
  // Runs before the window is configured from gd.info below.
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
  // Only the colour's low 24 bits are kept and alpha is forced to 255, so any high byte in the
  // game's setting is dropped.
  gs.windowColour = ColourToPixel(gd.options.windowColour & 0xFFFFFFu, 255);
  gs.altEnterAllowed = gd.options.altEnterFullScreen;
  // The last presented screen is kept only when -screenshot asked for one.
  gs.keepPresented = !options.screenshotFile.empty();
  // 0 shows the cursor and -1 hides it; a hidden cursor also gets the system cursor set to none
  // once graphics are up.
  gs.cursor = gd.options.showCursor ? 0 : -1;
  GraphicsInitResult gr =
      GR_D3D_Init(gd.info.defaultWidth, gd.info.defaultHeight, gd.info.flags, options.software, options.vanillaGfx);
  // A nonzero exitCode ends the process at once with that status after releasing the graphics and
  // the window; a zero one returns false, so Mavrin_Main reports a load failure.
  if (!gr.ok) {
    if (gr.exitCode != 0) {
      Graphics_Shutdown();
      Window_Destroy();
      std::exit(gr.exitCode);
    }
    return false;
  }
  if (!gd.options.showCursor) Window_SetCursor(SystemCursor::None);
  // Progress lines only: no texture call follows them here.
  Log("Background_InitTextures()");
  Log("Sprite_InitTextures()");
  Log("Font_InitTextures()");

  Log("IO Init");
  // Maps the command line's record or playback mode onto Input's file kind; any other mode opens
  // no input file.
  Input_Init(options.inputMode == InputFileMode::Record     ? InputFileKind::Record
             : options.inputMode == InputFileMode::Playback ? InputFileKind::Playback
                                                            : InputFileKind::None,
             options.inputFile);
  Log("Process Messages");
  // Window messages are handled once before the first frame begins.
  PumpMessages();
  Log("Splash!");

  Log("Start Frame");
  Graphics_FrameBegin();
  Log("Part Create Textures");
  // Hooks are optional; an unset one is skipped.
  if (Runner_Hooks().createParticleTextures) Runner_Hooks().createParticleTextures();
  Log("Debug Init Remote Interface");
  Log("VM Init");
  VM_Init();
  // Only a log line, written when the game info is present and its debugger is not disabled.
  if (gd.info.present && !gd.info.debuggerDisabled) Log("Start Server");

  Log("Create Score Form");
  if (Runner_Hooks().createScoreForm) Runner_Hooks().createScoreForm();
  Log("Create Load Form");
  Log("Create Error Form");
  Log("Do The Work");

  Variable_PrepareGlobals();
  // A failed preparation returns false with the window and graphics still up; Mavrin_Main releases
  // them.
  if (!PrepareGame(switches)) return false;
  Log("Run_Start");
  // Reached only after every step above succeeded; true lets Mavrin_Main enter the main loop.
  Run_Start();
  return true;
}

// Frees what the start-up defined, so that the run ends with nothing left allocated.
void ShutdownSubsystems() {
  // Subsystems shut down in the reverse of their start-up order, skipping those without a
  // shutdown; variables and the function table are cleared after all of them.
  for (auto it = std::rbegin(kSubsystems); it != std::rend(kSubsystems); ++it)
    if ((*it)->shutdown) (*it)->shutdown();
  Variable_Shutdown();
  Function_ClearTable();
}

}  // namespace

// Passing null turns source building off again.
void Mavrin_SetSourcePacker(SourcePacker packer) { g_sourcePacker = packer; }

void Mavrin_SetBackends(const RuntimeBackends& backends) {
  // Only the window backend is installed at once; the other backends are read later through
  // Mavrin_Backends, for example by the audio and dialog wiring.
  g_backends = backends;
  Window_SetBackend(backends.window);
}
const RuntimeBackends& Mavrin_Backends() { return g_backends; }

// A view of the static array, valid for the whole program.
std::span<const Subsystem* const> Mavrin_Subsystems() { return kSubsystems; }

// Fills the function, constant and variable tables without running any wire hook; pair it with
// Mavrin_FreeBuiltinTables.
void Mavrin_RegisterBuiltinTables() {
  AddBuiltinGroups();
  Function_RegisterAllGroupsQuiet();
  Constant_DefineBuiltins();
  Variable_Init();
}

// A full subsystem shutdown, so a source build leaves the tables empty before the run wires them
// again.
void Mavrin_FreeBuiltinTables() { ShutdownSubsystems(); }

// Same steps as Mavrin_Main's wiring, but the function groups are always registered.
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
  // Runner_Options returns shared state, so it is reset to defaults before anything below sets it.
  options = RunOptions{};
  std::string exe = ExecutablePath();
  std::string besideExe = ProgramDirectory(exe) + "/data.win";
  // Set before the command line is parsed; an unknown executable path skips the check.
  if (!exe.empty() && FileReadable(besideExe)) options.gameFile = besideExe;

  // 5.
  ParseCommandLine(CommandLine_Buffer(), options, FileExists, FolderExists);
  // Help and version are answered before CheckCommandLine, so they work even on a command line
  // with errors; both exit 0.
  if (options.help) {
    PrintUsage(stdout);
    return 0;
  }
  if (options.version) {
    std::printf("mavrin %s\n", Mavrin_Version());
    return 0;
  }
  // A bad command line exits with status 2.
  if (!CheckCommandLine(options)) return kExitUsage;
  // Only the terminal echo stops; an -output file is still written.
  if (options.quiet) OutputConsole.SetEchoToStdout(false);

  // A game's source is built in memory before anything is wired: the toolchain
  // fills and frees the same tables.
  SourceGame source;
  // Empty when no game argument was given.
  std::string sourceName = !options.gameArgument.empty() ? options.gameArgument : std::string();
  // Builds only when no game file was chosen, neither beside the executable nor by -game; with a
  // data.win beside the executable, "mavrin game.zol" builds nothing.
  if (options.gameFile.empty() && !sourceName.empty()) {
    // A missing path is refused before the packer is asked.
    if (!FileExists(sourceName) && !FolderExists(sourceName)) {
      std::fprintf(stderr, "mavrin: cannot load %s: no such file\n", sourceName.c_str());
      return kExitNoGame;
    }
    if (!g_sourcePacker) {
      std::fprintf(stderr, "mavrin: cannot load %s: this program cannot build games from source\n", sourceName.c_str());
      return kExitNoGame;
    }
    // Warnings print whether or not the build succeeds; errors only on failure.
    bool built = g_sourcePacker(sourceName, source);
    for (const std::string& w : source.warnings) std::fprintf(stderr, "%s\n", w.c_str());
    if (!built) {
      for (const std::string& e : source.errors) std::fprintf(stderr, "%s\n", e.c_str());
      std::fprintf(stderr, "mavrin: cannot build %s\n", sourceName.c_str());
      return kExitNoGame;
    }
    // PackSource names "dir/game.win" for "dir/game.zol": the name only fixes the game's folder,
    // and the data themselves come from memory below.
    options.gameFile = source.gameFile;
  }
  // Opened after the build, so build messages reach stderr only.
  if (!options.outputFile.empty()) OutputConsole.SetOutputFile(options.outputFile.c_str());
  if (!options.debugOutputFile.empty()) DebugConsole.SetOutputFile(options.debugOutputFile.c_str());

  // 2. Files named with '@' are unpacked in the game's folder: the current
  // directory here is wherever the user's shell stands.
  if (!options.gameFile.empty() && !options.listBuiltins) UnpackAtFileNames(GetGameDirectory(options.gameFile));

  // 6. Subsystems that need no game data.
  Runner_ResetState();
  // Wired without game data; function groups are registered here only for -builtins.
  WireSubsystems();
  Constant_DefineBuiltins();
  Variable_Init();
  // -builtins lists the catalog and exits 0 without loading any game.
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
  // The pointers borrow source's vectors, which live until Mavrin_Main returns.
  if (!source.data.empty()) {
    location.memoryData = source.data.data();
    location.memorySize = source.data.size();
    location.memoryDebug = source.debugFile.data();
    location.memoryDebugSize = source.debugFile.size();
  }
  bool started = StartUp(options, location);
  // No game was chosen at all: usage goes to stderr and the status is 1.
  if (!started && location.gameFile.empty()) {
    Window_Destroy();
    ShutdownSubsystems();
    std::fprintf(stderr, "mavrin: no game to run: name a game data file, a .zol game or a project folder\n\n");
    PrintUsage(stderr);
    return kExitNoGame;  // no game data was chosen
  }
  if (!started) {
    // An empty reason falls back to a generic message pointing at the log.
    const std::string& why = GameData_LoadFailure();
    std::fprintf(stderr, "mavrin: cannot load %s: %s\n", location.gameFile.c_str(),
                 !why.empty() ? why.c_str() : "the game could not be prepared (see the log)");
  }
  int status = started ? 0 : kExitNoGame;
  if (started) {
    Run_MainLoop();
    // 9.
    EndGame();
    // A fatal error in the game's code turns the status into 3.
    if (Error_Aborting()) status = kExitFatalError;
  }
  // Runs even after a failed load; a false result turns only a clean status into 4, leaving a
  // fatal or load status as it is.
  if (Runner_Hooks().onGameEnded && !Runner_Hooks().onGameEnded() && status == 0) status = kExitOutputFailed;
  // Teardown order: graphics, window, game data, then the subsystems in reverse.
  Graphics_Shutdown();
  Window_Destroy();
  GameData_Free();
  ShutdownSubsystems();
  return status;
}
