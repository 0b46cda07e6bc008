// The compiler for game code given as text: lexer, name resolution, parser,
// tree simplification with constant folding, the byte-code generator and the
// tree interpreter ("-oldexec").
//
// One emitter serves two outputs: CompiledCode keeps the instructions with the
// places that still need names bound (variables, functions, strings), so the
// runtime can turn it into a VMProgram at once and the packer can turn it into
// CODE entries with VARI/FUNC occurrence chains and STRG indices.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "value/value.h"

class CInstance;
class IVMInstances;
class VMProgram;
class CCode;

// ---- Token and node kinds (one numbering) -----------------------------------------

enum CodeKindNumber : int32_t {
  kTokEnd = -2,  // also the empty program
  kTokUnknown = -1,
  kTokIdentifier = 0,
  kTokNumber = 1,
  kTokString = 2,
  kTokConstant = 5,
  kTokFunction = 6,
  kTokVariable = 7,
  kNodeFixedVariable = 8,
  kTokBegin = 11,
  kTokEndBlock = 12,
  kTokIf = 13,
  kTokThen = 14,
  kTokElse = 15,
  kTokWhile = 16,
  kTokDo = 17,
  kTokFor = 18,
  kTokUntil = 19,
  kTokRepeat = 20,
  kTokExit = 21,
  kTokBreak = 22,
  kTokContinue = 23,
  kTokWith = 24,
  kTokReturn = 25,
  kTokSwitch = 26,
  kTokCase = 27,
  kTokDefault = 28,
  kTokVar = 29,
  kTokGlobalVar = 30,
  kNodeConstantCase = 31,
  kTokAssign = 101,
  kTokAddAssign = 102,
  kTokSubAssign = 103,
  kTokMulAssign = 104,
  kTokDivAssign = 105,
  kTokOpenParen = 106,
  kTokCloseParen = 107,
  kTokSemicolon = 108,
  kTokComma = 109,
  kTokOpenBracket = 110,
  kTokCloseBracket = 111,
  kTokDot = 112,
  kTokColon = 113,
  kTokOrAssign = 114,
  kTokAndAssign = 115,
  kTokXorAssign = 116,
  kTokLogicalAnd = 201,
  kTokLogicalOr = 202,
  kTokNot = 203,
  kTokLess = 204,
  kTokLessEqual = 205,
  kTokEqual = 206,
  kTokNotEqual = 207,
  kTokGreaterEqual = 208,
  kTokGreater = 209,
  kTokPlus = 210,
  kTokMinus = 211,
  kTokTimes = 212,
  kTokDivide = 213,
  kTokDiv = 214,
  kTokMod = 215,
  kTokLogicalXor = 216,
  kTokBitOr = 217,
  kTokBitAnd = 218,
  kTokBitXor = 219,
  kTokBitNot = 220,
  kTokShiftLeft = 221,
  kTokShiftRight = 222,
  kNodeBlock = 1000,
  kNodeUnary = 1010,
  kNodeBinary = 1011,
};

// Limits on outside text.
constexpr int kMaxIdentifierLength = 511;
constexpr int kMaxDeclaredLocals = 10000;
constexpr int kMaxCallArguments = 16;
constexpr int kMaxNesting = 1000;  // parse depth and tree depth

// ---- Phase 1 and 2: tokens ------------------------------------------------------------

struct CodeToken {
  int32_t kind = kTokEnd;
  std::string text;
  int32_t position = 0;
  int32_t id = -1;  // function or variable identifier (phase 2)
  Value constant{};
};

// ---- Name resolution ------------------------------------------------------------------

// What the compiler asks about names: at run time the runtime's tables, when
// packing the project's names.
class ICompileNames {
 public:
  virtual ~ICompileNames() = default;
  // Scripts, then extension functions, then built-ins; -1 when unknown.
  virtual int32_t FindFunction(const char* name) = 0;
  // -1: any count (scripts, variadic built-ins); -100 outside the table.
  virtual int32_t FunctionArgCount(int32_t id) = 0;
  virtual std::string FunctionName(int32_t id) = 0;
  // Resources, then constants, case-sensitively. out receives a copy.
  virtual bool FindConstant(const char* name, Value* out) = 0;
  // The identifier, adding a new user variable; -1 when none is left.
  virtual int32_t FindVariable(const char* name) = 0;
  virtual std::string VariableName(int32_t id) = 0;
  virtual void DeclareGlobal(int32_t id) = 0;
  virtual bool IsGlobalVar(int32_t id) = 0;
};

