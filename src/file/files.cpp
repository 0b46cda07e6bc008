/*
 * Provides the helpers that the built-ins use. MemFile is an in-memory copy of a file, always
 * followed by a zero byte, and read through a cursor. The file name helpers accept either kind of
 * separator. Search uses stat for attribute bits and fnmatch for name matching. The registry is a
 * small list searched case-insensitively. Programs are started with posix_spawnp; the ones not
 * waited for are tracked in g_children until File_ReapPrograms, which runs at the start of every
 * launch, collects them.
 */
#include "file/files.h"

#include <dirent.h>
#include <fnmatch.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "file/paths.h"

// Passed to posix_spawnp so started programs inherit this process's environment.
extern char** environ;

namespace {
// Filled by non-waiting launches and web page opens, and emptied by File_ReapPrograms.
std::vector<pid_t> g_children;  // started without waiting, not yet collected
}

// ---- MemFile --------------------------------------------------------------------------------------

bool MemFile::LoadFile(const std::string& path) {
  // Clear runs first, so a failed load leaves an empty file. The block is grown by one byte for a
  // terminating zero, which lets ReadReal hand the data straight to strtod.
  Clear();
  size_t n = 0;
  uint8_t* block = File_ReadWhole(path, n);
  if (!block) return false;
  data_ = static_cast<uint8_t*>(MEM_REALLOC(block, n + 1));
  if (!data_) return false;
  data_[n] = 0;
  size_ = n;
  return true;
}

void MemFile::SetText(std::string_view text) {
  Clear();
  data_ = static_cast<uint8_t*>(MEM_ALLOC(text.size() + 1));
  if (!data_) return;
  std::memcpy(data_, text.data(), text.size());
  data_[text.size()] = 0;
  size_ = text.size();
}

void MemFile::Clear() {
  MemFree(data_);
  data_ = nullptr;
  size_ = pos_ = 0;
}

// Works in place and drops a CR only when an LF follows it. For example, "a\r\nb\rc" becomes
// "a\nb\rc". The terminating zero is written again at the new end.
void MemFile::JoinLineBreaks() {
  size_t out = 0;
  for (size_t i = 0; i < size_; ++i) {
    if (data_[i] == '\r' && i + 1 < size_ && data_[i + 1] == '\n') continue;
    data_[out++] = data_[i];
  }
  size_ = out;
  if (data_) data_[size_] = 0;
}

