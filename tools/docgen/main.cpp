// mavrin-docgen: writes docs/builtins.md, the reference of every built-in
// function (by subsystem, with its argument count), variable and constant, from
// the tables the runtime registers. "--check FILE" tells whether FILE is current.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/wiring.h"
#include "code/functions.h"
#include "code/groups.h"
#include "core/console.h"

namespace {
struct Collect final : CatalogSink {
  std::vector<std::pair<std::string, int>> functions;
  std::vector<std::string> variables;
  std::vector<std::pair<std::string, std::string>> constants;
  void Function(const char* name, int argc) override { functions.emplace_back(name, argc); }
  void Variable(const char* name) override { variables.emplace_back(name); }
  void Constant(const char* name, const char* value) override { constants.emplace_back(name, value); }
};

std::string Document() {
  Mavrin_WireAll();
  Collect all;
  Catalog_Visit(all);

  std::ostringstream out;
  out << "# Built-in reference\n\n"
         "Every built-in function, variable and constant the runtime registers, generated\n"
         "from its own tables by `scripts/gen-docs` (do not edit by hand; a test checks that\n"
         "this file is current). `mavrin -builtins` prints the same names.\n\n"
      << all.functions.size() << " functions, " << all.variables.size() << " variables, "
      << all.constants.size() << " constants.\n\n"
      << "Functions are listed by the subsystem that provides them (its folder is\n"
         "`src/<subsystem>/`), in registration order. An argument count of -1 means any\n"
         "number of arguments.\n\n";

  // Which subsystem registers a function: each one's groups alone, in turn.
  std::ostringstream sections;
  out << "## Functions\n\n";
  for (const Subsystem* sub : Mavrin_Subsystems()) {
    if (!sub->addBuiltins) continue;
    FunctionGroups_Clear();
    sub->addBuiltins();
    Function_ClearTable();
    Function_RegisterAllGroupsQuiet();
    Collect mine;
    Catalog_Visit(mine);
    if (mine.functions.empty()) continue;
    out << "- [" << sub->name << "](#" << sub->name << ") (" << mine.functions.size() << ")\n";
    sections << "### " << sub->name << "\n\n| Function | Arguments |\n|---|---|\n";
    for (const auto& [name, argc] : mine.functions) sections << "| `" << name << "` | " << argc << " |\n";
    sections << "\n";
  }
  out << "\n" << sections.str();

  out << "## Variables\n\n";
  for (size_t i = 0; i < all.variables.size(); ++i)
    out << (i ? ", " : "") << "`" << all.variables[i] << "`";
  out << "\n\n## Constants\n\n| Constant | Value |\n|---|---|\n";
  for (const auto& [name, value] : all.constants) out << "| `" << name << "` | " << value << " |\n";
  Mavrin_FreeBuiltinTables();
  return out.str();
}
}  // namespace

int main(int argc, char** argv) {
  OutputConsole.SetEchoToStdout(false);
  if (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
    std::printf("usage: mavrin-docgen [-o FILE | --check FILE]\n"
                "  writes the built-in reference (docs/builtins.md) to stdout or FILE;\n"
                "  --check exits 1 when FILE differs from what would be written\n");
    return 0;
  }
  std::string text = Document();
  if (argc == 3 && !std::strcmp(argv[1], "--check")) {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream have;
    have << in.rdbuf();
    if (have.str() == text) return 0;
    std::fprintf(stderr, "%s is out of date: run scripts/gen-docs\n", argv[2]);
    return 1;
  }
  if (argc == 3 && !std::strcmp(argv[1], "-o")) {
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    if (!out) {
      std::fprintf(stderr, "mavrin-docgen: cannot write %s\n", argv[2]);
      return 1;
    }
    std::printf("mavrin-docgen: wrote %s\n", argv[2]);
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: mavrin-docgen [-o FILE | --check FILE]\n");
    return 2;
  }
  std::fputs(text.c_str(), stdout);
  return 0;
}
