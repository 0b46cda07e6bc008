#include "runner/unpack.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {
bool SafePieces(const std::string& name) {
  size_t start = 0;
  for (;;) {
    size_t at = name.find('@', start);
    std::string piece = name.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (at == std::string::npos) return true;
    start = at + 1;
  }
}
}  // namespace

void UnpackAtFileNames(const std::string& dir) {
  std::string base = dir.empty() ? std::string("./") : dir;
  if (base.back() != '/') base += '/';
  DIR* d = ::opendir(base.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.' || name.find('@') == std::string::npos) continue;  // hidden or plain
    names.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    std::string from = base + name;
    struct stat st{};
    // Directories, links and read-only files are skipped, as are names that would escape.
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) continue;
    if (!SafePieces(name)) continue;
    std::string target = name;
    for (size_t at = target.find('@'); at != std::string::npos; at = target.find('@', at + 1)) {
      ::mkdir((base + target.substr(0, at)).c_str(), 0777);  // failures are ignored
      target[at] = '/';
    }
    // A move never replaces a file that is already there (rename would).
    struct stat existing{};
    if (::lstat((base + target).c_str(), &existing) == 0) continue;
    std::rename(from.c_str(), (base + target).c_str());
  }
}
