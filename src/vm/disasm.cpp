// Disassembly lines: "%08x : " and the instruction bytes, the mnemonic with its
// type suffixes from column 36, the operand from column 46.
#include "vm/disasm.h"

#include <cstdio>
#include <cstring>

#include "code/functions.h"
#include "core/bytes.h"
#include "variable/variable.h"
#include "vm/opcodes.h"

namespace {
// The "%08x : " prefix takes 11 characters and 4 instruction bytes reach column 19. A line whose
// bytes already reach column 36 gets a single space from Pad instead.
constexpr size_t kMnemonicColumn = 36;
constexpr size_t kOperandColumn = 46;

// Formats into a 512-byte buffer. Longer output is cut to 511 characters, and a negative or zero
// result from vsnprintf appends nothing.
void Append(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& s, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) s.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// When VM_TypeSuffix gives null, the type code prints as a number (type 9 gives ".9"), so every
// suffix field still shows.
void AppendSuffix(std::string& s, uint8_t type) {
  if (const char* suffix = VM_TypeSuffix(type)) Append(s, ".%s", suffix);
  else Append(s, ".%u", type);
}

// [target.]$name$[[]]
void AppendReference(std::string& s, uint32_t operand, int32_t immediate) {
  // A target is printed only when the operand flags an immediate target. With the instance flag
  // set, kFirstInstanceId is added, so immediate 5 prints as kFirstInstanceId + 5 followed by a
  // dot.
  if (operand & kVarTargetImmediate) {
    int32_t target = immediate + ((operand & kVarTargetInstance) ? kFirstInstanceId : 0);
    Append(s, "%d.", target);
  }
  const int32_t id = static_cast<int32_t>(operand & kVarIdMask);
  const char* name = Variable_GetName(id);
  // A missing name, or one starting with '<', prints by id as "$#id$".
  if (name && name[0] != '<') Append(s, "$%s$", name);
  else Append(s, "$#%d$", id);
  // "[]" is printed only when kVarNoIndex is clear, marking a reference whose index is popped.
  if (!(operand & kVarNoIndex)) s += "[]";
}

// The mnemonic and operand of the instruction whose word and operand are given.
void AppendInstruction(std::string& s, const VMBuffer& code, uint32_t pc, uint32_t word, const uint8_t* operand,
                       uint32_t operandSize, std::string& text) {
  const uint8_t op = VM_Opcode(word);
  const VMOpInfo& info = VM_OpInfo(op);
  const uint8_t t1 = VM_Type1(word), t2 = VM_Type2(word);
  const int32_t imm = VM_Immediate(word);
  // Opcodes without a mnemonic print as raw data: the instruction word and each whole 4-byte
  // operand word. Any trailing 1 to 3 bytes are left out.
  if (!info.mnemonic) {
    s += ".word";
    Append(text, "0x%08x", word);
    for (uint32_t i = 0; i + 4 <= operandSize; i += 4) Append(text, " 0x%08x", ByteView::Load32(operand + i));
    return;
  }
  s += info.mnemonic;
  if (info.format == VMFormat::TwoTypes) {
    AppendSuffix(s, t1);
    AppendSuffix(s, t2);
  } else if (info.format == VMFormat::OneType) {
    AppendSuffix(s, t1);
  }
  // An operand shorter than the word needs, clamped by VM_DisassembleLine at the end of the code,
  // prints "<cut>" instead of being read past the buffer.
  if (operandSize < VM_OperandSize(word)) {
    text = "<cut>";
    return;
  }
  // An operand under 4 bytes reads as 0.
  const uint32_t operandWord = operandSize >= 4 ? ByteView::Load32(operand) : 0;
  switch (info.arg) {
    case VMArg::None:
      break;
    case VMArg::Immediate:
      Append(text, "%d", imm);
      break;
    case VMArg::Target:
      // Branch offsets count words from the instruction's own address. Offset -2 at pc 0x10 gives
      // 0x10 + 4 * (-2) = 0x08 through unsigned wraparound.
      Append(text, "0x%08x", static_cast<uint32_t>(pc + 4u * static_cast<uint32_t>(VM_BranchOffset(word))));
      break;
    case VMArg::Call: {
      const int32_t id = static_cast<int32_t>(operandWord);
      // Negative ids and ids from kScriptFunctionBase up are not looked up as built-ins; they
      // print as the number with the argument count.
      const BuiltinFunction* f = id >= 0 && id < kScriptFunctionBase ? Function_GetBuiltin(id) : nullptr;
      if (f) Append(text, "%s(%d)", f->name, imm);
      else Append(text, "%d(%d)", id, imm);
      break;
    }
    case VMArg::Pop:
      if (t1 == kTypeImm) Append(text, "%d", imm);
      else AppendReference(text, operandWord, imm);
      break;
    case VMArg::Push:
      switch (t1) {
        case kTypeDouble: {
          double d;
          std::memcpy(&d, operand, 8);
          Append(text, "%f", d);
          break;
        }
        case kTypeFloat: {
          float f;
          std::memcpy(&f, operand, 4);
          Append(text, "%f", static_cast<double>(f));
          break;
        }
        case kTypeLong: {
          int64_t l;
          std::memcpy(&l, operand, 8);
          Append(text, "%lld", static_cast<long long>(l));
          break;
        }
        case kTypeBool:
          text += operandWord ? "true" : "false";
          break;
        case kTypeInt:
          Append(text, "%d", static_cast<int32_t>(operandWord));
          break;
        case kTypeImm:
          Append(text, "%d", imm);
          break;
        case kTypeString:
          // A string operand is an index into the buffer's string table. With no table, or an
          // index outside it, the operand prints as "#index".
          if (code.strings && operandWord < code.strings->count) {
            const char* t = code.strings->Text(operandWord);
            text += '"';
            text += t ? t : "";
            text += '"';
          } else {
            Append(text, "#%u", operandWord);
          }
          break;
        case kTypeVar:
          AppendReference(text, operandWord, imm);
          break;
        default:
          break;
      }
      break;
  }
}

// When the text already reaches the column, one space is added, so fields never run together.
void Pad(std::string& s, size_t column) {
  if (s.size() < column) s.append(column - s.size(), ' ');
  else s += ' ';
}
}  // namespace

