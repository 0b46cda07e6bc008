// The file built-ins: text and binary file tables, the older single file,
// file and folder operations, searching, names, the registry, the program's
// words and starting programs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "code/error_report.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "file/file.h"
#include "file/files.h"
#include "variable/variable.h"

namespace {

// Ids 1 to 31 index both tables directly, so each array holds kMaxFiles + 1 entries. Text slot 0
// belongs only to the older single-file functions, and FreeTextId never hands it out.
constexpr int kMaxFiles = 31;  // ids 1 .. 31
// A text slot's state decides which half of it is live: kReading uses the in-memory copy and
// kWriting uses the output file. TextFor and Single require the exact state, so a read on a slot
// opened for writing reports an error.
enum TextState { kFree = 0, kReading = 1, kWriting = 2 };

// One text file: its resolved path, the whole file held in memory for reading, and an output file
// that only reaches its target when committed.
struct TextSlot {
  int state = kFree;
  std::string path;
  MemFile in;
  AtomicFile out;
};
// Slot 0 is the older single-file functions' file.
TextSlot g_text[kMaxFiles + 1];

// One binary file. Mode 0 works on the in-memory copy, and modes 1 and 2 work on the output
// stream, so every binary operation branches on mode.
struct BinSlot {
  bool open = false;
  int mode = 0;  // 0 read, 1 write, 2 read and write
  std::string name;
  MemFile in;      // mode 0
  AtomicFile out;  // modes 1 and 2
  // A C stream needs a seek between a write and a following read, and between a read and a
  // following write. read_byte and write_byte use these flags to add fseek(0, SEEK_CUR) when the
  // direction changes; file_bin_seek clears both.
  bool wrote = false, read = false;  // last operation: a stream needs a seek between the two
};
BinSlot g_bin[kMaxFiles + 1];

// Names collected by file_find_first, handed out in order from g_foundNext by file_find_next.
std::vector<std::string> g_found;
size_t g_foundNext = 0;
Registry g_registry;
// Set by File_SetCommandWords and read by parameter_count and parameter_string.
std::vector<std::string> g_words;
std::string g_programDirectory;

void Error(const char* text) { ReportRuntimeError(text, false); }

// Windows text mode: every LF written becomes CR LF.
void WriteText(std::FILE* f, std::string_view s) {
  // Each run of text between newlines goes out in one fwrite. For example, "a\nb" writes "a", then
  // "\r\n", then "b". The final fwrite writes whatever follows the last newline, which may be zero
  // bytes.
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n') continue;
    std::fwrite(s.data() + start, 1, i - start, f);
    std::fwrite("\r\n", 1, 2, f);
    start = i + 1;
  }
  std::fwrite(s.data() + start, 1, s.size() - start, f);
}

// Only a slot that is writing is committed, and a failed commit is only reported on the console.
// Abort, the buffer reset and the state reset run for every slot. That lets shutdown and the
// slot-0 openers call this on a free slot.
void CloseText(TextSlot& t) {
  if (t.state == kWriting && !t.out.Commit())
    OutputConsole.Output("Unable to write file %s\n", t.out.Target().c_str());
  t.out.Abort();
  t.in.Clear();
  t.path.clear();
  t.state = kFree;
}

// Mode 0 never commits because nothing was written. Modes 1 and 2 commit once, and the reset
// leaves the slot closed and reusable.
void CloseBin(BinSlot& b) {
  if (b.open && b.mode != 0 && !b.out.Commit())
    OutputConsole.Output("Unable to write file %s\n", b.out.Target().c_str());
  b.out.Abort();
  b.in.Clear();
  b.name.clear();
  b.open = false;
  b.wrote = b.read = false;
}

// Returns the lowest free id, starting at 1. When all 31 are taken, it reports an error and
// returns -1.
int FreeTextId() {
  for (int i = 1; i <= kMaxFiles; ++i)
    if (g_text[i].state == kFree) return i;
  Error("Cannot open another file (maximum exceeded).");
  return -1;
}

// The id must be in range and its slot must be in exactly the requested state. Otherwise this
// reports an error and returns null, and the callers then skip the operation.
TextSlot* TextFor(const Value& id, int state) {
  const int32_t i = Arg_Index(id);
  if (i >= 1 && i <= kMaxFiles && g_text[i].state == state) return &g_text[i];
  Error(state == kReading ? "File is not opened for reading." : "File not opened for writing.");
  return nullptr;
}

