// The dialogs game code opens: modal message, question, text, number and file
// dialogs, and the asynchronous ones answered through the asynchronous dialog
// event, shown one at a time in the order they were asked for. The dialogs
// themselves come from the provider of platform/dialogs.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the dialogs need from the rest of the runtime (the wiring fills it).
struct DialogHooks {
  std::string (*caption)() = nullptr;     // the game window's current caption
  void (*leaveFullScreen)() = nullptr;    // before any dialog appears
  void (*clearInput)() = nullptr;         // io_clear, after a modal dialog
};
DialogHooks& Dialog_Hooks();

// The shared dialog text buffer: texts are cut to this many bytes, answers read
// back from an edit field to this many UTF-16 characters.
constexpr size_t kDialogTextBytes = 8193;
constexpr size_t kDialogAnswerChars = 4096;

// A game's dialog text as shown: each '#' becomes a carriage return, except
// that "\#" becomes '#'; cut to kDialogTextBytes (at a character boundary).
std::string Dialog_PrepareText(std::string_view text);
// A real where a message is expected: "%d" when it is a whole number (rounded
// half to even), else "%.2f".
std::string Dialog_MessageNumber(double value);
// Cuts UTF-8 text to at most n UTF-16 characters.
std::string Dialog_CutToUtf16(std::string_view text, size_t n);
// The number of an entered text: its leading number as the C library reads
// text to double ("2.5" is 2.5, "abc" is 0).
double Dialog_TextNumber(const std::string& text);

// ---- Modal dialogs (they block until answered; the input state is cleared after) ----

// A message box with the text (Dialog_PrepareText applies) and an OK button;
// an empty text shows nothing.
void Dialog_ShowMessage(std::string_view text);
// The Yes/No question; true for Yes. The caption is the window's unless given.
bool Dialog_ShowQuestion(std::string_view text, std::optional<std::string_view> caption = std::nullopt);
// A text prompt with a default; the edited text on OK, nullopt on Cancel.
std::optional<std::string> Dialog_GetText(std::string_view prompt, std::string_view defaultText, bool integer);
// The open or save file dialog; the full path chosen, or the empty text on
// cancel. A chosen name joins the open or save allow-list of the file policy.
std::string Dialog_GetFileName(bool save, std::string_view filter, std::string_view name,
                               std::string_view directory = {}, std::optional<std::string_view> title = {});

// ---- Asynchronous dialogs ----

enum class AsyncDialogKind : int32_t { Prompt = 0, Question = 1, Message = 2, Login = 3 };
// Enters a request in the asynchronous queue and the dialog list; its dialog is
// shown at once when no other is waiting. Returns the request id. For a login,
// defaultText is the user name and password the password; a number prompt is
// asked of the provider as one (the answer is the same text).
int32_t Dialog_RequestAsync(AsyncDialogKind kind, std::string_view text, std::string_view defaultText = {},
                            std::string_view password = {}, bool numberPrompt = false);
// The dialogs waiting (the one on screen included).
size_t Dialog_PendingCount();
// Forgets every waiting dialog (their requests stay in the queue).
void Dialog_Reset();
