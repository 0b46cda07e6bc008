/*
 * Turns file names from game code into real paths and keeps reads and writes inside allowed
 * folders. Reads resolve into the game folder, or to names on an open allow list. Writes resolve
 * into the save area, or to names on a save allow list. Names below the current or working folder
 * are re-rooted into the target folder, and a link must not lead out of it. When an exact game
 * file is missing, it is looked up ignoring letter case through cached folder listings. Those
 * listings are forgotten whenever folders or files are created, so the cache never outlives a
 * change made here. Files are read whole, and written atomically through a temporary file renamed
 * into place.
 */
#include "file/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "core/console.h"
#include "core/memory.h"

namespace {

GameFolders g_folders;
std::vector<std::string> g_openAllowed, g_saveAllowed;
std::string g_tempDirectory;
// Listings cached by Listing. File_ForgetListings must run after anything here creates folders or
// files, or case-insensitive lookups miss them.
std::map<std::string, std::vector<std::string>> g_listings;  // folder -> its names

bool HasControlCharacters(const char* name) {
  // Only bytes below 0x20 and DEL are refused; bytes from 0x80 up pass, so UTF-8 names are
  // allowed.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (*p < 0x20 || *p == 0x7F) return true;
  return false;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string CurrentDirectory() {
  if (!g_folders.currentDirectory.empty()) return g_folders.currentDirectory;
  char buf[4096];
  // A configured current directory takes precedence over the process's. "/" is returned when
  // getcwd fails, for instance on a path over 4096 bytes.
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// A folder as an absolute, normalised path (no trailing separator but for "/").
std::string Canonical(const std::string& folder) {
  if (folder.empty()) return folder;
  std::string full = folder;
  std::replace(full.begin(), full.end(), '\\', '/');
  // Relative folders are taken from the current directory, and backslashes count as separators.
  // With current directory /home/g, "data\..\x" gives "/home/g/x". The result is empty when ".."
  // climbs above the root.
  if (full[0] != '/') full = CurrentDirectory() + "/" + full;
  std::string out;
  return File_NormaliseAbsolute(full, out) ? out : std::string();
}

bool IsDriveName(const std::string& n) {
  return n.size() >= 2 && n[1] == ':' && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'));
}

// The full, normalised path of a name as game code gives it; false when it
// cannot be one.
bool FullPath(const char* name, std::string& full) {
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  // A name like "C:/x" is kept with a leading drive letter and no leading '/'. It matches no
  // folder in MapInto and can pass only through an allow list.
  if (IsDriveName(n)) {  // another system's absolute name: never inside our folders
    full = n;
    return true;
  }
  // An empty name resolves to the current directory itself.
  if (n.empty() || n[0] != '/') n = CurrentDirectory() + "/" + n;
  return File_NormaliseAbsolute(n, full);
}

bool InList(const std::vector<std::string>& list, const std::string& full) {
  // Full paths are compared ignoring letter case.
  for (const std::string& s : list)
    if (strcasecmp(s.c_str(), full.c_str()) == 0) return true;
  return false;
}

// No existing part of path below folder is a link that resolves outside it.
bool StaysInside(const std::string& path, const std::string& folder) {
  std::unique_ptr<char, decltype(&free)> realFolder(realpath(folder.c_str(), nullptr), free);
  // The path is shortened one part at a time to its deepest existing part, stopping at the folder.
  // lstat makes a dangling link count as existing; realpath then fails and the answer is false.
  // With /save/a a link to /etc, /save/a/b.txt resolves under /etc and is refused. When nothing
  // below the folder exists, the answer is true.
  if (!realFolder) return true;  // the folder does not exist yet: nothing below it does
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::string base = Canonical(folder);
  while (p.size() > base.size()) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) == 0) {
      std::unique_ptr<char, decltype(&free)> real(realpath(p.c_str(), nullptr), free);
      std::string rest;
      return real && File_RelativeTo(real.get(), realFolder.get(), rest);
    }
    p.resize(p.find_last_of('/'));
  }
  return true;
}