void MemFile::SkipByteOrderMark() {
  // Only moves the cursor past the mark, so Size still counts its three bytes.
  if (size_ >= 3 && std::memcmp(data_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
}

// Stops before a CR or LF by stepping the cursor back, so the break stays unread. Repeated calls
// at a break return "" without moving.
std::string MemFile::ReadString() {
  std::string s;
  for (;;) {
    int c = ReadChar();
    if (c < 0) break;
    if (c == '\r' || c == '\n') {
      --pos_;
      break;
    }
    s += static_cast<char>(c);
  }
  return s;
}

// Keeps the line break in the result: an LF, or both bytes of a CR LF pair.
std::string MemFile::ReadLine() {
  std::string s;
  for (;;) {
    int c = ReadChar();
    if (c < 0) break;
    s += static_cast<char>(c);
    if (c == '\n') break;
  }
  return s;
}

double MemFile::ReadReal() {
  while (pos_ < size_ && std::isspace(data_[pos_])) ++pos_;
  if (pos_ >= size_) return 0;
  const char* start = reinterpret_cast<const char*>(data_ + pos_);
  char* end = nullptr;
  double d = std::strtod(start, &end);
  // A zero byte inside the file ends the number as it ends the text.
  size_t used = static_cast<size_t>(end - start);
  // The step is capped at the bytes that remain, and when strtod used nothing the result is 0 with
  // the cursor left in place.
  pos_ += used > size_ - pos_ ? size_ - pos_ : used;
  return used ? d : 0;
}

// ---- File names ----------------------------------------------------------------------------------

namespace {
// Prefers the last backslash and only falls back to the last '/' when there is none. For example,
// "a/b\c/d" cuts at the backslash.
size_t LastSeparator(std::string_view p) {
  size_t cut = p.find_last_of('\\');
  return cut == std::string_view::npos ? p.find_last_of('/') : cut;
}
}  // namespace

std::string Filename_Name(std::string_view path) {
  size_t cut = LastSeparator(path);
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Keeps the trailing separator, so "dir\file.txt" gives "dir\". Filename_Dir strips it.
std::string Filename_Path(std::string_view path) {
  size_t cut = LastSeparator(path);
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string Filename_Dir(std::string_view path) {
  std::string p = Filename_Path(path);
  if (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  return p;
}

// Gives "C:" for "C:\x" and "" when there is no drive letter.
std::string Filename_Drive(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return std::string(path.substr(0, 2));
  return {};
}

// The dot must come after the last separator of either kind, and it is kept. So "x.tar.gz" gives
// ".gz" and "a.b\c" gives "".
std::string Filename_Ext(std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
  return std::string(path.substr(dot));
}

// With a dot, everything from the dot is replaced by ext as given, so ("a.txt", ".ini") gives
// "a.ini". Without a dot, a dot is added first, so ("a", "ini") gives "a.ini".
std::string Filename_ChangeExt(std::string_view path, std::string_view ext) {
  size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos) return std::string(path) + "." + std::string(ext);
  return std::string(path.substr(0, dot)) + std::string(ext);
}

// ---- Searching -----------------------------------------------------------------------------------

uint32_t File_Attributes(const std::string& path) {
  // Returns zero for a path that cannot be stat'ed. Otherwise the directory or archive bit is set,
  // read-only is added when the owner write bit is clear, and hidden is added for names starting
  // with a dot. A trailing separator is dropped before the name is taken.
  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
  uint32_t bits = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (!(st.st_mode & S_IWUSR)) bits |= kAttrReadOnly;
  std::string name = Filename_Name(path);
  if (name.empty() && path.size() > 1) name = Filename_Name(path.substr(0, path.size() - 1));
  if (!name.empty() && name[0] == '.') bits |= kAttrHidden;
  return bits;
}

void File_SearchFolder(const std::string& folder, const std::string& pattern, uint32_t attr,
                       std::vector<std::string>& names) {
  // "*.*" is every name, with or without a dot.
  const std::string glob = pattern == "*.*" || pattern.empty() ? std::string("*") : pattern;
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return;
  std::vector<std::string> found;
  while (dirent* e = ::readdir(d)) found.emplace_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : found) {
    if (name == "." || name == ".." || File_IsTemporaryName(name.c_str())) continue;
    if (::fnmatch(glob.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) != 0) continue;
    const uint32_t bits = File_Attributes(folder + "/" + name);
    const bool isDir = (bits & kAttrDirectory) != 0;
    // A folder is taken only when attr asks for folders. A file is taken when attr asks for
    // nothing beyond folders, or when it shares a bit within 0x37 with the file.
    const bool take = isDir ? (attr & kAttrDirectory) != 0
                            : (attr & ~kAttrDirectory) == 0 || ((bits & 0x37) & attr) != 0;
    if (!take) continue;
    bool seen = false;
    // Duplicates are checked against every name already listed, including names from an earlier
    // call.
    for (const std::string& n : names) seen = seen || n == name;
    if (!seen) names.push_back(name);
  }
}

// ---- Registry ------------------------------------------------------------------------------------

void Registry::Write(std::string_view name, std::string_view value) {
  // A match replaces only the value, so the first spelling of the name is kept. A new name is
  // appended at the end.
  for (auto& [n, v] : entries_)
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), name.size()) == 0) {
      v.assign(value);
      return;
    }
  entries_.emplace_back(std::string(name), std::string(value));
}

const std::string* Registry::Read(std::string_view name) const {
  for (const auto& [n, v] : entries_)
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), name.size()) == 0) return &v;
  return nullptr;
}

// ---- Programs ------------------------------------------------------------------------------------

std::vector<std::string> File_SplitWords(std::string_view text) {
  // Double quotes group words and are removed. For example, `a "b c" d` gives a, "b c" and d,
  // while `x""y` gives "xy".
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string w;
    bool quoted = false;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        w += c;
      }
    }
    words.push_back(std::move(w));
  }
  return words;
}

bool File_Execute(const std::string& program, const std::string& args, bool wait) {
  File_ReapPrograms();
  if (program.empty()) return false;
  std::vector<std::string> words = File_SplitWords(args);
  // The program name becomes argv[0]. posix_spawnp looks it up on PATH.
  words.insert(words.begin(), program);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  if (!wait) {
    g_children.push_back(pid);
    return true;
  }
  int status = 0;
  // The wait is retried when a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program that could not be run reports it as exit status 127.
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

// Accepts only an http or https scheme, compared without case, and refuses any control character.
// The address is then handed to xdg-open in the background.
bool File_OpenWebPage(const std::string& location) {
  File_ReapPrograms();
  std::string scheme;
  for (char c : location.substr(0, location.find(':')))
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (location.find(':') == std::string::npos || (scheme != "http" && scheme != "https")) return false;
  for (char c : location)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  std::string program = "xdg-open", address = location;
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  g_children.push_back(pid);
  return true;
}

void File_ReapPrograms() {
  for (size_t i = 0; i < g_children.size();) {
    int status = 0;
    // With WNOHANG a result of 0 means the program is still running. Any other result removes the
    // entry.
    if (::waitpid(g_children[i], &status, WNOHANG) != 0) {
      g_children.erase(g_children.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}