// Like TextFor, but any open mode is accepted.
BinSlot* BinFor(const Value& id) {
  const int32_t i = Arg_Index(id);
  if (i >= 1 && i <= kMaxFiles && g_bin[i].open) return &g_bin[i];
  Error("File is not opened.");
  return nullptr;
}

// A text file opened for writing through a temporary file: from scratch, or
// continuing what the save area holds (else the shipped file).
bool OpenTextForWriting(TextSlot& t, const char* name, bool append) {
  // MapSavePath puts the written file inside the save area, and an empty result means the name was
  // refused. Parent folders are created before the output file is opened.
  const std::string path = MapSavePath(name);
  if (path.empty() || !File_CreateParents(path)) return false;
  OutputConsole.Output("Output file is %s\n", path.c_str());
  std::string copyFrom;
  // When appending and the save area has no copy yet, the shipped game file becomes the starting
  // content. If the save area already holds the file, copyFrom stays empty and that file is
  // continued.
  if (append && !File_IsFile(path)) copyFrom = File_GameFile(name);
  if (!t.out.Open(path, append, copyFrom)) return false;
  // Moves to the end so new text follows the existing content.
  if (append) std::fseek(t.out.Stream(), 0, SEEK_END);
  t.path = path;
  t.state = kWriting;
  return true;
}

// ---- Text files ----------------------------------------------------------------------------------

void F_file_text_open_read(Value& r, CInstance*, CInstance*, int, Value* a) {
  // A name that is not text is reported and gives -1 without taking a slot.
  const char* name = Arg_Text(a[0]);
  if (!name) {
    OutputConsole.Output("ERROR!!! :: wrong type for filename\n");
    Result_Real(r, -1);
    return;
  }
  // The id is picked before loading, but the state only becomes kReading after a successful load.
  // A failed load therefore leaves the slot free.
  const int id = FreeTextId();
  if (id < 0) return Result_Real(r, -1);
  TextSlot& t = g_text[id];
  const std::string path = File_ReadPath(name);
  if (path.empty() || !t.in.LoadFile(path)) {
    OutputConsole.Output("ERROR!!! :: Failed to open file: %s\n", name);
    return Result_Real(r, -1);
  }
  // A leading UTF-8 byte order mark is stepped over so the first read does not return it.
  t.in.SkipByteOrderMark();
  t.path = path;
  t.state = kReading;
  Result_Real(r, id);
}

// Shared by write and append. The result is the slot id, or -1 when no slot is free or the file
// cannot be opened.
void OpenTextWrite(Value& r, const Value& arg, bool append) {
  const int id = FreeTextId();
  if (id < 0) return Result_Real(r, -1);
  Result_Real(r, OpenTextForWriting(g_text[id], Arg_Text(arg), append) ? id : -1);
}
void F_file_text_open_write(Value& r, CInstance*, CInstance*, int, Value* a) { OpenTextWrite(r, a[0], false); }
void F_file_text_open_append(Value& r, CInstance*, CInstance*, int, Value* a) { OpenTextWrite(r, a[0], true); }

// The given text is read as if it were a file. The path stays empty because nothing on disk backs
// it.
void F_file_text_open_from_string(Value& r, CInstance*, CInstance*, int, Value* a) {
  const int id = FreeTextId();
  if (id < 0) return Result_Real(r, -1);
  g_text[id].in.SetText(Arg_TextView(a[0]));
  g_text[id].state = kReading;
  Result_Real(r, id);
}

// An id out of range is an error. An id in range whose slot is already free is reset without
// complaint.
void F_file_text_close(Value&, CInstance*, CInstance*, int, Value* a) {
  const int32_t i = Arg_Index(a[0]);
  if (i < 1 || i > kMaxFiles) return Error("Trying to close unexisting text file.");
  CloseText(g_text[i]);
}