// full mapped below target when it lies in the current, working or (for
// writing) save folder.
bool MapInto(const std::string& full, const std::string& target, bool includeSave, std::string& result) {
  std::string rest;
  const std::string working = Canonical(g_folders.workingDirectory.empty() ? g_folders.gameFolder
                                                                            : g_folders.workingDirectory);
  // The current directory is tried first, then the working folder or the game folder, then, for
  // saves, the save area. With current directory /home/u and target /games/x, /home/u/levels/1.txt
  // maps to /games/x/levels/1.txt.
  if (!File_RelativeTo(full, Canonical(CurrentDirectory()), rest) &&
      (working.empty() || !File_RelativeTo(full, working, rest)) &&
      (!includeSave || !File_RelativeTo(full, Canonical(g_folders.saveArea), rest)))
    return false;
  result = WithSlash(Canonical(target)) + rest;
  // The mapped path must fit kMaxMappedPath and must not leave the target through a link.
  return result.size() <= kMaxMappedPath && StaysInside(result, target);
}

std::vector<std::string>& Listing(const std::string& folder) {
  auto it = g_listings.find(folder);
  if (it != g_listings.end()) return it->second;
  // A folder that cannot be opened is cached as empty until the cache is forgotten. Entries
  // include "." and "..".
  std::vector<std::string>& names = g_listings[folder];
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// A file below the game folder whose name differs from rel only in letter case.
std::string FindIgnoringCase(const std::string& folder, const std::string& rel) {
  // Each part of rel is tried exactly first. Failing that, the first listing entry equal to it
  // when letter case is ignored is used. A part with no match ends the search with an empty
  // result.
  std::string at = Canonical(folder);
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    const std::string part = rel.substr(start, end - start);
    std::string next = at + "/" + part;
    struct stat st{};
    if (::stat(next.c_str(), &st) != 0) {
      next.clear();
      for (const std::string& n : Listing(at))
        if (strcasecmp(n.c_str(), part.c_str()) == 0) {
          next = at + "/" + n;
          break;
        }
      if (next.empty()) return {};
    }
    at = next;
    start = end + 1;
  }
  // The result must be a regular file and must not have been reached through a link leading out of
  // the folder.
  return File_IsFile(at) && StaysInside(at, folder) ? at : std::string();
}

// access checks read permission for the process's real user.
bool Readable(const std::string& path) { return !path.empty() && File_IsFile(path) && ::access(path.c_str(), R_OK) == 0; }

}  // namespace

GameFolders& File_Folders() { return g_folders; }

// Names are added at the front, and duplicates are kept.
void File_AllowOpenName(const std::string& fullPath) { g_openAllowed.insert(g_openAllowed.begin(), fullPath); }
void File_AllowSaveName(const std::string& fullPath) { g_saveAllowed.insert(g_saveAllowed.begin(), fullPath); }
void File_ClearAllowLists() {
  g_openAllowed.clear();
  g_saveAllowed.clear();
}

bool File_NormaliseAbsolute(const std::string& path, std::string& out) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    // Both '/' and '\' split parts, empty and "." parts are dropped, and ".." removes the last
    // part. "/a/./b/../c" gives "/a/c", an empty path gives "/", and "/.." fails. The output
    // always starts with '/', even for relative input.
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  out = "/";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return true;
}

bool File_RelativeTo(const std::string& path, const std::string& folder, std::string& rest) {
  if (folder.empty()) return false;
  if (folder == "/") {
    rest = path.size() > 1 ? path.substr(1) : std::string();
    return !path.empty() && path[0] == '/';
  }
  // The comparison is an exact, letter-case-sensitive prefix that must end at a '/'. For folder
  // "/g", "/games/x" fails because the byte after the prefix is 'a'.
  if (path.compare(0, folder.size(), folder) != 0) return false;
  if (path.size() == folder.size()) {
    rest.clear();
    return true;
  }
  if (path[folder.size()] != '/') return false;
  rest = path.substr(folder.size() + 1);
  return true;
}

std::string MapSavePath(const char* name) {
  if (!name) return {};
  std::string full;
  // A name that cannot be resolved keeps its raw text for the allow-list check and the message,
  // but it is always refused below because ok is false.
  bool ok = !HasControlCharacters(name) && FullPath(name, full);
  if (!ok) full = name;
  std::string result;
  const bool allowed = InList(g_saveAllowed, full);
  // includeSave lets a name already inside the save area map to itself. The warning appears only
  // when the name was also allow-listed, which means its own location was set aside.
  if (ok && !g_folders.saveArea.empty() && MapInto(full, g_folders.saveArea, true, result)) {
    if (allowed) OutputConsole.Output("Warning! Save location - redirected to: '%s'\n", result.c_str());
    return result;
  }
  if (ok && allowed) return full;
  OutputConsole.Output("Error! not allowing save with filename '%s'\n", full.c_str());
  return {};
}

