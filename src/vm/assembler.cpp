// Text to instruction words: the reading side of the disassembler's format.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <map>

#include "code/functions.h"
#include "variable/variable.h"
#include "vm/disasm.h"
#include "vm/opcodes.h"

namespace {

// Scans one line held as a pointer range, not as a terminated string. Only spaces and tabs count
// as blanks, so a Token runs through any other character, quotes and brackets included.
struct Cursor {
  const char* p;
  const char* end;
  void Skip() {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
  }
  bool AtEnd() {
    Skip();
    return p >= end;
  }
  bool Eat(char c) {
    Skip();
    if (p < end && *p == c) {
      ++p;
      return true;
    }
    return false;
  }
  std::string Token() {
    Skip();
    const char* s = p;
    while (p < end && *p != ' ' && *p != '\t') ++p;
    return std::string(s, p);
  }
};

// Created once on first use. strtod_l with this locale reads '.' as the decimal point, whatever
// locale the process has set.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return c;
}

bool ParseInt(const std::string& t, int64_t& v) {
  if (t.empty()) return false;
  char* e = nullptr;
  errno = 0;
  // A 0x or 0X token goes through strtoull and is cast, so 0xFFFFFFFFFFFFFFFF becomes -1. Anything
  // else is read as signed decimal, so -0x10 fails.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) v = static_cast<int64_t>(std::strtoull(t.c_str(), &e, 16));
  else v = std::strtoll(t.c_str(), &e, 10);
  // The whole token must be consumed and in range: "12a" stops at 'a' and fails.
  return e && *e == 0 && errno == 0;
}
bool ParseDouble(const std::string& t, double& v) {
  if (t.empty()) return false;
  char* e = nullptr;
  v = strtod_l(t.c_str(), &e, CLocale());
  return e && *e == 0;
}

bool IsLabelChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A branch whose label is resolved after all lines are read, which lets a branch name a label
// defined further down.
struct Fixup {
  uint32_t at;  // byte offset of the branch word
  std::string label;
  int line;
};

class Assembler {
 public:
  explicit Assembler(VMProgram& program) : prog_(program) {}