// Gives "" when the id is not open for reading.
void F_file_text_read_string(Value& r, CInstance*, CInstance*, int, Value* a) {
  if (TextSlot* t = TextFor(a[0], kReading)) return Result_Text(r, t->in.ReadString());
  Result_Text(r, "");
}
void F_file_text_read_real(Value& r, CInstance*, CInstance*, int, Value* a) {
  if (TextSlot* t = TextFor(a[0], kReading)) Result_Real(r, t->in.ReadReal());
}
void F_file_text_readln(Value& r, CInstance*, CInstance*, int, Value* a) {
  if (TextSlot* t = TextFor(a[0], kReading)) return Result_Text(r, t->in.ReadLine());
  Result_Text(r, "");
}
// A file that cannot be read counts as ended, so a reading loop stops.
void F_file_text_eof(Value& r, CInstance*, CInstance*, int, Value* a) {
  TextSlot* t = TextFor(a[0], kReading);
  Result_Bool(r, !t || t->in.AtEnd());
}
// True at the end or when the next character is CR or LF. file_text_read_string stops before these
// characters, and file_text_readln consumes them.
void F_file_text_eoln(Value& r, CInstance*, CInstance*, int, Value* a) {
  TextSlot* t = TextFor(a[0], kReading);
  Result_Bool(r, !t || t->in.AtEnd() || t->in.Peek() == '\r' || t->in.Peek() == '\n');
}
void F_file_text_write_string(Value&, CInstance*, CInstance*, int, Value* a) {
  if (TextSlot* t = TextFor(a[0], kWriting)) WriteText(t->out.Stream(), Arg_TextView(a[1]));
}
void F_file_text_write_real(Value&, CInstance*, CInstance*, int, Value* a) {
  // Each real is written with %g and a trailing space, so 2.5 becomes "2.5 ". This keeps
  // consecutive reals apart for read_real.
  if (TextSlot* t = TextFor(a[0], kWriting)) std::fprintf(t->out.Stream(), "%g ", Arg_Real(a[1]));
}
void F_file_text_writeln(Value&, CInstance*, CInstance*, int, Value* a) {
  if (TextSlot* t = TextFor(a[0], kWriting)) WriteText(t->out.Stream(), "\n");
}

// ---- Binary files --------------------------------------------------------------------------------

void F_file_bin_open(Value& r, CInstance*, CInstance*, int, Value* a) {
  // Looks for the lowest closed binary slot. This table is separate from the text table, so text
  // id 1 and binary id 1 can both be open.
  int id = -1;
  for (int i = 1; i <= kMaxFiles && id < 0; ++i)
    if (!g_bin[i].open) id = i;
  if (id < 0) {
    Error("Cannot open another file (maximum exceeded).");
    return Result_Real(r, -1);
  }
  BinSlot& b = g_bin[id];
  // Resets the slot's members before use. Since the slot is not open, nothing is committed.
  CloseBin(b);  // anything stale in the slot
  const char* name = Arg_Text(a[0]);
  // A mode other than 0, 1 or 2 leaves ok false and fails.
  const int mode = Arg_Index(a[1]);
  bool ok = false;
  if (name && mode == 0) {
    ok = b.in.LoadFile(File_ReadPath(name));
  } else if (name && (mode == 1 || mode == 2)) {
    // Writing always lands in the save area; reading and writing starts from
    // the save area's file, else from the shipped one.
    const std::string path = MapSavePath(name);
    const std::string copyFrom = mode == 2 && !File_IsFile(path) ? File_GameFile(name) : std::string();
    // The second argument is true only for mode 2, just as append is for text files, so mode 1
    // starts from an empty file.
    ok = !path.empty() && File_CreateParents(path) && b.out.Open(path, mode == 2, copyFrom);
  }
  if (!ok) {
    OutputConsole.Output("Error opening binary file %s\n", name ? name : "");
    return Result_Real(r, -1);
  }
  b.open = true;
  b.mode = mode;
  // The name is kept so that file_bin_rewrite can map a mode 0 file into the save area.
  b.name = name;
  Result_Real(r, id);
}

void F_file_bin_rewrite(Value&, CInstance*, CInstance*, int, Value* a) {
  // Truncates the file, and the slot always ends in mode 2. On failure the slot is closed with
  // nothing committed.
  const int32_t i = Arg_Index(a[0]);
  if (i < 1 || i > kMaxFiles || !g_bin[i].open) return Error("Trying to rewrite unopened file.");
  BinSlot& b = g_bin[i];
  // A mode 0 file may have been read from the shipped files, so its target is mapped into the save
  // area. Modes 1 and 2 reuse their current target.
  const std::string path = b.mode == 0 ? MapSavePath(b.name.c_str()) : b.out.Target();
  // The old output is aborted rather than committed before the target is reopened.
  b.out.Abort();
  b.in.Clear();
  if (path.empty() || !File_CreateParents(path) || !b.out.Open(path, false)) {
    OutputConsole.Output("Error opening binary file %s\n", b.name.c_str());
    b.open = false;
    return;
  }
  b.mode = 2;
}

