/*
 * Runs every dialog through the one provider from platform/dialogs.h, leaving full screen first
 * through the hooks. Modal calls build a DialogRequest, convert '#' to line breaks, cut the text
 * to the shared buffer size, wait for the answer and clear input afterwards. File dialogs also put
 * the process working directory back and turn the chosen name into an absolute path that joins the
 * file policy's allow-list. Asynchronous requests are owned by the async queue but also listed in
 * g_waiting. Only the front one is shown; the provider answers it inside ShowOldest, Complete
 * builds the event map and drops it from the list, and Release shows the next one.
 */
#include "dialog/dialog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/console.h"
#include "core/numeric.h"
#include "file/paths.h"
#include "net/async.h"
#include "platform/dialogs.h"

namespace {

// Every pointer starts null. Each wrapper below checks its pointer first, so an unset hook is
// skipped and an unset caption reads as "".
DialogHooks g_hooks;

std::string Caption() { return g_hooks.caption ? g_hooks.caption() : std::string(); }
void LeaveFullScreen() {
  if (g_hooks.leaveFullScreen) g_hooks.leaveFullScreen();
}
void ClearInput() {
  if (g_hooks.clearInput) g_hooks.clearInput();
}

// Cuts UTF-8 text to at most n bytes without splitting a character.
std::string CutBytes(std::string text, size_t n) {
  // Bytes of the form 10xxxxxx continue a character, so end steps back to a lead byte. For
  // "a\xC3\xA9" (a, é) with n = 2, text[2] is a continuation byte, end becomes 1, and only "a" is
  // kept.
  if (text.size() <= n) return text;
  size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// Every dialog, modal or asynchronous, passes through here, so full screen is always left before
// the provider draws.
DialogAnswer Ask(const DialogRequest& request) {
  LeaveFullScreen();
  return Dialogs().Show(request);
}

// ---- Asynchronous dialogs ----

struct DialogAsync;
std::vector<DialogAsync*> g_waiting;  // oldest first; only the first has its dialog on screen

// The async queue owns the object after Dialog_RequestAsync moves it in. g_waiting only borrows
// it, which is why the destructor takes its own pointer out of the list.
struct DialogAsync final : AsyncRequest {
  AsyncDialogKind kind = AsyncDialogKind::Message;
  std::string caption, text, defaultText, password;
  // Set once the provider has been given the dialog, and by Dialog_Reset. ShowOldest skips a front
  // entry that has it.
  bool shown = false;
  bool numberPrompt = false;
  // The answer once given.
  int32_t status = 0;
  std::string answer, username;

  ~DialogAsync() override {
    auto it = std::find(g_waiting.begin(), g_waiting.end(), this);
    if (it != g_waiting.end()) g_waiting.erase(it);
  }
};

// Copies the provider's answer into the fields Complete reads. A prompt's text is cut to
// kDialogAnswerChars UTF-16 units, a question gives "1" or "", and a message always gives status 1
// with "OK".
void Answer(DialogAsync& d, const DialogAnswer& a) {
  switch (d.kind) {
    case AsyncDialogKind::Prompt:
      d.status = a.ok ? 1 : 0;
      d.answer = a.ok ? Dialog_CutToUtf16(a.text, kDialogAnswerChars) : std::string();
      break;
    case AsyncDialogKind::Question:
      d.status = a.ok ? 1 : 0;
      d.answer = a.ok ? "1" : "";
      break;
    case AsyncDialogKind::Message:
      d.status = 1;
      d.answer = "OK";
      break;
    case AsyncDialogKind::Login: {
      if (!a.ok) {
        // A cancelled login leaves username and answer empty.
        d.status = 0;
        break;
      }
      // The two fields travel as one "user#password" text split at the user name's length.
      std::string user = Dialog_CutToUtf16(a.text, kDialogAnswerChars);
      std::string joined = user + "#" + Dialog_CutToUtf16(a.password, kDialogAnswerChars);
      size_t n = user.size();
      d.username = joined.substr(0, n);
      d.answer = joined.substr(n + 1);
      // For user "bob" and password "pw", joined is "bob#pw" and n = 3, giving username "bob",
      // answer "pw" and status 4. An empty user gives status 0 even on OK.
      d.status = n > 0 ? static_cast<int32_t>(n) + 1 : 0;
      break;
    }
  }
  // Marks the request finished for the async queue.
  d.state = kRequestComplete;
}

// Shows the oldest waiting dialog unless it is already on screen. Providers
// answer before returning, so the request completes here.
void ShowOldest() {
  if (g_waiting.empty() || g_waiting.front()->shown) return;
  DialogAsync& d = *g_waiting.front();
  d.shown = true;
  DialogRequest r;
  // A login always gets the fixed caption "Login", not the window's.
  r.caption = d.kind == AsyncDialogKind::Login ? "Login" : d.caption;
  r.text = d.text;
  r.defaultText = d.defaultText;
  r.password = d.password;
  r.kind = d.kind == AsyncDialogKind::Prompt     ? (d.numberPrompt ? DialogKind::Integer : DialogKind::String)
           : d.kind == AsyncDialogKind::Question ? DialogKind::Question
           : d.kind == AsyncDialogKind::Message  ? DialogKind::Message
                                                 : DialogKind::Login;
  Answer(d, Ask(r));
}

// The cast holds because only DialogAsync objects install this function. Question and prompt maps
// carry the text and its strtod value, so a Yes gives value 1.
int32_t Complete(AsyncRequest& request, int32_t* map) {
  DialogAsync& d = static_cast<DialogAsync&>(request);
  const double id = d.id, status = d.status;
  switch (d.kind) {
    case AsyncDialogKind::Message:
      *map = MakeAsyncMap({{"id", id}, {"status", status}});
      break;
    case AsyncDialogKind::Login:
      *map = MakeAsyncMap({{"id", id}, {"username", d.username}, {"password", d.answer}, {"status", status}});
      break;
    default:
      *map = MakeAsyncMap(
          {{"id", id}, {"result", d.answer}, {"value", Dialog_TextNumber(d.answer)}, {"status", status}});
      break;
  }
  auto it = std::find(g_waiting.begin(), g_waiting.end(), &d);
  // Removed by search rather than by popping the front, so a request that is not first is also
  // handled.
  if (it != g_waiting.end()) g_waiting.erase(it);
  return kAsyncDialog;
}

// The next dialog appears once the game has had the previous answer.
void Release(AsyncRequest&) { ShowOldest(); }

// A picked name as a full path: a relative one lies in the dialog's folder, else
// in the current directory of the file functions.
std::string AbsoluteName(const std::string& name, const std::string& directory) {
  std::string full = name;
  std::replace(full.begin(), full.end(), '\\', '/');
  if (full.empty() || full[0] != '/') {
    std::string cwd = File_Folders().currentDirectory;
    if (cwd.empty()) {
      char buf[4096];
      cwd = getcwd(buf, sizeof buf) ? buf : "/";
    }
    if (!directory.empty()) cwd = directory[0] == '/' ? directory : cwd + "/" + directory;
    full = cwd + "/" + full;
  }
  std::string out;
  return File_NormaliseAbsolute(full, out) ? out : std::string();
}

}  // namespace

// The wiring fills these hooks in place through the returned reference.
DialogHooks& Dialog_Hooks() { return g_hooks; }

std::string Dialog_PrepareText(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kDialogTextBytes));
  // The loop stops once out passes the byte limit, and CutBytes trims the excess back to a
  // character boundary.
  for (size_t i = 0; i < text.size() && out.size() <= kDialogTextBytes; ++i) {
    if (text[i] != '#') {
      out += text[i];
    } else if (i > 0 && text[i - 1] == '\\' && !out.empty()) {
      out.back() = '#';
    } else {
      out += '\r';
    }
  }
  return CutBytes(std::move(out), kDialogTextBytes);
}

