// The runtime's process entry: every step from the command line to shutdown.
#pragma once

int Mavrin_Main(int argc, const char* const* argv);

// The tables of built-in functions, variables and constants, as the runtime
// registers them: the toolchain compiles against the same names.
void Mavrin_RegisterBuiltinTables();
void Mavrin_FreeBuiltinTables();
// Wires every subsystem as start-up does, without a window or game data, and
// fills the tables (tests walk what start-up binds).
void Mavrin_WireAll();