void F_file_bin_close(Value&, CInstance*, CInstance*, int, Value* a) {
  const int32_t i = Arg_Index(a[0]);
  if (i < 1 || i > kMaxFiles || !g_bin[i].open) return Error("Trying to close unopened file.");
  CloseBin(g_bin[i]);
}

void F_file_bin_seek(Value&, CInstance*, CInstance*, int, Value* a) {
  BinSlot* b = BinFor(a[0]);
  if (!b) return;
  // The position is rounded and clamped at zero. For example, -3.6 gives 0 and 7.4 gives 7.
  const int64_t pos = std::max<int64_t>(0, RoundToInt64(Arg_Real(a[1])));
  if (b->mode == 0) b->in.Seek(static_cast<size_t>(pos));
  else std::fseek(b->out.Stream(), static_cast<long>(pos), SEEK_SET);
  // A seek satisfies the stream's rule for switching direction, so both flags start over.
  b->wrote = b->read = false;
}

void F_file_bin_size(Value& r, CInstance*, CInstance*, int, Value* a) {
  BinSlot* b = BinFor(a[0]);
  if (!b) return;
  if (b->mode == 0) return Result_Real(r, static_cast<double>(b->in.Size()));
  // Remembers the current position, seeks to the end, reads that offset and returns to the saved
  // position. The size therefore includes bytes written so far but not yet committed.
  std::FILE* f = b->out.Stream();
  long at = std::ftell(f);
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, at, SEEK_SET);
  Result_Real(r, static_cast<double>(size));
}

void F_file_bin_position(Value& r, CInstance*, CInstance*, int, Value* a) {
  BinSlot* b = BinFor(a[0]);
  if (!b) return;
  Result_Real(r, b->mode == 0 ? static_cast<double>(b->in.Position()) : static_cast<double>(std::ftell(b->out.Stream())));
}

void F_file_bin_read_byte(Value& r, CInstance*, CInstance*, int, Value* a) {
  BinSlot* b = BinFor(a[0]);
  if (!b) return;
  // c stays -1 for mode 1, which has nothing to read, and at the end of a mode 0 file. Both cases
  // reach the error below.
  int c = -1;
  if (b->mode == 0) {
    if (!b->in.AtEnd()) c = b->in.ReadChar();
  } else if (b->mode == 2) {
    // After a write, a seek to the current position is needed before fgetc.
    if (b->wrote) std::fseek(b->out.Stream(), 0, SEEK_CUR);
    b->wrote = false;
    b->read = true;
    c = std::fgetc(b->out.Stream());
    if (c == EOF) c = -1;
  }
  if (c < 0) return Error("Error reading byte.");
  Result_Real(r, c);
}

void F_file_bin_write_byte(Value&, CInstance*, CInstance*, int, Value* a) {
  BinSlot* b = BinFor(a[0]);
  // Writes to a mode 0 file are ignored without an error.
  if (!b || b->mode == 0) return;
  if (b->read) std::fseek(b->out.Stream(), 0, SEEK_CUR);
  b->read = false;
  b->wrote = true;
  // The value is rounded and only its low 8 bits are kept. For example, 300 writes 44 and -1
  // writes 255.
  std::fputc(static_cast<int>(static_cast<uint32_t>(RoundToInt64(Arg_Real(a[1]))) & 0xFF), b->out.Stream());
}

// ---- The older single file (slot 0) --------------------------------------------------------------

// The name goes through the same policy as every other: read from the save
// area or the game's files, written into the save area.
void F_file_open_read(Value&, CInstance*, CInstance*, int, Value* a) {
  // Slot 0 is always closed first, so opening again commits whatever the previous write file held.
  TextSlot& t = g_text[0];
  CloseText(t);
  const char* name = Arg_Text(a[0]);
  const std::string path = name ? File_ReadPath(name) : std::string();
  // On failure the slot stays free without a message, and later reads then report that no file is
  // open.
  if (path.empty() || !t.in.LoadFile(path)) return;
  // CR LF pairs become a single LF, so the reading functions below see one character per line
  // break.
  t.in.JoinLineBreaks();
  t.path = path;
  t.state = kReading;
}
void F_file_open_write(Value&, CInstance*, CInstance*, int, Value* a) {
  CloseText(g_text[0]);
  OpenTextForWriting(g_text[0], Arg_Text(a[0]), false);
}
void F_file_open_append(Value&, CInstance*, CInstance*, int, Value* a) {
  CloseText(g_text[0]);
  OpenTextForWriting(g_text[0], Arg_Text(a[0]), true);
}
void F_file_close(Value&, CInstance*, CInstance*, int, Value*) { CloseText(g_text[0]); }

