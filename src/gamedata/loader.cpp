// Finding and reading the game data, the two chunk passes and the preparation steps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/console.h"
#include "core/memory.h"
#include "gamedata/gamedata.h"
#include "gamedata/string_scan.h"
#include "platform/message.h"

// Defined beside the reader registry; the header does not declare it.
ChunkReader GameData_FindReader(const GameDataChunk& c, ChunkPass pass);

namespace {
GameData g_data;
DebugFile g_debug;
NativeGameImage g_emptyImage;
// The pointer is never null: it falls back to an empty image, so GameData_NativeImage can always
// dereference it.
const NativeGameImage* g_image = &g_emptyImage;
GroupRegistrar g_registrar = nullptr;
// Indexed by PrepareStep. Entries left null are skipped when the steps run.
PrepareFn g_steps[static_cast<int>(PrepareStep::Count)] = {};

bool IsTag(const GameDataChunk& c, const char* t) { return c.Is(t); }

// Chunks named here are framed as a count plus references; the load pass validates that framing
// before reading them.
bool IsListChunk(const GameDataChunk& c) {
  static const char* const kLists[] = {"EXTN", "SOND", "SPRT", "BGND", "PATH", "SCPT", "SHDR", "FONT", "TMLN",
                                       "OBJT", "ROOM", "DAFL", "TPAG", "CODE", "STRG", "TXTR", "AUDO"};
  for (const char* t : kLists)
    if (c.Is(t)) return true;
  return false;
}

// Any tag outside these lists makes LoadGameData report an unknown chunk.
bool IsKnownTag(const GameDataChunk& c) {
  static const char* const kOthers[] = {"GEN7", "GEN8", "GENL", "OPTN", "VARI", "FUNC", "HELP"};
  for (const char* t : kOthers)
    if (c.Is(t)) return true;
  return IsListChunk(c);
}

// Checks every string of a STRG list (unless the read already did); returns the count.
uint32_t CheckStrings(const GameDataChunk& c, bool verified = false) {
  // ValidateList proves every entry lies inside the chunk, which makes the direct reads below in
  // range.
  c.ValidateList();
  const uint32_t n = c.ListCount();
  // When the string scan during the file read already checked every string, only the count is
  // needed.
  if (verified) return n;
  // Hot for large pools: the list is known to fit, so read it directly.
  const uint8_t* base = c.file.data();
  const uint64_t size = c.file.size();
  const uint8_t* entries = base + c.offset + 4;
  constexpr uint32_t kAhead = 32;  // strings are far apart in memory: fetch ahead
  for (uint32_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      uint32_t ahead = ByteView::Load32(entries + 4ull * (i + kAhead));
      // The target 32 entries ahead is prefetched only when it lies inside the block.
      if (ahead < size) __builtin_prefetch(base + ahead);
    }
    // A pool entry points at its record: the length word, then the text and a zero byte.
    uint32_t rec = ByteView::Load32(entries + 4ull * i);
    if (rec != 0) {
      // The length word, the text and its zero byte must all lie inside the data.
      uint64_t len = rec + 4ull <= size ? ByteView::Load32(base + rec) : 0;
      // len < size - (rec + 4) puts the zero byte at rec + 4 + len, which is below size. For
      // example, with size 100 and rec 90, len must be at most 5, placing the zero at 99.
      if (rec + 4ull > size || len >= size - (rec + 4ull) || base[rec + 4 + len] != 0)
        ThrowDataError("STRG: string %u at offset %u has no valid length word and zero byte inside the data", i, rec);
    }
  }
  return n;
}

void ReadRefList(const GameDataChunk& c, std::vector<uint32_t>& out) {
  c.ValidateList();
  uint32_t n = c.ListCount();
  // The raw entries are copied with no checks beyond ValidateList. The copy is skipped for an
  // empty list.
  out.resize(n);
  if (n) std::memcpy(out.data(), c.file.data() + c.offset + 4, 4ull * n);  // little-endian host
}

void RunReader(const GameDataChunk& c, ChunkPass pass) {
  // A chunk with no reader for this pass is skipped without error.
  if (ChunkReader r = GameData_FindReader(c, pass)) r(c);
}

// Why the last load failed, in a few words for the terminal.
std::string g_failure;

void LogCorrupt(const GameDataChunk& c, const char* what) {
  OutputConsole.Output("Corrupt game data in chunk %s: %s\n", c.tag, what);
  // Only the most recent failure text is kept.
  g_failure = std::string("corrupt chunk ") + c.tag + ": " + what;
}

