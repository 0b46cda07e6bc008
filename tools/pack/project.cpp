/*
 * Turns a project manifest (a JSON file in a folder, or a one-file game turned into the same JSON
 * shape) into game data bytes, and reports problems as file:line:column errors. Pack picks the
 * one-file or folder route by the path's extension, and both routes end in PackManifest.
 * PackManifest checks the top-level keys with ProjectReader, then hands the manifest to
 * ProjectGraphics, ReadPaths, ProjectSounds and ProjectCode in a fixed order, so each later reader
 * knows the names and indexes of the earlier ones. Code is compiled even when the manifest had
 * errors, so one run reports everything, but nothing is written unless every check passes. Errors
 * are sorted by file and position before the result is returned.
 */
#include "pack/project.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <new>
#include <stdexcept>
#include <fstream>
#include <set>
#include <sstream>

#include "core/numeric.h"
#include "pack/json.h"
#include "pack/project_code.h"
#include "pack/project_graphics.h"
#include "pack/one_file.h"
#include "pack/paths_writer.h"
#include "pack/sounds_writer.h"
#include "core/suggest.h"
#include "pack/writer.h"

// Builds the text from the error's own fields, e.g. "game/project.json:12:5: unknown key"; the
// line and column are those of the JSON value the error was attached to.
std::string PackError::Format() const {
  std::ostringstream s;
  s << file << ':' << line << ':' << column << ": " << message;
  return s.str();
}

namespace {

// Appends errors to the PackResult it was given, tagged with the manifest's path, so that result
// must outlive the reader. Each helper leaves its output untouched when the key is absent or the
// value has the wrong type, so defaults set by the caller stay in place.
class ProjectReader {
 public:
  ProjectReader(std::string file, PackResult& result) : file_(std::move(file)), r_(result) {}

  void Error(const JsonValue& at, const std::string& message) {
    r_.errors.push_back(PackError{file_, at.line, at.column, message});
  }

  // Reports keys that the object does not allow.
  void CheckKeys(const JsonValue& obj, const std::vector<std::string>& allowed) {
    // obj.keys and obj.items are parallel, so index i gives both the key and the value the error
    // is reported at; the did-you-mean hint is drawn from the allowed list.
    for (size_t i = 0; i < obj.keys.size(); ++i)
      if (std::find(allowed.begin(), allowed.end(), obj.keys[i]) == allowed.end())
        Error(obj.items[i], "unknown key \"" + obj.keys[i] + "\"" + Suggest_DidYouMean(obj.keys[i], allowed));
  }

  // Returns false after reporting, so callers skip reading the members of a value that is not an
  // object.
  bool Object(const JsonValue& v, const char* what) {
    if (v.kind == JsonValue::Kind::Object) return true;
    Error(v, std::string(what) + " must be an object");
    return false;
  }

  void String(const JsonValue& obj, const char* key, std::string& out) {
    if (const JsonValue* v = obj.Find(key)) {
      if (v->kind == JsonValue::Kind::String) out = v->text;
      else Error(*v, std::string("\"") + key + "\" must be a string");
    }
  }

  // A whole number is one that survives a round trip through int64_t: 7 passes, while 7.5 becomes
  // 7 and fails. The bounds are checked on the double before the cast to Int, and the message
  // quotes them, e.g. "must be a whole number from 1 to 13" for version.
  template <class Int>
  void Integer(const JsonValue& obj, const char* key, Int& out, double lo, double hi) {
    if (const JsonValue* v = obj.Find(key)) {
      if (v->kind != JsonValue::Kind::Number || v->number != static_cast<double>(static_cast<int64_t>(v->number)) ||
          v->number < lo || v->number > hi)
        Error(*v, std::string("\"") + key + "\" must be a whole number from " + FormatShortest(lo) + " to " +
                      FormatShortest(hi));
      else
        out = static_cast<Int>(v->number);
    }
  }

  // Stores 1 or 0 into a 32-bit word, the form the OPTN option words take.
  void Bool(const JsonValue& obj, const char* key, uint32_t& word) {
    if (const JsonValue* v = obj.Find(key)) {
      if (v->kind == JsonValue::Kind::Bool) word = v->boolean ? 1 : 0;
      else Error(*v, std::string("\"") + key + "\" must be true or false");
    }
  }
  // Starts from the current value of out, so an absent key keeps the caller's default.
  void Bool(const JsonValue& obj, const char* key, bool& out) {
    uint32_t w = out;
    Bool(obj, key, w);
    out = w != 0;
  }

