#include <string>

#include "app/startup.h"
#include "app/system_backends.h"
#include "pack/project.h"

namespace {
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Builds a one-file game or a project in memory, as mavrin-pack would with its
// defaults (byte code, debug information), against the runtime's own tables.
bool PackSource(const std::string& source, SourceGame& out) {
  std::string path = source;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  Mavrin_RegisterBuiltinTables();
  PackResult r = Pack(path);
  Mavrin_FreeBuiltinTables();
  for (const PackError& e : r.errors) out.errors.push_back(e.Format());
  for (const PackError& w : r.warnings) out.warnings.push_back("warning: " + w.file + ": " + w.message);
  if (!r.Ok()) return false;
  out.data = std::move(r.bytes);
  out.debugFile = std::move(r.debugFile);
  // The game's folder: the one-file game's, or the project's.
  if (Pack_IsOneFile(path)) {
    out.gameFile = path.substr(0, path.size() - 4) + ".win";
  } else {
    std::string dir = path;
    if (EndsWith(dir, ".json")) {
      size_t slash = dir.find_last_of('/');
      dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    }
    out.gameFile = dir + "/data.win";
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  Mavrin_SetBackends(Mavrin_SystemBackends());
  Mavrin_SetSourcePacker(PackSource);
  return Mavrin_Main(argc, argv);
}
