/*
 * Tests the game data loader end to end. Fixture-built files go through the pre-pass and the chunk
 * pass, and the tests check the header, option and string values, the log lines each stage writes,
 * the GEN8 layout per version and the command-line switches. File-based loading through
 * RunnerLoadGame is also covered: lookup logging, debug files, pool verification and an embedded
 * image. Chunk readers that tests register record what they see in file-level globals. The Loader
 * fixture unregisters readers and frees the loaded data after every test, so neither carries over
 * into the next one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "fixture.h"

namespace {
// Filled by RecordSprites with every list entry of the chunk it is handed; it is cleared first, so
// it only holds the latest call.
std::vector<uint32_t> g_seenEntries;
// Counts CountCode calls from either pass; a test resets it before loading.
int g_codeCalls = 0;
void RecordSprites(const GameDataChunk& c) {
  g_seenEntries.clear();
  for (uint32_t i = 0; i < c.ListCount(); ++i) g_seenEntries.push_back(c.ListEntry(i));
}
void CountCode(const GameDataChunk&) { ++g_codeCalls; }

class Loader : public ::testing::Test {
 protected:
  // Without ClearReaders, a reader registered by one test would still run in later tests.
  void TearDown() override {
    GameData_ClearReaders();
    GameData_Free();
  }
};
}  // namespace

TEST_F(Loader, ReadsHeaderOptionsAndStrings) {
  LogCapture log;
  ASSERT_TRUE(LoadBytes(MinimalGame()));
  const GameData& gd = GameData_Get();
  EXPECT_EQ(gd.info.version, 13);
  EXPECT_EQ(gd.info.gameName, "fixture");
  EXPECT_EQ(gd.info.displayName, "Fixture Game");
  EXPECT_EQ(gd.info.defaultWidth, 640);
  ASSERT_EQ(gd.options.constants.size(), 2u);
  EXPECT_EQ(gd.options.constants[1].first, "title");
  EXPECT_EQ(gd.options.constants[1].second, "\"x\"");
  EXPECT_TRUE(gd.options.showCursor);
  EXPECT_EQ(gd.options.windowColour, 0xFF000000u);
  ASSERT_GT(gd.stringCount, 0u);
  EXPECT_EQ(gd.String(0), "game");
  // An out-of-range index gives an empty string instead of failing.
  EXPECT_EQ(gd.String(9999), "");
  // The pre-pass lines, then the chunk pass.
  size_t a = log.text.find("Get Header Information\nInitZOLFunctions\n");
  size_t b = log.text.find("ID_STRG\n");
  size_t c = log.text.find("Process Chunk: GEN8   ");
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_TRUE(log.Has("Process Chunk: OPTN   "));
}

TEST_F(Loader, StringReferencePointsAtFirstCharacter) {
  auto bytes = MinimalGame();
  ASSERT_TRUE(LoadBytes(bytes));
  // StringRef points at the first character, so the length word sits at ref - 4; for "game" it
  // holds 4, and the zero byte is at ref + 4.
  uint32_t ref = GameData_Get().StringRef(0);
  EXPECT_EQ(GetU32(bytes, ref - 4), 4u);  // "game"
  EXPECT_EQ(bytes[ref + 4], 0);
  // Records point at the text; the pool's own list points at the length word.
  EXPECT_EQ(GetU32(bytes, ChunkData(bytes, "GEN8") + 4), ref);
  EXPECT_EQ(GetU32(bytes, ChunkData(bytes, "STRG") + 4), ref - 4);
}

TEST_F(Loader, ZeroLengthChunksAreSkipped) {
  // Registered for both passes, so a call from either pass on the empty CODE chunk would raise
  // g_codeCalls above 0.
  GameData_RegisterReader("CODE", ChunkPass::Prepass, CountCode);
  GameData_RegisterReader("CODE", ChunkPass::Load, CountCode);
  g_codeCalls = 0;
  GameDataWriter w;
  WriteGen8(w, Gen8Fields{});
  WriteOptn(w, OptnFields{});
  // Chunks added with nothing written have length zero; the log line ending in "   0" shows the
  // chunk was visited with size 0 while its reader was not called.
  for (const char* t : {"CODE", "VARI", "FUNC", "DAFL"}) w.AddChunk(t);
  LogCapture log;
  EXPECT_TRUE(LoadBytes(w.Finish()));
  EXPECT_EQ(g_codeCalls, 0);
  EXPECT_TRUE(log.Has("Process Chunk: CODE   0\n"));
  EXPECT_FALSE(log.Has("Code_Load()"));
}

TEST_F(Loader, EmptyListEntryKeepsLaterIndices) {
  GameData_RegisterReader("SPRT", ChunkPass::Load, RecordSprites);
  GameDataWriter w;
  WriteGen8(w, Gen8Fields{});
  WriteOptn(w, OptnFields{});
  ChunkBuilder& s = w.AddChunk("SPRT");
  // A list of three where record 1 is never begun: its entry is written as 0, and the reader still
  // gets three entries, so record 2 keeps index 2.
  s.BeginList(3);
  s.BeginRecord(0);
  s.Out().U32(11);
  s.BeginRecord(2);
  s.Out().U32(22);
  auto bytes = w.Finish();
  ASSERT_TRUE(LoadBytes(bytes));
  ASSERT_EQ(g_seenEntries.size(), 3u);
  EXPECT_EQ(g_seenEntries[1], 0u);
  // List entries are absolute offsets into the file, so reading at them gives back each record's
  // first word.
  EXPECT_EQ(GetU32(bytes, g_seenEntries[0]), 11u);
  EXPECT_EQ(GetU32(bytes, g_seenEntries[2]), 22u);
}

TEST_F(Loader, UnknownTagFailsAfterEveryOtherChunkWasRead) {
  GameDataWriter w;
  WriteGen8(w, Gen8Fields{});
  WriteOptn(w, OptnFields{});
  // AGRP gets a 4-byte body, which the log reports as "AGRP:4". The pass goes on to DAFL and STRG
  // after the unknown tag, and only the overall result turns false.
  w.AddChunk("AGRP").Out().U32(0);
  w.AddChunk("DAFL").BeginList(0);
  LogCapture log;
  EXPECT_FALSE(LoadBytes(w.Finish()));
  EXPECT_TRUE(log.Has("unknown Chunk AGRP:4\n"));
  EXPECT_LT(log.text.find("unknown Chunk AGRP"), log.text.find("Process Chunk: DAFL"));
  EXPECT_TRUE(log.Has("Process Chunk: STRG"));
}

TEST_F(Loader, FormLengthMismatchLoadsNothing) {
  auto bytes = MinimalGame();
  // The file is now one byte longer than the FORM length, so loading stops before any header or
  // chunk line and `info.present` stays false.
  bytes.push_back(0);  // one byte more than the form says
  LogCapture log;
  EXPECT_FALSE(LoadBytes(bytes));
  EXPECT_FALSE(log.Has("Process Chunk"));
  EXPECT_FALSE(log.Has("Get Header Information"));
  EXPECT_FALSE(GameData_Get().info.present);
}

TEST_F(Loader, RoomOrderOffsetByVersion) {
  struct Case {
    int version;
    uint32_t offset;
  } cases[] = {{7, 36}, {8, 100}, {9, 100}, {10, 104}, {11, 112}, {12, 120}, {13, 124}, {14, 100}, {20, 100}};
  for (auto c : cases) EXPECT_EQ(Gen8_RoomOrderOffset(c.version), c.offset) << c.version;

  // Round-trips the room order through the writer and loader for versions using three different
  // offsets.
  for (int v : {7, 9, 12, 13}) {
    ASSERT_TRUE(LoadBytes(MinimalGame(v, {3, 1, 2}))) << v;
    EXPECT_EQ(GameData_Get().info.roomOrder, (std::vector<int32_t>{3, 1, 2})) << v;
  }
  // Version 12 reads the order at 120: the word at 100 is the display name there.
  auto v12 = MinimalGame(12, {5});
  size_t gen = ChunkData(v12, "GEN8");
  // The order is a count followed by entries: for {5}, the count 1 is at +120 and the entry 5 at
  // +124, which is where version 13 would look for the count.
  EXPECT_EQ(GetU32(v12, gen + 120), 1u);
  EXPECT_EQ(GetU32(v12, gen + 124), 5u);
}

TEST_F(Loader, FeatureFlagsAllSetBeforeVersion12) {
  ASSERT_TRUE(LoadBytes(MinimalGame(11)));
  // Below version 12 every flag bit is set whatever the file holds; from 12 on, the written value
  // is used, which is 0 in this fixture.
  EXPECT_EQ(GameData_Get().info.featureFlags, ~0ull);
  EXPECT_TRUE(GameData_Get().info.featureFlags & kFeaturePollControllers);
  ASSERT_TRUE(LoadBytes(MinimalGame(12)));
  EXPECT_EQ(GameData_Get().info.featureFlags, 0u);  // as written by the fixture
}

TEST_F(Loader, SwitchesFromTheCommandLine) {
  GameDataWriter w;
  WriteGen8(w, Gen8Fields{});
  OptnFields o;
  o.words[0] = 1;  // full screen
  WriteOptn(w, o);
  auto bytes = w.Finish();
  ASSERT_TRUE(LoadBytes(bytes));
  EXPECT_TRUE(GameData_Get().options.fullScreen);
  EXPECT_FALSE(GameData_Get().info.steam);
  // The same bytes loaded with both switches on: full screen is turned off despite the file, and
  // the Steam flag is set.
  ASSERT_TRUE(LoadBytes(bytes, LoadSwitches{true, true}));
  EXPECT_FALSE(GameData_Get().options.fullScreen);
  EXPECT_TRUE(GameData_Get().info.steam);
}

TEST_F(Loader, GenlIsReadAsGeneration700) {
  GameDataWriter w;
  // The third argument writes the header under the GENL tag, which the loader records as data
  // generation 700.
  WriteGen8(w, Gen8Fields{}, "GENL");
  WriteOptn(w, OptnFields{});
  ASSERT_TRUE(LoadBytes(w.Finish()));
  EXPECT_EQ(GameData_Get().info.dataGeneration, 700);
}

// Each test runs in a fresh per-process temporary directory. SetUp deletes and recreates it, saves
// the old working directory and changes into it, so relative names such as "nosep.win" land there;
// TearDown changes back before the base cleanup.
class LoaderFiles : public Loader {
 protected:
  std::string dir;
  // getcwd returns null if the path does not fit in 4096 bytes, which SetUp's assertion turns into
  // a failure.
  char oldCwd[4096] = {};
  void SetUp() override {
    dir = ::testing::TempDir() + "loader_files_" + std::to_string(::getpid());
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_NE(::getcwd(oldCwd, sizeof oldCwd), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    (void)::chdir(oldCwd);
    Loader::TearDown();
  }
  // An ASSERT in this void helper ends only the helper on failure; the calling test goes on.
  static void Write(const std::string& path, const std::vector<uint8_t>& b) { ASSERT_TRUE(WriteFileBytes(path, b)); }
};

TEST_F(LoaderFiles, NameWithoutSeparatorLoadsWithoutOptionsIni) {
  Write("nosep.win", MinimalGame());
  LogCapture log;
  GameLocation loc{"nosep.win", ""};
  // With no directory separator in the name, the loader skips the options.ini lookup and uses "./"
  // as the working directory.
  ASSERT_TRUE(RunnerLoadGame(loc));
  EXPECT_FALSE(log.Has("INIFile"));
  EXPECT_TRUE(log.Has("Reading File nosep.win\nLoaded File nosep.win\nIFF wad found\n"));
  EXPECT_EQ(loc.workingDirectory, "./");
  // The block read from disk must load again through both passes.
  EXPECT_TRUE(LoadBytes({GameData_Get().block, GameData_Get().block + GameData_Get().size}));
}

TEST_F(LoaderFiles, LogsTheLookupInOrder) {
  Write(dir + "/game.win", MinimalGame());
  LogCapture log;
  GameLocation loc{dir + "/game.win", ""};
  ASSERT_TRUE(RunnerLoadGame(loc));
  // The exact log for a full path: the pwd line between two rows of 73 '#', the working directory
  // with a trailing slash, then the options.ini check beside the game file before the file is
  // read.
  std::string expect = "RunnerLoadGame: " + dir + "/game.win\n" + std::string(73, '#') + "\n####!!!!$$$$$$ pwd - " +
                       dir + "/\n" + std::string(73, '#') + "\nRunnerLoadGame() - " + dir + "/game.win\n" +
                       "Checking if INIFile " + dir + "/options.ini Exists\n!!!!No INI File " + dir +
                       "/options.ini\nReading File " + dir + "/game.win\nLoaded File " + dir +
                       "/game.win\nIFF wad found\n";
  EXPECT_EQ(log.text, expect);
}

TEST_F(LoaderFiles, MissingFileIsReportedAndFailsTheLoad) {
  LogCapture log;
  GameLocation loc{dir + "/absent.win", ""};
  // RunnerLoadGame still returns true when the file cannot be read; the failure only surfaces when
  // LoadGameData finds nothing to load. An empty location does return false.
  ASSERT_TRUE(RunnerLoadGame(loc));
  EXPECT_TRUE(log.Has("FAILED to load File " + dir + "/absent.win\n"));
  EXPECT_FALSE(LoadGameData(LoadSwitches{}));
  GameLocation none;
  EXPECT_FALSE(RunnerLoadGame(none));  // nothing chosen
}

TEST_F(LoaderFiles, DebugFileTablesAreRead) {
  Write(dir + "/game.win", MinimalGame());
  GameDataWriter d;
  // The debug file is built with the same writer. DBGI is a two-entry list where only record 0
  // holds three words, and SCPT is a two-entry list where only record 1 holds a string reference;
  // the entries that are never begun read back as 0.
  ChunkBuilder& dbgi = d.AddChunk("DBGI");
  dbgi.BeginList(2);
  dbgi.BeginRecord(0);
  dbgi.Out().U32(2);
  dbgi.Out().U32(0);
  dbgi.Out().U32(7);
  ChunkBuilder& scpt = d.AddChunk("SCPT");
  scpt.BeginList(2);
  scpt.BeginRecord(1);
  scpt.StringRef("show_debug_message(1)");
  Write(dir + "/game.korvodebug", d.Finish());
  LogCapture log;
  GameLocation loc{dir + "/game.win", ""};
  ASSERT_TRUE(RunnerLoadGame(loc));
  const DebugFile& df = DebugFile_Get();
  ASSERT_EQ(df.debugInfo.size(), 2u);
  EXPECT_EQ(df.View().U32(df.debugInfo[0]), 2u);
  EXPECT_EQ(df.debugInfo[1], 0u);
  ASSERT_EQ(df.sourceText.size(), 2u);
  EXPECT_EQ(df.View().String(df.sourceText[1]), "show_debug_message(1)");
  EXPECT_TRUE(log.Has("Process Chunk: DBGI   "));
}

TEST_F(LoaderFiles, CorruptDebugFileIsIgnored) {
  Write(dir + "/game.win", MinimalGame());
  // A FORM header that claims 99 bytes in an 8-byte file: the debug file is dropped with a
  // warning, its tables stay empty and the game data still loads.
  Write(dir + "/game.korvodebug", {'F', 'O', 'R', 'M', 99, 0, 0, 0});
  LogCapture log;
  GameLocation loc{dir + "/game.win", ""};
  ASSERT_TRUE(RunnerLoadGame(loc));
  EXPECT_TRUE(DebugFile_Get().debugInfo.empty());
  EXPECT_TRUE(log.Has("WARNING: the debug file"));
  EXPECT_TRUE(LoadBytes({GameData_Get().block, GameData_Get().block + GameData_Get().size}));
}

TEST_F(LoaderFiles, StringPoolIsCheckedWhetherOrNotTheReadCouldScanIt) {
  GameDataWriter w;
  WriteGen8(w, Gen8Fields{});
  WriteOptn(w, OptnFields{});
  // A string no chunk refers to, so only the pool check ever looks at it.
  w.InternString("unused by any chunk");
  auto good = w.Finish();
  Write("good.win", good);
  ASSERT_TRUE(GameData_ReadFile("good.win"));
  // The pool was in address order, so the read could scan it as it streamed in and mark it
  // verified.
  EXPECT_TRUE(GameData_Get().stringsVerified);
  EXPECT_TRUE(GameData_Prepass({}) && LoadGameData({}));

  // The last string loses its zero byte: only the pool check can see it.
  auto bad = good;
  size_t strg = ChunkData(bad, "STRG");
  uint32_t count = GetU32(bad, strg);
  // List entries sit at strg + 4 through strg + 4 * count, so the last is at strg + 4 * count;
  // with a count of 3 that is strg + 12.
  uint32_t last = GetU32(bad, strg + 4 * count);
  bad[last + 4 + GetU32(bad, last)] = '!';
  Write("bad.win", bad);
  LogCapture log;
  ASSERT_TRUE(GameData_ReadFile("bad.win"));
  // The streaming scan did not mark the pool verified, so the pre-pass runs the full check and
  // fails with the zero-byte error.
  EXPECT_FALSE(GameData_Get().stringsVerified);
  EXPECT_FALSE(GameData_Prepass({}));
  EXPECT_TRUE(log.Has("zero byte")) << log.text;

  // A pool listed out of address order cannot be scanned as it streams in; the
  // full check still accepts it.
  auto swapped = good;
  // Swapping the first and last entries puts the list out of address order without making any
  // string invalid.
  uint32_t first = GetU32(swapped, strg + 4);
  PutU32(swapped, strg + 4, last);
  PutU32(swapped, strg + 4 * count, first);
  Write("swapped.win", swapped);
  ASSERT_TRUE(GameData_ReadFile("swapped.win"));
  EXPECT_FALSE(GameData_Get().stringsVerified);
  EXPECT_TRUE(GameData_Prepass({}) && LoadGameData({}));
}

TEST_F(LoaderFiles, EmbeddedDataIsUsedInPlace) {
  // Static so the image outlives the load; the loader uses this memory directly, as the block
  // check below shows.
  static std::vector<uint8_t> image = MinimalGame();
  NativeGameImage native;
  native.embeddedData = image.data();
  native.embeddedSize = static_cast<uint32_t>(image.size());
  GameData_SetNativeImage(&native);
  LogCapture log;
  GameLocation loc{"ignored.win", ""};
  ASSERT_TRUE(RunnerLoadGame(loc));
  // Cleared straight after loading so later tests read files again.
  GameData_SetNativeImage(nullptr);
  EXPECT_NE(loc.gameFile, "ignored.win");  // the executable's own path
  EXPECT_EQ(GameData_Get().block, image.data());
  EXPECT_TRUE(GameData_Prepass({}) && LoadGameData({}));
  EXPECT_EQ(GameData_Get().info.gameName, "fixture");
  EXPECT_TRUE(log.Has("IFF wad found"));
}