// The runtime's tables: Function_Find, asset lists, constants, Variable_Find.
class RuntimeNames : public ICompileNames {
 public:
  int32_t FindFunction(const char* name) override;
  int32_t FunctionArgCount(int32_t id) override;
  std::string FunctionName(int32_t id) override;
  bool FindConstant(const char* name, Value* out) override;
  int32_t FindVariable(const char* name) override;
  std::string VariableName(int32_t id) override;
  void DeclareGlobal(int32_t id) override;
  bool IsGlobalVar(int32_t id) override;
};

// The project's names when packing: scripts and extension functions of the
// project, built-in functions and variables from the runtime's tables (their
// registration must have run), resources and constants of the project before the
// built-in constants, and user variables numbered here from 100000. Only the
// names reach the data file; the game binds them again when it loads.
class BuildNames : public ICompileNames {
 public:
  ~BuildNames() override;
  // Script i of the project (identifier 100000 + i); hides a built-in of that name.
  void AddScript(const std::string& name);
  void AddExtensionFunction(const std::string& name, int32_t argCount);
  // Resource names, searched before constants (add them in lookup order).
  void AddResource(const std::string& name, int32_t index);
  // A constant of the project; hides built-in constants and earlier definitions.
  void AddConstant(const std::string& name, const Value& value);

  int32_t FindFunction(const char* name) override;
  int32_t FunctionArgCount(int32_t id) override;
  std::string FunctionName(int32_t id) override;
  bool FindConstant(const char* name, Value* out) override;
  int32_t FindVariable(const char* name) override;
  std::string VariableName(int32_t id) override;
  void DeclareGlobal(int32_t id) override;
  bool IsGlobalVar(int32_t id) override;

 private:
  std::vector<std::string> scripts_;
  std::vector<std::pair<std::string, int32_t>> extensions_;
  std::vector<std::pair<std::string, int32_t>> resources_;
  std::vector<std::pair<std::string, Value>> constants_;
  std::unordered_map<std::string, int32_t> scriptIndex_;
  std::vector<std::string> variables_;  // user variables from 100000
  std::unordered_map<std::string, int32_t> variableIndex_;
  std::vector<bool> globalVars_;
};

// ---- The parse tree --------------------------------------------------------------------

struct CodeNode {
  int32_t kind = kTokEnd;
  int32_t op = 0;        // operator token, function identifier or variable identifier
  int32_t declared = 0;  // declaration children: the declared variable
  int32_t target = 0;    // kind 8
  Value constant{};      // kind 5
  std::vector<CodeNode*> children;
  int32_t position = 0;
  int32_t depth = 1;  // height of the subtree

  CodeNode() = default;
  CodeNode(const CodeNode&) = delete;
  CodeNode& operator=(const CodeNode&) = delete;
  ~CodeNode();
};

enum class CompiledKind : int32_t { Statements = 1, Expression = 2, Constant = 3 };

// A compiled piece of code: its tree (kept for the tree interpreter and the
// string constants) and the source the error positions refer to.
struct CodeTree {
  CompiledKind kind = CompiledKind::Statements;
  std::string source;
  CodeNode* root = nullptr;
  std::vector<int32_t> globals;  // globalvar names, declared when the code is compiled
  ~CodeTree() { delete root; }
};

// ---- Byte code with its binding sites -------------------------------------------------

struct CompiledCode {
  std::vector<uint8_t> bytes;  // instruction words and operands, little-endian
  struct NameUse {
    uint32_t at;  // offset of the instruction; its operand word follows it
    int32_t id;
    std::string name;
  };
  std::vector<NameUse> variables;  // push.v and pop: operand = id | flag bits 29-31
  std::vector<NameUse> functions;  // call: operand = id
  struct StringUse {
    uint32_t at;  // offset of the push.s instruction
    std::string text;
  };
  std::vector<StringUse> strings;
  struct DebugPair {
    uint32_t offset;    // of the first instruction of a statement
    uint32_t position;  // in the source text
  };
  std::vector<DebugPair> debug;

