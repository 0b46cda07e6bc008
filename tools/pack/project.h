// Project folders: project.json (and, as resources arrive, their files) turned
// into a game data file. Errors are reported as "file:line:col: message".
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct PackError {
  std::string file;
  int line = 0, column = 0;
  std::string message;
  std::string Format() const;  // "file:line:col: message"
};

struct PackResult {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> debugFile;  // ".korvodebug" beside the game; empty when there is no code
  std::vector<PackError> errors;    // sorted by file, line and column
  std::vector<PackError> warnings;  // the game is written all the same
  size_t rooms = 0, objects = 0;    // of the game written
  bool Ok() const { return errors.empty(); }
};

// The game options of the OPTN chunk a game sets: their key (in "options" of
// project.json and on the #game line of a one-file game) and the word they fill;
// the others are true/false, windowColour a colour 0xBBGGRR.
struct GameOptionKey {
  const char* key;
  int word;
  bool boolean;
};
std::span<const GameOptionKey> GameOptionKeys();

// The built-in tables (functions, variables, constants) must be registered first:
// code is compiled against the runtime's own names.
// forceText: code as source text for the text code mode, whatever the manifest says.
// native: the code will be linked into the executable as native entries (numbered
// as the code entries are); CODE, VARI and FUNC are written empty.
// project: the project folder or its manifest file (project.json).
// sourceLines: code kept as text carries "#line" directives naming its file and
// lines, so that run-time errors name them (off for a stripped game).
PackResult PackProject(const std::string& project, bool forceText = false, bool native = false,
                       bool sourceLines = true);
// A whole game from one source file (see one_file.h).
PackResult PackOneFile(const std::string& sourcePath, bool forceText = false, bool sourceLines = true);
// Either, by the path: a ".zol" file is a one-file game, anything else a project.
bool Pack_IsOneFile(const std::string& path);
PackResult Pack(const std::string& path, bool forceText = false, bool native = false, bool sourceLines = true);
