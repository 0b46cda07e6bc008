/*
 * Reads the code-bearing sections of a manifest (scripts, objects and their events, time lines,
 * and rooms with their views, backgrounds, tiles and instances), compiles each piece of code, and
 * writes the resource and code chunks. Every piece of code becomes a unit in Impl::units, and its
 * position there is its entry number. That number is used as the code index in objects, rooms and
 * time lines, and it sets the order of WriteCode and the debug file. Calls must come in order:
 * SetConstants, SetImageNames and AddResourceName before Read, which registers names in the shared
 * BuildNames table; then Compile; then WriteResources, WriteCode or DebugFile. All errors go into
 * the one PackResult, pointing at the manifest or at the .zol file where the text stands.
 */
#include "pack/project_code.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "code/constants.h"
#include "code/functions.h"
#include "code/groups.h"
#include "compiler/compiler.h"
#include "core/numeric.h"
#include "pack/code_writer.h"
#include "pack/objects_writer.h"
#include "pack/rooms_writer.h"
#include "core/suggest.h"

// One piece of code: its source text, where it came from and, after Compile, its compile result.
// entry is its index in Impl::units, and stays -1 until AddUnit stores the unit.
struct ProjectCodeUnit {
  std::string entryName;
  std::string source;
  std::string file;  // where errors point
  JsonValue at;      // the code's value in the manifest, for the places of inline text
  bool fromFile = false;
  CompileResult result;
  int entry = -1;
};

namespace {
using Unit = ProjectCodeUnit;

// Event names of the manifest: the event's type and number.
bool EventFromName(const std::string& name, const std::map<std::string, int>& objects, int& type, int& subtype,
                   std::string& display) {
  // Reads a runtime constant as an int; false when no constant has exactly that name.
  auto constant = [](const std::string& n, int& out) {
    const Value* v = Constant_FindExact(n.c_str());
    if (!v) return false;
    out = static_cast<int>(v->AsReal());
    return true;
  };
  // A key is either one letter or digit, taken as its upper-case character code ("a" and "A" give
  // 65, and "1" gives 49, not 1), or a vk_ constant, or a whole number from 0 to 255 such as "37".
  auto key = [&](const std::string& k, int& out) {
    if (k.size() == 1 && std::isalnum(static_cast<unsigned char>(k[0]))) {
      out = std::toupper(static_cast<unsigned char>(k[0]));
      return true;
    }
    if (constant("vk_" + k, out)) return true;
    auto n = ParseNumber(k);
    if (n && *n >= 0 && *n < 256 && *n == static_cast<int>(*n)) {
      out = static_cast<int>(*n);
      return true;
    }
    return false;
  };
  // Checks name for the prefix and, on a match, puts the text after it in rest: "alarm3" after
  // "alarm" leaves "3".
  auto after = [&](const char* prefix, std::string& rest) {
    size_t n = std::strlen(prefix);
    if (name.compare(0, n, prefix) != 0) return false;
    rest = name.substr(n);
    return true;
  };
  std::string rest;
  // Subtype defaults to 0 for the named events that set only a type.
  subtype = 0;
  if (after("event_", rest)) {
    // "event_<type>_<subtype>", numbered as the event tables number them.
    size_t us = rest.find('_');
    // Both parts must be numbers: "event_7_10" gives type 7, subtype 10 and display "Event7_10",
    // while "event_7" fails because it has no subtype.
    auto t = ParseNumber(rest.substr(0, us == std::string::npos ? rest.size() : us));
    auto n = us == std::string::npos ? std::nullopt : ParseNumber(rest.substr(us + 1));
    if (!t || !n || *t < 0 || *t > 14 || *n < 0 || *n > 99999) return false;
    type = static_cast<int>(*t);
    subtype = static_cast<int>(*n);
    display = "Event" + std::to_string(type) + "_" + std::to_string(subtype);
    return true;
  }
  if (name == "create") return type = 0, display = "Create", true;
  if (name == "destroy") return type = 1, display = "Destroy", true;
  if (name == "step") return type = 3, display = "Step", true;
  if (name == "step_begin") return type = 3, subtype = 1, display = "BeginStep", true;
  if (name == "step_end") return type = 3, subtype = 2, display = "EndStep", true;
  if (name == "draw") return type = 8, display = "Draw", true;
  if (name == "draw_gui") return type = 8, subtype = 64, display = "DrawGUI", true;
  // alarm0 to alarm11 are type 2; the display keeps the number as written, so "alarm3" shows as
  // "Alarm3".
  if (after("alarm", rest)) {
    auto n = ParseNumber(rest);
    if (!n || *n < 0 || *n > 11 || *n != static_cast<int>(*n)) return false;
    type = 2;
    subtype = static_cast<int>(*n);
    display = "Alarm" + rest;
    return true;
  }
  // collision_<object> uses the object's index as the subtype, so objects must be numbered before
  // any event is read.
  if (after("collision_", rest)) {
    auto it = objects.find(rest);
    if (it == objects.end()) return false;
    type = 4;
    subtype = it->second;
    display = "Collision_" + rest;
    return true;
  }
  // Keyboard, key-press and key-release events take the key code as subtype and show it in the
  // display: "keyboard_a" gives type 5, subtype 65 and "Keyboard65".
  if (after("keyboard_", rest) && key(rest, subtype)) return type = 5, display = "Keyboard" + std::to_string(subtype), true;
  if (after("keypress_", rest) && key(rest, subtype)) return type = 9, display = "KeyPress" + std::to_string(subtype), true;
  if (after("keyrelease_", rest) && key(rest, subtype))
    return type = 10, display = "KeyRelease" + std::to_string(subtype), true;
  // Mouse and other events take the value of the ev_ constant of the same name as their subtype.
  if (after("mouse_", rest) && constant("ev_" + rest, subtype)) return type = 6, display = "Mouse" + std::to_string(subtype), true;
  if (after("other_", rest) && constant("ev_" + rest, subtype)) return type = 7, display = "Other" + std::to_string(subtype), true;
  return false;
}

// The compiler's error text is "Error in code at line N:\n   TEXT\n\nat position C:
// MESSAGE" (C counts from 1 and skips carriage returns). Gives the byte offset in
// the source and the bare message; false for any other text.
bool SplitCompileError(const std::string& error, std::string_view source, size_t& offset, std::string& message) {
  // Reads the line number after the head and the column after "at position", and rejects text that
  // lacks either or whose message does not follow ": ".
  static constexpr std::string_view kHead = "Error in code at line ", kPosition = "\n\nat position ";
  if (error.compare(0, kHead.size(), kHead) != 0) return false;
  char* end = nullptr;
  long line = std::strtol(error.c_str() + kHead.size(), &end, 10);
  size_t at = error.find(kPosition, static_cast<size_t>(end - error.c_str()));
  if (line < 1 || at == std::string::npos) return false;
  long column = std::strtol(error.c_str() + at + kPosition.size(), &end, 10);
  if (column < 1 || std::string_view(end).substr(0, 2) != ": ") return false;
  message = end + 2;
  offset = 0;
  for (long l = 1; l < line && offset < source.size(); ++offset)
    if (source[offset] == '\n') ++l;
  for (long c = 1; c < column && offset < source.size(); ++offset)
    if (source[offset] != '\r') ++c;
  // An error at the end of the code (something missing) belongs after its last
  // token, not on the blank lines or the directive that follow.
  if (source.find_first_not_of(" \t\r\n", offset) == std::string_view::npos && offset > 0) {
    // With "x = \n\n" and an error past the end, the offset moves back to 3, just after "=".
    size_t last = source.find_last_not_of(" \t\r\n", offset - 1);
    offset = last == std::string_view::npos ? 0 : last + 1;
  }
  return true;
}

// The map's names in sorted order, as candidates for did-you-mean hints.
std::vector<std::string> Keys(const std::map<std::string, int>& m) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  return keys;
}

