#include <string>

#include "app/startup.h"
#include "pack/project.h"

namespace {
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Builds a one-file game or a project in memory, as mavrin-pack would with its
// defaults (byte code, debug information), against the runtime's own tables.
bool PackSource(const std::string& source, SourceGame& out) {
  std::string path = source;
  bool oneFile = EndsWith(path, ".zol");
  if (!oneFile) {
    if (EndsWith(path, "project.json")) path.erase(path.size() - std::string("project.json").size());
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) path = ".";
  }
  Mavrin_RegisterBuiltinTables();
  PackResult r = oneFile ? PackOneFile(path) : PackProject(path);
  Mavrin_FreeBuiltinTables();
  for (const PackError& e : r.errors) out.errors.push_back(e.Format());
  if (!r.Ok()) return false;
  out.data = std::move(r.bytes);
  out.debugFile = std::move(r.debugFile);
  out.gameFile = oneFile ? path.substr(0, path.size() - 4) + ".win" : path + "/data.win";
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  Mavrin_SetSourcePacker(PackSource);
  return Mavrin_Main(argc, argv);
}