uint32_t VM_DisassembleLine(const VMBuffer& code, uint32_t pc, std::string& line) {
  line.clear();
  // Returning 0 ends VM_Disassemble's loop.
  if (!code.code || pc >= code.length) return 0;
  Append(line, "%08x : ", pc);
  // With fewer than 4 bytes left, the rest are dumped and counted, so the caller still advances to
  // the end.
  if (code.length - pc < 4) {
    for (uint32_t i = pc; i < code.length; ++i) Append(line, "%02x", code.code[i]);
    Pad(line, kMnemonicColumn);
    line += "<cut>";
    return code.length - pc;
  }
  const uint32_t word = ByteView::Load32(code.code + pc);
  uint32_t operandSize = VM_OperandSize(word);
  // With length - pc = 6 and an 8-byte operand, operandSize becomes 2 and AppendInstruction prints
  // "<cut>".
  bool cut = code.length - pc - 4 < operandSize;
  if (cut) operandSize = code.length - pc - 4;
  for (uint32_t i = 0; i < 4 + operandSize; ++i) Append(line, "%02x", code.code[pc + i]);
  Pad(line, kMnemonicColumn);
  std::string operand;
  AppendInstruction(line, code, pc, word, code.code + pc + 4, operandSize, operand);
  if (!operand.empty()) {
    Pad(line, kOperandColumn);
    line += operand;
  }
  return 4 + operandSize;
}

std::string VM_Disassemble(const VMBuffer& code) {
  std::string out, line;
  // Each size is at least 1 while pc is in range, so pc always reaches the end.
  for (uint32_t pc = 0;;) {
    uint32_t size = VM_DisassembleLine(code, pc, line);
    if (size == 0) break;
    out += line;
    out += '\n';
    pc += size;
  }
  return out;
}

std::string VM_DisassembleInstruction(const VMBuffer& code, uint32_t pc) {
  std::string line;
  // An empty string is returned when nothing is at pc.
  if (!VM_DisassembleLine(code, pc, line) || line.size() <= kMnemonicColumn) return std::string();
  std::string s = line.substr(kMnemonicColumn);
  // Columns become single spaces.
  size_t space = s.find(' ');
  // Only the first run of spaces, between mnemonic and operand, collapses; spaces inside a string
  // operand stay.
  if (space != std::string::npos) {
    size_t next = s.find_first_not_of(' ', space);
    s = next == std::string::npos ? s.substr(0, space) : s.substr(0, space) + ' ' + s.substr(next);
  }
  return s;
}
