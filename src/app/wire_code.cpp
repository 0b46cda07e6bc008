// Code: byte code and its chunks, scripts and their call sites, the compiler and
// the tree interpreter, constants, the error report with its dialogs and
// variables, and the built-ins on values, numbers, texts, scripts and variables.
#include "app/wiring.h"
#include "app/startup.h"

#include <memory>

#include "code/code.h"
#include "code/constants.h"
#include "code/error_report.h"
#include "code/functions.h"
#include "code/groups.h"
#include "code/scripts.h"
#include "compiler/compiler.h"
#include "gamedata/gamedata.h"
#include "platform/dialogs.h"
#include "runner/builtins.h"
#include "runner/runner.h"
#include "stringmath/stringmath.h"
#include "value/builtin.h"
#include "variable/builtins.h"
#include "variable/variable.h"
#include "vm/vm.h"

namespace {

// -noerrors, the every-error-is-fatal switch, the dialogs (scripted in headless
// runs), and the end of the game after a fatal error.
void WireErrorReport() {
  const RunOptions& options = Runner_Options();
  Error_Install();
  Error_Settings().dialogsEnabled = options.showErrors;
  auto createDialogs = Mavrin_Backends().createDialogs;
  if (options.headless || !options.dialogsFile.empty() || !createDialogs)
    Dialogs_SetProvider(std::make_unique<ScriptedDialogs>(options.dialogsFile));
  else
    Dialogs_SetProvider(createDialogs());
  Error_Hooks().endGame = [] {
    Runner().newRoom = kNewRoomAbort;
    Runner_PostQuit();
  };
  VM_SetErrorHandler(Error_VMFatal);
  Code_InstallErrorHooks();
  GameData_SetPrepareStep(PrepareStep::Constant, [] {
    Error_Settings().everyErrorFatal = GameData_Get().options.errorsFatal;
    return Code_Constant_Prepare();
  });
  Variable_AddBuiltinBinder(Error_BindVariables);
}

void Wire() {
  VM_RegisterChunkReaders();
  Script_RegisterChunkReader();
  Function_RegisterChunkReader();
  VM_SetScriptResolver(Script_VMResolve);
  VM_SetMessagePump(PumpMessages);
  VM_SetTrace(Runner_Options().trace);
  Code_SetUseTreeInterpreter(!Runner_Options().compiledCode);
  Code_SetCompiler(Compiler_CompileCCode);
  Code_SetTreeRunner(Compiler_RunCCode);
  Compiler_SetGenerateCode(Runner_Options().compiledCode);
  GameData_SetPrepareStep(PrepareStep::Script, Script_Prepare);
  WireErrorReport();
  Catalog_AddEnumerator(Function_ListCatalog);
  Catalog_AddEnumerator(Variable_ListCatalog);
  Catalog_AddEnumerator(Constant_ListCatalog);
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Math, [] {
    Function_RegisterAll(Value_Builtins());
    Function_RegisterAll(Math_Builtins());
  });
  FunctionGroups_Add(FunctionGroup::Resource, [] {
    Function_RegisterAll(Constant_Builtins());
    Function_RegisterAll(Script_ResourceBuiltins());
  });
  FunctionGroups_Add(FunctionGroup::Korvo, [] { Function_RegisterAll(Script_KorvoBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Misc, [] { Function_RegisterAll(Variable_Builtins()); });
}

void Shutdown() {
  Script_Clear();
  VM_ClearCodeEntries();
  VM_ReleaseStackPool();
  Constant_Clear();
}

}  // namespace

const Subsystem kWireCode = {"code", Wire, AddBuiltins, Shutdown};