// The reason a game file cannot be read whole, from errno and what stat saw.
std::string ReadFailure(const std::string& path) {
  // This runs after ReadWhole failed and repeats its checks in the same order, naming the first
  // that fails. If all of them pass, the read itself failed.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_size <= 0) return "the file is empty";
  // The size limit matches ReadWhole, so offsets in the block fit in 32 bits.
  if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFF0ull) return "the file is too big";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "read error";
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads a whole regular file into a block from the memory manager, in slices
// that the string scan checks while they are hot.
uint8_t* ReadWhole(const std::string& path, size_t& size, StringPoolScan* scan = nullptr) {
  size = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > 0xFFFFFFF0ull) {
    ::close(fd);
    return nullptr;
  }
  size_t n = static_cast<size_t>(st.st_size);
  auto* block = static_cast<uint8_t*>(MEM_ALLOC(n));
  if (!block) {
    ::close(fd);
    return nullptr;
  }
  // The file is read in 4 MiB slices. After each slice the scan is given the whole count read so
  // far.
  constexpr size_t kSlice = 4u << 20;
  size_t got = 0;
  while (got < n) {
    size_t want = n - got < kSlice ? n - got : kSlice;
    ssize_t r = ::read(fd, block + got, want);
    // A read interrupted by a signal is retried. End of file or any other error ends the loop, and
    // the short count is caught below.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
    if (scan) scan->Advance(block, got, n);
  }
  ::close(fd);
  if (got != n) {
    // A partial read frees the block and reports failure with size 0.
    MemFree(block);
    return nullptr;
  }
  size = n;
  return block;
}

OptionsReader g_optionsReader = nullptr;

// Acts only when no directory was given. The trailing '/' is kept: "/games/a/data.win" gives
// "/games/a/", and a bare name gives "./".
void SetWorkingDirectory(GameLocation& loc) {
  if (!loc.workingDirectory.empty()) return;
  size_t cut = loc.gameFile.find_last_of('/');
  loc.workingDirectory = cut == std::string::npos ? std::string("./") : loc.gameFile.substr(0, cut + 1);
  std::string hashes(73, '#');
  OutputConsole.Output("%s\n", hashes.c_str());
  OutputConsole.Output("####!!!!$$$$$$ pwd - %s\n", loc.workingDirectory.c_str());
  OutputConsole.Output("%s\n", hashes.c_str());
}
}  // namespace

GameData& GameData_Get() { return g_data; }
void GameData_SetOptionsReader(OptionsReader reader) { g_optionsReader = reader; }
DebugFile& DebugFile_Get() { return g_debug; }

uint32_t GameData::StringRef(uint32_t index) const {
  // Out-of-range indices return 0, which is also every index before STRG was read, since
  // stringCount is then 0.
  if (index >= stringCount) return 0;
  // A pool entry points at the length word, so the text starts 4 bytes on. Entry 0 stays 0.
  uint32_t record = ByteView::Load32(block + stringListOffset + 4ull * index);
  return record ? record + 4 : 0;
}

std::string_view GameData::String(uint32_t index) const {
  uint32_t ref = StringRef(index);
  return ref ? View().String(ref) : std::string_view();
}

namespace {
void FreeGameBlock() {
  // Embedded blocks (ownsBlock false) are not freed. The reset also restores ownsBlock to true and
  // clears chunks, info and the string list.
  if (g_data.ownsBlock) MemFree(g_data.block);
  g_data = GameData{};
}
}  // namespace

void GameData_Free() {
  FreeGameBlock();
  MemFree(g_debug.block);
  g_debug = DebugFile{};
}

bool GameData_ReadFile(const std::string& path) {
  // The old block is freed even if this read then fails.
  FreeGameBlock();
  size_t size = 0;
  StringPoolScan scan;
  uint8_t* block = ReadWhole(path, size, &scan);
  if (!block) {
    OutputConsole.Output("FAILED to load File %s\n", path.c_str());
    g_failure = ReadFailure(path);
    return false;
  }
  g_data.block = block;
  g_data.size = size;
  // When this is true, the pre-pass skips the per-string checks of STRG.
  g_data.stringsVerified = scan.AllVerified();
  OutputConsole.Output("Loaded File %s\n", path.c_str());
  return true;
}

