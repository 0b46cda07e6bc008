// The game data file: one FORM block read whole into memory and used in place.
// Chunks are walked in two passes (the general-information pre-pass and the load
// pass); each chunk is handed to the reader its subsystem registered for its tag.
// Every offset, count and string reference is checked against the block first.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bytes.h"

struct GameDataChunk {
  ByteView file;  // the whole form, from the 'F' of "FORM"
  char tag[5] = {};
  uint32_t offset = 0;  // first byte of the chunk data, from the start of the form
  uint32_t length = 0;

  ByteView Data() const { return {file.data() + offset, length}; }
  bool Is(const char* t) const { return std::string_view(tag, 4) == std::string_view(t, 4); }

  // List framing: a count and that many references (0 = empty slot). Throws
  // DataError when the list does not fit the chunk or a reference is outside the form.
  uint32_t ListCount() const;
  uint32_t ListEntry(uint32_t index) const;  // after ValidateList
  void ValidateList() const;
};

// Splits a form into its chunks. False (with the reason) when the block is not a
// FORM, its length word disagrees with its size, or a chunk runs past the end.
bool GameData_WalkChunks(ByteView form, std::vector<GameDataChunk>& chunks, std::string& error);

// Chunk readers of the subsystems. A reader throws DataError for a corrupt record.
enum class ChunkPass { Prepass, Load };
using ChunkReader = void (*)(const GameDataChunk& chunk);
void GameData_RegisterReader(const char* tag, ChunkPass pass, ChunkReader reader);
void GameData_ClearReaders();  // tests

struct GameInfo {  // GEN8
  bool present = false;
  bool debuggerDisabled = true;
  int version = 0;
  int dataGeneration = 800;  // 700 when the chunk was GEN7 or GENL
  std::string_view fileName, configName, gameName, displayName;
  uint32_t lastInstanceId = 100000;
  uint32_t lastTileId = 10000000;
  uint32_t gameId = 0;
  int32_t versionMajor = 0, versionMinor = 0, versionRelease = 0, versionBuild = 0;
  int32_t defaultWidth = 1024, defaultHeight = 768;
  uint32_t flags = 0;
  uint64_t value104 = 0;
  uint64_t featureFlags = ~0ull;
  uint32_t steamAppId = 0;
  bool steam = false;
  std::vector<int32_t> roomOrder;
};
constexpr uint32_t kGen8FlagSteam = 0x1000;
constexpr uint32_t kGen8FlagRoaming = 0x2000;
constexpr uint64_t kFeaturePollControllers = 4;

// Where the room order starts for a GEN8 format version.
uint32_t Gen8_RoomOrderOffset(int version);
void Gen8_Read(const GameDataChunk& chunk, GameInfo& info, bool prepass);

struct GameOptions {  // OPTN
  uint32_t words[35] = {};
  bool fullScreen = false;
  bool newAudio = false;
  bool showCursor = true;
  uint32_t windowColour = 0xFF000000u;
  bool changeDisplayMode = false;
  int32_t colourDepth = 0, resolution = 0, frequency = 0;
  bool altEnterFullScreen = false;
  bool freezeWhenInactive = false;
  bool errorsFatal = false;
  bool unsetVariableError = false;
  std::vector<std::pair<std::string_view, std::string_view>> constants;
};
void Optn_Read(const GameDataChunk& chunk, GameOptions& options, int gen8Version, bool inAWindow);

// The loaded game. One per process; the block lives until shutdown.
struct GameData {
  uint8_t* block = nullptr;
  size_t size = 0;
  bool ownsBlock = true;
  bool formValid = false;
  std::vector<GameDataChunk> chunks;
  GameInfo info;
  GameOptions options;
  // STRG: the checked list of string references, used where it lies.
  uint32_t stringListOffset = 0;  // first entry
  uint32_t stringCount = 0;
  // DAFL: references of the included-file records.
  std::vector<uint32_t> dataFiles;
  bool prepassFailed = false;
  bool stringsVerified = false;  // the pool was checked while the file was read