 private:
  std::string file_;
  PackResult& r_;
};

// A letter or underscore followed by letters, digits or underscores: "_a1" passes, while "2x"
// fails.
bool IsIdentifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// A name names one resource of one kind: the compiler looks names up across all
// kinds, so a second use of a name is reported where it appears.
void CheckResourceNames(const JsonValue& root, ProjectReader& pr) {
  // Each manifest section paired with the word that the duplicate message uses for it.
  static const std::pair<const char*, const char*> kKinds[] = {
      {"sprites", "sprite"}, {"backgrounds", "background"}, {"objects", "object"},
      {"scripts", "script"}, {"timeLines", "time line"},    {"rooms", "room"}, {"fonts", "font"},
      {"paths", "path"},
      {"sounds", "sound"}};
  struct Use {
    JsonValue::Place at;
    const std::string* name;
    const char* kind;
  };
  std::vector<Use> uses;
  // Gathers every key of every section with its place in the file; a section that is absent or not
  // an object is skipped here.
  for (auto [key, kind] : kKinds) {
    const JsonValue* list = root.Find(key);
    if (!list || !list->IsObject()) continue;
    for (size_t i = 0; i < list->keys.size(); ++i) uses.push_back({list->KeyPlace(i), &list->keys[i], kind});
  }
  std::stable_sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) {
    return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
  });
  // Holds pointers into uses, which is not resized after sorting, so they stay valid.
  std::map<std::string, const Use*> first;
  for (const Use& u : uses) {
    auto [it, fresh] = first.emplace(*u.name, &u);
    if (fresh) continue;
    // A bare JsonValue carries the key's place, so the error points at the duplicate name itself
    // rather than at its value.
    JsonValue where;
    where.line = u.at.line;
    where.column = u.at.column;
    pr.Error(where, "duplicate resource name \"" + *u.name + "\": already the " + it->second->kind + " at line " +
                        std::to_string(it->second->at.line));
  }
}
}  // namespace

namespace {
PackResult PackManifest(const JsonValue& root, const std::string& path, const std::string& projectDir, bool forceText,
                        bool native, bool sourceLines);
}  // namespace

// The word index is the option's byte offset divided by 4, e.g. altEnterFullScreen at 0x3C fills
// word 15. windowColour is the only entry read as a number, from 0 to 16777215.
std::span<const GameOptionKey> GameOptionKeys() {
  static const GameOptionKey kKeys[] = {
      {"fullScreen", 0x00 / 4, true},         {"newAudio", 0x08 / 4, true},
      {"showCursor", 0x10 / 4, true},         {"windowColour", 0x20 / 4, false},
      {"altEnterFullScreen", 0x3C / 4, true}, {"freezeWhenInactive", 0x58 / 4, true},
      {"errorsFatal", 0x80 / 4, true},        {"unsetVariableError", 0x84 / 4, true}};
  return kKeys;
}

