// The one path policy for every file game code names. A name may use '/' or
// '\'; it is taken relative to the current directory and normalised lexically.
// Written names land in the save area: a name inside the current directory,
// the working directory or the save area keeps its path relative to that
// folder, below the save area. Read names are looked up in the save area first
// and then below the game folder. Folders are matched by whole path
// components, and an existing symbolic link that leads out of its folder is
// refused. The only way out of the folders is a name the user picked in an
// open or save dialog.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr size_t kMaxMappedPath = 2048;

struct GameFolders {
  std::string saveArea;          // empty: none, so nothing can be written
  std::string gameFolder;        // empty: none
  std::string workingDirectory;  // empty: the game folder
  std::string currentDirectory;  // empty: the process's own
};
// Set once the game's header is read (tests set their own).
GameFolders& File_Folders();

// The names the open and save dialogs returned (newest first, compared
// case-insensitively).
void File_AllowOpenName(const std::string& fullPath);
void File_AllowSaveName(const std::string& fullPath);
void File_ClearAllowLists();

// Where the game may write name; empty when refused (with the console line).
std::string MapSavePath(const char* name);
// Where the game may read name among the shipped files; empty when refused.
std::string MapGamePath(const char* name);
// The mapped name when it is a readable plain file, else empty. The game
// folder is searched without regard to letter case when the exact name is missing.
std::string File_SaveAreaFile(const char* name);
std::string File_GameFile(const char* name);
bool FileExistsInSaveArea(const char* name);
bool FileExistsInGame(const char* name);
// The reading lookup: the save area's file, else the shipped one; empty when neither.
std::string File_ReadPath(const char* name);

// The whole file in a new MemAlloc block (one byte for an empty file, length 0);
// null when it cannot be read.
uint8_t* ReadWholeFileFromSaveArea(const char* name, size_t& length);
uint8_t* ReadWholeFileFromGame(const char* name, size_t& length);
uint8_t* File_ReadWhole(const std::string& path, size_t& length);
// MapSavePath, the missing folders, then the bytes through a temporary file
// renamed into place: the old file stays whole when anything fails.
bool WriteWholeFile(const char* name, const void* bytes, size_t length);
// Creates path and every missing parent; true when it exists as a folder.
bool CreateDirectories(const std::string& path);
// The folders above a file path.
bool File_CreateParents(const std::string& path);

// Existing plain file / folder (following links).
bool File_IsFile(const std::string& path);
bool File_IsDirectory(const std::string& path);

// A file written through a temporary file in the same folder that replaces the
// target only on Commit; dropped (or destroyed uncommitted) it leaves the
// target as it was.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile() { Abort(); }

  // Starts the temporary file; with keepContents it begins as a copy of the
  // target's bytes when the target exists (or of copyFrom when given).
  bool Open(const std::string& target, bool keepContents, const std::string& copyFrom = {});
  std::FILE* Stream() const { return stream_; }
  const std::string& Target() const { return target_; }
  bool IsOpen() const { return stream_ != nullptr; }
  // Flushes, syncs and renames into place; false (target untouched) on any failure.
  bool Commit();
  void Abort();

 private:
  std::FILE* stream_ = nullptr;
  std::string target_, temp_;
};
// True for the names of those temporary files (searches skip them).
bool File_IsTemporaryName(const char* name);

// The game's temporary folder, made on first use under TMPDIR (else TEMP, TMP,
// /tmp) with a random name; with its trailing separator. Removed by File_Shutdown.
const std::string& File_TempDirectory();
void File_RemoveTempDirectory();
// Forgets the cached folder listings of the case-insensitive lookup.
void File_ForgetListings();

// Lexical helpers (exposed for tests and fuzzing): '\' as '/', "." and ".."
// resolved; false when ".." climbs above the root of an absolute path.
bool File_NormaliseAbsolute(const std::string& path, std::string& out);
// path relative to folder when it lies inside it by whole components.
bool File_RelativeTo(const std::string& path, const std::string& folder, std::string& rest);