// Every constant's name, to make event names from.
class ConstantNames : public CatalogSink {
 public:
  std::vector<std::string> names;
  void Function(const char*, int) override {}
  void Variable(const char*) override {}
  // Filled through Constant_ListCatalog; functions and variables are ignored.
  void Constant(const char* name, const char*) override { names.emplace_back(name); }
};

// Names a call can reach: every built-in function of the runtime's table.
class FunctionNames : public CatalogSink {
 public:
  std::vector<std::string> names;
  // Filled through Function_ListCatalog; variables and constants are ignored.
  void Function(const char* name, int) override { names.emplace_back(name); }
  void Variable(const char*) override {}
  void Constant(const char*, const char*) override {}
};
}  // namespace

// State shared by every ProjectCode method: the code units, the objects, time lines and rooms read
// from the manifest, the name table the compiler resolves against, and the counters for instance
// and tile ids.
struct ProjectCode::Impl {
  std::string dir, file;
  PackResult& r;
  // Owns every unit. Scripts, events, moments and rooms hold raw pointers into it, and these stay
  // valid because each unit lives on the heap and none is removed.
  std::vector<std::unique_ptr<Unit>> units;
  struct Script {
    std::string name;
    Unit* unit;
  };
  // A script's unit is null when its code was not a string or its file could not be opened.
  std::vector<Script> scripts;
  struct Event {
    int type, subtype;
    Unit* unit;
  };
  struct Object {
    std::string name;
    ObjectDef def;
    std::string parent;
    // The object's manifest value, where parent and loop errors are reported; it is used only
    // while Read runs.
    const JsonValue* at;
    std::vector<Event> events;
  };
  std::vector<Object> objects;
  // Maps an object name to its position in the manifest's "objects", and is filled before any
  // object definition is read.
  std::map<std::string, int> objectIndex;
  struct Moment {
    int step;
    Unit* unit;
  };
  struct TimeLine {
    std::string name;
    std::vector<Moment> moments;
  };
  std::vector<TimeLine> timeLines;
  struct Room {
    RoomDef def;
    Unit* code = nullptr;
    std::vector<Unit*> instanceCode;  // per placed instance, null for none
  };
  std::vector<Room> rooms;
  // Each placed instance takes the next id, so the first one gets 100001; the final value goes
  // into the game header as the last instance id.
  uint32_t lastInstanceId = 100000;
  // Tiles follow the same rule, so the first tile gets 10000001.
  uint32_t lastTileId = 10000000;
  std::map<std::string, int> spriteIndex, backgroundIndex;
  // Width and height of each background image, by background index, used to size tiles.
  std::vector<std::pair<int, int>> backgroundSizes;
  // The compiler's table of constants, scripts and resource names with their indexes.
  BuildNames names;
  // scriptNames keeps the manifest's script order, which is also each script's resource index.
  std::vector<std::string> scriptNames, timeLineNames, objectNames;

  Impl(std::string d, std::string f, PackResult& result) : dir(std::move(d)), file(std::move(f)), r(result) {}

  void Error(const JsonValue& at, const std::string& message) { r.errors.push_back({file, at.line, at.column, message}); }

  // A compile error at its place in the code's file: the .zol file, or the
  // manifest (or one-file game) where the text stands.
  PackError CompileError(const Unit& u) {
    // When the error text is not in the expected form, the whole text becomes the message with
    // newlines turned into spaces, and the place stays at the start of the code.
    size_t offset = 0;
    std::string message;
    if (!SplitCompileError(u.result.error, u.source, offset, message)) {
      message = u.result.error;
      std::replace(message.begin(), message.end(), '\n', ' ');
    }
    static constexpr std::string_view kUnknownCall = "Unknown function or script: ";
    // For an unknown call, the list of script and built-in function names is built on the first
    // such error and reused for every later one, then searched for a close name.
    if (message.compare(0, kUnknownCall.size(), kUnknownCall) == 0) {
      if (callNames.empty()) {
        FunctionNames builtins;
        Function_ListCatalog(builtins);
        callNames = scriptNames;
        callNames.insert(callNames.end(), builtins.names.begin(), builtins.names.end());
      }
      message += Suggest_DidYouMean(std::string_view(message).substr(kUnknownCall.size()), callNames, false);
    }
    // Prefixed with the entry name, so an error reads like "zol_Object_player_Create_0: message".
    PackError e{u.file, 1, 1, u.entryName + ": " + message};
    if (u.fromFile) {
      for (size_t i = 0; i < offset && i < u.source.size(); ++i) {
        if (u.source[i] == '\n') ++e.line, e.column = 1;
        else ++e.column;
      }
    } else {
      // Inline text asks its JSON value for the manifest place of that offset within the string.
      JsonValue::Place p = u.at.PlaceOf(offset);
      e.line = p.line;
      e.column = p.column;
    }
    return e;
  }
  std::vector<std::string> callNames;  // scripts and built-in functions, for suggestions

