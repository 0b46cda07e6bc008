/*
 * Tests command-line handling. It covers a fixed-size buffer for the raw text, a tokenizer that
 * skips control characters and joins quoted parts, and the joining of argv back into one text. It
 * also covers ParseCommandLine filling RunOptions. Parse seeds gameFile with an already known path
 * and answers the file-existence check from g_files, so each test decides which bare arguments
 * name real files.
 */
#include <gtest/gtest.h>

#include <set>

#include "runner/cmdline.h"

namespace {
// Shared by every test in the process and never cleared, so files added by one test stay visible
// to tests run after it.
std::set<std::string> g_files;
bool Exists(const std::string& p) { return g_files.count(p) != 0; }

// A non-empty known path is kept as gameFile and makes the parser ignore -game and -debug.
RunOptions Parse(const std::string& text, std::string known = "") {
  RunOptions o;
  o.gameFile = known;
  ParseCommandLine(text.c_str(), o, Exists);
  return o;
}
}  // namespace

TEST(CommandLine, BufferKeepsAtMost8191Characters) {
  std::string longText(9000, 'a');
  // The kept text is indices 0 through 8190, 8191 characters, so 'b' is the last one kept and 'c'
  // is dropped.
  longText[8190] = 'b';
  longText[8191] = 'c';
  CommandLine_Set(longText.c_str());
  std::string got = CommandLine_Buffer();
  EXPECT_EQ(got.size(), 8191u);
  EXPECT_EQ(got.back(), 'b');
  // A later Set replaces the whole earlier content rather than appending.
  CommandLine_Set("short");
  EXPECT_STREQ(CommandLine_Buffer(), "short");
}

TEST(CommandLine, TokensSkipControlCharactersAndHonourQuotes) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"  a\tb\r\nc ", {"a", "b", "c"}},
      {"\"my game.win\" x", {"my game.win", "x"}},
      {"pre\"fix mid\"post", {"prefix midpost"}},
      {"\"\"", {}},  // an empty token ends the text, as the loop sees it
      {"\"unterminated quote", {"unterminated quote"}},
  };
  // The loop stops at the first empty token, so a quoted empty string ends tokenizing just as the
  // end of the text does.
  for (const auto& c : cases) {
    std::vector<std::string> got;
    std::string t;
    size_t pos = 0;
    for (;;) {
      // Returns the position to resume from and writes the token into t.
      pos = NextCommandLineToken(c.text, pos, t);
      if (t.empty()) break;
      got.push_back(t);
    }
    EXPECT_EQ(got, c.tokens) << c.text;
  }
  std::string big(5000, 'z');
  std::string t;
  NextCommandLineToken(big.c_str(), 0, t);
  // A 5000-character token is cut to 4095 characters.
  EXPECT_EQ(t.size(), 4095u);
}

TEST(CommandLine, JoinQuotesArgumentsWithSpaces) {
  const char* argv[] = {"/bin/mavrin", "-game", "/tmp/my games/x.win", ""};
  std::string joined = JoinArguments(4, argv);
  // Only the argument with a space and the empty argument get quotes, and parsing the joined text
  // gives the path back with its space.
  EXPECT_EQ(joined, "/bin/mavrin -game \"/tmp/my games/x.win\" \"\"");
  RunOptions o = Parse(joined);
  EXPECT_EQ(o.gameFile, "/tmp/my games/x.win");
}

TEST(CommandLine, OptionTable) {
  RunOptions o = Parse("exe -debug -trace -ext -noerrors -oldexec -noaudio -inawindow -steam -software -intel "
                       "-vanillaGFX -output out.txt -debugoutput dbg.txt -game g.win");
  EXPECT_TRUE(o.debug && o.trace && o.noExternalCalls && o.noAudio && o.inAWindow && o.steam && o.software &&
              o.intel && o.vanillaGfx);
  // -noerrors and -oldexec clear options that default to true, as the bare "exe" case shows.
  EXPECT_FALSE(o.showErrors);
  EXPECT_FALSE(o.compiledCode);
  EXPECT_EQ(o.outputFile, "out.txt");
  EXPECT_EQ(o.debugOutputFile, "dbg.txt");
  EXPECT_EQ(o.gameFile, "g.win");

  RunOptions d = Parse("exe");
  EXPECT_TRUE(d.showErrors && d.compiledCode);
  EXPECT_FALSE(d.debug);
  // Uppercase spellings are not recognized, so "-Game x" sets no game file.
  EXPECT_EQ(Parse("exe -DEBUG -Game x").gameFile, "");  // case-sensitive
}

TEST(CommandLine, RecordAndPlaybackShareOneSlot) {
  // -record and -playback write the same mode and file pair, so whichever comes last on the line
  // wins.
  RunOptions o = Parse("exe -record a.rec -playback b.rec");
  EXPECT_EQ(o.inputMode, InputFileMode::Playback);
  EXPECT_EQ(o.inputFile, "b.rec");
  o = Parse("exe -playback b.rec -record a.rec");
  EXPECT_EQ(o.inputMode, InputFileMode::Record);
  EXPECT_EQ(o.inputFile, "a.rec");
}

TEST(CommandLine, KnownGameFileWinsOverGameAndDebug) {
  RunOptions o = Parse("exe -game other.win -debug", "/opt/game/data.win");
  EXPECT_EQ(o.gameFile, "/opt/game/data.win");
  EXPECT_FALSE(o.debug);
  // Without a known file: the first "-game" wins and a later "-debug" is ignored too.
  o = Parse("exe -debug -game a.win -game b.win -debug");
  EXPECT_EQ(o.gameFile, "a.win");
  EXPECT_TRUE(o.debug);
  // A -debug after -game is ignored, so debug above was set by the leading -debug.
  o = Parse("exe -game a.win -debug");
  EXPECT_FALSE(o.debug);
}

TEST(CommandLine, BareFirstArgumentNamingAFileIsTheGame) {
  g_files = {"present.win"};
  EXPECT_EQ(Parse("exe present.win -headless").gameFile, "present.win");
  EXPECT_EQ(Parse("exe absent.win").gameFile, "");
  // -frames consumes "3", so present.win is still the first bare argument.
  EXPECT_EQ(Parse("exe -headless -frames 3 present.win").gameFile, "present.win");
  // The absent first bare argument takes the only chance, and present.win after it is not tried.
  EXPECT_EQ(Parse("exe absent.win present.win").gameFile, "");  // only the first bare argument
  EXPECT_EQ(Parse("exe present.win", "/x/data.win").gameFile, "/x/data.win");
}

TEST(CommandLine, AutomationOptions) {
  RunOptions o = Parse("exe -headless -frames 12 -nopacing -screenshot s.png -audiocapture a.wav -dialogs d.txt "
                       "-builtins");
  EXPECT_TRUE(o.headless && o.noPacing && o.listBuiltins);
  EXPECT_EQ(o.frames, 12);
  EXPECT_EQ(o.screenshotFile, "s.png");
  EXPECT_EQ(o.audioCaptureFile, "a.wav");
  EXPECT_EQ(o.dialogsFile, "d.txt");
  // Both a non-number and a negative count give -1.
  EXPECT_EQ(Parse("exe -frames nonsense").frames, -1);
  EXPECT_EQ(Parse("exe -frames -3").frames, -1);
}
