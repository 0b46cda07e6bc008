/*
 * Collects registration functions per built-in group and catalog enumerators, then runs them.
 * Groups run in enum order, and the same index picks the logged name from kGroupNames; the
 * static_assert keeps that array and the enum count in step.
 */
#include "code/groups.h"

#include <vector>

#include "core/console.h"

namespace {
std::vector<GroupRegisterFn> g_groups[static_cast<int>(FunctionGroup::Count)];
// Function-local: enumerators are added from static initialisers of other files.
std::vector<CatalogEnumerator>& Enumerators() {
  static std::vector<CatalogEnumerator> e;
  return e;
}
constexpr const char* kGroupNames[] = {"HighScore..", "Game..", "Math..",     "Graphic..",   "Action..",
                                       "File..",      "Resource..", "Interaction..", "3D..", "Particle..",
                                       "Misc..",      "DS..",   "Sound..",    "DPlay..",     "Physics..",
                                       "Gamepad..",   "Buffers..", "Networking..", "Shaders..", "Korvo.."};
static_assert(std::size(kGroupNames) == static_cast<size_t>(FunctionGroup::Count));
}  // namespace

void FunctionGroups_Add(FunctionGroup group, GroupRegisterFn fn) { g_groups[static_cast<int>(group)].push_back(fn); }

// Catalog enumerators are not cleared.
void FunctionGroups_Clear() {
  for (auto& g : g_groups) g.clear();
}

namespace {
// Each group's name is logged before its functions run, so a group with no functions still appears
// in the log.
void RegisterAll(bool log) {
  for (size_t i = 0; i < std::size(kGroupNames); ++i) {
    if (log) OutputConsole.Output("%s\n", kGroupNames[i]);
    for (GroupRegisterFn fn : g_groups[i]) fn();
  }
  if (log) OutputConsole.Output("Fini\n");
}
}  // namespace

void Function_RegisterAllGroups() { RegisterAll(true); }
void Function_RegisterAllGroupsQuiet() { RegisterAll(false); }

void Catalog_AddEnumerator(CatalogEnumerator e) { Enumerators().push_back(e); }

// Enumerators run in the order they were added.
void Catalog_Visit(CatalogSink& sink) {
  for (CatalogEnumerator e : Enumerators()) e(sink);
}

// Names and value texts are printed as given, without quoting.
void Catalog_Print(std::FILE* out) {
  struct Printer final : CatalogSink {
    std::FILE* f;
    void Function(const char* name, int argc) override { std::fprintf(f, "function %s %d\n", name, argc); }
    void Variable(const char* name) override { std::fprintf(f, "variable %s\n", name); }
    void Constant(const char* name, const char* v) override { std::fprintf(f, "constant %s %s\n", name, v); }
  } p;
  p.f = out;
  Catalog_Visit(p);
}
