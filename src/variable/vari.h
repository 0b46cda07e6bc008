// VARI: binds the variable references of the byte code to identifiers. Each
// 12-byte record names a variable, the number of instructions using it and the
// first of them; each such instruction's operand holds the distance to the next.
#pragma once
#include <cstdint>
#include <vector>

#include "gamedata/gamedata.h"

struct VariBinding {
  uint32_t chunkOffset = 0;  // the VARI chunk's data, from the start of the form
  uint32_t chunkWords = 0;   // its length in 32-bit words
};
const VariBinding& Vari_Get();

// Patches every occurrence in place through writableForm (the same bytes as
// vari.file). Every link of a chain is checked first: inside a code entry of the
// CODE chunk, 4-byte aligned, at a push or pop with a variable operand, not yet
// bound, and the count no larger than what is left. A bad chain throws
// DataError; nothing is ever written outside the code. writableForm may be null
// (data that must not be written): then any occurrence to bind is an error.
void Vari_Bind(uint8_t* writableForm, const std::vector<GameDataChunk>& chunks, const GameDataChunk& vari);

// The pre-pass reader for "VARI" over the loaded game data.
void Vari_Load(const GameDataChunk& chunk);
