// The runtime's process entry: every step from the command line to shutdown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

int Mavrin_Main(int argc, const char* const* argv);

// A game built in memory from its source (a one-file game or a project), so that
// "mavrin game.zol" runs it without a separate packing step.
struct SourceGame {
  std::string gameFile;  // the name the game data goes by: its folder is the game's folder
  std::vector<uint8_t> data, debugFile;
  std::vector<std::string> errors;    // "file:line:col: message", for the terminal
  std::vector<std::string> warnings;  // the game runs all the same
};
using SourcePacker = bool (*)(const std::string& source, SourceGame& out);
// The executable that links the toolchain sets this; without it sources are refused.
void Mavrin_SetSourcePacker(SourcePacker packer);

// The tables of built-in functions, variables and constants, as the runtime
// registers them: the toolchain compiles against the same names.
void Mavrin_RegisterBuiltinTables();
void Mavrin_FreeBuiltinTables();
// Wires every subsystem as start-up does, without a window or game data, and
// fills the tables (tests walk what start-up binds).
void Mavrin_WireAll();
