// The code-error dialog as an SDL message box: Abort, Ignore (not when fatal),
// Copy (the text to the clipboard) and Clear (forget the text).
#include <SDL2/SDL.h>

#include "platform/dialogs.h"
#include "platform/dialogs_sdl.h"

namespace {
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
};
}  // namespace

std::unique_ptr<IDialogProvider> Dialogs_CreateSdl() { return std::make_unique<SdlDialogs>(); }