void GameData_SetBlock(const uint8_t* data, size_t size, bool copy) {
  FreeGameBlock();
  // Empty or null input leaves no block, so GameData_Prepass later returns false.
  if (size == 0 || !data) return;
  if (!copy) {
    // Linked into the executable: used where it lies, never freed.
    g_data.block = const_cast<uint8_t*>(data);
    g_data.ownsBlock = false;
  } else {
    g_data.block = static_cast<uint8_t*>(MEM_ALLOC(size));
    // On allocation failure the block stays null and the size stays 0.
    if (!g_data.block) return;
    std::memcpy(g_data.block, data, size);
  }
  g_data.size = size;
}

void GameData_SetFunctionRegistrar(GroupRegistrar registrar) { g_registrar = registrar; }

bool GameData_Prepass(const LoadSwitches& sw) {
  GameData& gd = g_data;
  std::string error;
  // The chunk list built here is reused by LoadGameData, which also refuses to run unless
  // formValid is set.
  gd.formValid = gd.block && GameData_WalkChunks(gd.View(), gd.chunks, error);
  if (!gd.formValid) {
    // With no block at all nothing is logged here, and g_failure keeps the reason the read
    // recorded.
    if (gd.block) {
      OutputConsole.Output("Corrupt game data: %s\n", error.c_str());
      g_failure = "not a game data file (" + error + ")";
    }
    return false;
  }
  for (const GameDataChunk& c : gd.chunks) {
    // Empty chunks are skipped in both passes.
    if (c.length == 0) continue;
    try {
      if (IsTag(c, "GEN7") || IsTag(c, "GEN8") || IsTag(c, "GENL")) {
        OutputConsole.Output("Get Header Information\n");
        Gen8_Read(c, gd.info, true);
        // The command-line switch can only turn Steam on, after Gen8_Read has reset the field.
        if (sw.steam) gd.info.steam = true;
        OutputConsole.Output("InitZOLFunctions\n");
        // The registrar runs once for each header chunk found.
        if (g_registrar) g_registrar();
      } else if (IsTag(c, "CODE")) {
        OutputConsole.Output("Code_Load()\n");
        c.ValidateList();
        RunReader(c, ChunkPass::Prepass);
      } else if (IsTag(c, "STRG")) {
        OutputConsole.Output("ID_STRG\n");
        gd.stringCount = CheckStrings(c, gd.stringsVerified);
        // Points past the count word at the first entry, which is where StringRef reads.
        gd.stringListOffset = c.offset + 4;
      } else if (IsTag(c, "VARI")) {
        OutputConsole.Output("VARI_Load()\n");
        RunReader(c, ChunkPass::Prepass);
      }
    } catch (const DataError& e) {
      LogCorrupt(c, e.what());
      // This flag makes LoadGameData refuse to run.
      gd.prepassFailed = true;
      return false;
    }
  }
  return true;
}

bool LoadGameData(const LoadSwitches& sw) {
  GameData& gd = g_data;
  OutputConsole.Output("initialise everything!\n");
  // Options and file lists are reset on every call so a failed load keeps no earlier values.
  gd.options = GameOptions{};
  gd.dataFiles.clear();
  if (!gd.block || !gd.formValid || gd.prepassFailed) return false;
  bool ok = true;
  for (const GameDataChunk& c : gd.chunks) {
    OutputConsole.Output("Process Chunk: %s   %d\n", c.tag, static_cast<int>(c.length));
    if (c.length == 0) continue;
    if (!IsKnownTag(c)) {
      OutputConsole.Output("unknown Chunk %s:%d\n", c.tag, static_cast<int>(c.length));
      g_failure = std::string("unknown chunk ") + c.tag;
      // An unknown chunk does not stop the walk; the remaining chunks are still read, but the
      // result is false.
      ok = false;
      continue;
    }
    try {
      if (IsListChunk(c) && !IsTag(c, "STRG")) c.ValidateList();  // the pre-pass checked STRG
      if (IsTag(c, "GEN7") || IsTag(c, "GEN8") || IsTag(c, "GENL")) {
        // Gen8_Read resets info, including steam, so the value from the pre-pass (which may come
        // from the switch) is kept and combined.
        bool steam = gd.info.steam;
        Gen8_Read(c, gd.info, false);
        gd.info.steam = steam || sw.steam || (gd.info.flags & kGen8FlagSteam);
      } else if (IsTag(c, "OPTN")) {
        // gd.info was filled by the pre-pass, so the version is known even when OPTN precedes the
        // header in the chunk order.
        Optn_Read(c, gd.options, gd.info.version, sw.inAWindow);
      } else if (IsTag(c, "DAFL")) {
        ReadRefList(c, gd.dataFiles);
      } else if (IsTag(c, "STRG") || IsTag(c, "VARI") || IsTag(c, "HELP")) {
        // done by the pre-pass, or ignored
      } else {
        RunReader(c, ChunkPass::Load);
      }
    } catch (const DataError& e) {
      // Unlike an unknown chunk, a corrupt one ends the pass at once.
      LogCorrupt(c, e.what());
      return false;
    }
  }
  if (!gd.info.present) {
    // Everything after depends on the header: a file without one is no game.
    OutputConsole.Output("Corrupt game data: no general information chunk (GEN8)\n");
    g_failure = "no general information chunk (GEN8)";
    return false;
  }
  return ok;
}

