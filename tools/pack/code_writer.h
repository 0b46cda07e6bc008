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

// Where a piece of code stands in the user's files, so that run-time reports name
// that file and line: lines[k] is the user's line of line k of the text (lines
// past the end follow on one by one).
struct SourcePlace {
  std::string sourceName;  // empty: the lines count from the start of the text
  std::vector<int> lines;
};

// The text with "#line NAME N" directives where its lines stop following on from
// the user's (always at the top); Map turns a position in the plain text into one
// in this text.
struct AnnotatedSource {
  std::string text;
  std::vector<uint32_t> lineStarts;  // positions in the plain text where a directive was inserted
  std::vector<uint32_t> added;       // bytes inserted up to and including each of them
  uint32_t Map(uint32_t position) const;
};
AnnotatedSource AnnotateSource(const std::string& text, const SourcePlace& place);

struct CodeEntryOut {
  std::string name;                      // the entry's name ("Script.x", "zol_Object_o_Create_0")
  const CompiledCode* code = nullptr;    // null: an entry without instructions
  std::string source;                    // the source text (debug file)
  SourcePlace place;
};

// Adds CODE (one entry per element, in order: the code-entry indices), VARI and
// FUNC to w. String operands become STRG indices of w's pool.
void WriteCodeChunks(GameDataWriter& w, const std::vector<CodeEntryOut>& entries);

// The debug file for the same entries: STRG, DBGI and SCPT.
std::vector<uint8_t> BuildDebugFile(const std::vector<CodeEntryOut>& entries);
