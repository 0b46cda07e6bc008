/*
 * Answers dialog requests from a script file of "kind: answer" lines instead of a person, and logs
 * each request and its answer to the console. Parse fills one first-in, first-out queue per dialog
 * kind, plus one for code-error boxes. Show and ShowCodeError take answers from the front of those
 * queues in order, and fall back to Dialog_DefaultAnswer when a queue is empty or an answer does
 * not fit. Dialogs() returns the installed provider; on first use with none installed, it creates
 * a scripted one with no file, so every dialog gets its default.
 */
#include "platform/dialogs.h"

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

#include "core/console.h"

namespace {
// Empty until Dialogs_SetProvider is called or Dialogs() is first used.
std::unique_ptr<IDialogProvider> g_provider;

// The index of each name matches DialogKind's order. The names serve both as the log names and as
// the line prefixes of the answer script, and the static_assert keeps the count in step with the
// enum.
constexpr const char* kKindNames[] = {"message", "question", "string", "integer", "open_filename", "save_filename",
                                      "login"};
static_assert(std::size(kKindNames) == static_cast<size_t>(DialogKind::Count));

// An answer equal to this makes a dialog of any kind return ok false, because Show checks it
// before looking at the kind.
constexpr std::string_view kCancel = "<cancel>";
// Logged texts are cut here: an answer may be as long as a whole script line.
constexpr size_t kLoggedText = 200;

// A string of only whitespace trims to an empty view.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A text as one log entry: line breaks (carriage returns) become new lines.
std::string Logged(std::string_view text) {
  std::string out(text.substr(0, kLoggedText));
  for (char& c : out)
    if (c == '\r') c = '\n';
  if (text.size() > kLoggedText) out += "...";
  return out;
}
}  // namespace

// Values outside the table, such as Count, give "?".
const char* DialogKind_Name(DialogKind kind) {
  size_t i = static_cast<size_t>(kind);
  return i < std::size(kKindNames) ? kKindNames[i] : "?";
}

// Messages and questions succeed, so a question defaults to yes. String, integer and login dialogs
// echo the request's defaults. File dialogs are left as a default-constructed answer.
DialogAnswer Dialog_DefaultAnswer(const DialogRequest& request) {
  DialogAnswer a;
  switch (request.kind) {
    case DialogKind::Message:
    case DialogKind::Question:
      a.ok = true;
      break;
    case DialogKind::String:
    case DialogKind::Integer:
      a.ok = true;
      a.text = request.defaultText;
      break;
    case DialogKind::Login:
      a.ok = true;
      a.text = request.defaultText;
      a.password = request.password;
      break;
    case DialogKind::OpenFile:
    case DialogKind::SaveFile:
    case DialogKind::Count:
      break;
  }
  return a;
}

// With an empty path, no answers are loaded, so every dialog takes its default. An unreadable file
// only logs a warning, and loaded_ stays unset.
ScriptedDialogs::ScriptedDialogs(const std::string& path) {
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    OutputConsole.Output("WARNING: cannot read the dialog answers in %s\n", path.c_str());
    return;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  Parse(ss.str());
  loaded_ = true;
}

// Lines split on '\n' are trimmed, which also drops a '\r'. Blank lines and lines starting with
// '#' are skipped. The kind before the first colon is matched without regard to case, and the
// rest, trimmed, is queued with any later colons kept. For example, "Question: Yes" queues "Yes"
// for questions.
void ScriptedDialogs::Parse(const std::string& text) {
  std::set<std::string> reported;
  size_t p = 0, lineNumber = 0;
  while (p < text.size()) {
    size_t eol = text.find('\n', p);
    if (eol == std::string::npos) eol = text.size();
    std::string_view line = Trim(std::string_view(text).substr(p, eol - p));
    p = eol + 1;
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(':');
    std::string kind = Lower(Trim(line.substr(0, colon == std::string_view::npos ? line.size() : colon)));
    // The size of answers_ serves as the "no kind matched" marker. "error" selects the queue for
    // code-error boxes.
    size_t index = std::size(answers_);
    if (kind == "error") index = kErrorKind;
    for (size_t k = 0; k < std::size(kKindNames); ++k)
      if (kind == kKindNames[k]) index = k;
    if (colon == std::string_view::npos || index == std::size(answers_)) {
      std::string shown = Logged(kind.substr(0, 40));
      // Each distinct bad kind is warned about only once per file.
      if (reported.insert(shown).second)
        OutputConsole.Output("WARNING: dialog answers line %zu: unknown dialog kind \"%s\" (skipped)\n", lineNumber,
                             shown.c_str());
      continue;
    }
    answers_[index].emplace_back(Trim(line.substr(colon + 1)));
  }
}

