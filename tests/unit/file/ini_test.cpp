/*
 * Checks the INI text reader and the ini_* script builtins by feeding in texts and calls, then
 * comparing lookups, serialised text and files on disk. Parse cases pair a text with the Find
 * results expected after parsing it and the exact Serialise output. That output uses CRLF endings
 * and, as the cases show, lists sections and duplicate keys newest first. The builtin tests go
 * through FileFixture, which calls a builtin by name and inspects the save and game folders under
 * root_. Most builtins report an error unless an INI has been opened first.
 */
#include <gtest/gtest.h>

#include "file/ini.h"
#include "file_fixture.h"

namespace {

using filetest::CallReal;
using filetest::CallText;
using filetest::FileFixture;

// One expected Find result. A null value means Find must return nullptr, which differs from an
// empty value such as the one parsed from "k=" at the very end of the text.
struct Lookup {
  const char* section;
  const char* key;
  const char* value;  // nullptr: absent
};
// Holds an input text, the lookups to check after parsing it, and the exact text Serialise must
// give back.
struct ParseCase {
  const char* text;
  std::vector<Lookup> lookups;
  const char* serialised;
};

// Order is reversed on output: "[A]…[B]" serialises with B first, and "k=1\nk=2" comes out as k=2
// then k=1, with Find returning the later duplicate. Keys before any header and lines after an
// unclosed header are dropped, and lookups match letter case exactly.
TEST(IniParse, TextsAsTheReaderTakesThem) {
  const ParseCase cases[] = {
      {"[a]\nx = 1 ;c\ny=  'two words'  \nz=\n",
       {{"a", "x", "1"}, {"a", "y", "two words"}, {"a", "z", nullptr}},
       "[a]\r\ny=two words\r\nx=1\r\n"},
      {"[s]\nk=\nv\n", {{"s", "k", nullptr}, {"s", "v", nullptr}}, "[s]\r\n"},  // a value on the next line drops its key
      {"k0=1\n[s]\nk=2\n", {{"s", "k0", nullptr}, {"s", "k", "2"}}, "[s]\r\nk=2\r\n"},
      {"[s]\nk=1\nk=2\n", {{"s", "k", "2"}}, "[s]\r\nk=2\r\nk=1\r\n"},
      {"[A]\na=1\n[B]\nb=2\n", {{"A", "a", "1"}, {"B", "b", "2"}}, "[B]\r\nb=2\r\n[A]\r\na=1\r\n"},
      {"[s]\r\nk=v\r\n", {{"s", "k", "v"}}, "[s]\r\nk=v\r\n"},
      {"\xEF\xBB\xBF[s]\nk=v", {{"s", "k", "v"}}, "[s]\r\nk=v\r\n"},
      {"[s]\nk=", {{"s", "k", ""}}, "[s]\r\nk=\r\n"},  // "=" at the very end of the text
      {"[s]\nk=  ;only a comment\nn=1", {{"s", "k", nullptr}, {"s", "n", "1"}}, "[s]\r\nn=1\r\n"},
      {"[s]\nk=\"quoted ;not a comment\" trailing\nm='open", {{"s", "k", "quoted ;not a comment"}, {"s", "m", "open"}},
       "[s]\r\nm=open\r\nk=quoted ;not a comment\r\n"},
      {"[s]\nk\t;#=v", {{"s", "k", "v"}}, "[s]\r\nk=v\r\n"},  // trailing blanks and comment marks leave the key
      {"# c\n; c\n[ spaced ]\nk=v # c\n", {{" spaced ", "k", "v"}}, "[ spaced ]\r\nk=v\r\n"},
      {"[s]\nCase=1\n", {{"s", "case", nullptr}, {"S", "Case", nullptr}}, "[s]\r\nCase=1\r\n"},
      {"[s]\nk=1\n[s]\nk=2\n", {{"s", "k", "2"}}, "[s]\r\nk=2\r\n[s]\r\nk=1\r\n"},
      {"[unclosed\nk=v\n", {{"unclosed", "k", nullptr}}, ""},
      {"[s]\nk=1\n[broken\nj=2", {{"s", "k", "1"}}, "[s]\r\nk=1\r\n"},
      {"[s]\nk=1\nno equals here", {{"s", "k", "1"}}, "[s]\r\nk=1\r\n"},
      {"", {{"s", "k", nullptr}}, ""},
      {"no sections\nk=v\n", {{"", "k", nullptr}}, ""},
  };
  // Each case parses into a fresh IniFile, so nothing carries over between texts.
  for (const ParseCase& c : cases) {
    // All cases share one test, so SCOPED_TRACE adds the input text to any failure message.
    SCOPED_TRACE(c.text);
    IniFile ini;
    ini.Parse(c.text);
    for (const Lookup& l : c.lookups) {
      // A null result means the section or the key is absent.
      const std::string* v = ini.Find(l.section, l.key);
      if (!l.value) {
        EXPECT_EQ(v, nullptr) << l.section << "/" << l.key;
      } else {
        // ASSERT ends this case before a null pointer is dereferenced.
        ASSERT_NE(v, nullptr) << l.section << "/" << l.key;
        EXPECT_EQ(*v, l.value);
      }
    }
    EXPECT_EQ(ini.Serialise(), c.serialised);
  }
}

// Write and DeleteKey act on the key Find returns, which is the newest duplicate. Writing 3
// replaces the k=2 line, and k=1 stays after it.
TEST(IniParse, WritesAndDeletesWorkOnTheNewest) {
  IniFile ini;
  ini.Parse("[s]\nk=1\nk=2\n[t]\nx=1\n");
  // Parsing alone leaves dirty false, and only a change sets it. The builtin test relies on this
  // when an unchanged file is not written back on close.
  EXPECT_FALSE(ini.dirty);
  ini.Write("s", "k", "3");
  EXPECT_TRUE(ini.dirty);
  // A section that did not exist goes to the front of the serialised text.
  ini.Write("new", "n", "v");
  EXPECT_EQ(ini.Serialise(), "[new]\r\nn=v\r\n[t]\r\nx=1\r\n[s]\r\nk=3\r\nk=1\r\n");
  ini.DeleteKey("s", "k");  // the one found first
  // Once the newer duplicate is deleted, the older one is what Find returns.
  EXPECT_EQ(*ini.Find("s", "k"), "1");
  ini.DeleteSection("t");
  EXPECT_FALSE(ini.SectionExists("t"));
  // Deleting an absent section must leave the text unchanged.
  ini.DeleteSection("none");
  EXPECT_EQ(ini.Serialise(), "[new]\r\nn=v\r\n[s]\r\nk=1\r\n");
}

class IniBuiltins : public FileFixture {};

// ini_open names a path relative to the save area, and ini_close both returns the serialised text
// and writes it there. Reals are stored with six decimals, so 1.5 becomes "1.500000".
TEST_F(IniBuiltins, RoundTripThroughTheSaveArea) {
  CallReal("ini_open", {"cfg/settings.ini"});
  CallReal("ini_write_real", {"s", "k", 1.5});
  CallReal("ini_write_string", {"s", "name", "Ada"});
  const std::string text = CallText("ini_close", {});
  EXPECT_EQ(text, "[s]\r\nname=Ada\r\nk=1.500000\r\n");
  EXPECT_EQ(Get("save/cfg/settings.ini"), text);

  CallReal("ini_open", {"cfg/settings.ini"});
  EXPECT_EQ(CallReal("ini_read_real", {"s", "k", 0.0}), 1.5);
  EXPECT_EQ(CallText("ini_read_string", {"s", "name", ""}), "Ada");
  // A real default for ini_read_string comes back as text with no fraction: 3.7 gives "3".
  EXPECT_EQ(CallText("ini_read_string", {"s", "missing", 3.7}), "3");
  EXPECT_EQ(CallText("ini_read_string", {"s", "missing", "dflt"}), "dflt");
  EXPECT_EQ(CallReal("ini_read_real", {"s", "missing", 7.0}), 7.0);
  EXPECT_EQ(CallReal("ini_key_exists", {"s", "k"}), 1);
  EXPECT_EQ(CallReal("ini_section_exists", {"t"}), 0);
  // Unchanged: closing writes nothing, so the file keeps its order.
  EXPECT_EQ(CallText("ini_close", {}), "[s]\r\nk=1.500000\r\nname=Ada\r\n");
  // The file is compared with the first close's text, not the reordered second one, which shows
  // the second close wrote nothing.
  EXPECT_EQ(Get("save/cfg/settings.ini"), text);
}

// A file missing from save/ is read from game/. The change is written to save/ and the shipped
// copy stays as it was. Deleting the only key of [B] leaves its header behind.
TEST_F(IniBuiltins, ShippedFilesAreReadAndChangesLandInTheSaveArea) {
  Put("game/shipped.ini", "[A]\na=1\n[B]\nb=2\n");
  CallReal("ini_open", {"shipped.ini"});
  EXPECT_EQ(CallReal("ini_read_real", {"A", "a", 0.0}), 1);
  CallReal("ini_key_delete", {"B", "b"});
  CallReal("ini_close", {});
  EXPECT_EQ(Get("save/shipped.ini"), "[B]\r\n[A]\r\na=1\r\n");
  EXPECT_EQ(Get("game/shipped.ini"), "[A]\na=1\n[B]\nb=2\n");
}

// An INI opened from a string has no path, so closing returns its text but writes no file. A
// second close with nothing open returns "".
TEST_F(IniBuiltins, FromAStringNothingIsWritten) {
  CallReal("ini_open_from_string", {"[s]\nk=1\n"});
  CallReal("ini_write_string", {"s", "k", "2"});
  EXPECT_EQ(CallText("ini_close", {}), "[s]\r\nk=2\r\n");
  EXPECT_EQ(CallText("ini_close", {}), "");  // none open
  EXPECT_TRUE(Snapshot(root_ + "/save").empty());
}

// Writing NOW to SYSTEM_COMMAND/INI_FILE_FLUSH saves the open file immediately instead of storing
// a key. Other keys in that section are not stored either, as the close text shows.
TEST_F(IniBuiltins, TheFlushCommandWritesAtOnce) {
  CallReal("ini_open", {"f.ini"});
  CallReal("ini_write_string", {"s", "k", "v"});
  // Until the flush, writes live only in memory.
  EXPECT_FALSE(Exists("save/f.ini"));
  CallReal("ini_write_string", {"SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"});
  EXPECT_EQ(Get("save/f.ini"), "[s]\r\nk=v\r\n");
  EXPECT_EQ(CallReal("ini_section_exists", {"SYSTEM_COMMAND"}), 0);
  CallReal("ini_write_string", {"SYSTEM_COMMAND", "OTHER", "x"});
  EXPECT_EQ(CallText("ini_close", {}), "[s]\r\nk=v\r\n");
  // Opening another INI writes back the one open.
  CallReal("ini_open", {"g.ini"});
  CallReal("ini_write_real", {"s", "n", 2.0});
  // Opening h.ini saves g.ini first, so g.ini exists before any close.
  CallReal("ini_open", {"h.ini"});
  EXPECT_EQ(Get("save/g.ini"), "[s]\r\nn=2.000000\r\n");
  CallReal("ini_close", {});
}

// Each case runs with no INI open. Reads, writes and existence checks report the read message, and
// deletes report the change message. Argument type errors name the builtin, in two differing
// phrasings.
TEST_F(IniBuiltins, ErrorsAsReported) {
  struct E {
    const char* fn;
    std::vector<filetest::Arg> args;
    const char* message;
  };
  std::vector<E> cases;
  cases.push_back({"ini_read_string", {"s", "k", "d"}, "Trying to read from undefined INI file"});
  cases.push_back({"ini_read_real", {"s", "k", 1.0}, "Trying to read from undefined INI file"});
  cases.push_back({"ini_write_string", {"s", "k", "v"}, "Trying to read from undefined INI file"});
  cases.push_back({"ini_key_exists", {"s", "k"}, "Trying to read from undefined INI file"});
  cases.push_back({"ini_section_exists", {"s"}, "Trying to read from undefined INI file"});
  cases.push_back({"ini_key_delete", {"s", "k"}, "Trying to change undefined INI file"});
  cases.push_back({"ini_section_delete", {"s"}, "Trying to change undefined INI file"});
  cases.push_back({"ini_read_string", {1.0, "k", "d"}, "ini_read_string wrong type of arguments"});
  cases.push_back({"ini_read_real", {"s", "k", "1"}, "ini_read_real wrong type of arguments"});
  cases.push_back({"ini_write_string", {"s", "k", 1.0}, "Wrong argument types for ini_write_string"});
  cases.push_back({"ini_write_real", {"s", "k", "1"}, "Wrong argument types for ini_write_real"});
  // The arguments are moved into CallReal, so each case's vector is spent by its call.
  for (E& c : cases) {
    CallReal(c.fn, std::move(c.args));
    EXPECT_TRUE(Reported(c.message)) << c.fn << ": " << c.message;
  }
  // A number given where ini_open expects a path is reported as an invalid parameter.
  CallReal("ini_open", {2.0});
  EXPECT_TRUE(Reported("invalid parameter"));
}

// File_Shutdown does not save a dirty open INI; only close, the flush command or opening another
// INI writes it.
TEST_F(IniBuiltins, ADirtyIniOpenAtTheEndIsNotWritten) {
  CallReal("ini_open", {"end.ini"});
  CallReal("ini_write_string", {"s", "k", "v"});
  File_Shutdown();
  EXPECT_FALSE(Exists("save/end.ini"));
}

}  // namespace