  // Every event name the manifest takes, for suggestions.
  const std::vector<std::string>& EventNames() {
    // Built once, on first use; objectIndex must be complete by then, which holds because events
    // are read only after every object is numbered.
    if (!eventNames.empty()) return eventNames;
    std::vector<std::string> names = {"create", "destroy", "step", "step_begin", "step_end", "draw", "draw_gui"};
    for (int i = 0; i < 12; ++i) names.push_back("alarm" + std::to_string(i));
    for (const auto& [name, index] : objectIndex) names.push_back("collision_" + name);
    ConstantNames constants;
    Constant_ListCatalog(constants);
    // Every vk_ constant yields three keyboard names, and every ev_ constant yields a mouse name
    // and an other name.
    for (const std::string& c : constants.names) {
      if (c.rfind("vk_", 0) == 0)
        for (const char* kind : {"keyboard_", "keypress_", "keyrelease_"}) names.push_back(kind + c.substr(3));
      if (c.rfind("ev_", 0) == 0)
        for (const char* kind : {"mouse_", "other_"}) names.push_back(kind + c.substr(3));
    }
    int type = 0, subtype = 0;
    std::string display;
    // Only names that EventFromName accepts are kept, so every suggestion is one the reader would
    // take.
    for (const std::string& n : names)
      if (EventFromName(n, objectIndex, type, subtype, display)) eventNames.push_back(n);
    return eventNames;
  }
  std::vector<std::string> eventNames;

  // A code value: inline text, or a ".zol" file path relative to the project.
  Unit* AddUnit(const std::string& entryName, const JsonValue& v) {
    auto u = std::make_unique<Unit>();
    u->entryName = entryName;
    u->file = file;
    u->at = v;
    // On error the unit is discarded and no entry number is used up, so entry numbers have no
    // gaps.
    if (v.kind != JsonValue::Kind::String) {
      Error(v, "code must be a string (inline code or a .zol file)");
      return nullptr;
    }
    const std::string& text = v.text;
    // A one-line string ending in ".zol" is a path, so "code/player.zol" reads
    // dir/code/player.zol; anything else, including multi-line text ending in .zol, is the code
    // itself.
    if (text.size() > 4 && text.compare(text.size() - 4, 4, ".zol") == 0 && text.find('\n') == std::string::npos) {
      std::string path = dir + "/" + text;
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        Error(v, "cannot open the code file " + text);
        return nullptr;
      }
      std::stringstream ss;
      ss << in.rdbuf();
      u->source = ss.str();
      // Errors in code from a file point at that file, not at the manifest.
      u->file = path;
      u->fromFile = true;
    } else {
      u->source = text;
    }
    // The entry number is the unit's index, and WriteCode and DebugFile keep it by writing the
    // units in this order.
    u->entry = static_cast<int>(units.size());
    units.push_back(std::move(u));
    return units.back().get();
  }
};

ProjectCode::ProjectCode(std::string dir, std::string file, PackResult& result)
    : impl_(new Impl(std::move(dir), std::move(file), result)) {}
ProjectCode::~ProjectCode() { delete impl_; }

// Must be called before Read, which resolves sprite, mask and background names from these maps and
// registers them with the compiler.
void ProjectCode::SetImageNames(const std::map<std::string, int>& sprites, const std::map<std::string, int>& backgrounds,
                                std::vector<std::pair<int, int>> backgroundSizes) {
  impl_->spriteIndex = sprites;
  impl_->backgroundIndex = backgrounds;
  impl_->backgroundSizes = std::move(backgroundSizes);
}

// Every kind of resource registers its names in this one table.
void ProjectCode::AddResourceName(const std::string& name, int index) { impl_->names.AddResource(name, index); }

// Each constant's text becomes a number if it parses as one ("3.5"), a string without its quotes
// if it is wrapped in matching single or double quotes ("'hi'" gives hi), and otherwise the text
// itself.
void ProjectCode::SetConstants(const std::vector<std::pair<std::string, std::string>>& constants) {
  for (auto& [name, text] : constants) {
    Value v;
    if (auto n = ParseNumber(text)) v = Value_Real(*n);
    else if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
      v = Value_String(text.substr(1, text.size() - 2).c_str());
    else v = Value_String(text.c_str());
    impl_->names.AddConstant(name, v);
    Value_Free(&v);
  }
}

// -1 for a name that is not an object.
int ProjectCode::ObjectIndex(const std::string& name) const {
  auto it = impl_->objectIndex.find(name);
  return it == impl_->objectIndex.end() ? -1 : it->second;
}