std::string MapGamePath(const char* name) {
  if (!name || HasControlCharacters(name)) return {};
  std::string full;
  if (!FullPath(name, full)) return {};
  std::string result;
  // Reads are never mapped through the save area here; File_ReadPath tries that separately.
  if (!g_folders.gameFolder.empty() && MapInto(full, g_folders.gameFolder, false, result)) return result;
  return InList(g_openAllowed, full) ? full : std::string();
}

std::string File_SaveAreaFile(const char* name) {
  std::string p = MapSavePath(name);
  return Readable(p) ? p : std::string();
}

std::string File_GameFile(const char* name) {
  std::string p = MapGamePath(name);
  if (p.empty() || Readable(p)) return p;
  std::string rest;
  // A name that passed only through the allow list, outside the game folder, gets no
  // case-insensitive retry. Neither does the game folder itself, where rest is empty.
  if (g_folders.gameFolder.empty() || !File_RelativeTo(p, Canonical(g_folders.gameFolder), rest) || rest.empty())
    return {};
  p = FindIgnoringCase(g_folders.gameFolder, rest);
  return Readable(p) ? p : std::string();
}

bool FileExistsInSaveArea(const char* name) { return !File_SaveAreaFile(name).empty(); }
bool FileExistsInGame(const char* name) { return !File_GameFile(name).empty(); }

std::string File_ReadPath(const char* name) {
  std::string p = File_SaveAreaFile(name);
  // A readable copy in the save area shadows the game's file of the same name.
  return p.empty() ? File_GameFile(name) : p;
}

uint8_t* File_ReadWhole(const std::string& path, size_t& length) {
  length = 0;
  if (path.empty()) return nullptr;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  size_t n = static_cast<size_t>(st.st_size);
  // At least one byte is allocated, so an empty file returns a non-null block holding a zero and
  // length 0. Callers can then tell an empty file from a missing one. The caller frees the block
  // with MemFree.
  auto* block = static_cast<uint8_t*>(MEM_ALLOC(n ? n : 1));
  size_t got = 0;
  while (block && got < n) {
    ssize_t r = ::read(fd, block + got, n - got);
    // A read interrupted by a signal is retried. If the file ends before the size fstat reported,
    // got stays short and the read fails.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  if (!block || got != n) {
    MemFree(block);
    return nullptr;
  }
  if (n == 0) block[0] = 0;
  length = n;
  return block;
}

uint8_t* ReadWholeFileFromSaveArea(const char* name, size_t& length) {
  length = 0;
  return File_ReadWhole(File_SaveAreaFile(name), length);
}
uint8_t* ReadWholeFileFromGame(const char* name, size_t& length) {
  length = 0;
  return File_ReadWhole(File_GameFile(name), length);
}

bool WriteWholeFile(const char* name, const void* bytes, size_t length) {
  // name is a game-code name, not a real path; it must pass the save rules. A length of 0 still
  // creates an empty file.
  const std::string path = MapSavePath(name);
  if (path.empty() || !File_CreateParents(path)) return false;
  AtomicFile f;
  if (!f.Open(path, false)) return false;
  if (length && std::fwrite(bytes, 1, length, f.Stream()) != length) return false;
  return f.Commit();
}

