// The command line: a fixed 8192-byte buffer, its tokenizer and the option table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kCommandLineSize = 8192;
constexpr size_t kTokenSize = 4096;

// The process command line as one text (argv joined, quoted where needed).
std::string JoinArguments(int argc, const char* const* argv);
// Copies at most 8191 characters of text into the buffer and terminates it.
void CommandLine_Set(const char* text);
const char* CommandLine_Buffer();

// Reads one token starting at pos into token (at most 4095 characters); returns the
// position after it. An empty token means the end of the text.
size_t NextCommandLineToken(const char* text, size_t pos, std::string& token);

enum class InputFileMode { None, Record, Playback };

struct RunOptions {
  bool debug = false;
  bool trace = false;
  bool noExternalCalls = false;  // "-ext"
  bool showErrors = true;        // cleared by "-noerrors"
  bool compiledCode = true;      // cleared by "-oldexec"
  bool noAudio = false;
  bool inAWindow = false;
  bool steam = false;
  bool software = false;
  bool intel = false;
  bool vanillaGfx = false;
  std::string gameFile;  // known game file (data.win beside the executable, "-game", bare file)
  InputFileMode inputMode = InputFileMode::None;
  std::string inputFile;  // the slot shared by "-record" and "-playback"
  std::string outputFile, debugOutputFile;

  // Automation.
  bool headless = false;
  int64_t frames = -1;  // after this many frames the game ends; -1 never
  bool noPacing = false;
  std::string screenshotFile, audioCaptureFile, dialogsFile;
  std::string broadcastAddress;  // "-broadcast": where network_send_broadcast sends (tests: loopback)
  bool listBuiltins = false;

  // The terminal: "-h"/"--help", "--version", "-quiet" (no progress log on stdout).
  bool help = false, version = false, quiet = false;
  // The first bare argument that names a game but is no existing file: a game's
  // source (a one-file game, a project folder or its project.json) or a name to
  // report as missing.
  std::string gameArgument;
  std::vector<std::string> errors;          // options given a missing or bad value
  std::vector<std::string> unknownOptions;  // "-x" tokens nothing here knows (left to the game)
};

// True for a name the runtime takes as a game's source rather than game data.
bool IsGameSourceName(const std::string& name);
// The known option nearest to an unknown one ("-frame" -> "-frames"), or "".
std::string NearestOption(const std::string& unknown);

// Applies the option table to text. options.gameFile may already hold a game file
// (data.win beside the executable); then "-game" and "-debug" are ignored.
// fileExists answers whether a bare first argument names an existing file.
// folderExists, when given, lets a bare argument name a project folder.
void ParseCommandLine(const char* text, RunOptions& options, bool (*fileExists)(const std::string&),
                      bool (*folderExists)(const std::string&) = nullptr);