  bool Run(const std::string& text, std::string& error) {
    size_t pos = 0;
    int lineNumber = 0;
    // The <= lets text without a final newline still yield its last line. A trailing newline
    // yields one more empty line, which Line accepts.
    while (pos <= text.size()) {
      size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) nl = text.size();
      ++lineNumber;
      line_ = lineNumber;
      if (!Line(text.substr(pos, nl - pos))) {
        error = "line " + std::to_string(lineNumber) + ": " + error_;
        return false;
      }
      pos = nl + 1;
    }
    // Fixups run in the order their branches were read; the first unknown label stops the run,
    // reporting the line of that branch.
    for (const Fixup& f : fixups_) {
      auto it = labels_.find(f.label);
      if (it == labels_.end()) {
        error = "line " + std::to_string(f.line) + ": unknown label " + f.label;
        return false;
      }
      if (!PatchBranch(f.at, it->second)) {
        error = "line " + std::to_string(f.line) + ": " + error_;
        return false;
      }
    }
    // Seal takes pointers into the vectors, so it comes after every byte and string has been
    // added.
    prog_.Seal();
    return true;
  }

 private:
  // Stores the message and returns false, so a parser step can fail with return Error(...); Run
  // adds the line number.
  bool Error(const std::string& e) {
    error_ = e;
    return false;
  }

  void Word(uint32_t w) {
    // Always little-endian, lowest byte first, whatever the host.
    for (int i = 0; i < 4; ++i) prog_.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  void Bytes(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    prog_.bytes.insert(prog_.bytes.end(), b, b + n);
  }
  // The byte offset the next word will take; a label gets this value.
  uint32_t Here() const { return static_cast<uint32_t>(prog_.bytes.size()); }

  bool PatchBranch(uint32_t at, int64_t target) {
    // The offset is counted from the branch word itself, in bytes. Example: a branch at 0x10 to
    // 0x40 gives 48 bytes, 12 words, stored as 0x00000C; a branch at 0x10 back to 0x00 gives -4
    // words, stored as 0xFFFFFC.
    int64_t delta = target - static_cast<int64_t>(at);
    if (delta % 4) return Error("branch target is not on a word");
    int64_t words = delta / 4;
    // The word count must fit a signed 24-bit field: -8388608 to 8388607.
    if (words < -(1 << 23) || words >= (1 << 23)) return Error("branch target out of reach");
    uint32_t w;
    std::memcpy(&w, &prog_.bytes[at], 4);
    // Only the low 24 bits are replaced; the opcode in the top byte stays.
    w = (w & 0xFF000000u) | (static_cast<uint32_t>(words) & 0xFFFFFF);
    std::memcpy(&prog_.bytes[at], &w, 4);
    return true;
  }

  // Removes a comment, honouring quotes.
  static std::string StripComment(const std::string& s) {
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
      // Inside quotes, a backslash skips the next character, so an escaped quote does not end the
      // text. In push.s "a\";b" ; note, everything before the last semicolon is kept.
      if (s[i] == '\\' && quoted) {
        ++i;
      } else if (s[i] == '"') {
        quoted = !quoted;
      } else if (s[i] == ';' && !quoted) {
        return s.substr(0, i);
      }
    }
    return s;
  }

  bool Line(std::string s) {
    // Drops the carriage return of a CRLF line.
    if (!s.empty() && s.back() == '\r') s.pop_back();
    s = StripComment(s);
    Cursor c{s.data(), s.data() + s.size()};
    if (c.AtEnd()) return true;
    // A disassembly line: "%08x : bytes" before the instruction.
    if (c.end - c.p > 11 && c.p[8] == ' ' && c.p[9] == ':' && c.p[10] == ' ') {
      // Eight hex digits followed by " : " form the address column of a disassembly, so listing
      // output can be assembled again. The byte column after it is one blank-free token and is
      // skipped.
      bool hex = true;
      for (int i = 0; i < 8; ++i) hex = hex && std::isxdigit(static_cast<unsigned char>(c.p[i]));
      if (hex) {
        c.p += 11;
        c.Token();  // the bytes
      }
    }
    // Labels.
    for (;;) {
      c.Skip();
      const char* s0 = c.p;
      const char* q = c.p;
      while (q < c.end && IsLabelChar(*q)) ++q;
      // The colon must follow the name directly. Several labels may share a line, each taking the
      // offset of the next instruction, and a line may hold labels only.
      if (q > s0 && q < c.end && *q == ':') {
        std::string name(s0, q);
        if (labels_.count(name)) return Error("label " + name + " defined twice");
        labels_[name] = Here();
        c.p = q + 1;
        continue;
      }
      break;
    }
    if (c.AtEnd()) return true;
    return Instruction(c);
  }

  bool Instruction(Cursor& c) {
    std::string head = c.Token();
    // .word emits each value as a raw word, keeping only its low 32 bits; at least one value is
    // required.
    if (head == ".word") {
      int n = 0;
      while (!c.AtEnd()) {
        int64_t v;
        if (!ParseInt(c.Token(), v)) return Error("bad .word value");
        Word(static_cast<uint32_t>(v));
        ++n;
      }
      return n ? true : Error(".word needs a value");
    }
    // Suffixes follow the mnemonic. Each is either one letter known to VM_FindTypeSuffix or a
    // number from 0 to 15: ".2.0" gives types 2 and 0, and a third suffix is refused.
    size_t dot = head.find('.');
    std::string mnemonic = head.substr(0, dot);
    int op = VM_FindOpcode(mnemonic.data(), static_cast<int>(mnemonic.size()));
    if (op < 0) return Error("unknown instruction " + mnemonic);
    uint8_t types[2] = {0, 0};
    int typeCount = 0;
    while (dot != std::string::npos) {
      size_t next = head.find('.', dot + 1);
      std::string suffix = head.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
      int t = -1;
      int64_t number;
      if (suffix.size() == 1) t = VM_FindTypeSuffix(suffix[0]);
      if (t < 0 && ParseInt(suffix, number) && number >= 0 && number < 16) t = static_cast<int>(number);
      if (t < 0 || typeCount == 2) return Error("bad type suffix ." + suffix);
      types[typeCount++] = static_cast<uint8_t>(t);
      dot = next;
    }
    const VMOpInfo& info = VM_OpInfo(static_cast<uint8_t>(op));
    // The opcode's format fixes how many suffixes it takes. Any format other than the two typed
    // ones, branches included, takes none.
    int want = info.format == VMFormat::TwoTypes ? 2 : info.format == VMFormat::OneType ? 1 : 0;
    if (typeCount != want) return Error(mnemonic + " takes " + std::to_string(want) + " type suffixes");
    const uint8_t t1 = types[0], t2 = types[1];
    const uint8_t opcode = static_cast<uint8_t>(op);

    if (info.format == VMFormat::Branch) {
      std::string target = c.Token();
      if (!c.AtEnd()) return Error("unexpected text after the branch target");
      // popenv break puts a marker byte in bits 16 to 23 and carries no offset, so it gets no
      // fixup.
      if (opcode == kOpPopEnv && target == "break") {
        Word(static_cast<uint32_t>(opcode) << 24 | static_cast<uint32_t>(kPopEnvBreakByte) << 16);
        return true;
      }
      uint32_t at = Here();
      // The word is written with offset 0 first, so its position is fixed for PatchBranch or for a
      // later fixup.
      Word(VM_MakeBranch(opcode, 0));
      int64_t address;
      // Only a lowercase 0x target is an absolute address; anything else is taken as a label name.
      // The address is read as 32 bits, and values above 0x7FFFFFFF become negative: 0xFFFFFFF0
      // targets -16.
      if (target.size() > 2 && target[0] == '0' && target[1] == 'x' && ParseInt(target, address))
        return PatchBranch(at, static_cast<int64_t>(static_cast<uint32_t>(address)) -
                                   (static_cast<uint32_t>(address) > 0x7FFFFFFFu ? (1ll << 32) : 0));
      if (target.empty()) return Error("branch needs a target");
      fixups_.push_back({at, target, line_});
      return true;
    }

    int32_t immediate = 0;
    uint8_t operand[8] = {};
    // The operand buffer holds up to 8 bytes, but only as many as the opcode and types need are
    // emitted after the word.
    const uint32_t operandSize = VM_OperandSize(VM_MakeWord(opcode, t1, t2, 0));
    switch (info.arg) {
      case VMArg::None:
        break;
      case VMArg::Immediate:
        if (!Immediate(c.Token(), immediate)) return false;
        break;
      case VMArg::Call:
        if (!Call(c, operand, immediate)) return false;
        break;
      case VMArg::Pop:
        // With the immediate type, pop takes a plain immediate instead of a reference; Rearrange
        // reads it as two byte-sized counts.
        if (t1 == kTypeImm) {
          if (!Immediate(c.Token(), immediate)) return false;
        } else if (!Reference(c, operand, immediate)) {
          return false;
        }
        break;
      case VMArg::Push:
        if (!Push(c, t1, operand, immediate)) return false;
        break;
      case VMArg::Target:
        break;
    }
    if (!c.AtEnd()) return Error("unexpected text after the instruction");
    Word(VM_MakeWord(opcode, t1, t2, immediate));
    Bytes(operand, operandSize);
    return true;
  }

  bool Immediate(const std::string& t, int32_t& imm) {
    int64_t v;
    // Immediates are limited to 16-bit signed values, -32768 to 32767.
    if (!ParseInt(t, v) || v < -32768 || v > 32767) return Error("bad immediate " + t);
    imm = static_cast<int32_t>(v);
    return true;
  }

  bool Call(Cursor& c, uint8_t* operand, int32_t& imm) {
    c.Skip();
    const char* s = c.p;
    while (c.p < c.end && *c.p != '(') ++c.p;
    std::string name(s, c.p);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!c.Eat('(')) return Error("call needs (argument count)");
    const char* a = c.p;
    while (c.p < c.end && *c.p != ')') ++c.p;
    std::string count(a, c.p);
    if (!c.Eat(')')) return Error("call needs (argument count)");
    if (!Immediate(count, imm)) return false;
    int64_t id;
    // A numeric name is used directly as the function id. The id fills the first 4 operand bytes
    // in host order.
    if (!ParseInt(name, id)) {
      id = Function_FindBuiltin(name.c_str());
      if (id < 0) return Error("unknown function " + name);
    }
    uint32_t w = static_cast<uint32_t>(id);
    std::memcpy(operand, &w, 4);
    return true;
  }

  // [target.]$name$[[]]
  bool Reference(Cursor& c, uint8_t* operand, int32_t& imm) {
    c.Skip();
    uint32_t bits = kVarNoIndex;
    // A reference without a prefix leaves kVarTargetImmediate unset, so PopReference pops the
    // target at run time.
    if (c.p < c.end && *c.p != '$') {
      const char* s = c.p;
      while (c.p < c.end && *c.p != '.') ++c.p;
      std::string target(s, c.p);
      if (!c.Eat('.')) return Error("bad variable reference");
      static const std::map<std::string, int32_t> kNames = {
          {"self", kTargetSelf},     {"other", kTargetOther}, {"all", kTargetAll},     {"noone", kTargetNoone},
          {"global", kTargetGlobal}, {"local", kTargetLocal}, {"unqualified", kTargetUnqualified}};
      int64_t t;
      auto named = kNames.find(target);
      if (named != kNames.end()) t = named->second;
      else if (!ParseInt(target, t)) return Error("bad target " + target);
      bits |= kVarTargetImmediate;
      // Instance ids are stored relative to kFirstInstanceId with kVarTargetInstance set, so they
      // fit the 16-bit immediate; PopReference adds the base back.
      if (t >= kFirstInstanceId) {
        bits |= kVarTargetInstance;
        t -= kFirstInstanceId;
      }
      if (t < -32768 || t > 32767) return Error("target out of range " + target);
      imm = static_cast<int32_t>(t);
    }
    if (!c.Eat('$')) return Error("variable names are written $name$");
    const char* s = c.p;
    while (c.p < c.end && *c.p != '$') ++c.p;
    std::string name(s, c.p);
    if (!c.Eat('$') || name.empty()) return Error("variable names are written $name$");
    int64_t id;
    // "#n" gives the identifier directly, bounded by kVarIdMask, without a name lookup.
    if (name[0] == '#') {
      if (!ParseInt(name.substr(1), id) || id < 0 || id > kVarIdMask) return Error("bad variable id " + name);
    } else {
      id = Variable_Find(name.c_str());
      if (id < 0) return Error("no identifier left for " + name);
    }
    // A trailing [] clears kVarNoIndex, so the array index is popped at run time.
    if (c.Eat('[')) {
      if (!c.Eat(']')) return Error("an indexed reference ends in []");
      bits &= ~kVarNoIndex;
    }
    uint32_t w = bits | static_cast<uint32_t>(id);
    std::memcpy(operand, &w, 4);
    return true;
  }

  bool Push(Cursor& c, uint8_t t1, uint8_t* operand, int32_t& imm) {
    switch (t1) {
      case kTypeImm:
        return Immediate(c.Token(), imm);
      case kTypeInt: {
        int64_t v;
        std::string t = c.Token();
        // Accepts both signed and unsigned 32-bit spellings and keeps the low 32 bits: -1 and
        // 4294967295 both store 0xFFFFFFFF.
        if (!ParseInt(t, v) || v < INT32_MIN || v > UINT32_MAX) return Error("bad integer " + t);
        uint32_t w = static_cast<uint32_t>(v);
        std::memcpy(operand, &w, 4);
        return true;
      }
      case kTypeLong: {
        int64_t v;
        std::string t = c.Token();
        if (!ParseInt(t, v)) return Error("bad integer " + t);
        std::memcpy(operand, &v, 8);
        return true;
      }
      case kTypeBool: {
        std::string t = c.Token();
        if (t != "true" && t != "false") return Error("push.b takes true or false");
        // true stores 1 and false stores 0, in a 4-byte word.
        uint32_t w = t == "true";
        std::memcpy(operand, &w, 4);
        return true;
      }
      case kTypeDouble:
      case kTypeFloat: {
        double d;
        std::string t = c.Token();
        if (!ParseDouble(t, d)) return Error("bad number " + t);
        if (t1 == kTypeDouble) {
          std::memcpy(operand, &d, 8);
        } else {
          // The float form is parsed as a double and then narrowed.
          float f = static_cast<float>(d);
          std::memcpy(operand, &f, 4);
        }
        return true;
      }
      case kTypeString: {
        // The text is read character by character, not as a Token, so it may hold spaces. \n, \r
        // and \t are translated, and any other escaped character stands for itself, as in \" or
        // \\.
        if (!c.Eat('"')) return Error("push.s takes a quoted text");
        std::string text;
        for (;;) {
          if (c.p >= c.end) return Error("unterminated text");
          char ch = *c.p++;
          if (ch == '"') break;
          if (ch == '\\' && c.p < c.end) {
            char e = *c.p++;
            ch = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
          }
          text += ch;
        }
        // The operand is the string's record index in the program's string table, not a byte
        // offset.
        uint32_t index = prog_.AddString(text.data(), text.size());
        std::memcpy(operand, &index, 4);
        return true;
      }
      case kTypeVar:
        return Reference(c, operand, imm);
      default:
        return Error("push takes .d .f .i .l .b .v .s or .e");
    }
  }

  VMProgram& prog_;
  // Maps each label name to its byte offset in prog_.bytes.
  std::map<std::string, uint32_t> labels_;
  std::vector<Fixup> fixups_;
  std::string error_;
  // The line being read, saved with each fixup for its error message.
  int line_ = 0;
};
}  // namespace

