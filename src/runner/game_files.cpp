#include "runner/game_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "runner/runner.h"

namespace {

GameFolders g_folders;

// Lexical normalisation of a relative name: '\' as '/', no "." parts; false when
// ".." would climb out of the folder or nothing is left.
bool NormaliseRelative(const std::string& name, std::string& out) {
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&]() {
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
    part.clear();
    return true;
  };
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  if (!flush() || parts.empty()) return false;
  out.clear();
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return true;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The path of full relative to folder when it lies inside it by whole components.
bool RelativeTo(const std::string& full, const std::string& folder, std::string& rel) {
  if (folder.empty()) return false;
  const std::string f = WithSlash(folder);
  if (full.compare(0, f.size(), f) != 0) return false;
  rel = full.substr(f.size());
  return true;
}

// The folder as an absolute, normalised path, so that absolute names compare
// with it component by component.
std::string AbsoluteFolder(const std::string& folder) {
  if (folder.empty()) return folder;
  std::string full = folder;
  if (full[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return folder;
    full = std::string(cwd) + "/" + folder;
  }
  std::string norm;
  if (!NormaliseRelative(full.substr(1), norm)) return folder;
  return "/" + norm + "/";
}

enum class Scope { Refused, BothFolders, SaveAreaOnly };

// The name relative to the game's folders: relative names as they are, absolute
// ones only when they lie inside the save area (which alone is then searched) or
// the game's folder.
Scope Relative(const std::string& name, std::string& rel) {
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  Scope scope = Scope::BothFolders;
  if (!n.empty() && n[0] == '/') {
    std::string norm;
    if (!NormaliseRelative(n.substr(1), norm)) return Scope::Refused;
    norm = "/" + norm;
    if (RelativeTo(norm, AbsoluteFolder(g_folders.saveArea), n))
      scope = Scope::SaveAreaOnly;
    else if (!RelativeTo(norm, AbsoluteFolder(g_folders.gameFolder), n))
      return Scope::Refused;
  }
  return NormaliseRelative(n, rel) ? scope : Scope::Refused;
}

bool IsFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

GameFolders& GameFiles_Folders() { return g_folders; }

void GameFiles_UseGame(const std::string& gameFile, const std::string& gameName) {
  g_folders.gameFolder = GetGameDirectory(gameFile);
  g_folders.saveArea = gameName.empty() ? std::string() : GetSaveDirectory(gameName);
}

std::string GameFiles_ReadPath(const std::string& name) {
  std::string rel;
  const Scope scope = Relative(name, rel);
  if (scope == Scope::Refused) return {};
  for (const std::string* folder : {&g_folders.saveArea, &g_folders.gameFolder}) {
    if (folder->empty()) continue;
    std::string path = WithSlash(*folder) + rel;
    if (IsFile(path)) return path;
    if (scope == Scope::SaveAreaOnly) break;
  }
  return {};
}

std::string GameFiles_SavePath(const std::string& name) {
  std::string rel;
  if (g_folders.saveArea.empty() || Relative(name, rel) == Scope::Refused) return {};
  return WithSlash(g_folders.saveArea) + rel;
}

bool GameFiles_MakeParentFolders(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string d = path.substr(0, i);
    if (::mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}