void GameData_SetPrepareStep(PrepareStep step, PrepareFn fn) { g_steps[static_cast<int>(step)] = fn; }

bool GameData_RunPrepareSteps() {
  struct StepText {
    const char* log;
    const char* failure;
  };
  static const StepText kSteps[] = {
      {"Extension_Prepare() ", "Failed to prepare extension packages."},
      {"Code_Constant_Prepare() ", "Failed to define the constants."},
      {"Script_Prepare() ", "Failed to compile the scripts."},
      {"TimeLine_Prepare() ", "Failed to compile the actions in the time lines."},
      {"Object_Prepare() ", "Failed to compile the actions in the objects."},
      {"Room_Prepare() ", "Failed to compile the actions in the objects."},
      {"Sound_Prepare() ", "Failed to prepare the sounds."},
      {"InitGraphics() ", nullptr},
  };
  static_assert(std::size(kSteps) == static_cast<size_t>(PrepareStep::Count));
  OutputConsole.Output("PrepareGame()\n");
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    OutputConsole.Output("%s\n", kSteps[i].log);
    // Steps left unset are skipped. A step with no failure text, the graphics step, does not stop
    // the run when it returns false.
    if (g_steps[i] && !g_steps[i]() && kSteps[i].failure) {
      // The caption is the display name, which is empty before GEN8 version 10.
      std::string caption(g_data.info.displayName);
      Platform_ShowMessage(caption.c_str(), kSteps[i].failure);
      g_failure = kSteps[i].failure;
      return false;
    }
  }
  OutputConsole.Output("Finished PrepareGame() \n");
  return true;
}

const NativeGameImage& GameData_NativeImage() { return *g_image; }
// Passing null restores the empty image.
void GameData_SetNativeImage(const NativeGameImage* image) { g_image = image ? image : &g_emptyImage; }

namespace {
bool DebugFile_Walk(const std::string& path, uint8_t* block, size_t size);
}

bool DebugFile_Load(const std::string& path) {
  // Any previous debug data is dropped first, so a false result leaves the debug file empty.
  MemFree(g_debug.block);
  g_debug = DebugFile{};
  // A missing file returns false with no message.
  if (!FileExists(path)) return false;
  size_t size = 0;
  uint8_t* block = ReadWhole(path, size);
  if (!block) return false;
  return DebugFile_Walk(path, block, size);
}

bool DebugFile_LoadBytes(const std::string& name, const uint8_t* data, size_t size) {
  MemFree(g_debug.block);
  g_debug = DebugFile{};
  if (!data || size == 0) return false;
  auto* block = static_cast<uint8_t*>(MEM_ALLOC(size));
  if (!block) return false;
  std::memcpy(block, data, size);
  return DebugFile_Walk(name, block, size);
}

