// Internal: the fixed list of built-in variable names.
#pragma once
#include <span>

struct BuiltinVariableName {
  const char* name;
  bool readOnly;
};
std::span<const BuiltinVariableName> BuiltinVariable_Names();
// Registers every name in order with placeholder accessors, then binds the
// script arguments.
void BuiltinVariable_RegisterAll();

struct PendingBuiltinVariable {
  const char* name;
  const char* awaits;  // the work that will bind it
};
std::span<const PendingBuiltinVariable> BuiltinVariable_Pending();
