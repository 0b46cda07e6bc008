// The string and math built-in functions of the "Math.." group: random numbers,
// numeric functions, vectors and directions, number/text conversions and the
// text functions with 1-based character positions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "value/builtin.h"

// Texts can arrive from files, the network and save data, so results whose size
// the game's arguments choose are capped: past the cap the function reports a
// run-time error and gives the empty text.
constexpr size_t kMaxTextResultBytes = size_t{64} << 20;  // string_repeat, string_replace_all
constexpr int32_t kMaxFormatWidth = 4096;                 // string_format, either alignment
constexpr int32_t kMaxFormatDecimals = 100;               // string_format

std::span<const BuiltinDef> Math_NumberBuiltins();  // random*, numbers, vectors
std::span<const BuiltinDef> Math_TextBuiltins();    // conversions and string*
// Both, in that order.
std::span<const BuiltinDef> Math_Builtins();