void ProjectCode::Read(const JsonValue& root) {
  Impl& m = *impl_;
  // Script names go into the table as scripts before any code is read, so a call to a script
  // defined later in the manifest still resolves.
  if (const JsonValue* s = root.Find("scripts")) {
    if (!s->IsObject()) m.Error(*s, "\"scripts\" must be an object of name: code");
    else
      for (size_t i = 0; i < s->keys.size(); ++i) {
        m.names.AddScript(s->keys[i]);
        m.scriptNames.push_back(s->keys[i]);
      }
  }
  // Objects are numbered before any code is read so events can name them.
  const JsonValue* objs = root.Find("objects");
  if (objs && !objs->IsObject()) {
    m.Error(*objs, "\"objects\" must be an object of name: definition");
    objs = nullptr;
  }
  if (objs)
    for (size_t i = 0; i < objs->keys.size(); ++i) {
      // Each object keeps its manifest position as its index, even when its definition later turns
      // out to be invalid.
      m.objectIndex[objs->keys[i]] = static_cast<int>(i);
      m.names.AddResource(objs->keys[i], static_cast<int32_t>(i));
    }
  // Then sprites and backgrounds, each in index order.
  for (const auto* kind : {&m.spriteIndex, &m.backgroundIndex}) {
    // Inverts the name-to-index map; an index outside the map's size, or one with no name, leaves
    // a gap that is skipped.
    std::vector<const std::string*> byIndex(kind->size());
    for (const auto& [name, index] : *kind)
      if (index >= 0 && static_cast<size_t>(index) < byIndex.size()) byIndex[index] = &name;
    for (size_t i = 0; i < byIndex.size(); ++i)
      if (byIndex[i]) m.names.AddResource(*byIndex[i], static_cast<int32_t>(i));
  }
  const JsonValue* tls = root.Find("timeLines");
  if (tls && !tls->IsObject()) {
    m.Error(*tls, "\"timeLines\" must be an object of name: moments");
    tls = nullptr;
  }
  // Resources are looked up in this order: objects, ..., time lines, scripts, rooms.
  if (tls)
    for (size_t i = 0; i < tls->keys.size(); ++i) m.names.AddResource(tls->keys[i], static_cast<int32_t>(i));
  // Scripts are also registered here as resources, numbered in manifest order.
  for (size_t i = 0; i < m.scriptNames.size(); ++i) m.names.AddResource(m.scriptNames[i], static_cast<int32_t>(i));

  // Script code is read only after all names are known; a failed unit leaves a null pointer, which
  // WriteResources writes as 0xFFFFFFFF.
  if (const JsonValue* s = root.Find("scripts"); s && s->IsObject())
    for (size_t i = 0; i < s->keys.size(); ++i)
      m.scripts.push_back({s->keys[i], m.AddUnit(s->keys[i], s->items[i])});

  if (objs)
    for (size_t i = 0; i < objs->keys.size(); ++i) {
      const JsonValue& o = objs->items[i];
      Impl::Object obj;
      obj.name = objs->keys[i];
      obj.def.name = obj.name;
      obj.at = &o;
      // A definition that is not an object is reported and left out of objects.
      if (!o.IsObject()) {
        m.Error(o, "object \"" + obj.name + "\" must be an object");
        continue;
      }
      for (size_t k = 0; k < o.keys.size(); ++k) {
        const std::string& key = o.keys[k];
        const JsonValue& v = o.items[k];
        auto boolean = [&](bool& out) {
          if (v.kind == JsonValue::Kind::Bool) out = v.boolean;
          else m.Error(v, "\"" + key + "\" must be true or false");
        };
        if (key == "visible") boolean(obj.def.visible);
        else if (key == "solid") boolean(obj.def.solid);
        else if (key == "persistent") boolean(obj.def.persistent);
        else if (key == "depth") {
          // Depth must be a whole number within int32 range, so 2.5 or 3e10 fail the round trip.
          if (v.kind == JsonValue::Kind::Number && v.number == static_cast<int32_t>(v.number)) obj.def.depth = static_cast<int32_t>(v.number);
          else m.Error(v, "\"depth\" must be a whole number");
        } else if (key == "sprite" || key == "mask") {
          // Sprite and mask share one lookup; the kind is checked first in the chain below, so a
          // value that is not a string gets the type error.
          auto it = m.spriteIndex.find(v.text);
          if (v.kind != JsonValue::Kind::String) m.Error(v, "\"" + key + "\" must be the name of a sprite");
          else if (it == m.spriteIndex.end()) m.Error(v, "unknown sprite \"" + v.text + "\"" + Suggest_DidYouMean(v.text, Keys(m.spriteIndex)));
          else (key == "sprite" ? obj.def.sprite : obj.def.mask) = it->second;
        } else if (key == "parent") {
          // null means no parent and is accepted without an error.
          if (v.kind == JsonValue::Kind::String) obj.parent = v.text;
          else if (v.kind != JsonValue::Kind::Null) m.Error(v, "\"parent\" must be an object name");
        } else if (key == "events") {
          if (!v.IsObject()) {
            m.Error(v, "\"events\" must be an object of event: code");
            // continue moves on to the object's next key.
            continue;
          }
          for (size_t e = 0; e < v.keys.size(); ++e) {
            int type = 0, subtype = 0;
            std::string display;
            if (!EventFromName(v.keys[e], m.objectIndex, type, subtype, display)) {
              m.Error(v.items[e], "unknown event \"" + v.keys[e] + "\"" + Suggest_DidYouMean(v.keys[e], m.EventNames()));
              continue;
            }
            // An event's entry name combines the object and the display name, e.g.
            // "zol_Object_player_Alarm3_0".
            Unit* u = m.AddUnit("zol_Object_" + obj.name + "_" + display + "_0", v.items[e]);
            if (u) obj.events.push_back({type, subtype, u});
          }
        } else {
          m.Error(v, Suggest_UnknownKey(key, {"visible", "solid", "persistent", "depth", "sprite", "mask", "parent", "events"}));
        }
      }
      m.objects.push_back(std::move(obj));
    }
  // Parents are resolved after every object has been read, so an object may name a parent defined
  // later in the manifest.
  for (Impl::Object& o : m.objects) {
    if (o.parent.empty()) continue;
    auto it = m.objectIndex.find(o.parent);
    if (it == m.objectIndex.end())
      m.Error(*o.at, "object \"" + o.name + "\" has an unknown parent \"" + o.parent + "\"" +
                         Suggest_DidYouMean(o.parent, Keys(m.objectIndex)));
    else o.def.parent = it->second;
  }
  // A parent chain that comes back to an object would make event inheritance loop.
  // A loop is reported once, at its first object.
  for (size_t i = 0; i < m.objects.size(); ++i) {
    // Follows parents from object i for at most one step more than there are objects; if the walk
    // reaches i again, i is in a loop. first turns false once a lower-numbered object is passed,
    // since that object is in the same loop and has already reported it. With 0's parent 1 and 1's
    // parent 0, object 0 reports and object 1 does not.
    int32_t at = m.objects[i].def.parent;
    bool first = true;
    for (size_t steps = 0; at >= 0 && steps <= m.objects.size(); ++steps) {
      if (at == static_cast<int32_t>(i)) {
        if (first) m.Error(*m.objects[i].at, "object \"" + m.objects[i].name + "\" is its own ancestor");
        break;
      }
      if (at < static_cast<int32_t>(i)) first = false;
      at = m.objects[at].def.parent;
    }
  }
  if (tls)
    for (size_t i = 0; i < tls->keys.size(); ++i) {
      Impl::TimeLine tl{tls->keys[i], {}};
      const JsonValue& moments = tls->items[i];
      if (!moments.IsObject()) {
        m.Error(moments, "time line \"" + tl.name + "\" must be an object of step: code");
        continue;
      }
      std::map<int, std::string> seen;
      for (size_t k = 0; k < moments.keys.size(); ++k) {
        auto step = ParseNumber(moments.keys[k]);
        // A step key must be a non-negative whole number within int32: "10" passes, while "-1",
        // "2.5" and "ten" fail.
        if (!step || *step < 0 || *step != static_cast<int32_t>(*step)) {
          m.Error(moments.items[k], "time-line moment \"" + moments.keys[k] + "\" is not a step number");
          continue;
        }
        // Two keys that parse to the same step are reported at the later one, naming the earlier
        // one.
        auto [it, fresh] = seen.emplace(static_cast<int>(*step), moments.keys[k]);
        if (!fresh) {
          m.Error(moments.items[k], "time-line moment \"" + moments.keys[k] + "\" is the same step as \"" +
                                        it->second + "\"");
          continue;
        }
        // Entry names carry the step key as written, e.g. "zol_Timeline_intro_10".
        Unit* u = m.AddUnit("zol_Timeline_" + tl.name + "_" + moments.keys[k], moments.items[k]);
        if (u) tl.moments.push_back({static_cast<int>(*step), u});
      }
      // The runtime expects the moments in ascending step order.
      std::stable_sort(tl.moments.begin(), tl.moments.end(),
                       [](const Impl::Moment& a, const Impl::Moment& b) { return a.step < b.step; });
      m.timeLines.push_back(std::move(tl));
    }
  ReadRooms(root);
}