// Like TextFor, but fixed to slot 0.
TextSlot* Single(int state) {
  if (g_text[0].state == state) return &g_text[0];
  Error(state == kReading ? "File not opened for reading." : "File not opened for writing.");
  return nullptr;
}
void F_file_eof(Value& r, CInstance*, CInstance*, int, Value*) {
  TextSlot* t = Single(kReading);
  Result_Bool(r, !t || t->in.AtEnd());
}
void F_file_read_string(Value& r, CInstance*, CInstance*, int, Value*) {
  TextSlot* t = Single(kReading);
  std::string s;
  if (t) {
    // Reads at most 1024 characters, up to a line break. It then consumes one CR and one LF, so
    // "ab\r\ncd" gives "ab" and the next call gives "cd". Unlike file_text_read_string, this moves
    // past the break.
    while (s.size() < 1024 && !t->in.AtEnd() && t->in.Peek() != '\r' && t->in.Peek() != '\n')
      s += static_cast<char>(t->in.ReadChar());
    if (t->in.Peek() == '\r') t->in.ReadChar();
    if (t->in.Peek() == '\n') t->in.ReadChar();
  }
  Result_Text(r, s);
}
void F_file_readln(Value& r, CInstance*, CInstance*, int, Value*) {
  TextSlot* t = Single(kReading);
  std::string s;
  // The LF stays in the result. A line longer than 1024 characters is split across calls.
  while (t && s.size() < 1024 && !t->in.AtEnd()) {
    s += static_cast<char>(t->in.ReadChar());
    if (s.back() == '\n') break;
  }
  Result_Text(r, s);
}
void F_file_read_real(Value& r, CInstance*, CInstance*, int, Value*) {
  if (TextSlot* t = Single(kReading)) Result_Real(r, t->in.ReadReal());
}
void F_file_write_string(Value&, CInstance*, CInstance*, int, Value* a) {
  if (TextSlot* t = Single(kWriting)) WriteText(t->out.Stream(), Arg_TextView(a[0]));
}
void F_file_write_real(Value&, CInstance*, CInstance*, int, Value* a) {
  // Uses a width of 10 with 4 decimals and no separator, so 3.5 becomes "    3.5000".
  if (TextSlot* t = Single(kWriting)) std::fprintf(t->out.Stream(), "%10.4f", Arg_Real(a[0]));
}
void F_file_writeln(Value&, CInstance*, CInstance*, int, Value*) {
  if (TextSlot* t = Single(kWriting)) WriteText(t->out.Stream(), "\n");
}

// ---- Files and folders ---------------------------------------------------------------------------

void F_file_exists(Value& r, CInstance*, CInstance*, int, Value* a) {
  const char* name = Arg_Text(a[0]);
  // Uses the same lookup as the read openers, so a file in the save area or among the game's files
  // counts.
  Result_Bool(r, name && !File_ReadPath(name).empty());
}

void F_file_delete(Value& r, CInstance*, CInstance*, int, Value* a) {
  const char* name = Arg_Text(a[0]);
  // Only a file in the save area can be deleted. File_ForgetListings runs after every attempt,
  // whether or not it succeeded.
  const std::string path = name ? File_SaveAreaFile(name) : std::string();
  const bool ok = !path.empty() && std::remove(path.c_str()) == 0;
  File_ForgetListings();
  Result_Bool(r, ok);
}

// Renaming never replaces another file.
void F_file_rename(Value& r, CInstance*, CInstance*, int, Value* a) {
  const char* from = Arg_Text(a[0]);
  const char* to = Arg_Text(a[1]);
  const std::string src = from ? File_SaveAreaFile(from) : std::string();
  if (src.empty() || !to) return Result_Bool(r, false);
  const std::string dst = MapSavePath(to);
  // The destination must not already exist as a file or a folder.
  const bool ok = !dst.empty() && !File_IsFile(dst) && !File_IsDirectory(dst) && std::rename(src.c_str(), dst.c_str()) == 0;
  File_ForgetListings();
  Result_Bool(r, ok);
}

