// mavrin-pack: builds a game data file from a project folder.
#include <cstdio>
#include <cstring>
#include <string>

#include "pack/project.h"
#include "app/startup.h"
#include "core/console.h"
#include "pack/writer.h"

int main(int argc, char** argv) {
  std::string project, output;
  bool text = false, native = false, debugInfo = false;
  for (int i = 1; i < argc; ++i) {
    if ((!std::strcmp(argv[i], "-o") || !std::strcmp(argv[i], "--output")) && i + 1 < argc) output = argv[++i];
    else if (!std::strcmp(argv[i], "--text")) text = true;
    else if (!std::strcmp(argv[i], "--native")) native = true;
    else if (!std::strcmp(argv[i], "--debug-info")) debugInfo = true;
    else if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) project.clear(), output.clear(), argc = 0;
    else if (project.empty()) project = argv[i];
    else {
      std::fprintf(stderr, "mavrin-pack: unexpected argument '%s'\n", argv[i]);
      return 2;
    }
  }
  if (project.empty()) {
    std::fprintf(stderr, "usage: mavrin-pack PROJECT_DIR|GAME.zol [-o OUTPUT.win] [--text | --native] [--debug-info]\n"
                         "  --text    store code as source text (the runtime compiles it at start)\n"
                         "  --native  the code is linked into the executable: empty CODE, VARI and FUNC\n"
                         "  --debug-info  also write OUTPUT.korvodebug, so run-time errors name source lines\n");
    return 2;
  }
  bool oneFile = project.size() > 4 && project.compare(project.size() - 4, 4, ".zol") == 0;
  if (output.empty()) output = oneFile ? project.substr(0, project.size() - 4) + ".win" : project + "/data.win";
  // Code is compiled against the runtime's own built-in names.
  OutputConsole.SetEchoToStdout(false);
  Mavrin_RegisterBuiltinTables();
  PackResult r = oneFile ? PackOneFile(project, text) : PackProject(project, text, native);
  Mavrin_FreeBuiltinTables();
  for (const PackError& e : r.errors) std::fprintf(stderr, "%s\n", e.Format().c_str());
  if (!r.Ok()) return 1;
  if (!WriteFileBytes(output, r.bytes)) {
    std::fprintf(stderr, "%s: cannot write the game data file\n", output.c_str());
    return 1;
  }
  // The debug file lets run-time errors name source lines.
  size_t slash = output.find_last_of('/');
  size_t dot = output.find_last_of('.');
  std::string debugPath = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? output.substr(0, dot)
                                                                                                  : output) +
                          ".korvodebug";
  if (debugInfo && !r.debugFile.empty() && !WriteFileBytes(debugPath, r.debugFile)) {
    std::fprintf(stderr, "%s: cannot write the debug file\n", debugPath.c_str());
    return 1;
  }
  return 0;
}