void ProjectCode::ReadRooms(const JsonValue& root) {
  Impl& m = *impl_;
  const JsonValue* rooms = root.Find("rooms");
  if (!rooms) return;
  if (!rooms->IsObject()) {
    m.Error(*rooms, "\"rooms\" must be an object of name: room");
    return;
  }
  // Room names are registered before any room's code is read, each with its manifest position.
  for (size_t i = 0; i < rooms->keys.size(); ++i) m.names.AddResource(rooms->keys[i], static_cast<int32_t>(i));
  for (size_t i = 0; i < rooms->keys.size(); ++i) {
    Impl::Room room;
    room.def.name = rooms->keys[i];
    const JsonValue& r = rooms->items[i];
    if (!r.IsObject()) {
      m.Error(r, "room \"" + room.def.name + "\" must be an object");
      continue;
    }
    // Uses the same whole-number rule as ProjectReader::Integer, and out keeps its default on
    // error.
    auto integer = [&](const JsonValue& v, const std::string& key, int32_t& out, double lo, double hi) {
      if (v.kind == JsonValue::Kind::Number && v.number == static_cast<int64_t>(v.number) && v.number >= lo && v.number <= hi)
        out = static_cast<int32_t>(v.number);
      else
        m.Error(v, "\"" + key + "\" must be a whole number from " + FormatShortest(lo) + " to " + FormatShortest(hi));
    };
    auto boolean = [&](const JsonValue& v, const std::string& key, bool& out) {
      if (v.kind == JsonValue::Kind::Bool) out = v.boolean;
      else m.Error(v, "\"" + key + "\" must be true or false");
    };
    for (size_t k = 0; k < r.keys.size(); ++k) {
      const std::string& key = r.keys[k];
      const JsonValue& v = r.items[k];
      if (key == "width") integer(v, key, room.def.width, 1, 1000000);
      else if (key == "height") integer(v, key, room.def.height, 1, 1000000);
      else if (key == "speed") integer(v, key, room.def.speed, 1, 10000);
      else if (key == "colour") integer(v, key, room.def.colour, 0, 16777215);
      else if (key == "showColour") boolean(v, key, room.def.showColour);
      else if (key == "persistent") boolean(v, key, room.def.persistent);
      else if (key == "caption") {
        if (v.kind == JsonValue::Kind::String) room.def.caption = v.text;
        else m.Error(v, "\"caption\" must be a string");
      } else if (key == "code") {
        // Room creation code is named "Room.<room>".
        room.code = m.AddUnit("Room." + room.def.name, v);
      } else if (key == "views") {
        // continue skips to the room's next key.
        if (v.kind != JsonValue::Kind::Array || v.items.size() > 8) {
          m.Error(v, "\"views\" must be a list of at most 8 views");
          continue;
        }
        // Any views list turns views on, and each listed view is visible unless it says otherwise;
        // view slots past the end of the list keep their defaults.
        room.def.viewsEnabled = true;
        for (size_t n = 0; n < v.items.size(); ++n) {
          const JsonValue& view = v.items[n];
          RoomViewDef& d = room.def.views[n];
          d.visible = true;
          if (!view.IsObject()) {
            m.Error(view, "a view must be an object");
            continue;
          }
          for (size_t f = 0; f < view.keys.size(); ++f) {
            const std::string& vk = view.keys[f];
            const JsonValue& vv = view.items[f];
            // Picks the view's integer field by its key; null falls through to the remaining keys.
            int32_t* field = vk == "xview" ? &d.xview : vk == "yview" ? &d.yview : vk == "wview" ? &d.wview
                           : vk == "hview" ? &d.hview : vk == "xport" ? &d.xport : vk == "yport" ? &d.yport
                           : vk == "wport" ? &d.wport : vk == "hport" ? &d.hport : vk == "hborder" ? &d.hborder
                           : vk == "vborder" ? &d.vborder : vk == "hspeed" ? &d.hspeed : vk == "vspeed" ? &d.vspeed : nullptr;
            if (field) integer(vv, vk, *field, -1000000, 1000000);
            else if (vk == "visible") boolean(vv, vk, d.visible);
            else if (vk == "object") {
              // objectIndex is indexed only after count has confirmed the name, so a wrong name
              // adds no entry to the map.
              if (vv.kind == JsonValue::Kind::String && m.objectIndex.count(vv.text)) d.object = m.objectIndex[vv.text];
              else m.Error(vv, "\"object\" must name an object");
            } else m.Error(vv, Suggest_UnknownKey(vk, {"xview", "yview", "wview", "hview", "xport", "yport", "wport", "hport", "hborder", "vborder", "hspeed", "vspeed", "visible", "object"}));
          }
        }
      } else if (key == "backgrounds") {
        ReadRoomBackgrounds(room.def, v);
      } else if (key == "tiles") {
        ReadRoomTiles(room.def, v);
      } else if (key == "instances") {
        if (v.kind != JsonValue::Kind::Array) {
          m.Error(v, "\"instances\" must be a list");
          continue;
        }
        for (size_t n = 0; n < v.items.size(); ++n) {
          const JsonValue& in = v.items[n];
          RoomInstanceDef d;
          Unit* code = nullptr;
          if (!in.IsObject()) {
            m.Error(in, "an instance must be an object");
            continue;
          }
          bool hasObject = false;
          for (size_t f = 0; f < in.keys.size(); ++f) {
            const std::string& ik = in.keys[f];
            const JsonValue& iv = in.items[f];
            if (ik == "object") {
              hasObject = true;  // a bad name is its own error, not also a missing one
              auto it = m.objectIndex.find(iv.kind == JsonValue::Kind::String ? iv.text : "");
              if (it == m.objectIndex.end()) m.Error(iv, "\"object\" must name an object");
              else d.object = it->second;
            } else if (ik == "x") integer(iv, ik, d.x, -10000000, 10000000);
            else if (ik == "y") integer(iv, ik, d.y, -10000000, 10000000);
            else if (ik == "xscale" || ik == "yscale" || ik == "rotation") {
              if (iv.kind != JsonValue::Kind::Number) m.Error(iv, "\"" + ik + "\" must be a number");
              else (ik == "xscale" ? d.xscale : ik == "yscale" ? d.yscale : d.rotation) = static_cast<float>(iv.number);
            } else if (ik == "code") {
              // Named by the instance's index in the room, since instances.size() is taken before
              // this instance is added.
              code = m.AddUnit("Instance." + room.def.name + "." + std::to_string(room.def.instances.size()), iv);
            } else m.Error(iv, Suggest_UnknownKey(ik, {"object", "x", "y", "xscale", "yscale", "rotation", "code"}));
          }
          // A faulty instance is still added with an id, which keeps instanceCode in step with
          // instances.
          if (!hasObject) m.Error(in, "an instance needs an \"object\"");
          d.id = static_cast<int32_t>(++m.lastInstanceId);
          room.def.instances.push_back(d);
          room.instanceCode.push_back(code);
        }
      } else {
        m.Error(v, Suggest_UnknownKey(key, {"width", "height", "speed", "colour", "showColour", "persistent", "caption", "code", "views", "backgrounds", "tiles", "instances"}));
      }
    }
    m.rooms.push_back(std::move(room));
  }
}

