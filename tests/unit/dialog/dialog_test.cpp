/*
 * Tests the dialog layer: text preparation rules, a scripted provider that answers from a file,
 * and modal and asynchronous dialog calls. The Dialogs fixture installs a Recorder as the provider
 * and sets caption and input-clearing hooks. Each dialog shown reaches Recorder::Show, which logs
 * the request and pops the next queued answer or falls back to Dialog_DefaultAnswer. Asynchronous
 * dialogs finish as async requests whose callback fills a ds map; Dispatch completes them and
 * flattens each map to text. TearDown resets dialogs, the async queue, the hooks and the provider
 * so no state carries into the next test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dialog/dialog.h"
#include "ds/ds.h"
#include "net/async.h"
#include "platform/dialogs.h"

namespace {

// Writes the text into gtest's temporary folder and returns the path. Binary mode keeps line
// endings exactly as given.
std::string WriteAnswers(const std::string& name, const std::string& text) {
  std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

DialogRequest Req(DialogKind kind) {
  DialogRequest r;
  r.kind = kind;
  return r;
}
DialogAnswer Ans(bool ok, std::string text = {}, std::string password = {}) {
  DialogAnswer a;
  a.ok = ok;
  a.text = std::move(text);
  a.password = std::move(password);
  return a;
}

// Remembers what each dialog showed and answers from a list.
class Recorder final : public IDialogProvider {
 public:
  std::vector<DialogRequest> shown;
  std::vector<DialogAnswer> answers;
  ErrorDialogChoice ShowCodeError(const std::string&, bool) override { return ErrorDialogChoice::Ignore; }
  DialogAnswer Show(const DialogRequest& r) override {
    shown.push_back(r);
    // With no queued answer it replies as the dialog's default would, so tests only script the
    // answers they check.
    if (answers.empty()) return Dialog_DefaultAnswer(r);
    DialogAnswer a = answers.front();
    // Answers are used oldest first.
    answers.erase(answers.begin());
    return a;
  }
};

class Dialogs : public ::testing::Test {
 protected:
  Recorder* recorder = nullptr;
  int clears = 0;
  void SetUp() override {
    // The fixture keeps a raw pointer to the recorder while ownership moves to the dialog module.
    auto r = std::make_unique<Recorder>();
    recorder = r.get();
    Dialogs_SetProvider(std::move(r));
    // The hook lambda captures nothing, so it reaches this fixture's counter through a static
    // pointer that SetUp repoints for each test.
    static int* counter;
    counter = &clears;
    Dialog_Hooks().caption = [] { return std::string("Game"); };
    Dialog_Hooks().clearInput = [] { ++*counter; };
  }
  void TearDown() override {
    Dialog_Reset();
    Async_Clear();
    Dialog_Hooks() = DialogHooks{};
    Dialogs_SetProvider(nullptr);
  }
  // The event maps the dispatch builds: "key=value" pairs of the listed keys.
  std::vector<std::string> Dispatch() {
    std::vector<std::string> events;
    // Loops until a pass finds no completed request, so dialogs that complete after earlier ones
    // are handled are still collected.
    for (;;) {
      std::vector<AsyncRequest*> done;
      for (AsyncRequest* r : AsyncQueue_Requests())
        if (r->state == kRequestComplete) done.push_back(r);
      if (done.empty()) return events;
      // Handles one completed request per pass and then rescans, because handling it changes the
      // queue.
      AsyncRequest* r = done.back();
      int32_t map = -1;
      // The callback stores a new ds map id in map and must report the dialog event kind.
      EXPECT_EQ(r->complete(*r, &map), kAsyncDialog);
      std::string line;
      for (const char* key : {"id", "result", "value", "username", "password", "status"}) {
        const Value* v = DsMap_FindValue(map, key);
        if (!v) continue;
        line += std::string(line.empty() ? "" : " ") + key + "=";
        // Strings print as text and numbers as integers, so a value of 2.5 shows as 2.
        line += v->IsString() ? std::string(v->AsText() ? v->AsText() : "") : std::to_string(static_cast<int>(v->AsReal()));
      }
      DsMap_Destroy(map);
      events.push_back(line);
      // The release hook is copied out first so it can still be called after the request leaves
      // the queue.
      auto release = r->release;
      AsyncQueue_Remove(r);
      if (release) release(*r);
    }
  }
};

TEST(DialogText, Conventions) {
  const std::pair<const char*, const char*> cases[] = {
      {"Hello#World", "Hello\rWorld"},
      {"ends with \\#", "ends with #"},
      {"\\##", "#\r"},
      {"a\\\\#b", "a\\#b"},
      {"#", "\r"},
      {"no marks", "no marks"},
  };
  // An unescaped # becomes a carriage return, and a backslash before # yields a literal #. In a
  // backslash pair before #, the second escapes the # and the first stays.
  for (const auto& [in, want] : cases) EXPECT_EQ(Dialog_PrepareText(in), want) << in;
  // Long text is cut to kDialogTextBytes bytes.
  EXPECT_EQ(Dialog_PrepareText(std::string(10000, 'a')).size(), kDialogTextBytes);
  // Cut at a character boundary: a two-byte character across the limit goes whole.
  std::string wide = std::string(kDialogTextBytes - 1, 'a') + "\xC3\xA9";
  EXPECT_EQ(Dialog_PrepareText(wide).size(), kDialogTextBytes - 1);
}

TEST(DialogText, NumbersAndAnswers) {
  EXPECT_EQ(Dialog_MessageNumber(3), "3");
  // Whole numbers print without decimals and others with two: 2.5 is 2.50 and 1/3 is 0.33.
  EXPECT_EQ(Dialog_MessageNumber(2.5), "2.50");
  EXPECT_EQ(Dialog_MessageNumber(-7), "-7");
  EXPECT_EQ(Dialog_MessageNumber(1.0 / 3), "0.33");
  EXPECT_EQ(Dialog_TextNumber("2.5"), 2.5);
  EXPECT_EQ(Dialog_TextNumber("abc"), 0);
  // Leading spaces are skipped and trailing junk ignored; text with no number gives 0.
  EXPECT_EQ(Dialog_TextNumber(" 12xyz"), 12);
  // The limit counts UTF-16 code units. The four-byte character after a needs two, so a limit of 3
  // keeps it and 2 drops it.
  EXPECT_EQ(Dialog_CutToUtf16("abcdef", 4), "abcd");
  EXPECT_EQ(Dialog_CutToUtf16("a\xF0\x9F\x98\x80" "b", 2), "a");  // a pair does not fit in one
  EXPECT_EQ(Dialog_CutToUtf16("a\xF0\x9F\x98\x80" "b", 3), "a\xF0\x9F\x98\x80");
}

TEST(ScriptedDialogs, AnswersEachKindInOrder) {
  // Kinds match case-insensitively, spaces around the colon are allowed, and lines starting with #
  // are comments. Each kind has its own queue of answers in file order, which is why the string
  // answers are found after the questions.
  ScriptedDialogs s(WriteAnswers("answers.txt",
                                 "# comment\nquestion: no\nstring: some text\nQUESTION : yes\nstring: <cancel>\n"
                                 "integer: 5\nlogin: ann|se|cret\nopen_filename: a.txt\nerror: abort\n"));
  ASSERT_TRUE(s.LoadedFile());
  DialogRequest q = Req(DialogKind::Question);
  EXPECT_FALSE(s.Show(q).ok);
  EXPECT_TRUE(s.Show(q).ok);
  EXPECT_TRUE(s.Show(q).ok);  // none left: the default
  DialogRequest str = Req(DialogKind::String);
  str.defaultText = "dflt";
  DialogAnswer a = s.Show(str);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "some text");
  // <cancel> gives a not-ok answer.
  EXPECT_FALSE(s.Show(str).ok);
  // No string answers remain, so the request's default text comes back.
  EXPECT_EQ(s.Show(str).text, "dflt");
  EXPECT_EQ(s.Show(Req(DialogKind::Integer)).text, "5");
  DialogAnswer login = s.Show(Req(DialogKind::Login));
  EXPECT_EQ(login.text, "ann");
  // A login line splits at the first | into user and password; any later | stays in the password.
  EXPECT_EQ(login.password, "se|cret");
  EXPECT_EQ(s.Show(Req(DialogKind::OpenFile)).text, "a.txt");
  EXPECT_FALSE(s.Show(Req(DialogKind::SaveFile)).ok);  // nobody picks a file
  // error: abort selects the abort choice for code errors.
  EXPECT_EQ(s.ShowCodeError("x", false), ErrorDialogChoice::Abort);
}

TEST(ScriptedDialogs, UnusableLinesAreSkipped) {
  std::string huge(1 << 20, 'x');
  // The unknown kinds, the line without a colon, the zero-byte key, the unrecognised answer and
  // the invalid-byte key are all skipped. The megabyte string answer is kept whole.
  std::string text = "colour: 255\nmenu: 2\nno colon\n" + huge + "\nstring: " + huge + "\n";
  text += std::string("\0\0: zero\n", 9);
  text += "question: maybe\n\xFF\xFE: junk\nstring: after\n";
  ScriptedDialogs s(WriteAnswers("bad.txt", text));
  DialogRequest str = Req(DialogKind::String);
  EXPECT_EQ(s.Show(str).text.size(), huge.size());
  EXPECT_EQ(s.Show(str).text, "after");
  DialogRequest q = Req(DialogKind::Question);
  EXPECT_TRUE(s.Show(q).ok);  // "maybe": the default
  // A missing file loads nothing, and a message dialog still answers ok.
  ScriptedDialogs missing(::testing::TempDir() + "no-such-answers.txt");
  EXPECT_FALSE(missing.LoadedFile());
  EXPECT_TRUE(missing.Show(Req(DialogKind::Message)).ok);
}

TEST_F(Dialogs, ModalDialogsCarryTheCaptionAndClearInput) {
  Dialog_ShowMessage("one#two");
  Dialog_ShowMessage("");  // nothing shown
  ASSERT_EQ(recorder->shown.size(), 1u);
  EXPECT_EQ(recorder->shown[0].caption, "Game");
  EXPECT_EQ(recorder->shown[0].text, "one\rtwo");
  // clearInput runs once per dialog shown; the empty message showed nothing and did not clear.
  EXPECT_EQ(clears, 1);
  recorder->answers = {Ans(false)};
  // An explicit empty caption replaces the hook's caption.
  EXPECT_FALSE(Dialog_ShowQuestion("q", std::string_view("")));
  EXPECT_EQ(recorder->shown.back().caption, "");
  recorder->answers = {Ans(true, std::string(5000, 'z'))};
  std::optional<std::string> got = Dialog_GetText("p", "d", false);
  ASSERT_TRUE(got);
  // The 5000-character answer is cut to kDialogAnswerChars.
  EXPECT_EQ(got->size(), kDialogAnswerChars);
  // Three dialogs shown means three clears.
  EXPECT_EQ(clears, 3);
}

TEST_F(Dialogs, FileNamesJoinTheAllowLists) {
  const std::string file = WriteAnswers("picked.txt", "x");
  recorder->answers = {Ans(true, file), Ans(true, file + ".missing"), Ans(false)};
  // The open dialog's caption defaults to Open, and it returns the picked path when that file
  // exists.
  EXPECT_EQ(Dialog_GetFileName(false, "Text|*.txt", "picked.txt"), file);
  EXPECT_EQ(recorder->shown[0].caption, "Open");
  EXPECT_EQ(Dialog_GetFileName(false, "", ""), "");  // the open dialog wants an existing file
  // A cancelled save dialog gives an empty name.
  EXPECT_EQ(Dialog_GetFileName(true, "", "", "", std::string_view("Keep")), "");
  EXPECT_EQ(recorder->shown[2].caption, "Keep");
  EXPECT_EQ(recorder->shown[2].kind, DialogKind::SaveFile);
  // A relative name lies in the dialog's folder.
  recorder->answers = {Ans(true, "picked.txt")};
  EXPECT_EQ(Dialog_GetFileName(false, "", "", ::testing::TempDir(), std::string_view("In a folder")), file);
}

TEST_F(Dialogs, AsynchronousDialogsComeOneAtATime) {
  const int32_t a = Dialog_RequestAsync(AsyncDialogKind::Message, "one");
  const int32_t b = Dialog_RequestAsync(AsyncDialogKind::Message, "two");
  Dialog_RequestAsync(AsyncDialogKind::Message, "three");
  // Ids are handed out consecutively.
  EXPECT_EQ(b, a + 1);
  ASSERT_EQ(recorder->shown.size(), 1u);  // only the oldest is on screen
  // All three count as pending while only one is on screen.
  EXPECT_EQ(Dialog_PendingCount(), 3u);
  std::vector<std::string> events = Dispatch();
  ASSERT_EQ(events.size(), 3u);
  // A message event carries its id and status 1.
  EXPECT_EQ(events[0], "id=" + std::to_string(a) + " status=1");
  ASSERT_EQ(recorder->shown.size(), 3u);
  EXPECT_EQ(recorder->shown[1].text, "two");
  EXPECT_EQ(Dialog_PendingCount(), 0u);
}

TEST_F(Dialogs, AsynchronousAnswers) {
  recorder->answers = {Ans(false), Ans(true, "2.5"), Ans(false),
                       Ans(true, "ann", "pw"), Ans(true, "", "pw"), Ans(false)};
  const int32_t first = Dialog_RequestAsync(AsyncDialogKind::Question, "q");
  Dialog_RequestAsync(AsyncDialogKind::Prompt, "p", "d", {}, true);
  Dialog_RequestAsync(AsyncDialogKind::Prompt, "p", "d");
  Dialog_RequestAsync(AsyncDialogKind::Login, {}, "u", "p");
  Dialog_RequestAsync(AsyncDialogKind::Login, {}, "u", "p");
  Dialog_RequestAsync(AsyncDialogKind::Login, {}, "u", "p");
  std::vector<std::string> events = Dispatch();
  auto id = [&](int i) { return "id=" + std::to_string(first + i) + " "; };
  // Cancelled prompts report status 0 and an empty result. The prompt with the extra true argument
  // is shown as an Integer dialog, and its value is parsed from the text, so 2.5 shows as 2. A
  // login with an empty username reports status 0 even when it has a password.
  const std::vector<std::string> want = {
      id(0) + "result= value=0 status=0",
      id(1) + "result=2.5 value=2 status=1",
      id(2) + "result= value=0 status=0",
      id(3) + "username=ann password=pw status=4",
      id(4) + "username= password=pw status=0",
      id(5) + "username= password= status=0",
  };
  EXPECT_EQ(events, want);
  EXPECT_EQ(recorder->shown[1].kind, DialogKind::Integer);
  EXPECT_EQ(recorder->shown[3].caption, "Login");
  EXPECT_EQ(recorder->shown[3].defaultText, "u");
  EXPECT_EQ(clears, 1);  // after the question's request only
}

}  // namespace
