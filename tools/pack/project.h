// Project folders: project.json (and, as resources arrive, their files) turned
// into a game data file. Errors are reported as "file:line:col: message".
#pragma once
#include <cstdint>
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
  std::vector<PackError> errors;
  bool Ok() const { return errors.empty(); }
};

// The built-in tables (functions, variables, constants) must be registered first:
// code is compiled against the runtime's own names.
// forceText: code as source text for the text code mode, whatever the manifest says.
// native: the code will be linked into the executable as native entries (numbered
// as the code entries are); CODE, VARI and FUNC are written empty.
PackResult PackProject(const std::string& projectDir, bool forceText = false, bool native = false);
// A whole game from one source file (see one_file.h).
PackResult PackOneFile(const std::string& sourcePath, bool forceText = false);