uint32_t VMProgram::AddString(const char* text, size_t length) {
  // The first four bytes are a placeholder, so no real string ever has record offset 0.
  if (textBlock.empty()) textBlock.assign(4, 0);  // offset 0 stays "no string"
  // Each string is stored as a 4-byte little-endian length, its bytes and a terminating zero, and
  // records lists each start offset. Example: the first string "hi" gets offset 4, brings
  // textBlock to 11 bytes and returns index 0; the next string starts at offset 11 with index 1.
  uint32_t record = static_cast<uint32_t>(textBlock.size());
  uint32_t n = static_cast<uint32_t>(length);
  for (int i = 0; i < 4; ++i) textBlock.push_back(static_cast<uint8_t>(n >> (8 * i)));
  textBlock.insert(textBlock.end(), text, text + length);
  textBlock.push_back(0);
  for (int i = 0; i < 4; ++i) records.push_back(static_cast<uint8_t>(record >> (8 * i)));
  return static_cast<uint32_t>(records.size() / 4 - 1);
}

void VMProgram::Seal() {
  DropTranslation();
  // These are raw pointers into the vectors. A later AddString or emitted word may reallocate
  // them, so Seal has to run again after any change.
  table.base = textBlock.data();
  table.records = records.data();
  table.count = static_cast<uint32_t>(records.size() / 4);
  VMBuffer::code = bytes.data();
  VMBuffer::length = static_cast<uint32_t>(bytes.size());
  VMBuffer::strings = &table;
}

bool VM_Assemble(const std::string& text, VMProgram& program, std::string& error) {
  Assembler a(program);
  // Each call uses a fresh Assembler, so labels are local to one text. Bytes are appended to what
  // program already holds, and labels record offsets within the whole buffer.
  return a.Run(text, error);
}
