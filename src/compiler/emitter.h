// The byte-code generator (internal to the compiler).
#pragma once
#include <string>

#include "compiler/compiler.h"

bool Compiler_Emit(const CodeTree& tree, ICompileNames& names, const CompileOptions& options, CompiledCode& out,
                   std::string& error);
