// mavrin-pack: builds a game data file from a project folder or a one-file game.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/console.h"
#include "core/version.h"
#include "pack/project.h"
#include "core/suggest.h"
#include "pack/writer.h"

namespace {
// The exit status for wrong arguments is 2, and Usage returns it so that callers can `return
// Usage(...)` directly. It prints the problem and a pointer to --help on stderr.
const char kUsage[] =
    "usage: mavrin-pack PROJECT|GAME.zol [-o OUTPUT.win] [--text | --native] [--strip]\n"
    "Builds a game data file from a project (its folder or its project.json) or a\n"
    "one-file game, and the debug file OUTPUT.korvodebug beside it.\n"
    "  -o, --output FILE  the game data file to write (default: data.win in the\n"
    "                     project folder, or GAME.win beside GAME.zol)\n"
    "  --text             store code as source text (the runtime compiles it at start)\n"
    "  --native           the code is linked into the executable: empty CODE, VARI and FUNC\n"
    "  --strip            do not write the debug file (run-time errors then name no lines)\n"
    "  --debug-info       the debug file is written by default; kept for old scripts\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "Errors are printed as file:line:col: message, all of them, nothing is written.\n"
    "Exit status: 0 written, 1 errors in the game, 2 wrong arguments.\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "mavrin-pack: %s\nRun 'mavrin-pack --help' for the options.\n", problem.c_str());
  return 2;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// OUTPUT with its extension replaced by ".korvodebug".
std::string DebugPath(const std::string& output) {
  // A dot counts as the extension only when it comes after the last slash. So "out/game.win"
  // becomes "out/game.korvodebug", and "build.d/data" becomes "build.d/data.korvodebug".
  size_t slash = output.find_last_of('/');
  size_t dot = output.find_last_of('.');
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? output.substr(0, dot) : output) + ".korvodebug";
}
}  // namespace

int main(int argc, char** argv) {
  std::string project, output;
  bool text = false, native = false, strip = false;
  const std::vector<std::string> options = {"-o", "--output", "--text", "--native", "--strip",
                                            "--debug-info", "-h", "--help", "--version"};
  // Arguments are read left to right. The first one that is not an option becomes the project, and
  // any later one is an error. A lone "-" fails the size check, so it is taken as a project name.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" || a == "--output") {
      if (i + 1 >= argc) return Usage(a + " needs a file name");
      output = argv[++i];
    } else if (a == "--text") text = true;
    else if (a == "--native") native = true;
    else if (a == "--strip") strip = true;
    else if (a == "--debug-info") continue;  // the default now
    else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("mavrin-pack %s\n", Mavrin_Version());
      return 0;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option '" + a + "'" + Suggest_DidYouMean(a, options, false));
    } else if (project.empty()) project = a;
    else return Usage("unexpected argument '" + a + "'");
  }
  // The loop does nothing when argc < 2. Running with no arguments at all therefore prints the
  // full usage to stderr and exits with 2, rather than the short problem message.
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (project.empty()) return Usage("no project folder or .zol file given");
  if (text && native) return Usage("--text and --native exclude each other");
  while (project.size() > 1 && project.back() == '/') project.pop_back();
  const bool oneFile = Pack_IsOneFile(project);
  if (output.empty()) {
    // For a one-file game, the last four characters (the ".zol" of GAME.zol) are replaced by
    // ".win", so the output lands beside the source file.
    if (oneFile) output = project.substr(0, project.size() - 4) + ".win";
    else if (project.ends_with(".json")) {
      // A path to project.json puts data.win in that file's folder. A bare "project.json" with no
      // slash gives "data.win" in the current folder.
      size_t slash = project.find_last_of('/');
      output = (slash == std::string::npos ? std::string() : project.substr(0, slash + 1)) + "data.win";
    } else output = project + "/data.win";
  }
  // Code is compiled against the runtime's own built-in names.
  OutputConsole.SetEchoToStdout(false);
  // The built-in tables exist only while Pack runs. They are freed before any message is printed
  // or file written.
  Mavrin_RegisterBuiltinTables();
  PackResult r = Pack(project, text, native, !strip);
  Mavrin_FreeBuiltinTables();
  // All errors are printed, and then the program exits with 1 before writing anything. A failed
  // build therefore leaves any earlier output files untouched. Warnings are printed only when
  // there were no errors.
  for (const PackError& e : r.errors) std::fprintf(stderr, "%s\n", e.Format().c_str());
  if (!r.Ok()) return 1;
  for (const PackError& w : r.warnings) std::fprintf(stderr, "warning: %s: %s\n", w.file.c_str(), w.message.c_str());
  if (!WriteFileBytes(output, r.bytes)) {
    std::fprintf(stderr, "%s: cannot write the game data file: %s\n", output.c_str(), std::strerror(errno));
    return 1;
  }
  // The debug file lets run-time errors name source lines. One left from an
  // earlier build would describe other code: it goes when none is written.
  const std::string debugPath = DebugPath(output);
  // The debug file is written only when --strip is absent and Pack produced debug bytes. Otherwise
  // any file at that path is removed, and a failed removal (for example, when no such file exists)
  // is ignored.
  if (!strip && !r.debugFile.empty()) {
    if (!WriteFileBytes(debugPath, r.debugFile)) {
      std::fprintf(stderr, "%s: cannot write the debug file: %s\n", debugPath.c_str(), std::strerror(errno));
      return 1;
    }
  } else {
    std::remove(debugPath.c_str());
  }
  // Example output: "mavrin-pack: wrote data.win (1 room, 3 objects, 4096 bytes)". Plural picks
  // the singular only for exactly 1.
  std::printf("mavrin-pack: wrote %s (%s, %s, %zu bytes)\n", output.c_str(), Plural(r.rooms, "room", "rooms").c_str(),
              Plural(r.objects, "object", "objects").c_str(), r.bytes.size());
  return 0;
}
