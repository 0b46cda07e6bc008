// How a subsystem is wired into the runtime. Each subsystem has one
// src/app/wire_<subsystem>.cpp that defines its Subsystem record; startup.cpp
// walks the ordered table of them (kSubsystems) and nothing else wires anything.
#pragma once
#include <span>

struct Subsystem {
  const char* name;
  // Hooks, chunk readers, prepare steps and built-in variable binders
  // (Variable_AddBuiltinBinder). Runs once at start-up, before any game data.
  void (*wire)();
  // FunctionGroups_Add for each of the subsystem's built-in groups. Also run by
  // the toolchain, which needs the names without a window.
  void (*addBuiltins)();
  // Frees what the subsystem holds at the end of the run (reverse table order).
  void (*shutdown)();
};

extern const Subsystem kWireRunner;
extern const Subsystem kWireCode;
extern const Subsystem kWireInput;
extern const Subsystem kWireObjects;
extern const Subsystem kWireRooms;
extern const Subsystem kWireBatcher;
extern const Subsystem kWireSprites;
extern const Subsystem kWireBackgrounds;
extern const Subsystem kWireFile;
extern const Subsystem kWireBuffer;
extern const Subsystem kWireHash;
extern const Subsystem kWireCollision;
extern const Subsystem kWireFont;
extern const Subsystem kWireSurface;
extern const Subsystem kWireDs;
extern const Subsystem kWireDatetime;
extern const Subsystem kWireSavestate;
extern const Subsystem kWireParticle;
extern const Subsystem kWireNet;
extern const Subsystem kWireMotion;
extern const Subsystem kWireAudio;
extern const Subsystem kWireDialog;
extern const Subsystem kWireHighscore;
extern const Subsystem kWireAction;

// The table in wiring order (tools that describe the runtime walk it).
std::span<const Subsystem* const> Mavrin_Subsystems();
