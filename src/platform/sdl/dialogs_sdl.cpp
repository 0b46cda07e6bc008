// The window system's dialogs: the code-error dialog as an SDL message box
// (Abort, Ignore when not fatal, Copy the text to the clipboard, Clear it),
// messages and questions as message boxes, and every prompt in the prompt window.
#include <SDL2/SDL.h>

#include "platform/dialogs.h"
#include "platform/sdl/dialogs_sdl.h"
#include "platform/sdl/prompt_sdl.h"

namespace {

// Message boxes break lines at '\n'; dialog texts break them at carriage returns.
std::string BoxText(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}
class SdlDialogs final : public IDialogProvider {
 public:
  ErrorDialogChoice ShowCodeError(const std::string& text, bool fatal) override {
    enum { kAbort = 1, kIgnore, kCopy, kClear };
    std::string shown = text;
    for (;;) {
      SDL_MessageBoxButtonData buttons[4];
      int n = 0;
      buttons[n++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kAbort, "Abort"};
      if (!fatal) buttons[n++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIgnore, "Ignore"};
      buttons[n++] = {0, kCopy, "Copy"};
      buttons[n++] = {0, kClear, "Clear"};
      SDL_MessageBoxData data{};
      data.flags = SDL_MESSAGEBOX_ERROR;
      data.title = "Code Error...";
      data.message = shown.c_str();
      data.numbuttons = n;
      data.buttons = buttons;
      int pressed = 0;
      if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        // No way to ask: behave as the unattended provider does.
        return fatal ? ErrorDialogChoice::Abort : ErrorDialogChoice::Ignore;
      }
      if (pressed == kCopy) {
        SDL_SetClipboardText(shown.c_str());
        continue;
      }
      if (pressed == kClear) {
        shown = " ";
        continue;
      }
      if (pressed == kIgnore && !fatal) return ErrorDialogChoice::Ignore;
      return ErrorDialogChoice::Abort;
    }
  }

  DialogAnswer Show(const DialogRequest& request) override {
    if (request.kind != DialogKind::Message && request.kind != DialogKind::Question) return Prompt_Run(request);
    const bool question = request.kind == DialogKind::Question;
    enum { kNo = 0, kYes = 1 };
    SDL_MessageBoxButtonData buttons[2];
    int n = 0;
    if (question) {
      buttons[n++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Yes"};
      buttons[n++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "No"};
    } else {
      buttons[n++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kYes, "OK"};
    }
    const std::string text = BoxText(request.text);
    SDL_MessageBoxData data{};
    data.flags = question ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    data.title = request.caption.c_str();
    data.message = text.c_str();
    data.numbuttons = n;
    data.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return Dialog_DefaultAnswer(request);
    DialogAnswer a;
    a.ok = !question || pressed == kYes;
    return a;
  }
};
}  // namespace

std::unique_ptr<IDialogProvider> Dialogs_CreateSdl() { return std::make_unique<SdlDialogs>(); }
