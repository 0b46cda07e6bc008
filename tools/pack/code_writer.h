// Writes compiled code into a game data file: CODE entries, the VARI and FUNC
// occurrence chains that bind variable and function names at load time, STRG
// indices for string operands, and the debug file (DBGI offset/position pairs
// and SCPT source texts) so that run-time errors name source lines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "pack/writer.h"

struct CodeEntryOut {
  std::string name;                      // the entry's name ("Script.x", "zol_Object_o_Create_0")
  const CompiledCode* code = nullptr;    // null: an entry without instructions
  std::string source;                    // the source text (debug file)
};

// Adds CODE (one entry per element, in order: the code-entry indices), VARI and
// FUNC to w. String operands become STRG indices of w's pool.
void WriteCodeChunks(GameDataWriter& w, const std::vector<CodeEntryOut>& entries);

// The debug file for the same entries: STRG, DBGI and SCPT.
std::vector<uint8_t> BuildDebugFile(const std::vector<CodeEntryOut>& entries);