void F_file_copy(Value& r, CInstance*, CInstance*, int, Value* a) {
  const char* from = Arg_Text(a[0]);
  const char* to = Arg_Text(a[1]);
  // The source may come from the save area or the game's files. The destination is written through
  // an AtomicFile in the save area.
  const std::string src = from ? File_ReadPath(from) : std::string();
  std::FILE* in = src.empty() ? nullptr : std::fopen(src.c_str(), "rb");
  if (!in) {
    OutputConsole.Output("Unable to open source file %s\n", from ? from : "");
    return Result_Real(r, -1);
  }
  AtomicFile out;
  const std::string dst = to ? MapSavePath(to) : std::string();
  if (dst.empty() || !out.Open(dst, false)) {
    std::fclose(in);
    OutputConsole.Output("Unable to open destination file %s\n", to ? to : "");
    return Result_Real(r, -1);
  }
  char buf[4096];
  size_t n;
  bool ok = true;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out.Stream()) == n;
  ok = ok && !std::ferror(in);
  std::fclose(in);
  // Commit runs only when every chunk was written in full and the source read without error.
  if (!ok || !out.Commit()) {
    OutputConsole.Output("Unable to open destination file %s\n", to);
    return Result_Real(r, -1);
  }
  // Returns 0 on success and -1 on any failure.
  Result_Real(r, 0);
}

void F_directory_exists(Value& r, CInstance*, CInstance*, int, Value* a) {
  const char* name = Arg_Text(a[0]);
  // True when the folder exists in either the save area or the game's files.
  Result_Bool(r, name && (File_IsDirectory(MapSavePath(name)) || File_IsDirectory(MapGamePath(name))));
}

void F_directory_create(Value&, CInstance*, CInstance*, int, Value* a) {
  const char* name = Arg_Text(a[0]);
  const std::string path = name ? MapSavePath(name) : std::string();
  // Folders are only ever created inside the save area.
  if (!path.empty()) CreateDirectories(path);
}

// The attribute bits (AND 0x37) of a file in the save area, else among the
// game's files, that are also in the mask.
void F_file_attributes(Value& r, CInstance*, CInstance*, int, Value* a) {
  const char* name = Arg_Text(a[0]);
  if (!name) return;
  std::string path = MapSavePath(name);
  uint32_t bits = File_Attributes(path);
  // File_Attributes always sets the directory or archive bit for a path it can stat, so zero means
  // the save area has no such file. The game's files are tried next.
  if (!bits) bits = File_Attributes(MapGamePath(name));
  Result_Real(r, bits & 0x37u & static_cast<uint32_t>(Arg_Index(a[1])));
}

// ---- Searching -----------------------------------------------------------------------------------

void Search(const std::string& mapped, uint32_t attr) {
  if (mapped.empty()) return;
  size_t cut = mapped.find_last_of('/');
  File_SearchFolder(mapped.substr(0, cut), mapped.substr(cut + 1), attr, g_found);
}

void F_file_find_first(Value& r, CInstance*, CInstance*, int, Value* a) {
  // Each new search discards the previous results.
  g_found.clear();
  g_foundNext = 0;
  const char* mask = Arg_Text(a[0]);
  const uint32_t attr = static_cast<uint32_t>(Arg_Index(a[1]));
  if (mask) {
    // The save area is searched before the game's files. File_SearchFolder skips names already
    // listed, so a file present in both places appears once.
    Search(MapSavePath(mask), attr);
    Search(MapGamePath(mask), attr);
  }
  // Hands out the first name and moves the cursor forward, or gives "" when nothing matched.
  Result_Text(r, g_found.empty() ? std::string() : g_found[g_foundNext++]);
}

void F_file_find_next(Value& r, CInstance*, CInstance*, int, Value*) {
  // Once the list is used up, every call gives "".
  Result_Text(r, g_foundNext < g_found.size() ? g_found[g_foundNext++] : std::string());
}

void F_file_find_close(Value&, CInstance*, CInstance*, int, Value*) {
  g_found.clear();
  g_foundNext = 0;
}

// ---- Names ---------------------------------------------------------------------------------------

template <std::string (*F)(std::string_view)>
void NameFn(Value& r, CInstance*, CInstance*, int, Value* a) {
  // One wrapper per single-argument name function, instantiated in the table below.
  Result_Text(r, F(Arg_TextView(a[0])));
}
void F_filename_change_ext(Value& r, CInstance*, CInstance*, int, Value* a) {
  Result_Text(r, Filename_ChangeExt(Arg_TextView(a[0]), Arg_TextView(a[1])));
}

