// mavrin-playback SCRIPT -o FILE: writes an input playback file for "-playback"
// from the text form described in playback_writer.h.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "playback/playback_writer.h"

int main(int argc, char** argv) {
  std::string script, output;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) output = argv[++i];
    else if (script.empty()) script = a;
    else {
      std::fprintf(stderr, "usage: mavrin-playback SCRIPT -o FILE\n");
      return 2;
    }
  }
  if (script.empty() || output.empty()) {
    std::fprintf(stderr, "usage: mavrin-playback SCRIPT -o FILE\n");
    return 2;
  }
  std::ifstream in(script, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", script.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  PlaybackWriter w;
  std::string error;
  if (!w.Parse(text.str(), error)) {
    std::fprintf(stderr, "%s: %s\n", script.c_str(), error.c_str());
    return 1;
  }
  if (!w.Write(output)) {
    std::fprintf(stderr, "%s: cannot write\n", output.c_str());
    return 1;
  }
  return 0;
}
