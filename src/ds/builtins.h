// The game-facing built-ins of the data structures and JSON.
#pragma once
#include <span>

#include "value/builtin.h"

std::span<const BuiltinDef> Ds_Builtins();    // ds_* (126)
std::span<const BuiltinDef> Json_Builtins();  // json_encode, json_decode

// Built-ins with a variant without checks or messages, chosen by zol_release_mode.
struct DsReleaseVariant {
  const char* name;
  BuiltinHandler checked;
  BuiltinHandler unchecked;
};
std::span<const DsReleaseVariant> Ds_ReleaseVariants();