std::string Dialog_MessageNumber(double value) {
  char buf[64];
  // A value is "whole" when half-even rounding leaves it unchanged: 3.0 prints "3", while 2.5
  // rounds to 2 and prints "2.50".
  if (value == RoundHalfEven(value))
    std::snprintf(buf, sizeof buf, "%d", SaturateToInt32(value));
  else
    std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

std::string Dialog_CutToUtf16(std::string_view text, size_t n) {
  size_t units = 0, i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The sequence length comes from the lead byte. A byte that is no valid lead counts as one
    // byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    size_t need = len == 4 ? 2 : 1;  // beyond the basic plane: a surrogate pair
    // With n = 2, "a" followed by a four-byte emoji stops after "a", since the emoji needs 2 more
    // units.
    if (units + need > n) break;
    units += need;
    // The min keeps a sequence cut short at the end of the text from stepping past the text.
    i = std::min(text.size(), i + len);
  }
  return std::string(text.substr(0, i));
}

double Dialog_TextNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

void Dialog_ShowMessage(std::string_view text) {
  if (text.empty()) return;
  DialogRequest r;
  r.kind = DialogKind::Message;
  r.caption = Caption();
  r.text = Dialog_PrepareText(text);
  // The answer is ignored; a message box only has OK.
  Ask(r);
  ClearInput();
}

