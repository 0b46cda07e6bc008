// The built-in function groups. Under "InitZOLFunctions" every group is logged and
// its registration functions run in this fixed order; each subsystem supplies the
// registration function of its own built-ins from its own folder.
#pragma once
#include <cstdio>

enum class FunctionGroup {
  HighScore, Game, Math, Graphic, Action, File, Resource, Interaction, ThreeD, Particle, Misc,
  DS, Sound, DPlay, Physics, Gamepad, Buffers, Networking, Shaders, Korvo, Count
};

using GroupRegisterFn = void (*)();
// Within a group, registration functions run in the order they were added.
void FunctionGroups_Add(FunctionGroup group, GroupRegisterFn fn);
void FunctionGroups_Clear();
// Logs "HighScore.." ... "Korvo.." and "Fini", registering each group in turn.
void Function_RegisterAllGroups();
// The same registration without the log lines ("-builtins").
void Function_RegisterAllGroupsQuiet();

// The names every registered table offers to "-builtins".
struct CatalogSink {
  virtual ~CatalogSink() = default;
  virtual void Function(const char* name, int argc) = 0;
  virtual void Variable(const char* name) = 0;
  virtual void Constant(const char* name, const char* valueText) = 0;
};
using CatalogEnumerator = void (*)(CatalogSink& sink);
void Catalog_AddEnumerator(CatalogEnumerator e);
// Every registered name, in the order "-builtins" prints them.
void Catalog_Visit(CatalogSink& sink);
// One line each: "function NAME ARGC", "variable NAME", "constant NAME VALUE".
void Catalog_Print(std::FILE* out);