namespace {
// Errors in the order of the files and the places in them, whichever phase found them.
void SortErrors(PackResult& r) {
  // Stable, so errors at the same place keep the order in which they were found.
  std::stable_sort(r.errors.begin(), r.errors.end(), [](const PackError& a, const PackError& b) {
    if (a.file != b.file) return a.file < b.file;
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
}

bool IsDirectory(const std::string& path) {
  // stat fails for a missing path, which then does not count as a directory.
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

// Longer than four characters, so a bare ".zol" name is not taken as a game.
bool Pack_IsOneFile(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".zol") == 0; }

PackResult Pack(const std::string& path, bool forceText, bool native, bool sourceLines) {
  return Pack_IsOneFile(path) ? PackOneFile(path, forceText, sourceLines) : PackProject(path, forceText, native, sourceLines);
}

PackResult PackProject(const std::string& project, bool forceText, bool native, bool sourceLines) {
  PackResult result;
  // A folder holds project.json; any other path is the manifest itself.
  std::string path = project, projectDir = project;
  // A folder such as "games/foo" reads games/foo/project.json; a path that does not end in .json
  // is also treated as a folder.
  if (IsDirectory(project) || !project.ends_with(".json")) {
    path = project + "/project.json";
  } else {
    // "games/foo/main.json" gives the folder "games/foo", "main.json" gives "." and "/main.json"
    // gives "/"; code files named in the manifest are looked up relative to this folder.
    size_t slash = project.find_last_of('/');
    projectDir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : project.substr(0, slash);
  }
  // A missing or unreadable manifest is reported at 1:1, and nothing else is tried.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.errors.push_back(PackError{path, 1, 1, "cannot open the project file"});
    return result;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  JsonValue root;
  JsonError je;
  // A syntax error stops here, and the manifest is not read in part.
  if (!ParseJson(ss.str(), root, je)) {
    result.errors.push_back(PackError{path, je.line, je.column, je.message});
    return result;
  }
  result = PackManifest(root, path, projectDir, forceText, native, sourceLines);
  // Each reader appends its errors in its own phase; sorting merges them into file order.
  SortErrors(result);
  return result;
}

namespace {
PackResult PackManifest(const JsonValue& root, const std::string& path, const std::string& projectDir, bool forceText,
                        bool native, bool sourceLines) {
  PackResult result;
  ProjectReader pr(path, result);
  // A root that is not an object gives only this error, since every later step reads it as an
  // object.
  if (!pr.Object(root, "the project")) return result;
  pr.CheckKeys(root, {"name", "displayName", "gameId", "version", "debug", "window", "options", "constants", "textCode",
                      "scripts", "objects", "timeLines", "rooms", "sprites", "backgrounds", "fonts", "paths", "sounds"});

  Gen8Fields gen;
  OptnFields opt;
  pr.String(root, "name", gen.gameName);
  // fileName and displayName default to the game name; only displayName can be set on its own.
  gen.fileName = gen.gameName;
  gen.displayName = gen.gameName;
  pr.String(root, "displayName", gen.displayName);
  pr.Integer(root, "gameId", gen.gameId, 0, 4294967295.0);
  pr.Integer(root, "version", gen.version, 1, 13);
  bool debug = false;
  pr.Bool(root, "debug", debug);
  // The manifest names the flag debug and the header field is its inverse, so a missing key leaves
  // the debugger disabled.
  gen.debuggerDisabled = !debug;
  // Without a window size the window takes the first room's size.
  bool windowWidth = false, windowHeight = false;
  if (const JsonValue* w = root.Find("window"); w && pr.Object(*w, "\"window\"")) {
    pr.CheckKeys(*w, {"width", "height"});
    // Presence is recorded, not validity: a width that is present but invalid still keeps the
    // first room's width from being used, and its error stops the pack before anything is written.
    windowWidth = w->Find("width") != nullptr;
    windowHeight = w->Find("height") != nullptr;
    pr.Integer(*w, "width", gen.width, 1, 16384);
    pr.Integer(*w, "height", gen.height, 1, 16384);
  }
  if (const JsonValue* o = root.Find("options"); o && pr.Object(*o, "\"options\"")) {
    std::vector<std::string> keys;
    // The allowed keys are the option table's own keys, so an option added to GameOptionKeys can
    // also be named in the manifest.
    for (const GameOptionKey& k : GameOptionKeys()) keys.emplace_back(k.key);
    pr.CheckKeys(*o, keys);
    for (const GameOptionKey& k : GameOptionKeys()) {
      if (k.boolean) pr.Bool(*o, k.key, opt.words[k.word]);
      else pr.Integer(*o, k.key, opt.words[k.word], 0, 16777215);
    }
  }
  // A bad constant name is reported, but the constant is still kept, so code that uses it compiles
  // and reports its own errors. Numbers are stored as their shortest text and turned back into
  // numbers by ProjectCode::SetConstants.
  if (const JsonValue* c = root.Find("constants"); c && pr.Object(*c, "\"constants\"")) {
    for (size_t i = 0; i < c->keys.size(); ++i) {
      const std::string& name = c->keys[i];
      const JsonValue& value = c->items[i];
      if (!IsIdentifier(name)) pr.Error(value, "constant name \"" + name + "\" is not a valid identifier");
      if (value.kind == JsonValue::Kind::String) opt.constants.emplace_back(name, value.text);
      else if (value.kind == JsonValue::Kind::Number) opt.constants.emplace_back(name, FormatShortest(value.number));
      else pr.Error(value, "constant \"" + name + "\" must be a number or a string");
    }
  }
  // forceText can only switch text mode on; a manifest with "textCode": false does not turn it
  // off.
  bool textMode = forceText;
  if (const JsonValue* t = root.Find("textCode")) {
    if (t->kind == JsonValue::Kind::Bool) textMode = textMode || t->boolean;
    else pr.Error(*t, "\"textCode\" must be true or false");
  }
  // Names are checked across all kinds before any reader registers them with the compiler.
  CheckResourceNames(root, pr);
  // Images are read first because their name-to-index maps and background sizes feed the code
  // reader, which resolves sprite, mask and tile names from them.
  ProjectGraphics images(projectDir, path, result);
  images.Read(root);
  ProjectCode code(projectDir, path, result);
  code.SetConstants(opt.constants);
  std::vector<std::pair<int, int>> backgroundSizes;
  for (const BackgroundDef& b : images.Backgrounds())
    backgroundSizes.push_back(b.entry >= 0 ? images.EntrySize(b.entry) : std::pair<int, int>{0, 0});
  code.SetImageNames(images.SpriteIndex(), images.BackgroundIndex(), std::move(backgroundSizes));
  for (const auto& [name, index] : images.FontIndex()) code.AddResourceName(name, index);
  const std::vector<PathDef> paths =
      ReadPaths(root, [&](const JsonValue& at, const std::string& message) { pr.Error(at, message); });
  // Paths are numbered in manifest order, the same order WritePaths receives them in.
  for (size_t i = 0; i < paths.size(); ++i) code.AddResourceName(paths[i].name, static_cast<int>(i));
  ProjectSounds sounds(projectDir, path, result);
  // Sounds are told whether the newAudio option, word 2, is set.
  sounds.Read(root, opt.words[0x08 / 4] != 0);
  for (const auto& [name, index] : sounds.Index()) code.AddResourceName(name, index);
  // Must follow every SetImageNames and AddResourceName call above, since Read registers its own
  // names after them and resolves sprites and backgrounds from the maps.
  code.Read(root);
  // Code compiles whatever the manifest's other errors: all are reported at once.
  if (!code.Compile(textMode) || !result.Ok()) return result;
  int32_t roomWidth = 0, roomHeight = 0;
  // The first room's width and height fill in whichever window size the manifest left out.
  if (code.FirstRoomSize(roomWidth, roomHeight)) {
    if (!windowWidth) gen.width = roomWidth;
    if (!windowHeight) gen.height = roomHeight;
  } else {
    // Only a warning: the game is still written, with the window size left as it was.
    result.warnings.push_back(PackError{path, 1, 1, "the game has no rooms: add one under \"rooms\""});
  }

  gen.roomOrder = code.RoomOrder();
  gen.lastInstanceId = code.LastInstanceId();
  gen.lastTileId = code.LastTileId();
  // Chunks in the usual order; TPAG is made first so that sprites can refer to it.
  GameDataWriter w;
  WriteGen8(w, gen);
  WriteOptn(w, opt);
  sounds.WriteSond(w);
  // TPAG is created before the image resources so they can be written against it, and it is filled
  // by WriteTpag only after every resource has been written.
  ChunkBuilder& tpag = w.AddChunk("TPAG");
  images.WriteResources(w, tpag);
  // No PATH chunk is written when the manifest has no paths.
  if (!paths.empty()) WritePaths(w, paths);
  code.WriteResources(w, textMode, gen.version, sourceLines);
  w.PlaceChunkLast(tpag);
  images.WriteTpag(tpag);
  // Native code leaves the three code chunks empty; text mode and bytecode both go through
  // WriteCode, which writes nothing in text mode.
  if (native && !textMode) {
    for (const char* tag : {"CODE", "VARI", "FUNC"}) w.AddChunk(tag);
  } else {
    code.WriteCode(w, textMode);
  }
  w.AddStringChunk();
  // Size and memory failures are caught around texture and audio writing and Finish, and they
  // become errors instead of ending the program.
  try {
    // On false nothing more is written, and result.bytes stays empty.
    if (!images.WriteTxtr(w)) return result;
    sounds.WriteAudo(w);
    result.bytes = w.Finish();
  } catch (const std::length_error&) {
    // Offsets in the file are 32 bits wide.
    result.errors.push_back(PackError{path, 1, 1, "the game data file would be larger than 4 GiB"});
  } catch (const std::bad_alloc&) {
    result.errors.push_back(PackError{path, 1, 1, "not enough memory to build the game data file"});
  }
  if (!result.Ok()) return result;
  // A debug file is made only when bytecode is written into the game data file itself.
  if (!textMode && !native) result.debugFile = code.DebugFile();
  result.rooms = gen.roomOrder.size();
  result.objects = code.ObjectCount();
  return result;
}
}  // namespace

PackResult PackOneFile(const std::string& sourcePath, bool forceText, bool sourceLines) {
  JsonValue root;
  std::vector<PackError> errors;
  PackResult result;
  // A file that cannot be read stops here; errors of directives do not keep the
  // code from being compiled, so that its errors are reported as well.
  if (!OneFile_ToManifest(sourcePath, root, errors) && root.kind != JsonValue::Kind::Object) {
    result.errors = std::move(errors);
    return result;
  }
  size_t slash = sourcePath.find_last_of('/');
  // The folder of the .zol file, or "." for a bare name, is where code files named in the game are
  // looked up.
  std::string dir = slash == std::string::npos ? std::string(".") : sourcePath.substr(0, slash);
  // One-file games never use native code.
  result = PackManifest(root, sourcePath, dir, forceText, false, sourceLines);
  // Errors from the directives are added after the build and the output is dropped, so a game with
  // any of them is never written, yet its code errors are still reported.
  if (!errors.empty()) {
    result.errors.insert(result.errors.end(), errors.begin(), errors.end());
    result.bytes.clear();
    result.debugFile.clear();
  }
  SortErrors(result);
  return result;
}