bool Dialog_ShowQuestion(std::string_view text, std::optional<std::string_view> caption) {
  DialogRequest r;
  r.kind = DialogKind::Question;
  // The window caption is used unless one is given.
  r.caption = caption ? std::string(*caption) : Caption();
  r.text = Dialog_PrepareText(text);
  bool yes = Ask(r).ok;
  ClearInput();
  return yes;
}

std::optional<std::string> Dialog_GetText(std::string_view prompt, std::string_view defaultText, bool integer) {
  DialogRequest r;
  r.kind = integer ? DialogKind::Integer : DialogKind::String;
  r.caption = Caption();
  r.text = Dialog_PrepareText(prompt);
  r.defaultText = Dialog_PrepareText(defaultText);
  DialogAnswer a = Ask(r);
  ClearInput();
  if (!a.ok) return std::nullopt;
  // The answer is cut to kDialogAnswerChars UTF-16 units, the same as an asynchronous prompt.
  return Dialog_CutToUtf16(a.text, kDialogAnswerChars);
}

std::string Dialog_GetFileName(bool save, std::string_view filter, std::string_view name, std::string_view directory,
                               std::optional<std::string_view> title) {
  DialogRequest r;
  r.kind = save ? DialogKind::SaveFile : DialogKind::OpenFile;
  r.caption = title ? std::string(*title) : save ? "Save As" : "Open";
  r.filter = std::string(filter);
  // Only the first 259 bytes of the default name are kept.
  r.defaultText = std::string(name.substr(0, 259));
  r.directory = std::string(directory);
  std::replace(r.directory.begin(), r.directory.end(), '\\', '/');
  // The current directory is the process's own: whatever the dialog does, it is put back.
  char saved[4096];
  // If the working directory cannot be read, nothing is restored after the dialog.
  bool haveSaved = getcwd(saved, sizeof saved) != nullptr;
  DialogAnswer a = Ask(r);
  if (haveSaved && chdir(saved) != 0) OutputConsole.Output("Could not return to the folder %s\n", saved);
  ClearInput();
  // Cancel and an empty pick both give "".
  if (!a.ok || a.text.empty()) return std::string();
  std::string full = AbsoluteName(a.text, r.directory);
  if (full.empty()) return std::string();
  // An open dialog only accepts a name that exists as a file. Otherwise the console is told and ""
  // is returned.
  if (!save && !File_IsFile(full)) {
    OutputConsole.Output("The open dialog needs an existing file: %s\n", full.c_str());
    return std::string();
  }
  // The path joins the allow-list only after every check has passed.
  if (save)
    File_AllowSaveName(full);
  else
    File_AllowOpenName(full);
  return full;
}

int32_t Dialog_RequestAsync(AsyncDialogKind kind, std::string_view text, std::string_view defaultText,
                            std::string_view password, bool numberPrompt) {
  // Ownership moves to the queue, and d stays a borrowed pointer. The complete and release
  // functions are set before the queue gets the request.
  auto owned = std::make_unique<DialogAsync>();
  DialogAsync* d = owned.get();
  d->id = Async_NextRequestId();
  d->kind = kind;
  d->numberPrompt = numberPrompt;
  d->caption = Caption();
  if (kind == AsyncDialogKind::Login) {
    // Login fields are only cut by bytes, with no '#' conversion.
    d->defaultText = CutBytes(std::string(defaultText), kDialogTextBytes);
    d->password = CutBytes(std::string(password), kDialogTextBytes);
  } else {
    d->text = Dialog_PrepareText(text);
    if (kind == AsyncDialogKind::Prompt) d->defaultText = Dialog_PrepareText(defaultText);
  }
  d->complete = Complete;
  d->release = Release;
  AsyncQueue_Add(std::move(owned));
  g_waiting.push_back(d);
  const int32_t id = d->id;
  // The dialog appears now only when no earlier one is waiting. Otherwise it waits for the earlier
  // request's Release.
  if (g_waiting.size() == 1) ShowOldest();
  // Only message and question requests clear the input here.
  if (kind == AsyncDialogKind::Message || kind == AsyncDialogKind::Question) ClearInput();
  return id;
}

size_t Dialog_PendingCount() { return g_waiting.size(); }

void Dialog_Reset() {
  // Once the list is cleared, later Complete and destructor calls find nothing to remove.
  for (DialogAsync* d : g_waiting) d->shown = true;  // never shown again by us
  g_waiting.clear();
}