bool CreateDirectories(const std::string& path) {
  std::string p = path;
  if (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  // After a trailing separator is removed, paths of two bytes or fewer, such as "" from "/", are
  // treated as already existing. This ends the recursion.
  if (p.size() <= 2) return true;
  if (File_IsDirectory(p)) return true;
  size_t cut = p.find_last_of('/');
  // Parents are created first, from the top down.
  if (cut != std::string::npos && cut > 0 && !CreateDirectories(p.substr(0, cut))) return false;
  File_ForgetListings();
  // EEXIST on an existing directory counts as success, in case another process made it in between.
  return ::mkdir(p.c_str(), 0755) == 0 || (errno == EEXIST && File_IsDirectory(p));
}

bool File_CreateParents(const std::string& path) {
  size_t cut = path.find_last_of('/');
  // A path with no '/' or only the root '/' has no parent to create.
  return cut == std::string::npos || cut == 0 || CreateDirectories(path.substr(0, cut));
}

bool File_IsFile(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool File_IsDirectory(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- AtomicFile ---------------------------------------------------------------------------------

bool AtomicFile::Open(const std::string& target, bool keepContents, const std::string& copyFrom) {
  // Any earlier temporary file is discarded first.
  Abort();
  if (target.empty() || File_IsDirectory(target)) return false;
  size_t cut = target.find_last_of('/');
  const std::string folder = cut == std::string::npos ? std::string(".") : target.substr(0, cut);
  const std::string base = cut == std::string::npos ? target : target.substr(cut + 1);
  // The temporary file sits beside the target, so rename never crosses file systems. Its ".~"
  // prefix is what File_IsTemporaryName recognises, and File_SearchFolder uses that to skip it.
  // The base name is cut to 200 bytes to bound the name's length.
  std::string tmpl = folder + "/.~" + base.substr(0, 200) + ".XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  // mkstemp creates the file with mode 0600. The target's permission bits are copied, or 0644 is
  // used for a new file.
  struct stat st{};
  ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  stream_ = ::fdopen(fd, "w+b");
  if (!stream_) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return false;
  }
  target_ = target;
  temp_ = tmpl;
  File_ForgetListings();
  if (keepContents) {
    const std::string& src = copyFrom.empty() ? target : copyFrom;
    // A missing source simply starts the copy empty.
    std::FILE* in = std::fopen(src.c_str(), "rb");
    if (!in && File_IsFile(src)) {  // there but unreadable: never start it over empty
      Abort();
      return false;
    }
    if (in) {
      char buf[65536];
      size_t n;
      bool ok = true;
      while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, stream_) == n;
      // A short write or a read error discards the copy rather than leaving it partial.
      ok = ok && !std::ferror(in);
      std::fclose(in);
      if (!ok) {
        Abort();
        return false;
      }
      // Writing starts at the beginning, over the copied bytes.
      std::rewind(stream_);
    }
  }
  return true;
}

bool AtomicFile::Commit() {
  if (!stream_) return false;
  // Data reaches the disk before the rename, so the target holds either the old or the new
  // contents in full.
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_) && ::fsync(fileno(stream_)) == 0;
  ok = (std::fclose(stream_) == 0) && ok;
  stream_ = nullptr;
  ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
  // On any failure the temporary file is removed and the target is left as it was.
  if (!ok) ::unlink(temp_.c_str());
  temp_.clear();
  File_ForgetListings();
  return ok;
}

void AtomicFile::Abort() {
  if (!stream_) return;
  std::fclose(stream_);
  stream_ = nullptr;
  ::unlink(temp_.c_str());
  temp_.clear();
}

bool File_IsTemporaryName(const char* name) { return name && name[0] == '.' && name[1] == '~'; }

// ---- The temporary folder ------------------------------------------------------------------------

const std::string& File_TempDirectory() {
  // Created lazily once per run as a fresh mkdtemp folder under the first of TMPDIR, TEMP and TMP
  // that is absolute, or under /tmp. The result ends in '/'. If creation fails, an empty string is
  // returned and the next call tries again.
  if (!g_tempDirectory.empty()) return g_tempDirectory;
  std::string base;
  for (const char* var : {"TMPDIR", "TEMP", "TMP"}) {
    const char* v = getenv(var);
    if (v && v[0] == '/') {
      base = v;
      break;
    }
  }
  if (base.empty()) base = "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string tmpl = base + "/mavrin-XXXXXX";
  if (::mkdtemp(tmpl.data())) g_tempDirectory = tmpl + "/";
  return g_tempDirectory;
}

void File_RemoveTempDirectory() {
  if (g_tempDirectory.empty()) return;
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing. Clearing the name lets a later
  // call create a new folder.
  std::filesystem::remove_all(g_tempDirectory, ec);
  g_tempDirectory.clear();
}

void File_ForgetListings() { g_listings.clear(); }
