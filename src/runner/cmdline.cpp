/*
 * Builds, stores and parses the runtime's command line. JoinArguments turns argv into one text,
 * quoting arguments that contain blanks. CommandLine_Set copies that text into a fixed buffer, and
 * NextCommandLineToken splits a text back into tokens, with double quotes switching quoting on and
 * off. ParseCommandLine walks those tokens and fills RunOptions, collecting bad values and unknown
 * options instead of stopping. Double quotes inside an argument do not survive the round trip:
 * JoinArguments drops them and the tokenizer treats them as toggles.
 */
#include "runner/cmdline.h"

#include <cstdlib>
#include <iterator>
#include <cstring>

#include "core/numeric.h"
#include "core/suggest.h"

namespace {
char g_commandLine[kCommandLineSize] = "korvo_command_line_array_starts_here_No_Really!!__It DOES!!";
}

std::string JoinArguments(int argc, const char* const* argv) {
  std::string out;
  for (int i = 0; i < argc; ++i) {
    if (i) out += ' ';
    const char* a = argv[i] ? argv[i] : "";
    // An argument is quoted when it is empty or contains any character below code 33 (space, tab
    // or a control character), so my game becomes "my game".
    bool quote = *a == 0;
    for (const char* p = a; *p; ++p)
      if (static_cast<unsigned char>(*p) < 33) quote = true;
    if (quote) out += '"';
    for (const char* p = a; *p; ++p)
      if (*p != '"') out += *p;  // a quote cannot be expressed inside a token
    if (quote) out += '"';
  }
  return out;
}

void CommandLine_Set(const char* text) {
  size_t n = std::strlen(text);
  // Longer text is cut at 8191 characters so that the terminator still fits.
  if (n > kCommandLineSize - 1) n = kCommandLineSize - 1;
  std::memcpy(g_commandLine, text, n);
  g_commandLine[n] = 0;
}

const char* CommandLine_Buffer() { return g_commandLine; }

size_t NextCommandLineToken(const char* text, size_t pos, std::string& token) {
  token.clear();
  auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  while (text[pos] && at(pos) < 33) ++pos;
  bool quoted = false;
  while (text[pos]) {
    unsigned char c = at(pos);
    if (c < 33 && !quoted) break;
    ++pos;
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    // Characters beyond 4095 are dropped but still consumed, so the next call starts after the
    // whole token.
    if (token.size() < kTokenSize - 1) token += static_cast<char>(c);
  }
  return pos;
}

namespace {
bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}
// Names that look like game data or source: .win, .zol or .json files, a path ending in a slash,
// or . and ..
bool LooksLikeGameName(const std::string& t) {
  return EndsWith(t, ".win") || IsGameSourceName(t) || EndsWith(t, "/") || t == "." || t == "..";
}

const char* const kKnownOptions[] = {"-debug",     "-trace",        "-ext",       "-noerrors", "-oldexec",
                                     "-noaudio",   "-inawindow",    "-game",      "-record",   "-steam",
                                     "-software",  "-intel",        "-vanillaGFX", "-playback", "-output",
                                     "-debugoutput", "-headless",   "-frames",    "-nopacing", "-screenshot",
                                     "-audiocapture", "-dialogs",   "-builtins",  "-quiet",    "-broadcast", "--help",
                                     "--version"};

}  // namespace

bool IsGameSourceName(const std::string& name) { return EndsWith(name, ".zol") || EndsWith(name, ".json"); }

std::string NearestOption(const std::string& unknown) {
  // The candidate list is built once, on the first call.
  static const std::vector<std::string> known(std::begin(kKnownOptions), std::end(kKnownOptions));
  return Suggest_Nearest(unknown, known);
}

