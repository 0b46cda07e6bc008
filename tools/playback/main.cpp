// mavrin-playback SCRIPT -o FILE: writes an input playback file for "-playback"
// from the text form described in playback_writer.h.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/version.h"
#include "playback/playback_writer.h"

namespace {
// Printed to stdout for help and to stderr after an argument error; the exit statuses it lists
// match main's returns.
const char kUsage[] =
    "usage: mavrin-playback SCRIPT -o FILE\n"
    "Writes the input playback file FILE for the runtime's -playback option from\n"
    "SCRIPT, one input event a line ('#' starts a comment; steps count from 1):\n"
    "  STEP keydown|keyup|tap KEY    STEP type TEXT    STEP char CODE\n"
    "  STEP move|cursor X Y          STEP buttondown|buttonup|click BUTTON\n"
    "  STEP wheel up|down            steps N (write at least N steps)\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n"
    "Every bad line is reported as SCRIPT:LINE: message. Exit status: 0 written,\n"
    "1 a bad script or a file that cannot be read or written, 2 wrong arguments.\n";
}  // namespace

int main(int argc, char** argv) {
  std::string script, output;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("mavrin-playback %s\n", Mavrin_Version());
      return 0;
    }
    // "-o" takes the next argument only when one exists, so a trailing "-o" falls to the error
    // branch; a later -o replaces an earlier one. The first argument not starting with '-' becomes
    // the script, a lone "-" included, and a second one is rejected.
    if (a == "-o" && i + 1 < argc) output = argv[++i];
    else if (script.empty() && !(a.size() > 1 && a[0] == '-')) script = a;
    else {
      std::fprintf(stderr, "mavrin-playback: unexpected argument '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (script.empty() || output.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Binary mode passes line endings through unchanged; the parser treats "\r" as whitespace
  // between words and trims it from type text.
  std::ifstream in(script, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", script.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  PlaybackWriter w;
  std::vector<PlaybackError> errors;
  // Parse collects every bad line, so all of them are printed before exiting with 1, and no output
  // file is created.
  if (!w.Parse(text.str(), errors)) {
    for (const PlaybackError& e : errors) std::fprintf(stderr, "%s:%d: %s\n", script.c_str(), e.line, e.message.c_str());
    return 1;
  }
  // Reached only after the whole script parsed without errors.
  if (!w.Write(output)) {
    std::fprintf(stderr, "%s: cannot write\n", output.c_str());
    return 1;
  }
  return 0;
}