  // Code ready to run in memory: identifiers stay, string operands index the
  // program's own table.
  std::unique_ptr<VMProgram> ToProgram() const;
  // The {offset, position} pairs as a debug-information buffer; null when empty.
  std::unique_ptr<VMProgram> DebugProgram() const;
};

// ---- Compiling --------------------------------------------------------------------------

struct CompileOptions {
  bool expression = false;    // one expression instead of statements
  bool generateCode = true;   // byte code (compiled modes); false: tree only
  // Packing: an unqualified use of a name that a globalvar declared earlier
  // (in this or an earlier unit) is bound to global at build time, since the
  // packed game never runs the declaration.
  bool bindGlobalVars = false;
};

struct CompileResult {
  bool ok = false;
  std::string error;  // the compile-error text
  std::unique_ptr<CodeTree> tree;
  Value constant{};   // kind Constant (owned; released by the destructor)
  CompiledCode code;  // empty for constant code, a tree-only compile or an empty program
  CompileResult() = default;
  CompileResult(const CompileResult&) = delete;
  CompileResult& operator=(const CompileResult&) = delete;
  ~CompileResult() { Value_Free(&constant); }
};

bool Compiler_Compile(std::string_view source, const CompileOptions& options, ICompileNames& names,
                      CompileResult& out);

// The phases one at a time, for tests and tools. Each returns false with the
// error text filled.
bool Compiler_Lex(std::string_view source, std::vector<CodeToken>& tokens, std::string& error, bool expression = false);
bool Compiler_Resolve(std::string_view source, std::vector<CodeToken>& tokens, ICompileNames& names,
                      std::string& error, bool expression = false);
// Phases 1 to 4 without code generation.
bool Compiler_Parse(std::string_view source, bool expression, ICompileNames& names, std::unique_ptr<CodeTree>& tree,
                    std::string& error);
// An indented dump of a tree (one node per line), for tests and tools.
std::string Compiler_DumpTree(const CodeNode* node, ICompileNames* names = nullptr);
void Compiler_FreeTokens(std::vector<CodeToken>& tokens);

// The compile-error text for a position in a source.
std::string Compiler_ErrorText(std::string_view source, bool expression, int64_t position, const char* message);

// ---- Operators (folding and the tree interpreter) --------------------------------------

// The result is left in value / left; false with the failure message.
bool Code_UnaryOperator(int32_t op, Value& value, std::string& message);
bool Code_BinaryOperator(int32_t op, Value& left, const Value& right, std::string& message);

// ---- The tree interpreter ----------------------------------------------------------------

struct TreeHooks {
  // Script index (identifier - 100000); false after an error inside it, with its text.
  bool (*runScript)(int32_t index, CInstance* self, CInstance* other, int argc, Value* args, Value* result,
                    std::string& error) = nullptr;
  // Extension function (identifier - 500000); false on failure.
  bool (*callExtension)(int32_t index, CInstance* self, CInstance* other, int argc, Value* args, Value* result) =
      nullptr;
  // The instances `with` visits for all (-3), an object index or an instance id;
  // null: those of the virtual machine (VM_SetInstances).
  IVMInstances* instances = nullptr;
};
TreeHooks& Compiler_TreeHooks();

enum TreeStatus : int { kTreeOk = 0, kTreeError = -1, kTreeExit = -2, kTreeBreak = -3, kTreeContinue = -4 };

// Runs a compiled tree: statements, an expression or a constant. result (may be
// null) receives the value of an expression or of return. False with the error
// text after an error.
bool Compiler_RunTree(const CodeTree& tree, CInstance* self, CInstance* other, Value* result, std::string& error);

// ---- The runtime's CCode hooks -------------------------------------------------------------

// Whether CCode compilation generates byte code ("-oldexec" clears it).
void Compiler_SetGenerateCode(bool on);
// Installed with Code_SetCompiler / Code_SetTreeRunner.
bool Compiler_CompileCCode(CCode* code, std::string& error);
bool Compiler_RunCCode(CCode* code, CInstance* self, CInstance* other, Value* result);