void ParseCommandLine(const char* text, RunOptions& o, bool (*fileExists)(const std::string&),
                      bool (*folderExists)(const std::string&)) {
  // Everything is reset to its defaults, including errors and unknown options, except a game file
  // the caller already found.
  std::string known = o.gameFile;
  o = RunOptions{};
  o.gameFile = known;

  std::string token, arg;
  size_t pos = 0;
  int index = 0;
  bool bareSeen = false;
  // The next token is always taken as the value, even one starting with '-'. At the end of the
  // text it is empty and an error is recorded, so a trailing -output gives "-output needs a
  // value".
  auto takeArgument = [&]() -> std::string {
    pos = NextCommandLineToken(text, pos, arg);
    if (arg.empty()) o.errors.push_back(token + " needs a value");
    return arg;
  };
  for (;;) {
    pos = NextCommandLineToken(text, pos, token);
    if (token.empty()) break;
    ++index;
    const std::string& t = token;
    if (t == "-debug") {
      // Order matters: in -game x -debug, -game has already set gameFile, so -debug is ignored.
      if (o.gameFile.empty()) o.debug = true;
    } else if (t == "-trace") {
      o.trace = true;
    } else if (t == "-ext") {
      o.noExternalCalls = true;
    } else if (t == "-noerrors") {
      o.showErrors = false;
    } else if (t == "-oldexec") {
      o.compiledCode = false;
    } else if (t == "-noaudio") {
      o.noAudio = true;
    } else if (t == "-inawindow") {
      o.inAWindow = true;
    } else if (t == "-game") {
      std::string a = takeArgument();
      // The value is consumed even when a game file is already known, so it is never read as a
      // bare argument.
      if (o.gameFile.empty()) o.gameFile = a;
    } else if (t == "-record") {
      o.inputMode = InputFileMode::Record;
      // Record and playback share one slot, so the last of them on the line decides both mode and
      // file.
      o.inputFile = takeArgument();
    } else if (t == "-steam") {
      o.steam = true;
    } else if (t == "-software") {
      o.software = true;
    } else if (t == "-intel") {
      o.intel = true;
    } else if (t == "-vanillaGFX") {
      o.vanillaGfx = true;
    } else if (t == "-playback") {
      o.inputMode = InputFileMode::Playback;
      o.inputFile = takeArgument();
    } else if (t == "-output") {
      o.outputFile = takeArgument();
    } else if (t == "-debugoutput") {
      o.debugOutputFile = takeArgument();
    } else if (t == "-headless") {
      o.headless = true;
    } else if (t == "-frames") {
      std::string value = takeArgument();
      auto n = ParseNumber(value);
      // Only non-negative whole numbers are accepted: 120 gives 120, while 2.5 or -1 is reported.
      // An empty value was already reported by takeArgument.
      if (n && *n >= 0 && *n == static_cast<double>(TruncToInt64(*n))) o.frames = TruncToInt64(*n);
      else if (!value.empty()) o.errors.push_back("-frames needs a whole number of frames, not '" + value + "'");
    } else if (t == "-nopacing") {
      o.noPacing = true;
    } else if (t == "-screenshot") {
      o.screenshotFile = takeArgument();
    } else if (t == "-audiocapture") {
      o.audioCaptureFile = takeArgument();
    } else if (t == "-dialogs") {
      o.dialogsFile = takeArgument();
    } else if (t == "-broadcast") {
      o.broadcastAddress = takeArgument();
    } else if (t == "-builtins") {
      o.listBuiltins = true;
    } else if (t == "-quiet") {
      o.quiet = true;
    } else if (t == "-h" || t == "--help" || t == "-help") {
      o.help = true;
    } else if (t == "--version" || t == "-version") {
      o.version = true;
    } else if (index > 1 && t[0] == '-') {
      o.unknownOptions.push_back(t);
    } else if (index > 1 && !bareSeen) {
      // The first bare argument (not an option or its value), when it names an
      // existing file, is the game file, as "-game" would take it; a game's source
      // or a missing game is left for the caller to act on. Other bare arguments
      // belong to the game.
      bool exists = fileExists && fileExists(t);
      if (exists && !IsGameSourceName(t)) {
        bareSeen = true;
        if (o.gameFile.empty()) o.gameFile = t;
      } else if (exists || LooksLikeGameName(t) || (folderExists && folderExists(t))) {
        bareSeen = true;
        o.gameArgument = t;
      }
    }
  }
}