namespace {
// Checks and reads the members of one room background layer or tile.
class RoomItemReader {
 public:
  using ErrorFn = std::function<void(const JsonValue&, const std::string&)>;
  // Holds a reference to the background map, which must outlive the reader; each reader here lives
  // for a single layer or tile.
  RoomItemReader(ErrorFn error, const std::map<std::string, int>& backgrounds)
      : error_(std::move(error)), backgrounds_(backgrounds) {}
  // Returns whether the value was stored, so callers can act on a valid value only.
  bool Whole(const JsonValue& v, const std::string& key, int32_t& out, double lo, double hi) {
    if (v.kind == JsonValue::Kind::Number && v.number == static_cast<int64_t>(v.number) && v.number >= lo &&
        v.number <= hi) {
      out = static_cast<int32_t>(v.number);
      return true;
    }
    error_(v, "\"" + key + "\" must be a whole number from " + FormatShortest(lo) + " to " + FormatShortest(hi));
    return false;
  }
  bool Real(const JsonValue& v, const std::string& key, double& out, double lo, double hi) {
    if (v.kind == JsonValue::Kind::Number && v.number >= lo && v.number <= hi) {
      out = v.number;
      return true;
    }
    error_(v, "\"" + key + "\" must be a number from " + FormatShortest(lo) + " to " + FormatShortest(hi));
    return false;
  }
  void Boolean(const JsonValue& v, const std::string& key, bool& out) {
    if (v.kind == JsonValue::Kind::Bool) out = v.boolean;
    else error_(v, "\"" + key + "\" must be true or false");
  }
  // A background by name; -1 after an error.
  int32_t Background(const JsonValue& v) {
    if (v.kind != JsonValue::Kind::String) {
      error_(v, "\"background\" must be the name of a background");
      return -1;
    }
    auto it = backgrounds_.find(v.text);
    if (it != backgrounds_.end()) return it->second;
    error_(v, "unknown background \"" + v.text + "\"" + Suggest_DidYouMean(v.text, Keys(backgrounds_)));
    return -1;
  }

 private:
  ErrorFn error_;
  const std::map<std::string, int>& backgrounds_;
};
// The bound for positions and scroll speeds, plus or minus ten million.
constexpr double kCoordinate = 10000000;
}  // namespace

