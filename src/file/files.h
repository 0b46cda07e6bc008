// The pieces behind the file built-ins that need no game: the in-memory image
// of a file read for reading, file name helpers, searching a folder, the
// run-time registry, the program's words and starting programs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A file read whole. The bytes are followed by a zero byte, so number
// conversions stop at the end.
class MemFile {
 public:
  MemFile() = default;
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  ~MemFile() { Clear(); }

  bool LoadFile(const std::string& path);  // false when it cannot be read
  void SetText(std::string_view text);
  void Clear();
  // Windows text mode: CR LF read as LF.
  void JoinLineBreaks();
  void SkipByteOrderMark();

  bool AtEnd() const { return pos_ >= size_; }
  size_t Size() const { return size_; }
  size_t Position() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos; }
  // The byte at the position, or -1 at or past the end; advances either way.
  int ReadChar() { return pos_ < size_ ? data_[pos_++] : (++pos_, -1); }
  int Peek() const { return pos_ < size_ ? data_[pos_] : -1; }

  // Up to, not including, the next CR or LF (left unread).
  std::string ReadString();
  // Up to and including the next LF.
  std::string ReadLine();
  // White space skipped, then a number as strtod reads it; 0 when none.
  double ReadReal();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};

// File name helpers over '\' and '/' separators.
std::string Filename_Name(std::string_view path);
std::string Filename_Path(std::string_view path);
std::string Filename_Dir(std::string_view path);
std::string Filename_Drive(std::string_view path);
std::string Filename_Ext(std::string_view path);
std::string Filename_ChangeExt(std::string_view path, std::string_view ext);

// File attribute bits.
constexpr uint32_t kAttrReadOnly = 1, kAttrHidden = 2, kAttrSystem = 4, kAttrDirectory = 16, kAttrArchive = 32;
// The attribute bits of an existing path (0 when it does not exist).
uint32_t File_Attributes(const std::string& path);
// Appends to names the entries of folder matching the wildcard pattern (* and ?,
// letter case ignored) whose attributes fit attr, skipping ".", "..", names
// already present and temporary files.
void File_SearchFolder(const std::string& folder, const std::string& pattern, uint32_t attr,
                       std::vector<std::string>& names);

// The run-time registry: names compared ignoring letter case.
class Registry {
 public:
  void Write(std::string_view name, std::string_view value);
  const std::string* Read(std::string_view name) const;
  void Clear() { entries_.clear(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// The words of a command text: blanks separate them, double quotes group them.
std::vector<std::string> File_SplitWords(std::string_view text);
// Starts program with the words of args, directly (no shell), in the current
// directory; waits for its end when wait. False when it could not be started.
bool File_Execute(const std::string& program, const std::string& args, bool wait);
// Collects programs started without waiting that have ended.
void File_ReapPrograms();
// Hands a web address to the desktop's opener (xdg-open), as one argument and
// without waiting. Only http and https addresses without control characters are
// passed on; false for any other, or when the opener could not be started.
bool File_OpenWebPage(const std::string& location);
