#include "platform/dialogs.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "core/console.h"

namespace {
std::unique_ptr<IDialogProvider> g_provider;

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}
}  // namespace

ScriptedDialogs::ScriptedDialogs(const std::string& path) {
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    OutputConsole.Output("WARNING: cannot read the dialog answers in %s\n", path.c_str());
    return;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  lines_ = ss.str();
  loaded_ = true;
}

bool ScriptedDialogs::Take(const char* kind, std::string& answer) {
  // Answers are consumed in file order; lines for other kinds are left for them.
  std::string want = kind;
  size_t p = 0;
  while (p < lines_.size()) {
    size_t eol = lines_.find('\n', p);
    if (eol == std::string::npos) eol = lines_.size();
    std::string line = Trim(lines_.substr(p, eol - p));
    size_t colon = line.find(':');
    if (!line.empty() && line[0] != '#' && colon != std::string::npos && Trim(line.substr(0, colon)) == want) {
      answer = Trim(line.substr(colon + 1));
      lines_.erase(p, eol + 1 - p);
      return true;
    }
    p = eol + 1;
  }
  return false;
}

ErrorDialogChoice ScriptedDialogs::ShowCodeError(const std::string& text, bool fatal) {
  std::string answer;
  if (Take("error", answer)) {
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (answer == "abort") return ErrorDialogChoice::Abort;
    if (answer == "ignore") return fatal ? ErrorDialogChoice::Abort : ErrorDialogChoice::Ignore;
    OutputConsole.Output("WARNING: unknown dialog answer \"%s\"; taking the default\n", answer.c_str());
  }
  ErrorDialogChoice choice = fatal ? ErrorDialogChoice::Abort : ErrorDialogChoice::Ignore;
  OutputConsole.Output("Code error dialog answered %s\n", choice == ErrorDialogChoice::Abort ? "Abort" : "Ignore");
  return choice;
}

void Dialogs_SetProvider(std::unique_ptr<IDialogProvider> provider) { g_provider = std::move(provider); }

IDialogProvider& Dialogs() {
  if (!g_provider) g_provider = std::make_unique<ScriptedDialogs>("");
  return *g_provider;
}
