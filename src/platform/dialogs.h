// Modal dialogs as the runtime asks for them. Two providers: the window system's
// (SDL message boxes and a small prompt window) and a scripted one that never
// blocks, used with "-dialogs FILE" and in headless runs.
#pragma once
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

enum class ErrorDialogChoice { Abort, Ignore };

// The dialogs game code opens. Texts are UTF-8; a line break is a carriage return.
enum class DialogKind { Message, Question, String, Integer, OpenFile, SaveFile, Login, Count };

struct DialogRequest {
  DialogKind kind = DialogKind::Message;
  std::string caption;
  std::string text;         // the message, question or prompt
  std::string defaultText;  // prompts: the edit field; file dialogs: the name; login: the user name
  std::string password;     // login: the password field
  std::string filter;       // file dialogs: description|pattern pairs
  std::string directory;    // file dialogs: the initial folder (empty: the current one)
};

struct DialogAnswer {
  bool ok = false;    // OK or Yes; false: Cancel or No
  std::string text;   // the edited text, the chosen full path, the user name
  std::string password;
};

class IDialogProvider {
 public:
  virtual ~IDialogProvider() = default;
  // The code-error dialog: Abort / Ignore (Ignore only when not fatal), Copy, Clear.
  virtual ErrorDialogChoice ShowCodeError(const std::string& text, bool fatal) = 0;
  // A modal dialog of game code: returns once it is answered.
  virtual DialogAnswer Show(const DialogRequest& request) = 0;
};

// The name of each kind in a script file ("message", "question", "string",
// "integer", "open_filename", "save_filename", "login").
const char* DialogKind_Name(DialogKind kind);

// What a dialog answers when nobody is there to answer it: OK for a message,
// Yes for a question, OK with the default text for a prompt and the given texts
// for a login; a file dialog is cancelled (no file is picked by itself).
DialogAnswer Dialog_DefaultAnswer(const DialogRequest& request);

// Answers from a script file, one answer a line, consumed in file order by the
// dialog kind named before the colon ("message: ok", "question: no",
// "string: some text", "integer: 5", "open_filename: NAME", "login: ann|secret",
// "error: abort"). "<cancel>" cancels any dialog. A line starting with '#' is a
// comment; a line of an unknown kind is reported once and skipped. Without an
// answer the dialog takes its default answer. Every dialog is logged.
class ScriptedDialogs final : public IDialogProvider {
 public:
  // An empty path or a missing file: defaults only.
  explicit ScriptedDialogs(const std::string& path);
  ErrorDialogChoice ShowCodeError(const std::string& text, bool fatal) override;
  DialogAnswer Show(const DialogRequest& request) override;
  bool LoadedFile() const { return loaded_; }

 private:
  void Parse(const std::string& text);
  bool Take(size_t kind, std::string& answer);
  // One queue per kind of DialogKind, then "error".
  static constexpr size_t kErrorKind = static_cast<size_t>(DialogKind::Count);
  std::deque<std::string> answers_[kErrorKind + 1];
  bool loaded_ = false;
};

void Dialogs_SetProvider(std::unique_ptr<IDialogProvider> provider);
IDialogProvider& Dialogs();  // a scripted provider with defaults until one is set
