// Assembler and disassembler: one opcode table, exact line format, round trips.
#include "support.h"

namespace {

// Fixture with no additions: assembly and disassembly run on programs owned by the VmTest base.
class Asm : public VmTest {};

// Returns only the text. The byte count that VM_DisassembleLine returns is dropped here;
// EveryFormRoundTrips uses it to step from one instruction to the next.
std::string Line(const VMBuffer& code, uint32_t pc) {
  std::string line;
  VM_DisassembleLine(code, pc, line);
  return line;
}

TEST_F(Asm, LineFormatColumns) {
  VMProgram& p = Assemble(R"(
    push.e 5
    push.d 1.5
    pop.v.i -1.$x$
    top:
    add.i.v
    bt top
    push.s "hi"
    call.i record(2)
    push.b true
    push.l -3
  )");
  // Each line holds an 8-digit hex address, " : ", the instruction bytes in memory order, then the
  // mnemonic padded to ten characters. The mnemonic starts at column 36, which is why later checks
  // use substr(36).
  EXPECT_EQ(Line(p, 0), "00000000 : 05000fc0                 push.e    5");
  // 12 bytes reach column 35: one space before the mnemonic.
  EXPECT_EQ(Line(p, 4), "00000004 : 000000c0000000000000f83f push.d    1.500000");
  // The first 27 characters cover the address and the 8 bytes of pop.v.i. Its operand text is
  // checked separately.
  EXPECT_EQ(Line(p, 16).substr(0, 27), "00000010 : ffff2541000000a0");
  EXPECT_EQ(Line(p, 16).substr(36), "pop.v.i   -1.$x$");
  EXPECT_EQ(Line(p, 24), "00000018 : 00005208                 add.i.v");
  // Branch targets are printed as absolute addresses: the bt at 0x1c goes back to label top at
  // 0x18.
  EXPECT_EQ(Line(p, 28), "0000001c : ffffffb8                 bt        0x00000018");
  EXPECT_EQ(Line(p, 32).substr(36), "push.s    \"hi\"");
  EXPECT_EQ(Line(p, 40).substr(36), "call.i    record(2)");
  EXPECT_EQ(Line(p, 48).substr(36), "push.b    true");
  EXPECT_EQ(Line(p, 56).substr(36), "push.l    -3");
  // The last instruction, a 12-byte push.l at 56, ends at 68. An address at the end of the code
  // gives an empty line.
  EXPECT_EQ(Line(p, 68), "");
}

// Every instruction form, as the disassembler writes it.
std::vector<std::string> EveryForm() {
  // Seven type letters are used, and every conv pair among them is listed, including conv.d.d.
  // That form assembles even though running it fails in the arithmetic tests.
  const char* types = "dfilbvs";
  std::vector<std::string> forms;
  for (const char* t1 = types; *t1; ++t1)
    for (const char* t2 = types; *t2; ++t2) forms.push_back(std::string("conv.") + *t1 + "." + *t2);
  // There are 17 binary operators, each paired with 9 suffix pairs.
  for (const char* op : {"mul", "div", "rem", "mod", "add", "sub", "and", "or", "xor", "shl", "shr", "slt", "sle", "seq",
                         "sne", "sge", "sgt"})
    for (const char* pair : {".i.i", ".d.d", ".d.i", ".i.d", ".l.i", ".v.v", ".s.s", ".b.b", ".v.d"})
      forms.push_back(std::string(op) + pair);
  for (const char* op : {"neg", "not", "ret", "exit", "popz"})
    for (const char* t = types; *t; ++t) forms.push_back(std::string(op) + "." + *t);
  for (const char* t = types; *t; ++t) {
    forms.push_back(std::string("dup.") + *t + " 0");
    forms.push_back(std::string("dup.") + *t + " 3");
    forms.push_back(std::string("pop.v.") + *t + " -1.$x$");
    forms.push_back(std::string("pop.v.") + *t + " $x$[]");
    forms.push_back(std::string("pop.i.") + *t + " 100004.$speed$[]");
    forms.push_back(std::string("pop.e.") + *t + " 258");
  }
  // Fixed forms are written exactly as the disassembler prints them: .d and .f with six decimals,
  // .s quoted, and .word lines for raw data, one of which carries two extra words.
  for (const char* f : {"push.e -32768", "push.e 32767", "push.i -2147483648", "push.i 7", "push.l 9000000000",
                        "push.b true", "push.b false", "push.d 0.250000", "push.d -1234.500000", "push.f 1.500000",
                        "push.s \"text with spaces\"", "push.s \"\"", "push.v $x$", "push.v -6.$x$",
                        "push.v -5.$x$[]", "push.v 100001.$x$", "push.v $#100099$", "push.v -1.$argument0$",
                        "call.i record(0)", "call.i visit(3)", "call.i 100002(1)", "call.i 500001(2)",
                        "break.e -1", "break.e 0", "break.e 7", ".word 0x01345678", ".word 0x45000000 0x00000001 0x00000002"})
    forms.push_back(f);
  return forms;
}

TEST_F(Asm, EveryFormRoundTrips) {
  std::string text;
  for (const std::string& f : EveryForm()) text += f + "\n";
  // The labels come after all forms, so l1 sits at the address just past the last form. That is
  // the pc that the check on the first branch below expects.
  text += "l1:\nb l1\nbt l2\nbf l1\npushenv l2\npopenv l1\npopenv break\nl2:\n";
  VMProgram& p = Assemble(text);
  // Stops the test here if the text did not assemble, so the walk below never reads an empty
  // program.
  ASSERT_GT(p.length, 0u);
  // Instruction by instruction, the disassembly gives back the form.
  std::vector<std::string> forms = EveryForm();
  uint32_t pc = 0;
  for (const std::string& f : forms) {
    EXPECT_EQ(VM_DisassembleInstruction(p, pc), f);
    std::string line;
    // Steps by the byte count of each instruction, so operands are never read as instructions.
    pc += VM_DisassembleLine(p, pc, line);
  }
  EXPECT_EQ(VM_DisassembleInstruction(p, pc), "b " + [&] {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", pc);
    return std::string(b);
  }());
  // The whole disassembly assembles to the same bytes.
  VMProgram& again = Assemble(VM_Disassemble(p));
  // Identical bytes, and identical text after a second pass, show that the disassembly is complete
  // and stable.
  EXPECT_EQ(again.bytes, p.bytes);
  EXPECT_EQ(VM_Disassemble(again), VM_Disassemble(p));
}

TEST_F(Asm, Errors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"frob.i", "line 1: unknown instruction frob"},
      {"add.i", "line 1: add takes 2 type suffixes"},
      {"push.e 40000", "line 1: bad immediate 40000"},
      {"\n\nb nowhere", "line 3: unknown label nowhere"},
      {"x:\nx:", "line 2: label x defined twice"},
      {"push.v x", "line 1: bad variable reference"},
      {"push.v self.x", "line 1: variable names are written $name$"},
      {"call.i no_such_function(1)", "line 1: unknown function no_such_function"},
      {"push.s \"open", "line 1: unterminated text"},
      {"add.i.i 3", "line 1: unexpected text after the instruction"},
  };
  for (const auto& [text, message] : cases) {
    VMProgram p;
    std::string error;
    // A failed assembly returns false and leaves its message in error. Each message is checked
    // verbatim.
    EXPECT_FALSE(VM_Assemble(text, p, error)) << text;
    EXPECT_EQ(error, message) << text;
  }
}

TEST_F(Asm, CommentsLabelsAndDisassemblyLinesAreRead) {
  // A semicolon starts a comment only outside quoted text. A line may carry several labels, and a
  // line with only a comment is accepted.
  VMProgram& a = Assemble("start: push.e 1 ; one\n  ; nothing\nloop: end: push.s \"a;b\"\nb start");
  // Reading back a full disassembly, including addresses and hex bytes, must yield the same bytes.
  VMProgram& b = Assemble(VM_Disassemble(a));
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(Eval("push.s \"a;b\"\nconv.s.v"), "\"a;b\"");
}

}  // namespace
