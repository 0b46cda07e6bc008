// Fonts and text: the FONT chunk, the font look-up of the compiler and the
// asset functions, FreeType, and the font and text built-ins in their groups.
#include "app/wiring.h"

#include "code/constants.h"
#include "code/functions.h"
#include "code/groups.h"
#include "core/console.h"
#include "font/builtins.h"
#include "font/face.h"
#include "font/font.h"

namespace {

void Wire() {
  Font_RegisterChunkReader();
  Asset_SetLookup(AssetList::Font, Font_Find);
  // FreeType is set up with the font table; without it run-time fonts have no glyphs.
  if (const int error = FontFace::InitLibrary()) OutputConsole.Output("Error while initialising FreeType %d\n", error);
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Graphic, [] { Function_RegisterAll(Font_GraphicBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Resource, [] { Function_RegisterAll(Font_ResourceBuiltins()); });
}

void Shutdown() {
  Font_Clear();
  Font_ShutdownFreeType();
}

}  // namespace

const Subsystem kWireFont = {"font", Wire, AddBuiltins, Shutdown};
