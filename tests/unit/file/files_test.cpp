/*
 * Drives the file, ini and process built-ins through FileFixture's by-name calls and checks their
 * results, the reports on the two consoles and the bytes left in the temporary tree. Written files
 * land under root/save while reads also see root/game, where a saved copy hides the shipped file
 * of the same name. Open files are ids from tables of 31, freed by close or by File_Shutdown in
 * TearDown. The older single file and the search state are shared across calls, so the tests open,
 * use and close them in order. The last two tests check that names reaching outside the two
 * folders change nothing and that an interrupted write keeps the old file.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file/files.h"
#include "file_fixture.h"

namespace {

using filetest::CallReal;
using filetest::CallText;
using filetest::FileFixture;

class FileBuiltins : public FileFixture {};

// Backslashes in names separate folders, and the missing data folder is made under save; the
// output console names the file written.
TEST_F(FileBuiltins, TextFilesAreWrittenAppendedAndRead) {
  const int f = static_cast<int>(CallReal("file_text_open_write", {"data\\s.txt"}));
  ASSERT_GE(f, 1);
  EXPECT_NE(out_.text.find("Output file is " + root_ + "/save/data/s.txt\n"), std::string::npos);
  CallReal("file_text_write_string", {f, "one"});
  CallReal("file_text_writeln", {f});
  CallReal("file_text_write_real", {f, 0.5});
  CallReal("file_text_write_real", {f, -12.0});
  CallReal("file_text_close", {f});
  // writeln writes CR LF, and each real is written in short form followed by a blank.
  EXPECT_EQ(Get("save/data/s.txt"), "one\r\n0.5 -12 ");

  const int g = static_cast<int>(CallReal("file_text_open_append", {"data/s.txt"}));
  CallReal("file_text_write_string", {g, "|two"});
  CallReal("file_text_close", {g});
  EXPECT_EQ(Get("save/data/s.txt"), "one\r\n0.5 -12 |two");

  const int r = static_cast<int>(CallReal("file_text_open_read", {"data/s.txt"}));
  // read_string stops before the line end; eoln reports it and readln returns it.
  EXPECT_EQ(CallText("file_text_read_string", {r}), "one");
  EXPECT_EQ(CallReal("file_text_eoln", {r}), 1);
  EXPECT_EQ(CallText("file_text_readln", {r}), "\r\n");
  EXPECT_EQ(CallReal("file_text_read_real", {r}), 0.5);
  EXPECT_EQ(CallReal("file_text_read_real", {r}), -12);
  // read_real skipped the blank before each number but not the one after the last, so the rest
  // starts with a blank.
  EXPECT_EQ(CallText("file_text_read_string", {r}), " |two");
  EXPECT_EQ(CallReal("file_text_eof", {r}), 1);
  // Past the end both reads give empty texts.
  EXPECT_EQ(CallText("file_text_read_string", {r}), "");
  EXPECT_EQ(CallText("file_text_readln", {r}), "");
  CallReal("file_text_close", {r});
}

TEST_F(FileBuiltins, ReadingTheLinesOfAFile) {
  // The UTF-8 byte order mark is skipped; the file is found in the game folder since save has
  // none.
  Put("game/lines.txt", "\xEF\xBB\xBF" "ab\r\ncd");
  const int r = static_cast<int>(CallReal("file_text_open_read", {"lines.txt"}));
  EXPECT_EQ(CallText("file_text_read_string", {r}), "ab");
  EXPECT_EQ(CallText("file_text_readln", {r}), "\r\n");
  EXPECT_EQ(CallText("file_text_read_string", {r}), "cd");
  EXPECT_EQ(CallReal("file_text_eof", {r}), 1);
  CallReal("file_text_close", {r});

  const int s = static_cast<int>(CallReal("file_text_open_from_string", {"1e3 x\nlast"}));
  EXPECT_EQ(CallReal("file_text_read_real", {s}), 1000);
  EXPECT_EQ(CallReal("file_text_read_real", {s}), 0);  // no number
  EXPECT_EQ(CallText("file_text_readln", {s}), "x\n");  // the blank went with the failed number
  EXPECT_EQ(CallText("file_text_readln", {s}), "last");
  CallReal("file_text_close", {s});
}

// A save-folder copy shadows a shipped file: delete spares the shipped one, append starts from its
// contents, and reads prefer the copy.
TEST_F(FileBuiltins, AWrittenFileShadowsTheShippedOne) {
  Put("game/v.txt", "shipped");
  EXPECT_EQ(CallReal("file_exists", {"v.txt"}), 1);
  EXPECT_EQ(CallReal("file_delete", {"v.txt"}), 0);  // shipped files stay
  EXPECT_TRUE(Exists("game/v.txt"));
  const int a = static_cast<int>(CallReal("file_text_open_append", {"v.txt"}));
  CallReal("file_text_write_string", {a, "+mine"});
  CallReal("file_text_close", {a});
  EXPECT_EQ(Get("save/v.txt"), "shipped+mine");
  EXPECT_EQ(Get("game/v.txt"), "shipped");
  const int r = static_cast<int>(CallReal("file_text_open_read", {"v.txt"}));
  EXPECT_EQ(CallText("file_text_read_string", {r}), "shipped+mine");
  CallReal("file_text_close", {r});
  // file_copy gives 0 on success and -1 on failure.
  EXPECT_EQ(CallReal("file_copy", {"v.txt", "copy.txt"}), 0);
  EXPECT_EQ(Get("save/copy.txt"), "shipped+mine");
  EXPECT_EQ(CallReal("file_delete", {"v.txt"}), 1);
  // Deleting the copy returns 1 and leaves the shipped file visible.
  EXPECT_EQ(CallReal("file_exists", {"v.txt"}), 1);  // the shipped one again
}

TEST_F(FileBuiltins, OperationsOnFilesAndFolders) {
  Put("save/a.txt", "A");
  EXPECT_EQ(CallReal("file_rename", {"a.txt", "dir/b.txt"}), 0);  // no folder dir yet
  // Creates both levels at once from a backslash name.
  CallReal("directory_create", {"dir\\deeper"});
  EXPECT_EQ(CallReal("directory_exists", {"dir/deeper"}), 1);
  EXPECT_EQ(CallReal("file_rename", {"a.txt", "dir/b.txt"}), 1);
  EXPECT_EQ(Get("save/dir/b.txt"), "A");
  Put("save/c.txt", "C");
  EXPECT_EQ(CallReal("file_rename", {"c.txt", "dir/b.txt"}), 0);  // never over another file
  EXPECT_EQ(Get("save/dir/b.txt"), "A");
  EXPECT_EQ(CallReal("file_rename", {"missing.txt", "x.txt"}), 0);
  // A failed copy returns -1 and names the file on the output console.
  EXPECT_EQ(CallReal("file_copy", {"missing.txt", "x.txt"}), -1);
  EXPECT_NE(out_.text.find("Unable to open source file missing.txt\n"), std::string::npos);
  // A destination outside the folders is refused the same way.
  EXPECT_EQ(CallReal("file_copy", {"c.txt", "../x.txt"}), -1);
  EXPECT_NE(out_.text.find("Unable to open destination file ../x.txt\n"), std::string::npos);
  std::filesystem::create_directories(root_ + "/game/shipdir");
  // directory_exists sees folders in the game folder too, and neither check takes a file for a
  // folder or the reverse.
  EXPECT_EQ(CallReal("directory_exists", {"shipdir"}), 1);
  EXPECT_EQ(CallReal("directory_exists", {"c.txt"}), 0);
  EXPECT_EQ(CallReal("file_exists", {"dir"}), 0);
}

TEST_F(FileBuiltins, SearchesListTheSaveAreaThenTheGameFolder) {
  Put("save/s1.sav", "");
  Put("save/s2.SAV", "");
  Put("game/s1.sav", "");  // already listed
  Put("game/s3.sav", "");
  Put("save/other.txt", "");
  Put("save/.hidden.sav", "");
  std::filesystem::create_directories(root_ + "/save/dir.sav");
  // Runs one search to its end, closes it and sorts, since the order across the two folders is not
  // pinned.
  auto list = [&](const char* mask, int attr) {
    std::vector<std::string> names;
    for (std::string n = CallText("file_find_first", {mask, attr}); !n.empty(); n = CallText("file_find_next", {}))
      names.push_back(n);
    CallReal("file_find_close", {});
    std::sort(names.begin(), names.end());
    return names;
  };
  using V = std::vector<std::string>;
  // Masks match case-insensitively, so s2.SAV is found, and s1.sav from the game folder appears
  // once.
  EXPECT_EQ(list("*.sav", 0), (V{".hidden.sav", "s1.sav", "s2.SAV", "s3.sav"}));
  // Attribute 16 adds folders; attribute 2 gives only .hidden.sav.
  EXPECT_EQ(list("*.sav", 16), (V{".hidden.sav", "dir.sav", "s1.sav", "s2.SAV", "s3.sav"}));
  EXPECT_EQ(list("*.sav", 2), (V{".hidden.sav"}));
  EXPECT_EQ(list("s?.sav", 0), (V{"s1.sav", "s2.SAV", "s3.sav"}));
  // Five files: s1.sav, s2.SAV, other.txt and .hidden.sav from save plus s3.sav from game; dir.sav
  // is a folder and attribute 0 leaves it out.
  EXPECT_EQ(list("*.*", 0).size(), 5u);
  EXPECT_EQ(list("../outside/*", 0), V{});
  // After the close the search state is gone.
  EXPECT_EQ(CallText("file_find_next", {}), "");
}

// Mode 1 opens for writing only, 0 for reading only and 2 for both, as the reads and writes below
// show.
TEST_F(FileBuiltins, BinaryFiles) {
  const int w = static_cast<int>(CallReal("file_bin_open", {"b.bin", 1}));
  ASSERT_GE(w, 1);
  // Only the low byte is kept, so 263 is written as 7.
  for (int b : {1, 2, 255, 256 + 7}) CallReal("file_bin_write_byte", {w, b});
  EXPECT_EQ(CallReal("file_bin_size", {w}), 4);
  EXPECT_EQ(CallReal("file_bin_position", {w}), 4);
  EXPECT_EQ(CallReal("file_bin_read_byte", {w}), 0);  // write only
  EXPECT_TRUE(Reported("Error reading byte."));
  CallReal("file_bin_close", {w});
  EXPECT_EQ(Get("save/b.bin"), std::string("\x01\x02\xFF\x07", 4));

  const int rw = static_cast<int>(CallReal("file_bin_open", {"b.bin", 2}));
  CallReal("file_bin_seek", {rw, 1});
  EXPECT_EQ(CallReal("file_bin_read_byte", {rw}), 2);
  // The read moved the position to 2, so 9 overwrites the third byte; writing at position 4, the
  // end, grows the file to 5.
  CallReal("file_bin_write_byte", {rw, 9});
  CallReal("file_bin_seek", {rw, 4});
  CallReal("file_bin_write_byte", {rw, 10});
  EXPECT_EQ(CallReal("file_bin_size", {rw}), 5);
  CallReal("file_bin_close", {rw});
  EXPECT_EQ(Get("save/b.bin"), std::string("\x01\x02\x09\x07\x0A", 5));

  const int r = static_cast<int>(CallReal("file_bin_open", {"b.bin", 0}));
  EXPECT_EQ(CallReal("file_bin_size", {r}), 5);
  CallReal("file_bin_write_byte", {r, 1});  // read only: nothing
  CallReal("file_bin_seek", {r, 4});
  EXPECT_EQ(CallReal("file_bin_read_byte", {r}), 10);
  // Reading past the end gives 0 and a report.
  EXPECT_EQ(CallReal("file_bin_read_byte", {r}), 0);
  EXPECT_TRUE(Reported("Error reading byte."));
  // rewrite empties the file and lets this read-only id write, leaving "A".
  CallReal("file_bin_rewrite", {r});
  CallReal("file_bin_write_byte", {r, 65});
  CallReal("file_bin_close", {r});
  EXPECT_EQ(Get("save/b.bin"), "A");

  EXPECT_EQ(CallReal("file_bin_open", {"missing.bin", 0}), -1);
  EXPECT_NE(out_.text.find("Error opening binary file missing.bin\n"), std::string::npos);
  Put("game/ship.bin", "S");
  // Mode 2 on a shipped file starts a copy in save, so the write at position 1 extends the copy
  // and the shipped file stays.
  const int s = static_cast<int>(CallReal("file_bin_open", {"ship.bin", 2}));
  CallReal("file_bin_seek", {s, 1});
  CallReal("file_bin_write_byte", {s, 33});
  CallReal("file_bin_close", {s});
  EXPECT_EQ(Get("save/ship.bin"), "S!");
  EXPECT_EQ(Get("game/ship.bin"), "S");
}

// Ids run from 1 to 31; the 32nd open fails with -1 and a report, and a closed id is the first
// handed out again.
TEST_F(FileBuiltins, TablesHaveThirtyOneIds) {
  std::vector<int> ids;
  for (int i = 0; i < 31; ++i) ids.push_back(static_cast<int>(CallReal("file_bin_open", {"many.bin", 1})));
  EXPECT_EQ(ids.front(), 1);
  EXPECT_EQ(ids.back(), 31);
  EXPECT_EQ(CallReal("file_bin_open", {"many.bin", 1}), -1);
  EXPECT_TRUE(Reported("Cannot open another file (maximum exceeded)."));
  for (int id : ids) CallReal("file_bin_close", {id});
  for (int i = 0; i < 31; ++i) CallReal("file_text_open_from_string", {"x"});
  EXPECT_EQ(CallReal("file_text_open_from_string", {"x"}), -1);
  EXPECT_TRUE(Reported("Cannot open another file (maximum exceeded)."));
  CallReal("file_text_close", {5});
  EXPECT_EQ(CallReal("file_text_open_from_string", {"x"}), 5);  // the lowest free id
}

TEST_F(FileBuiltins, ErrorsAsReported) {
  struct E {
    const char* fn;
    std::vector<filetest::Arg> args;
    const char* message;
  };
  std::vector<E> cases;
  cases.push_back({"file_text_close", {0}, "Trying to close unexisting text file."});
  // Id 32 is outside the table, like 0.
  cases.push_back({"file_text_close", {32}, "Trying to close unexisting text file."});
  cases.push_back({"file_text_read_string", {3}, "File is not opened for reading."});
  cases.push_back({"file_text_eof", {3}, "File is not opened for reading."});
  cases.push_back({"file_text_write_string", {3, "x"}, "File not opened for writing."});
  cases.push_back({"file_bin_close", {3}, "Trying to close unopened file."});
  cases.push_back({"file_bin_rewrite", {3}, "Trying to rewrite unopened file."});
  cases.push_back({"file_bin_size", {40}, "File is not opened."});
  cases.push_back({"file_bin_read_byte", {-1}, "File is not opened."});
  // The older single-file functions report when no file is open.
  cases.push_back({"file_read_string", {}, "File not opened for reading."});
  cases.push_back({"file_write_string", {"x"}, "File not opened for writing."});
  for (E& c : cases) {
    CallReal(c.fn, std::move(c.args));
    EXPECT_TRUE(Reported(c.message)) << c.fn << ": " << c.message;
  }
  EXPECT_EQ(CallReal("file_text_open_read", {"none.txt"}), -1);
  EXPECT_NE(out_.text.find("ERROR!!! :: Failed to open file: none.txt\n"), std::string::npos);
  // A number as the name fails with its own message.
  EXPECT_EQ(CallReal("file_text_open_read", {1.0}), -1);
  EXPECT_NE(out_.text.find("ERROR!!! :: wrong type for filename\n"), std::string::npos);
}

TEST_F(FileBuiltins, TheOlderSingleFile) {
  CallReal("file_open_write", {"old.txt"});
  CallReal("file_write_string", {"line one"});
  CallReal("file_writeln", {});
  CallReal("file_write_real", {3.25});
  CallReal("file_close", {});
  // file_write_real pads to ten characters with four decimals.
  EXPECT_EQ(Get("save/old.txt"), "line one\r\n    3.2500");
  CallReal("file_open_append", {"old.txt"});
  CallReal("file_writeln", {});
  // A 1500-character line tests the read limit.
  CallReal("file_write_string", {std::string(1500, 'x')});
  CallReal("file_close", {});
  CallReal("file_open_read", {"old.txt"});
  EXPECT_EQ(CallText("file_read_string", {}), "line one");
  // read_real skips the line end before the number.
  EXPECT_EQ(CallReal("file_read_real", {}), 3.25);
  EXPECT_EQ(CallText("file_readln", {}), "\n");
  // read_string returns at most 1024 characters, so readln gets the other 476 and reaches the end.
  EXPECT_EQ(CallText("file_read_string", {}).size(), 1024u);
  EXPECT_EQ(CallReal("file_eof", {}), 0);
  EXPECT_EQ(CallText("file_readln", {}).size(), 476u);
  EXPECT_EQ(CallReal("file_eof", {}), 1);
  CallReal("file_close", {});
  CallReal("file_open_write", {"../old.txt"});  // the same policy as every other file
  // Exists looks in root itself, one level above game and save.
  EXPECT_FALSE(Exists("old.txt"));
}

TEST_F(FileBuiltins, NamesRegistryParametersAndEnvironment) {
  struct N {
    const char* fn;
    const char* in;
    const char* out;
  };
  const N names[] = {
      {"filename_name", "C:\\Games\\G\\save.txt", "save.txt"}, {"filename_name", "a/b/c.txt", "c.txt"},
      {"filename_name", "plain", "plain"},                     {"filename_path", "C:\\Games\\G\\save.txt", "C:\\Games\\G\\"},
      {"filename_path", "plain", ""},                           {"filename_dir", "C:\\Games\\G\\save.txt", "C:\\Games\\G"},
      {"filename_dir", "a/b/c.txt", "a/b"},                     {"filename_drive", "C:\\Games\\x", "C:"},
      {"filename_drive", "/home/x", ""},                        {"filename_ext", "a.b.txt", ".txt"},
      {"filename_ext", "dir.d/readme", ""},                     {"filename_ext", "readme", ""},
  };
  // Paths with either separator are split; a drive is only a letter with a colon.
  for (const N& n : names) EXPECT_EQ(CallText(n.fn, {n.in}), n.out) << n.fn << "(" << n.in << ")";
  EXPECT_EQ(CallText("filename_change_ext", {"a.b.txt", ".dat"}), "a.b.dat");
  // A dot is added when the new extension lacks one.
  EXPECT_EQ(CallText("filename_change_ext", {"readme", "txt"}), "readme.txt");

  CallReal("registry_write_string", {"Name", "Ada"});
  CallReal("registry_write_real", {"Score", 12.5});
  // Registry keys match case-insensitively, and a real read as a text shows six decimals.
  EXPECT_EQ(CallText("registry_read_string", {"NAME"}), "Ada");
  EXPECT_EQ(CallText("registry_read_string", {"Score"}), "12.500000");
  EXPECT_EQ(CallReal("registry_read_real", {"score"}), 12.5);
  EXPECT_EQ(CallReal("registry_exists", {"name"}), 1);
  EXPECT_EQ(CallReal("registry_exists", {"none"}), 0);
  EXPECT_EQ(CallText("registry_read_string", {"none"}), "");
  // The _ext forms with "k" find nothing written by the plain forms.
  EXPECT_EQ(CallReal("registry_exists_ext", {"k", "Name"}), 0);
  EXPECT_EQ(CallText("registry_read_string_ext", {"k", "Name"}), "");

  File_SetCommandWords({"/bin/mavrin", "-game", "g.win"});
  // The count includes the program word, so index 2 is the third word; 3 and -1 are out of range
  // and give empty texts.
  EXPECT_EQ(CallReal("parameter_count", {}), 3);
  EXPECT_EQ(CallText("parameter_string", {2}), "g.win");
  EXPECT_EQ(CallText("parameter_string", {3}), "");
  EXPECT_EQ(CallText("parameter_string", {-1}), "");
  ::setenv("MAVRIN_FILE_TEST", "value", 1);
  EXPECT_EQ(CallText("environment_get_variable", {"MAVRIN_FILE_TEST"}), "value");
  EXPECT_EQ(CallText("environment_get_variable", {"MAVRIN_FILE_TEST_NONE"}), "");
}

TEST_F(FileBuiltins, ProgramsStartWithoutAShell) {
  // The arguments reach the program as words; a shell would expand $HOME and run ';'.
  const std::string out = root_ + "/save/out.txt";
  // The words reach sh unexpanded: $0 is "$HOME;x" and $1 is "two", and printf repeats "%s," for
  // each, giving "$HOME;x,two,".
  EXPECT_EQ(CallReal("execute_program", {"/bin/sh", "-c \"printf %s, $0 $1 > " + out + "\" \"$HOME;x\" two", 1}), 0);
  EXPECT_EQ(Get("save/out.txt"), "$HOME;x,two,");
  // A program that cannot start gives -1 and a message on the output console.
  EXPECT_EQ(CallReal("execute_program", {"/nonexistent/program", "", 1}), -1);
  EXPECT_NE(out_.text.find("Cannot execute /nonexistent/program\n"), std::string::npos);
  // Quotes group words and join onto adjacent text, so d"e f" becomes "de f".
  EXPECT_EQ(File_SplitWords("a  \"b c\" d\"e f\""), (std::vector<std::string>{"a", "b c", "de f"}));
  EXPECT_EQ(CallReal("execute_shell", {"/bin/true", ""}), 0);
}

// Hostile names against every function that reads, writes, deletes, renames or
// makes folders: each is refused, and nothing outside the two folders changes.
TEST_F(FileBuiltins, HostileNamesAreRefusedEverywhere) {
  // Links from both folders to outside, a link to the sentinel and a dangling link whose target
  // does not exist, so following any of them would reach or create something outside.
  ASSERT_EQ(::symlink((root_ + "/outside").c_str(), (root_ + "/save/linkout").c_str()), 0);
  ASSERT_EQ(::symlink((root_ + "/outside").c_str(), (root_ + "/game/linkout").c_str()), 0);
  ASSERT_EQ(::symlink((root_ + "/outside/sentinel.txt").c_str(), (root_ + "/save/filelink").c_str()), 0);
  ASSERT_EQ(::symlink((root_ + "/outside/new.txt").c_str(), (root_ + "/save/dangling").c_str()), 0);
  Put("save/mine.txt", "mine");
  // A name under /tmp unique to this process, checked at the end never to have been made.
  const std::string tmpName = "/tmp/mavrin-hostile-" + std::to_string(::getpid());
  const std::vector<std::string> hostile = {
      "../x", "..\\x", "../../x", "a/../../x", "a\\..\\..\\x", "..", "../", "..\\", "/x", tmpName,
      tmpName + "/x", "@/outside/sentinel.txt", "@/outside/new.txt", "@/outside", "@/outside/", "@/gamex/x",
      "@/save/../outside/x", "@/game/../outside/x", "@/save/..", "@/game/..", "linkout/x", "linkout/sentinel.txt",
      "linkout", "filelink", "dangling", "C:\\Windows\\x.txt", "\\\\server\\share\\x", "/etc/passwd",
      "/proc/self/cwd/x", std::string(40, '.') + "/../../x", "x\ny", "x\ry", "\x1b[31m", "x\x7f", "tab\tname",
      std::string(5000, 'a'), "a/" + std::string(3000, 'b'), "../../../../../../../../../../../../../tmp/x",
      "@/outside/../outside/sentinel.txt",
  };
  ASSERT_GE(hostile.size(), 30u);
  // Snapshots taken before the loop; the calls whose results are not checked are judged by these
  // at the end.
  const auto outsideBefore = Snapshot(root_ + "/outside");
  const auto saveBefore = Snapshot(root_ + "/save");
  for (const std::string& raw : hostile) {
    const std::string n = Expand(raw);
    // Long names are cut to 80 characters in failure messages.
    SCOPED_TRACE(n.size() > 80 ? n.substr(0, 80) + "..." : n);
    EXPECT_EQ(CallReal("file_text_open_write", {n}), -1);
    EXPECT_EQ(CallReal("file_text_open_append", {n}), -1);
    EXPECT_EQ(CallReal("file_text_open_read", {n}), -1);
    EXPECT_EQ(CallReal("file_bin_open", {n, 0}), -1);
    EXPECT_EQ(CallReal("file_bin_open", {n, 1}), -1);
    EXPECT_EQ(CallReal("file_bin_open", {n, 2}), -1);
    EXPECT_EQ(CallReal("file_exists", {n}), 0);
    EXPECT_EQ(CallReal("file_delete", {n}), 0);
    EXPECT_EQ(CallReal("file_rename", {n, "got.txt"}), 0);
    // Renaming mine.txt to a refused name must leave it in place, as the last check confirms.
    EXPECT_EQ(CallReal("file_rename", {"mine.txt", n}), 0);
    EXPECT_EQ(CallReal("file_copy", {n, "got.txt"}), -1);
    EXPECT_EQ(CallReal("file_copy", {"mine.txt", n}), -1);
    EXPECT_EQ(CallReal("directory_exists", {n}), 0);
    CallReal("directory_create", {n});
    CallReal("directory_create", {n + "/sub"});
    CallReal("file_open_write", {n});
    // Whether or not the open took, the later snapshots show nothing was written.
    CallReal("file_write_string", {"x"});
    CallReal("file_close", {});
    CallReal("file_open_append", {n});
    CallReal("file_close", {});
    CallReal("file_open_read", {n});
    EXPECT_EQ(CallText("file_read_string", {}), "");
    EXPECT_EQ(CallText("file_find_first", {n, 0}), "");
    EXPECT_EQ(CallText("file_find_first", {n + "/*", 16}), "");
    CallReal("ini_open", {n});
    CallReal("ini_write_string", {"s", "k", "v"});
    CallReal("ini_write_string", {"SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"});
    CallReal("ini_close", {});
    // The whole-file helpers refuse the name too.
    EXPECT_FALSE(WriteWholeFile(n.c_str(), "x", 1));
    size_t len = 0;
    EXPECT_EQ(ReadWholeFileFromSaveArea(n.c_str(), len), nullptr);
    EXPECT_EQ(ReadWholeFileFromGame(n.c_str(), len), nullptr);
  }
  EXPECT_EQ(Snapshot(root_ + "/outside"), outsideBefore);
  EXPECT_EQ(Snapshot(root_ + "/save"), saveBefore);
  std::vector<std::string> top;
  // Nothing new may appear beside the three folders, catching names resolved against root.
  for (const auto& e : std::filesystem::directory_iterator(root_)) top.push_back(e.path().filename());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"game", "outside", "save"}));
  EXPECT_FALSE(std::filesystem::exists(tmpName));
  EXPECT_FALSE(std::filesystem::exists("/x"));
  EXPECT_EQ(Get("save/mine.txt"), "mine");
}

// A write that dies half way, or fails for lack of room, leaves the old file whole.
TEST_F(FileBuiltins, AnInterruptedWriteKeepsTheOldFile) {
  Put("save/big.txt", "the old contents");
  // how 0 kills the child before the close; how 1 lets it finish under a 1 MiB file size limit.
  for (int how : {0, 1}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (how == 1) {
        // With SIGXFSZ ignored, writes past 1,048,576 bytes fail with an error instead of ending
        // the child.
        rlimit lim{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        ::signal(SIGXFSZ, SIG_IGN);
      }
      const int f = static_cast<int>(CallReal("file_text_open_write", {"big.txt"}));
      const std::string chunk(64 * 1024, 'z');
      // 64 chunks of 64 KiB make 4 MiB, past the limit.
      for (int i = 0; i < 64; ++i) CallReal("file_text_write_string", {f, chunk});
      if (how == 0) ::raise(SIGKILL);  // killed before the file is closed
      CallReal("file_text_close", {f});
      // A 4 MiB whole-file write must fail under the limit; exit status 1 flags a success, and
      // _exit skips the child's copy of the test runner's shutdown.
      const bool whole = WriteWholeFile("big.txt", std::string(4 << 20, 'y').data(), 4 << 20);
      ::_exit(whole ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (how == 0) EXPECT_TRUE(WIFSIGNALED(status));
    else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Get("save/big.txt"), "the old contents") << how;
  }
  std::vector<std::string> names;  // searches never show the unfinished file
  // Whatever the children left behind, a search finds only big.txt.
  for (std::string n = CallText("file_find_first", {"*", 0}); !n.empty(); n = CallText("file_find_next", {}))
    names.push_back(n);
  EXPECT_EQ(names, std::vector<std::string>{"big.txt"});
}

}  // namespace
