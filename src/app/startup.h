// The runtime's process entry: every step from the command line to shutdown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/dialogs.h"
#include "platform/gfx.h"

class WindowBackend;

// What the runtime runs on, chosen by its executable (see app/system_backends.h):
// the window system, the graphics device, the interactive dialogs and the sound
// device. Left empty, the run has the null window, no graphics device, scripted
// dialogs and the null sound device; the libraries below never link a platform
// library themselves.
struct RuntimeBackends {
  WindowBackend* window = nullptr;
  std::unique_ptr<gfx::Device> (*createDevice)(int backWidth, int backHeight, std::string& error) = nullptr;
  std::unique_ptr<IDialogProvider> (*createDialogs)() = nullptr;
  std::unique_ptr<AudioDevice> (*createAudio)(AudioOutput output, int sampleRate, std::string& error) = nullptr;
};
// Installs the backends (the window at once); called before Mavrin_Main.
void Mavrin_SetBackends(const RuntimeBackends& backends);
const RuntimeBackends& Mavrin_Backends();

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