// ---- Programs, parameters, environment ----------------------------------------------------------

void Execute(Value& r, const Value& prog, const Value& args, bool wait) {
  // The argument text is split into words by File_SplitWords. The result is -1 with a console
  // message when the program cannot be started, and 0 otherwise.
  const std::string program(Arg_TextView(prog));
  if (!File_Execute(program, std::string(Arg_TextView(args)), wait)) {
    OutputConsole.Output("Cannot execute %s\n", program.c_str());
    return Result_Real(r, -1);
  }
  Result_Real(r, 0);
}
void F_execute_program(Value& r, CInstance*, CInstance*, int, Value* a) { Execute(r, a[0], a[1], Arg_Bool(a[2])); }
// The shell variant never waits for the program to finish.
void F_execute_shell(Value& r, CInstance*, CInstance*, int, Value* a) { Execute(r, a[0], a[1], false); }

void F_parameter_count(Value& r, CInstance*, CInstance*, int, Value*) {
  Result_Real(r, static_cast<double>(g_words.size()));
}
void F_parameter_string(Value& r, CInstance*, CInstance*, int, Value* a) {
  const int32_t n = Arg_Index(a[0]);
  // Index 0 is the program's path, and an index out of range gives "".
  Result_Text(r, n >= 0 && static_cast<size_t>(n) < g_words.size() ? g_words[n] : std::string());
}

void F_environment_get_variable(Value& r, CInstance*, CInstance*, int, Value* a) {
  const std::string name(Arg_TextView(a[0]));
  // An empty name gives "" without calling getenv.
  const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
  Result_Text(r, v ? v : "");
}

// ---- Registry ------------------------------------------------------------------------------------

void F_registry_write_string(Value&, CInstance*, CInstance*, int, Value* a) {
  // Names match case-insensitively, so a write replaces any entry that differs only in case.
  g_registry.Write(Arg_TextView(a[0]), Arg_TextView(a[1]));
}
void F_registry_write_real(Value&, CInstance*, CInstance*, int, Value* a) {
  char buf[512];
  // Written with %f and six decimals, so 2.5 is stored as "2.500000".
  std::snprintf(buf, sizeof buf, "%f", Arg_Real(a[1]));
  g_registry.Write(Arg_TextView(a[0]), buf);
}
void F_registry_read_string(Value& r, CInstance*, CInstance*, int, Value* a) {
  const std::string* v = g_registry.Read(Arg_TextView(a[0]));
  Result_Text(r, v ? *v : std::string());
}
void F_registry_read_real(Value& r, CInstance*, CInstance*, int, Value* a) {
  const std::string* v = g_registry.Read(Arg_TextView(a[0]));
  // A missing key gives 0, and atof gives 0 for text that is not a number.
  Result_Real(r, v ? std::atof(v->c_str()) : 0);
}
void F_registry_exists(Value& r, CInstance*, CInstance*, int, Value* a) {
  Result_Bool(r, g_registry.Read(Arg_TextView(a[0])) != nullptr);
}
// Always gives "".
void F_registry_read_string_ext(Value& r, CInstance*, CInstance*, int, Value*) { Result_Text(r, ""); }
// Has no effect and sets no result.
void F_registry_nothing(Value&, CInstance*, CInstance*, int, Value*) {}

