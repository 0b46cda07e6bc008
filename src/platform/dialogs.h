// Modal dialogs as the runtime asks for them. Two providers: the window system's
// (SDL message boxes) and a scripted one that never blocks, used with
// "-dialogs FILE" and in headless runs.
#pragma once
#include <memory>
#include <string>

enum class ErrorDialogChoice { Abort, Ignore };

class IDialogProvider {
 public:
  virtual ~IDialogProvider() = default;
  // The code-error dialog: Abort / Ignore (Ignore only when not fatal), Copy, Clear.
  virtual ErrorDialogChoice ShowCodeError(const std::string& text, bool fatal) = 0;
};

// Answers from a script file, one answer a line, consumed in order by the dialog
// kind named before the colon ("error: abort", "error: ignore"); '#' starts a
// comment. Without an answer the default is taken (Abort when fatal, Ignore
// otherwise) and logged.
class ScriptedDialogs final : public IDialogProvider {
 public:
  // An empty path or a missing file: defaults only.
  explicit ScriptedDialogs(const std::string& path);
  ErrorDialogChoice ShowCodeError(const std::string& text, bool fatal) override;
  bool LoadedFile() const { return loaded_; }

 private:
  bool Take(const char* kind, std::string& answer);
  std::string lines_;
  bool loaded_ = false;
};

void Dialogs_SetProvider(std::unique_ptr<IDialogProvider> provider);
IDialogProvider& Dialogs();  // a scripted provider with defaults until one is set