namespace {
// Takes ownership of block.
bool DebugFile_Walk(const std::string& path, uint8_t* block, size_t size) {
  // The block is attached before the walk so the handler below frees it on any error.
  g_debug.block = block;
  g_debug.size = size;
  std::vector<GameDataChunk> chunks;
  std::string error;
  try {
    // Walk errors are turned into DataError so that a single handler covers them.
    if (!GameData_WalkChunks(g_debug.View(), chunks, error)) ThrowDataError("%s", error.c_str());
    for (const GameDataChunk& c : chunks) {
      OutputConsole.Output("Process Chunk: %s   %d\n", c.tag, static_cast<int>(c.length));
      if (c.length == 0) continue;
      if (c.Is("STRG")) {
        // The strings are checked, but their count is not kept.
        CheckStrings(c);
      } else if (c.Is("DBGI")) {
        ReadRefList(c, g_debug.debugInfo);
        for (uint32_t ref : g_debug.debugInfo) {
          if (ref == 0) continue;
          uint32_t w = c.file.U32(ref);
          // Each record is a word count followed by that many words. The end is computed in 64
          // bits.
          if (!c.file.Contains(ref + 4ull, 4ull * w)) ThrowDataError("DBGI: record at %u runs past the end", ref);
        }
      } else if (c.Is("SCPT")) {
        std::vector<uint32_t> records;
        ReadRefList(c, records);
        g_debug.sourceText.assign(records.size(), 0);
        for (size_t i = 0; i < records.size(); ++i) {
          if (records[i] == 0) continue;
          uint32_t text = c.file.U32(records[i]);
          // The returned view is unused; the reference is stored as read.
          if (text != 0) c.file.String(text);
          g_debug.sourceText[i] = text;
        }
      }
    }
  } catch (const DataError& e) {
    OutputConsole.Output("WARNING: the debug file %s is corrupt and is ignored: %s\n", path.c_str(), e.what());
    MemFree(g_debug.block);
    g_debug = DebugFile{};
    return false;
  }
  return true;
}
}  // namespace

const std::string& GameData_LoadFailure() { return g_failure; }

bool RunnerLoadGame(GameLocation& loc) {
  g_failure.clear();
  OutputConsole.Output("RunnerLoadGame: %s\n", loc.gameFile.c_str());
  const NativeGameImage& image = GameData_NativeImage();
  bool embedded = image.embeddedData && image.embeddedSize > 0;
  if (embedded) {
    char exe[4096];
    // readlink does not append a terminator, so the string is built from the returned length. On
    // failure the game file becomes empty.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    loc.gameFile = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  } else if (!loc.gameFile.empty() || loc.memoryData) {
    SetWorkingDirectory(loc);
  } else {
    // No game chosen and no file dialog to ask with: the same outcome as a cancelled dialog.
    return false;
  }
  if (!embedded) OutputConsole.Output("RunnerLoadGame() - %s\n", loc.gameFile.c_str());
  // In the non-embedded case the directory was already set, so this call does nothing.
  SetWorkingDirectory(loc);

  size_t sep = loc.gameFile.find_last_of('/');
  // A backslash is looked for only when the name has no '/'.
  if (sep == std::string::npos) sep = loc.gameFile.find_last_of('\\');
  if (sep != std::string::npos) {
    // options.ini is always joined with '/' to the game file's folder.
    std::string ini = loc.gameFile.substr(0, sep) + "/options.ini";
    OutputConsole.Output("Checking if INIFile %s Exists\n", ini.c_str());
    if (!FileExists(ini)) OutputConsole.Output("!!!!No INI File %s\n", ini.c_str());
    else if (g_optionsReader) g_optionsReader(ini);
  }

  // Only a '.' in the file name itself starts the extension, not one in a folder name.
  size_t dot = loc.gameFile.find_last_of('.');
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
  {
    // For example, "/g/game.win" gives "/g/game.korvodebug", while "/g/v1.2/game" has no extension
    // and loads no debug file.
    std::string debugName = loc.gameFile.substr(0, dot) + ".korvodebug";
    // In-memory games take their debug data from memoryDebug, even when it is null.
    if (loc.memoryData) DebugFile_LoadBytes(debugName, loc.memoryDebug, loc.memoryDebugSize);
    else DebugFile_Load(debugName);
  }

  OutputConsole.Output("Reading File %s\n", loc.gameFile.c_str());
  if (embedded) {
    GameData_SetBlock(image.embeddedData, image.embeddedSize, false);
  } else if (loc.memoryData) {
    GameData_SetBlock(loc.memoryData, loc.memorySize, true);  // a copy: binding writes into it
    if (g_data.block) OutputConsole.Output("Loaded File %s\n", loc.gameFile.c_str());
  } else {
    // A failed read is not reported through the return value; the missing block makes
    // GameData_Prepass return false.
    GameData_ReadFile(loc.gameFile);
  }
  // The size test keeps the 4-byte compare inside the block.
  if (g_data.size >= 4 &&
      (std::memcmp(g_data.block, "FORM", 4) == 0 || std::memcmp(g_data.block, "MROF", 4) == 0))
    OutputConsole.Output("IFF wad found\n");
  return true;
}