  ByteView View() const { return {block, size}; }
  std::string_view String(uint32_t index) const;  // STRG string i; empty when out of range
  uint32_t StringRef(uint32_t index) const;       // its reference; 0 when out of range
};
GameData& GameData_Get();
void GameData_Free();

// Load switches that come from the command line.
struct LoadSwitches {
  bool inAWindow = false;
  bool steam = false;
};

// Reads the file whole into one allocation. False (logged) when it cannot be read.
bool GameData_ReadFile(const std::string& path);
// Adopts an in-memory block: copied (tests), or used in place (embedded data,
// which must outlive the run). The block is never written through.
void GameData_SetBlock(const uint8_t* data, size_t size, bool copy = true);

// GEN8 pre-pass: header, built-in function groups, CODE, STRG, VARI.
bool GameData_Prepass(const LoadSwitches& switches);
// The chunk pass. False when the form is invalid, a chunk is corrupt or unknown.
bool LoadGameData(const LoadSwitches& switches);

// Called under "InitZOLFunctions" in the pre-pass.
using GroupRegistrar = void (*)();
void GameData_SetFunctionRegistrar(GroupRegistrar registrar);

// Preparation steps, run in this fixed order after the chunk pass.
enum class PrepareStep { Extension, Constant, Script, TimeLine, Object, Room, Sound, Graphics, Count };
using PrepareFn = bool (*)();
void GameData_SetPrepareStep(PrepareStep step, PrepareFn fn);
// Runs the steps; on failure shows the step's message and returns false.
bool GameData_RunPrepareSteps();

// Debug side file (".korvodebug"): per code entry debug words and source text.
struct DebugFile {
  uint8_t* block = nullptr;
  size_t size = 0;
  std::vector<uint32_t> debugInfo;   // per code entry: reference to {count, words...}
  std::vector<uint32_t> sourceText;  // per code entry: reference of the source string (0: none)
  ByteView View() const { return {block, size}; }
};
bool DebugFile_Load(const std::string& path);  // false when missing or corrupt (silent when missing)
bool DebugFile_LoadBytes(const std::string& name, const uint8_t* data, size_t size);  // copies data
DebugFile& DebugFile_Get();

// The table the executable links in when it carries compiled code or embedded data.
struct NativeNameRef {
  const char* name;
  int32_t id;
};
struct NativeCodeEntry;
struct NativeGameImage {
  NativeNameRef** variableRefs = nullptr;  // null-terminated
  NativeNameRef** functionRefs = nullptr;  // null-terminated
  int32_t globalSlotCount = 0;
  int32_t instanceSlotCount = 0;
  uint32_t embeddedSize = 0;
  const uint8_t* embeddedData = nullptr;
  const NativeCodeEntry* codeEntries = nullptr;
  int32_t codeEntryCount = 0;
};
const NativeGameImage& GameData_NativeImage();
void GameData_SetNativeImage(const NativeGameImage* image);  // executables that link a game

// Finds, reads and validates the game data; loads options.ini and the debug file.
struct GameLocation {
  std::string gameFile;          // in: known so far; out: final name
  std::string workingDirectory;  // out: directory with trailing separator
  // Game data built in memory (a game run from its source): copied, and named by
  // gameFile, whose folder is the game's folder.
  const uint8_t* memoryData = nullptr;
  size_t memorySize = 0;
  const uint8_t* memoryDebug = nullptr;
  size_t memoryDebugSize = 0;
};
bool RunnerLoadGame(GameLocation& location);
// Why reading or walking the game data failed ("no such file", "unknown chunk XXXX"):
// a few words for the terminal; empty while nothing failed.
const std::string& GameData_LoadFailure();
// Reads options.ini once RunnerLoadGame found it beside the game data.
using OptionsReader = void (*)(const std::string& path);
void GameData_SetOptionsReader(OptionsReader reader);