// Gives answers in the order their lines appeared; returns false once the queue for that kind is
// empty.
bool ScriptedDialogs::Take(size_t kind, std::string& answer) {
  if (answers_[kind].empty()) return false;
  answer = std::move(answers_[kind].front());
  answers_[kind].pop_front();
  return true;
}

ErrorDialogChoice ScriptedDialogs::ShowCodeError(const std::string&, bool fatal) {
  std::string answer;
  if (Take(kErrorKind, answer)) {
    answer = Lower(answer);
    if (answer == "abort") return ErrorDialogChoice::Abort;
    // A fatal error cannot be ignored: "ignore" still gives Abort.
    if (answer == "ignore") return fatal ? ErrorDialogChoice::Abort : ErrorDialogChoice::Ignore;
    OutputConsole.Output("WARNING: unknown dialog answer \"%s\"; taking the default\n", Logged(answer).c_str());
  }
  // Reached when there is no answer or the answer is unknown. Only this default path logs the
  // choice.
  ErrorDialogChoice choice = fatal ? ErrorDialogChoice::Abort : ErrorDialogChoice::Ignore;
  OutputConsole.Output("Code error dialog answered %s\n", choice == ErrorDialogChoice::Abort ? "Abort" : "Ignore");
  return choice;
}

DialogAnswer ScriptedDialogs::Show(const DialogRequest& request) {
  const char* name = DialogKind_Name(request.kind);
  OutputConsole.Output("Dialog %s \"%s\": %s\n", name, Logged(request.caption).c_str(), Logged(request.text).c_str());
  std::string answer;
  DialogAnswer a;
  const char* how = "";
  // With no queued answer, the default is used and the log line is marked " (default)".
  if (!Take(static_cast<size_t>(request.kind), answer)) {
    a = Dialog_DefaultAnswer(request);
    how = " (default)";
  } else if (answer == kCancel) {
    a.ok = false;
  } else {
    switch (request.kind) {
      case DialogKind::Message:
        a.ok = true;
        break;
      case DialogKind::Question: {
        std::string yes = Lower(answer);
        if (yes != "yes" && yes != "no") {
          OutputConsole.Output("WARNING: a question is answered yes or no, not \"%s\"; taking the default\n",
                               Logged(answer).c_str());
          a = Dialog_DefaultAnswer(request);
          how = " (default)";
        } else {
          a.ok = yes == "yes";
        }
        break;
      }
      case DialogKind::Login: {
        // The answer has the form "name|password". Without a bar, the whole answer is the name and
        // the password is left as it was.
        size_t bar = answer.find('|');
        a.ok = true;
        a.text = answer.substr(0, bar);
        if (bar != std::string::npos) a.password = answer.substr(bar + 1);
        break;
      }
      default:
        a.ok = true;
        a.text = std::move(answer);
        break;
    }
  }
  std::string shown;
  switch (request.kind) {
    case DialogKind::Message:
      shown = "OK";
      break;
    case DialogKind::Question:
      shown = a.ok ? "Yes" : "No";
      break;
    case DialogKind::Login:
      // Only the name is logged, never the password.
      shown = a.ok ? "OK \"" + Logged(a.text) + "\"" : "Cancel";
      break;
    default:
      shown = a.ok ? "OK \"" + Logged(a.text) + "\"" : "Cancel";
      break;
  }
  OutputConsole.Output("Dialog %s answered %s%s\n", name, shown.c_str(), how);
  return a;
}

void Dialogs_SetProvider(std::unique_ptr<IDialogProvider> provider) { g_provider = std::move(provider); }

IDialogProvider& Dialogs() {
  if (!g_provider) g_provider = std::make_unique<ScriptedDialogs>("");
  return *g_provider;
}
