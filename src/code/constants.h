// The named constants of game code: built-in names defined at start-up, then the
// game's own constants, which hide built-in ones of the same name.
#pragma once
#include <cstdint>
#include <span>

#include "value/builtin.h"
#include "value/value.h"

// Appends a name and a copy of the value; a later definition hides an earlier one.
void Constant_Define(const char* name, const Value& value);
void Constant_DefineReal(const char* name, double value);
// Case-insensitive, newest definition first; null when unknown.
const Value* Constant_Find(const char* name);
// Case-sensitive, newest definition first (the compiler's lookup); null when unknown.
const Value* Constant_FindExact(const char* name);
int32_t Constant_Count();
struct CatalogSink;
void Constant_ListCatalog(CatalogSink& sink);  // for "-builtins"
void Constant_Clear();

// Every built-in constant, in family order.
void Constant_DefineBuiltins();
// The game's constants from the options record: each trimmed name must be an
// identifier; each is defined as Real 0. A bad name shows "Constant name <name>
// is not valid." and fails.
bool Code_Constant_Prepare();
// A letter or '_' first, then letters, digits or '_'.
bool IsValidIdentifier(const char* text, size_t length);

// Resource names for asset_get_index/asset_get_type. Each resource subsystem
// installs the lookup of its own list (name -> index, -1 when absent).
enum class AssetKind : int32_t {
  Unknown = -1, Object = 0, Sprite, Sound, Room, Background, Path, Script, Font, Timeline
};
using AssetLookup = int32_t (*)(const char* name);
// Lists are searched in this order: objects, sprites, sounds, audio assets,
// backgrounds, paths, fonts, time lines, scripts, rooms.
enum class AssetList { Object, Sprite, Sound, Audio, Background, Path, Font, Timeline, Script, Room, Count };
void Asset_SetLookup(AssetList list, AssetLookup lookup);
// The first list holding the name: its kind and index.
AssetKind Asset_Find(const char* name, int32_t* index);

std::span<const BuiltinDef> Constant_Builtins();  // asset_get_index, asset_get_type