void ProjectCode::ReadRoomBackgrounds(RoomDef& room, const JsonValue& list) {
  Impl& m = *impl_;
  // Allows at most 8 layers, written to slots 0 to 7 in list order; slots not listed keep their
  // defaults.
  if (list.kind != JsonValue::Kind::Array || list.items.size() > 8) {
    m.Error(list, "\"backgrounds\" must be a list of at most 8 background layers");
    return;
  }
  for (size_t n = 0; n < list.items.size(); ++n) {
    const JsonValue& layer = list.items[n];
    RoomBackgroundDef& d = room.backgrounds[n];
    // A listed layer is visible unless it says otherwise, even when it is not an object.
    d.visible = true;
    if (!layer.IsObject()) {
      m.Error(layer, "a background layer must be an object");
      continue;
    }
    RoomItemReader in([&m](const JsonValue& at, const std::string& e) { m.Error(at, e); }, m.backgroundIndex);
    for (size_t f = 0; f < layer.keys.size(); ++f) {
      const std::string& k = layer.keys[f];
      const JsonValue& v = layer.items[f];
      double real = 0;
      int32_t whole = 0;
      // An unknown background leaves the index at -1.
      if (k == "background") d.index = in.Background(v);
      else if (k == "visible") in.Boolean(v, k, d.visible);
      else if (k == "foreground") in.Boolean(v, k, d.foreground);
      else if (k == "htiled") in.Boolean(v, k, d.htiled);
      else if (k == "vtiled") in.Boolean(v, k, d.vtiled);
      else if (k == "stretch") in.Boolean(v, k, d.stretch);
      else if (k == "x") in.Whole(v, k, d.x, -kCoordinate, kCoordinate);
      else if (k == "y") in.Whole(v, k, d.y, -kCoordinate, kCoordinate);
      else if (k == "hspeed") in.Whole(v, k, d.hspeed, -kCoordinate, kCoordinate);
      else if (k == "vspeed") in.Whole(v, k, d.vspeed, -kCoordinate, kCoordinate);
      else if (k == "xscale" || k == "yscale" || k == "alpha") {
        // The room record has no such fields: the layer starts with 1 (or the
        // stretch factor); other values are set by code at run time.
        if (in.Real(v, k, real, -1e6, 1e6) && real != 1)
          m.Error(v, "\"" + k + "\" of a room background can only be 1 in the game data file; set background_" + k +
                         " in the room's creation code" + (k == "alpha" ? "" : " or use \"stretch\""));
      } else if (k == "blend") {
        // 16777215 (0xFFFFFF) is the only blend value the room record can hold; any other value is
        // reported.
        if (in.Whole(v, k, whole, 0, 16777215) && whole != 16777215)
          m.Error(v, "\"blend\" of a room background can only be 16777215 in the game data file; set background_blend "
                     "in the room's creation code");
      } else m.Error(v, Suggest_UnknownKey(k, {"background", "visible", "foreground", "htiled", "vtiled", "stretch", "x", "y", "hspeed", "vspeed", "xscale", "yscale", "alpha", "blend"}));
    }
  }
}

void ProjectCode::ReadRoomTiles(RoomDef& room, const JsonValue& list) {
  Impl& m = *impl_;
  if (list.kind != JsonValue::Kind::Array) {
    m.Error(list, "\"tiles\" must be a list");
    return;
  }
  for (const JsonValue& tile : list.items) {
    if (!tile.IsObject()) {
      m.Error(tile, "a tile must be an object");
      continue;
    }
    RoomTileDef d;
    RoomItemReader in([&m](const JsonValue& at, const std::string& e) { m.Error(at, e); }, m.backgroundIndex);
    // hasBackground is set even for an invalid name, so the tile is not also reported as missing
    // one. hasWidth and hasHeight are set by "|| true" even when the value was invalid, so a bad
    // size is not replaced by the background's.
    bool hasBackground = false, hasWidth = false, hasHeight = false;
    // Alpha and blend are collected apart from the tile and packed into its colour after the loop.
    double alpha = 1;
    int32_t blend = 0xFFFFFF;
    for (size_t f = 0; f < tile.keys.size(); ++f) {
      const std::string& k = tile.keys[f];
      const JsonValue& v = tile.items[f];
      double real = 0;
      if (k == "background") d.background = in.Background(v), hasBackground = true;
      else if (k == "x") in.Whole(v, k, d.x, -kCoordinate, kCoordinate);
      else if (k == "y") in.Whole(v, k, d.y, -kCoordinate, kCoordinate);
      else if (k == "left") in.Whole(v, k, d.left, 0, 1000000);
      else if (k == "top") in.Whole(v, k, d.top, 0, 1000000);
      else if (k == "width") hasWidth = in.Whole(v, k, d.width, 0, 1000000) || true;
      else if (k == "height") hasHeight = in.Whole(v, k, d.height, 0, 1000000) || true;
      else if (k == "depth") in.Whole(v, k, d.depth, -1e9, 1e9);
      else if (k == "xscale" || k == "yscale") {
        if (in.Real(v, k, real, -1e6, 1e6)) (k == "xscale" ? d.xscale : d.yscale) = static_cast<float>(real);
      } else if (k == "blend") in.Whole(v, k, blend, 0, 16777215);
      else if (k == "alpha") in.Real(v, k, alpha, 0, 1);
      else m.Error(v, Suggest_UnknownKey(k, {"background", "x", "y", "left", "top", "width", "height", "depth", "xscale", "yscale", "blend", "alpha"}));
    }
    if (!hasBackground) {
      m.Error(tile, "a tile needs a \"background\"");
      // A tile without a background is reported and not added.
      continue;
    }
    // Without a size the tile shows the rest of its background from (left, top).
    if (d.background >= 0 && static_cast<size_t>(d.background) < m.backgroundSizes.size()) {
      // A background of 64 by 48 with left 16 and top 0 gives width 48 and height 48. A left or
      // top past the edge gives 0, never a negative size, and an unknown background (-1) skips
      // this step.
      auto [bw, bh] = m.backgroundSizes[d.background];
      if (!hasWidth) d.width = std::max(0, bw - d.left);
      if (!hasHeight) d.height = std::max(0, bh - d.top);
    }
    // Alpha goes in the top byte and blend in the low 24 bits: alpha 1 with blend 0xFFFFFF gives
    // 0xFFFFFFFF, and alpha 0.5 gives 0x80FFFFFF, since 127.5 rounds to 128.
    d.colour = (static_cast<uint32_t>(std::lround(alpha * 255)) << 24) | static_cast<uint32_t>(blend);
    d.id = static_cast<int32_t>(++m.lastTileId);
    room.tiles.push_back(d);
  }
}

// Rooms in the order they were read; room entries that were not objects are not among them.
std::vector<int32_t> ProjectCode::RoomOrder() const {
  std::vector<int32_t> order;
  for (size_t i = 0; i < impl_->rooms.size(); ++i) order.push_back(static_cast<int32_t>(i));
  return order;
}

uint32_t ProjectCode::LastInstanceId() const { return impl_->lastInstanceId; }
uint32_t ProjectCode::LastTileId() const { return impl_->lastTileId; }

// The first room's size as the manifest gave it, or RoomDef's defaults if it set none.
bool ProjectCode::FirstRoomSize(int32_t& width, int32_t& height) const {
  if (impl_->rooms.empty()) return false;
  width = impl_->rooms[0].def.width;
  height = impl_->rooms[0].def.height;
  return true;
}

