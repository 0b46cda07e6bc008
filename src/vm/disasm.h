// Disassembly and assembly of byte code. Both use the opcode table of opcodes.h,
// so what the disassembler prints the assembler reads back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vm/vm.h"

// One line for the instruction at byte offset pc: "%08x : " and its bytes, the
// mnemonic with type suffixes from column 36, the operand from column 46. No line
// break. Returns the instruction's size, 0 when pc is at or past the end.
uint32_t VM_DisassembleLine(const VMBuffer& code, uint32_t pc, std::string& line);
// Every instruction, one line each ending in "\n".
std::string VM_Disassemble(const VMBuffer& code);
// Only the mnemonic and operand of a line (what the assembler reads).
std::string VM_DisassembleInstruction(const VMBuffer& code, uint32_t pc);

// Byte code with its own string table, as the assembler makes it.
class VMProgram : public VMBuffer {
 public:
  VMProgram() = default;
  VMProgram(const VMProgram&) = delete;
  VMProgram& operator=(const VMProgram&) = delete;

  std::vector<uint8_t> bytes;
  std::vector<uint8_t> textBlock;  // per string: length word, text, zero byte
  std::vector<uint8_t> records;    // offset of each string's length word in textBlock
  VMStrings table;

  // Points the VMBuffer fields at the storage (after any change to it).
  void Seal();
  uint32_t AddString(const char* text, size_t length);
};

// Assembles text into program. One instruction per line; "label:" defines a
// label; ";" starts a comment; a disassembly line (with its address and bytes)
// is accepted as well. Operands:
//   push.e 5 | push.i 7 | push.l 7 | push.b true | push.d 1.5 | push.f 1.5
//   push.s "text" (escapes \n \r \t \" \\)
//   push.v / pop.v.T / pop.i.T: [target.]$name$[[]] - target given: the
//     immediate (100000 and up: bit 30 set); "[]": the array index is popped
//   pop.e.T n | dup.T n | break.e n
//   call.i name_or_id(argc)
//   b / bt / bf / pushenv / popenv: a label or an address 0x...; popenv break
//   .word 0x... ...: raw words
// Variable names are bound with Variable_Find, built-in function names with
// Function_FindBuiltin. False with "line N: message" in error.
bool VM_Assemble(const std::string& text, VMProgram& program, std::string& error);
