// The path policy over arbitrary names: no crash, and every name it accepts
// for writing lies below the save area, every name for reading below the game
// folder, by whole path components.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/console.h"
#include "file/paths.h"

namespace {
struct Setup {
  Setup() {
    OutputConsole.SetEchoToStdout(false);
    // Folders that need not exist: the policy is lexical until it meets the disk.
    File_Folders() = {"/nonexistent-mavrin/save/g/", "/nonexistent-mavrin/game/", "", "/nonexistent-mavrin/game"};
  }
};
// Inside folder, with no "." or ".." parts left.
bool Below(const std::string& path, const char* folder) {
  std::string rest;
  if (!File_RelativeTo(path, folder, rest)) return false;
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string z = name.c_str();  // game names are texts: up to a zero byte
  std::string norm;
  if (File_NormaliseAbsolute("/" + name, norm) && (norm.empty() || norm[0] != '/' || norm.find("//") != std::string::npos))
    std::abort();
  const std::string save = MapSavePath(z.c_str());
  if (!save.empty() && !Below(save, "/nonexistent-mavrin/save/g")) std::abort();
  const std::string game = MapGamePath(z.c_str());
  if (!game.empty() && !Below(game, "/nonexistent-mavrin/game")) std::abort();
  if (save.size() > kMaxMappedPath || game.size() > kMaxMappedPath) std::abort();
  return 0;
}