size_t ProjectCode::ObjectCount() const { return impl_->objects.size(); }

// Adds a unit outside Read and returns its entry number, or -1 when the value was not a string or
// its file could not be opened; copies the source into text when asked.
int ProjectCode::AddRoomCode(const std::string& entryName, const JsonValue& code, std::string* text) {
  Unit* u = impl_->AddUnit(entryName, code);
  if (!u) return -1;
  if (text) *text = u->source;
  return u->entry;
}

bool ProjectCode::Compile(bool textMode) {
  Impl& m = *impl_;
  bool ok = true;
  // globalvar binds its names at build time: a first pass declares every one, so
  // code compiled before the declaration sees the name as global too (as it does
  // when the runtime compiles the text).
  if (!textMode)
    for (auto& u : m.units) {
      CompileOptions o;
      o.bindGlobalVars = true;
      CompileResult scratch;
      // This pass's results are thrown away; only what it leaves in m.names matters to the second
      // pass.
      Compiler_Compile(u->source, o, m.names, scratch);
    }
  // Every unit is compiled even after one fails, so all compile errors are reported in one run; in
  // text mode the code is only checked.
  for (auto& u : m.units) {
    CompileOptions o;
    o.bindGlobalVars = true;
    o.generateCode = !textMode;
    if (!Compiler_Compile(u->source, o, m.names, u->result)) {
      m.r.errors.push_back(m.CompileError(*u));
      ok = false;
    }
  }
  return ok;
}

namespace {
// The user's file a unit came from, named relative to the project's folder.
SourcePlace PlaceOf(const Unit& u, const std::string& dir) {
  SourcePlace place;
  const std::string prefix = dir + "/";
  // A file under the project folder is named by its relative path, e.g. "code/player.zol"; any
  // other file is named by its base name.
  if (u.file.compare(0, prefix.size(), prefix) == 0) place.sourceName = u.file.substr(prefix.size());
  else place.sourceName = u.file.substr(u.file.find_last_of('/') + 1);
  // A code file's lines are its own; inline text lies where the manifest has it.
  if (u.fromFile) return place;
  // Inline text starts on the manifest line of its string.
  place.lines.push_back(u.at.PlaceOf(0).line);
  if (u.at.wholeLines) return place;  // the following lines follow on
  // A JSON string is one line of the manifest, whatever its escapes hold.
  for (size_t i = 0; i + 1 < u.source.size(); ++i)
    if (u.source[i] == '\n') place.lines.push_back(place.lines.front());
  return place;
}
}  // namespace

void ProjectCode::WriteResources(GameDataWriter& w, bool textMode, int version, bool sourceLines) {
  Impl& m = *impl_;
  // Code kept as text carries its place in the user's files, as the debug file does.
  std::map<const Unit*, std::string> marked;
  // Annotated text is made once per unit and cached; outside text mode, or without source lines,
  // the raw source is used.
  auto textOf = [&](const Unit* u) -> const std::string& {
    if (!textMode || !sourceLines) return u->source;
    auto it = marked.find(u);
    if (it == marked.end()) it = marked.emplace(u, AnnotateSource(u->source, PlaceOf(*u, m.dir)).text).first;
    return it->second;
  };
  std::vector<ScriptOut> scripts;
  for (const auto& s : m.scripts) {
    ScriptOut& o = scripts.emplace_back();
    o.name = s.name;
    // A script whose code failed to load gets entry 0xFFFFFFFF.
    o.entry = s.unit ? static_cast<uint32_t>(s.unit->entry) : 0xFFFFFFFFu;
    if (textMode && s.unit) o.source = textOf(s.unit);
  }
  WriteScripts(w, scripts, textMode);
  std::vector<TimeLineDef> tls;
  for (const Impl::TimeLine& t : m.timeLines) {
    TimeLineDef d;
    d.name = t.name;
    for (const Impl::Moment& mo : t.moments) d.moments.push_back({mo.step, mo.unit->entry, textOf(mo.unit)});
    tls.push_back(d);
  }
  WriteTimeLines(w, tls);
  std::vector<ObjectDef> objs;
  for (Impl::Object& o : m.objects) {
    ObjectDef d = o.def;
    for (const Impl::Event& e : o.events) {
      EventDef ev;
      ev.type = e.type;
      ev.subtype = e.subtype;
      // In text mode, events carry text and no code index; otherwise they carry the unit's entry
      // number.
      ev.codeIndex = textMode ? -1 : e.unit->entry;
      ev.text = textOf(e.unit);
      d.events.push_back(ev);
    }
    objs.push_back(d);
  }
  WriteObjects(w, objs, version);
  std::vector<RoomDef> rooms;
  for (Impl::Room& r : m.rooms) {
    RoomDef d = r.def;
    if (r.code) {
      d.codeIndex = textMode ? -1 : r.code->entry;
      d.codeText = textOf(r.code);
    }
    // instanceCode runs parallel to instances, with null where an instance has no code.
    for (size_t n = 0; n < d.instances.size(); ++n)
      if (Unit* u = r.instanceCode[n]) {
        d.instances[n].codeIndex = textMode ? -1 : u->entry;
        d.instances[n].codeText = textOf(u);
      }
    rooms.push_back(d);
  }
  WriteRooms(w, rooms, version, textMode);
}

void ProjectCode::WriteCode(GameDataWriter& w, bool textMode) {
  // Text mode keeps the code as text in the resources, so no code chunks are written here.
  if (textMode) return;
  std::vector<CodeEntryOut> entries;
  // Units go in entry order, so each entry's position matches the indexes WriteResources wrote.
  for (auto& u : impl_->units) entries.push_back({.name = u->entryName, .code = &u->result.code});
  WriteCodeChunks(w, entries);
}

std::vector<uint8_t> ProjectCode::DebugFile() const {
  std::vector<CodeEntryOut> entries;
  // Every unit, with its source and its place in the user's files, in the same entry order.
  for (auto& u : impl_->units) entries.push_back({u->entryName, &u->result.code, u->source, PlaceOf(*u, impl_->dir)});
  return BuildDebugFile(entries);
}