// Each entry holds the game-side name, the handler and the number of arguments.
const BuiltinDef kFile[] = {
    {"file_bin_open", F_file_bin_open, 2},
    {"file_bin_rewrite", F_file_bin_rewrite, 1},
    {"file_bin_close", F_file_bin_close, 1},
    {"file_bin_position", F_file_bin_position, 1},
    {"file_bin_size", F_file_bin_size, 1},
    {"file_bin_seek", F_file_bin_seek, 2},
    {"file_bin_read_byte", F_file_bin_read_byte, 1},
    {"file_bin_write_byte", F_file_bin_write_byte, 2},
    {"file_text_open_from_string", F_file_text_open_from_string, 1},
    {"file_text_open_read", F_file_text_open_read, 1},
    {"file_text_open_write", F_file_text_open_write, 1},
    {"file_text_open_append", F_file_text_open_append, 1},
    {"file_text_close", F_file_text_close, 1},
    {"file_text_read_string", F_file_text_read_string, 1},
    {"file_text_read_real", F_file_text_read_real, 1},
    {"file_text_readln", F_file_text_readln, 1},
    {"file_text_eof", F_file_text_eof, 1},
    {"file_text_eoln", F_file_text_eoln, 1},
    {"file_text_write_string", F_file_text_write_string, 2},
    {"file_text_write_real", F_file_text_write_real, 2},
    {"file_text_writeln", F_file_text_writeln, 1},
    {"file_open_read", F_file_open_read, 1},
    {"file_open_write", F_file_open_write, 1},
    {"file_open_append", F_file_open_append, 1},
    {"file_close", F_file_close, 0},
    {"file_read_string", F_file_read_string, 0},
    {"file_read_real", F_file_read_real, 0},
    {"file_readln", F_file_readln, 0},
    {"file_write_string", F_file_write_string, 1},
    {"file_write_real", F_file_write_real, 1},
    {"file_writeln", F_file_writeln, 0},
    {"file_eof", F_file_eof, 0},
    {"file_exists", F_file_exists, 1},
    {"file_delete", F_file_delete, 1},
    {"file_rename", F_file_rename, 2},
    {"file_copy", F_file_copy, 2},
    {"directory_exists", F_directory_exists, 1},
    {"directory_create", F_directory_create, 1},
    {"file_find_first", F_file_find_first, 2},
    {"file_find_next", F_file_find_next, 0},
    {"file_find_close", F_file_find_close, 0},
    {"file_attributes", F_file_attributes, 2},
    {"filename_name", NameFn<Filename_Name>, 1},
    {"filename_path", NameFn<Filename_Path>, 1},
    {"filename_dir", NameFn<Filename_Dir>, 1},
    {"filename_drive", NameFn<Filename_Drive>, 1},
    {"filename_ext", NameFn<Filename_Ext>, 1},
    {"filename_change_ext", F_filename_change_ext, 2},
    {"execute_program", F_execute_program, 3},
    {"execute_shell", F_execute_shell, 2},
    {"parameter_count", F_parameter_count, 0},
    {"parameter_string", F_parameter_string, 1},
    {"environment_get_variable", F_environment_get_variable, 1},
    {"registry_write_string", F_registry_write_string, 2},
    {"registry_write_real", F_registry_write_real, 2},
    {"registry_read_string", F_registry_read_string, 1},
    {"registry_read_real", F_registry_read_real, 1},
    {"registry_exists", F_registry_exists, 1},
    {"registry_write_string_ext", F_registry_nothing, 3},
    {"registry_write_real_ext", F_registry_nothing, 3},
    {"registry_read_string_ext", F_registry_read_string_ext, 2},
    {"registry_read_real_ext", F_registry_nothing, 2},
    {"registry_exists_ext", F_registry_nothing, 2},
    {"registry_set_root", F_registry_nothing, 1},
};

bool GetTempDirectory(CInstance*, int32_t, Value* out) {
  *out = Value_String(File_TempDirectory().c_str());
  return true;
}
bool GetWorkingDirectory(CInstance*, int32_t, Value* out) {
  // Falls back to the game folder when no working directory is set.
  const GameFolders& f = File_Folders();
  *out = Value_String((f.workingDirectory.empty() ? f.gameFolder : f.workingDirectory).c_str());
  return true;
}
bool GetProgramDirectory(CInstance*, int32_t, Value* out) {
  *out = Value_String(g_programDirectory.c_str());
  return true;
}

}  // namespace

std::span<const BuiltinDef> File_Builtins() { return kFile; }

void File_BindVariables() {
  Variable_BindBuiltin("temp_directory", GetTempDirectory, nullptr);
  Variable_BindBuiltin("working_directory", GetWorkingDirectory, nullptr);
  Variable_BindBuiltin("program_directory", GetProgramDirectory, nullptr);
}

// Replaces any earlier list of words.
void File_SetCommandWords(std::vector<std::string> words) { g_words = std::move(words); }
void File_SetProgramDirectory(std::string folder) { g_programDirectory = std::move(folder); }

void Ini_Shutdown();

// The text and binary slots, including slot 0, are closed first, so every file still being written
// gets its Commit before the other cleanup runs. File_ReapPrograms then collects any started
// programs that have already exited.
void File_Shutdown() {
  for (TextSlot& t : g_text) CloseText(t);
  for (BinSlot& b : g_bin) CloseBin(b);
  g_found.clear();
  g_foundNext = 0;
  g_registry.Clear();
  Ini_Shutdown();
  File_ClearAllowLists();
  File_ForgetListings();
  File_RemoveTempDirectory();
  File_ReapPrograms();
}
