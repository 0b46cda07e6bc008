/*
 * Turns a one-file game into the same JsonValue manifest a project folder's project.json gives, so
 * packing continues along one path. Lines are read one at a time. Ordinary lines (not starting
 * with '#', plus #line lines) collect into a code piece. Each directive line first flushes that
 * piece to wherever the previous directive sent it: the room's creation code, a script, an event
 * of the current object, or an error. The directive then parses its key=value words. Every value
 * made here carries the file line and column it came from. Errors are collected without stopping,
 * and the manifest is assembled at the end regardless.
 */
#include "pack/one_file.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "core/numeric.h"
#include "core/suggest.h"

namespace {
// A value of the manifest made from line `line` (column `column`) of the file.
JsonValue At(JsonValue::Kind kind, int line, int column = 1) {
  JsonValue v;
  v.kind = kind;
  v.line = line;
  v.column = column;
  return v;
}
JsonValue Text(const std::string& s, int line, int column = 1) {
  JsonValue v = At(JsonValue::Kind::String, line, column);
  v.text = s;
  return v;
}
// Code: whole lines of the file from `line` on.
JsonValue Code(const std::string& s, int line) {
  // wholeLines makes PlaceOf map the text as whole file lines starting at `line`, rather than as
  // one quoted JSON string.
  JsonValue v = Text(s, line);
  v.wholeLines = true;
  return v;
}
JsonValue Number(double d, int line, int column = 1) {
  JsonValue v = At(JsonValue::Kind::Number, line, column);
  v.number = d;
  return v;
}
JsonValue Bool(bool b, int line, int column = 1) {
  JsonValue v = At(JsonValue::Kind::Bool, line, column);
  v.boolean = b;
  return v;
}
JsonValue Object(int line) { return At(JsonValue::Kind::Object, line); }
// An existing key has its value replaced in place, keeping the key's first place. A new key, its
// place and its value are appended together, so keys, keyPlaces and items stay parallel.
JsonValue& Member(JsonValue& obj, const std::string& key, JsonValue value) {
  for (size_t i = 0; i < obj.keys.size(); ++i)
    if (obj.keys[i] == key) return obj.items[i] = std::move(value);
  obj.keys.push_back(key);
  obj.keyPlaces.push_back({value.line, value.column});
  obj.items.push_back(std::move(value));
  return obj.items.back();
}

struct Word {
  std::string text;
  int column;  // from 1
};
// Splits on spaces and tabs, recording columns from 1. For example, "#room  width=800" gives
// "#room" at column 1 and "width=800" at column 8.
std::vector<Word> Words(const std::string& line) {
  std::vector<Word> w;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    size_t end = line.find_first_of(" \t", i);
    if (end == std::string::npos) end = line.size();
    w.push_back({line.substr(i, end - i), static_cast<int>(i) + 1});
    i = end;
  }
  return w;
}

// "key=value" split at the first '='; false without one.
bool Setting(const Word& w, std::string& key, std::string& value) {
  size_t eq = w.text.find('=');
  if (eq == std::string::npos) return false;
  key = w.text.substr(0, eq);
  value = w.text.substr(eq + 1);
  return true;
}

// A number as a directive takes it: decimal, or hexadecimal after 0x or $.
std::optional<double> DirectiveNumber(const std::string& s) {
  // `digits` is the prefix length: 2 for 0x/0X, 1 for $, and 0 otherwise, in which case
  // ParseNumber decides. Hexadecimal needs 1 to 8 digits. "$ff" gives 255, while "0x" or "$" alone
  // give nullopt.
  size_t digits = s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0 ? 2 : s.rfind('$', 0) == 0 ? 1 : 0;
  if (!digits) return ParseNumber(s);
  if (s.size() == digits || s.size() > digits + 8 ||
      s.find_first_not_of("0123456789abcdefABCDEF", digits) != std::string::npos)
    return std::nullopt;
  return static_cast<double>(std::stoul(s.substr(digits), nullptr, 16));
}

const char* const kDirectives[] = {"#game", "#room", "#define", "#object", "#event"};

// One-file event kinds and the manifest's names for them.
const std::pair<const char*, const char*> kPlainEvents[] = {
    {"create", "create"},         {"destroy", "destroy"},     {"begin_step", "step_begin"},
    {"step", "step"},             {"end_step", "step_end"},   {"draw", "draw"},
    {"draw_gui", "draw_gui"},     {"room_start", "other_room_start"}, {"room_end", "other_room_end"},
    {"game_start", "other_game_start"}, {"game_end", "other_game_end"},
    {"animation_end", "other_animation_end"}, {"outside_room", "other_outside"}};

// The manifest's event name for a one-file event kind; empty when unknown.
std::string EventName(const std::vector<Word>& w) {
  // Three words mean "#event TYPE SUBTYPE". Both must parse as numbers, and the name keeps their
  // text as written: "#event 3 1" gives "event_3_1".
  if (w.size() == 3) {
    auto type = ParseNumber(w[1].text), sub = ParseNumber(w[2].text);
    if (type && sub) return "event_" + w[1].text + "_" + w[2].text;
    return "";
  }
  if (w.size() != 2) return "";
  const std::string& k = w[1].text;
  for (auto& [from, to] : kPlainEvents)
    if (k == from) return to;
  // A kind starting with "alarm" is kept as written. One starting with "user" gets "other_", so
  // user2 becomes other_user2.
  if (k.rfind("alarm", 0) == 0) return k;
  if (k.rfind("user", 0) == 0) return "other_" + k;
  size_t colon = k.find(':');
  if (colon == std::string::npos) return "";
  std::string kind = k.substr(0, colon), arg = k.substr(colon + 1);
  // Dropping "vk_" makes "keypress:vk_left" give "keypress_left". "collision:wall" gives
  // "collision_wall".
  if (arg.rfind("vk_", 0) == 0) arg = arg.substr(3);
  if (kind == "collision") return "collision_" + arg;
  if (kind == "keypress" || kind == "keyrelease" || kind == "keyboard") return kind + "_" + arg;
  return "";
}

// Candidates for the did-you-mean hint. The prefixed kinds keep their colon, because the caller
// compares only up to it.
std::vector<std::string> EventKinds() {
  std::vector<std::string> kinds;
  for (auto& [from, to] : kPlainEvents) kinds.emplace_back(from);
  for (int i = 0; i < 12; ++i) kinds.push_back("alarm" + std::to_string(i));
  for (int i = 0; i < 16; ++i) kinds.push_back("user" + std::to_string(i));
  for (const char* k : {"collision:", "keypress:", "keyrelease:", "keyboard:"}) kinds.emplace_back(k);
  return kinds;
}

// The line (counted from 0) of the first code in a piece that holds more than
// blanks and comments; -1 when there is none. Text in quotes counts as code.
int FirstCodeLine(const std::string& code) {
  // Counts newlines while skipping blanks and comments. A // comment moves i to just before its
  // newline, or to the end. A block comment adds the newlines inside it. "\n// x\n  a" returns 2.
  int line = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '\n') ++line;
    else if (c == ' ' || c == '\t' || c == '\r') continue;
    else if (c == '/' && i + 1 < code.size() && code[i + 1] == '/') i = std::min(code.find('\n', i), code.size()) - 1;
    else if (c == '/' && i + 1 < code.size() && code[i + 1] == '*') {
      size_t end = code.find("*/", i + 2);
      if (end == std::string::npos) return line;  // an unclosed comment is the compiler's error, here code
      for (size_t j = i; j < end; ++j) line += code[j] == '\n';
      i = end + 1;
    } else return line;
  }
  return -1;
}
}  // namespace

bool OneFile_ToManifest(const std::string& path, JsonValue& root, std::vector<PackError>& errors) {
  // Binary mode keeps the bytes as they are. A trailing '\r' is stripped from each line later.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    errors.push_back({path, 1, 1, "cannot open the source file"});
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  return OneFile_TextToManifest(path, text.str(), root, errors);
}

bool OneFile_TextToManifest(const std::string& path, const std::string& text, JsonValue& root,
                            std::vector<PackError>& errors) {
  // Success is judged only by errors added in this call, so the list may already hold earlier
  // errors.
  const size_t errorsBefore = errors.size();
  std::istringstream in(text);
  auto error = [&](int line, int column, const std::string& message) {
    errors.push_back({path, line, column, message});
  };
  // The game name is the file name without folders and without a trailing ".zol": "games/pong.zol"
  // gives "pong".
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zol") == 0) name.resize(name.size() - 4);

  root = Object(1);
  Member(root, "name", Text(name, 1));
  JsonValue room = Object(1);
  Member(room, "width", Number(640, 1));
  Member(room, "height", Number(480, 1));
  Member(room, "speed", Number(30, 1));
  JsonValue scripts = Object(1), objects = Object(1), window = Object(1), options = Object(1);
  std::map<std::string, int> scriptLines, objectLines, eventLines;

  // The room's creation code is the code before the first directive and after
  // each #room and #game line; its pieces keep their file lines (the gaps become blank lines).
  std::string roomCode;
  int roomLine = 0;  // the file line of roomCode's first line; 0 before any code
  auto addRoomCode = [&](const std::string& piece, int line) {
    if (FirstCodeLine(piece) < 0) return;
    if (!roomLine) {
      roomLine = line;
      roomCode = piece;
      return;
    }
    int next = roomLine + static_cast<int>(std::count(roomCode.begin(), roomCode.end(), '\n'));
    roomCode.append(static_cast<size_t>(std::max(0, line - next)), '\n');
    roomCode += piece;
  };

  // The piece of code being collected and where it goes.
  enum class Goes { Room, Script, Event, NoEvent, Nowhere };
  // Starts as Room so that code before any directive becomes the room's creation code.
  Goes goes = Goes::Room;
  std::string code, targetKey;
  int codeLine = 1;
  std::string currentObject;  // by name: the members of objects move as it grows
  // True after a failed #object line. The #event lines that follow are then skipped silently
  // instead of each being reported.
  bool objectDropped = false;
  auto flush = [&]() {
    switch (goes) {
      case Goes::Room: addRoomCode(code, codeLine); break;
      case Goes::Script: Member(scripts, targetKey, Code(code, codeLine)); break;
      case Goes::Event:
        for (size_t i = 0; i < objects.keys.size(); ++i)
          if (objects.keys[i] == currentObject)  // "events" is always its first member
            Member(objects.items[i].items[0], targetKey, Code(code, codeLine));
        break;
      case Goes::NoEvent:
        // Code between #object and its first #event is an error only if it holds real code. The
        // error is reported at that code's file line, codeLine + first.
        if (int first = FirstCodeLine(code); first >= 0)
          error(codeLine + first, 1, "code of object \"" + currentObject + "\" outside any event: start it with an #event line");
        break;
      case Goes::Nowhere: break;  // after a directive that was reported
    }
    code.clear();
  };

  std::string lineText;
  int lineNo = 0;
  while (std::getline(in, lineText)) {
    ++lineNo;
    if (!lineText.empty() && lineText.back() == '\r') lineText.pop_back();
    // A '#' counts only in column 1. Each line is stored with its "\n", so line counts inside a
    // piece match the file.
    if (lineText.empty() || lineText[0] != '#' || lineText.rfind("#line", 0) == 0) {
      code += lineText + "\n";
      continue;
    }
    flush();
    // Nowhere stays until the directive succeeds, so the code after a rejected directive is
    // dropped. The next piece begins on the following line.
    goes = Goes::Nowhere;
    codeLine = lineNo + 1;
    std::vector<Word> w = Words(lineText);
    const std::string& directive = w[0].text;
    if (directive == "#room") {
      goes = Goes::Room;
      for (size_t i = 1; i < w.size(); ++i) {
        std::string key, value;
        // Each word must be key=value with a number. A repeated key replaces the earlier value
        // through Member.
        auto n = Setting(w[i], key, value) ? DirectiveNumber(value) : std::nullopt;
        if (!n || (key != "width" && key != "height" && key != "speed"))
          error(lineNo, w[i].column, "#room takes width=W height=H speed=S, not \"" + w[i].text + "\"" +
                                         Suggest_DidYouMean(key, {"width", "height", "speed"}));
        else
          Member(room, key, Number(*n, lineNo, w[i].column));
      }
    } else if (directive == "#game") {
      // The game's settings: the window's size and the options of the manifest.
      // Like #room, it stands among the room's creation code.
      goes = Goes::Room;
      std::vector<std::string> known = {"width", "height"};
      for (const GameOptionKey& o : GameOptionKeys()) known.emplace_back(o.key);
      for (size_t i = 1; i < w.size(); ++i) {
        std::string key, value;
        if (!Setting(w[i], key, value)) {
          error(lineNo, w[i].column, "#game takes settings as key=value, not \"" + w[i].text + "\"");
          continue;
        }
        const GameOptionKey* option = nullptr;
        for (const GameOptionKey& o : GameOptionKeys())
          if (key == o.key) option = &o;
        // The column points at the value, just after '='. "fps=60" at column 7 gives 7 + 3 + 1 =
        // 11.
        const int column = w[i].column + static_cast<int>(key.size()) + 1;
        // width and height go to "window" and other numeric options to "options". Boolean options
        // accept 1/true or 0/false.
        if (key == "width" || key == "height" || (option && !option->boolean)) {
          auto n = DirectiveNumber(value);
          if (!n) error(lineNo, column, "\"" + key + "\" must be a number, not \"" + value + "\"");
          else Member(key == "width" || key == "height" ? window : options, key, Number(*n, lineNo, column));
        } else if (option) {
          if (value == "1" || value == "true") Member(options, key, Bool(true, lineNo, column));
          else if (value == "0" || value == "false") Member(options, key, Bool(false, lineNo, column));
          else error(lineNo, column, "\"" + key + "\" must be 0 or 1, not \"" + value + "\"");
        } else {
          error(lineNo, w[i].column, "unknown game setting \"" + key + "\"" + Suggest_DidYouMean(key, known));
        }
      }
    } else if (directive == "#define") {
      if (w.size() != 2) {
        error(lineNo, 1, "#define takes one script name");
      } else if (auto [it, fresh] = scriptLines.emplace(w[1].text, lineNo); !fresh) {
        error(lineNo, w[1].column, "script \"" + w[1].text + "\" is already defined at line " + std::to_string(it->second));
      } else {
        goes = Goes::Script;
        targetKey = w[1].text;
        // The script's name stands on the #define line (for duplicate names across kinds).
        Member(scripts, targetKey, Code("", lineNo));
        scripts.keyPlaces.back() = {lineNo, w[1].column};
      }
    } else if (directive == "#object") {
      // Cleared before the checks, so events after a failed #object never attach to the previous
      // object.
      currentObject.clear();
      objectDropped = true;
      if (w.size() < 2) {
        error(lineNo, 1, "#object takes a name");
        continue;
      }
      if (auto [it, fresh] = objectLines.emplace(w[1].text, lineNo); !fresh) {
        error(lineNo, w[1].column,
              "object \"" + w[1].text + "\" is already defined at line " + std::to_string(it->second));
        continue;
      }
      objectDropped = false;
      goes = Goes::NoEvent;
      JsonValue obj = Object(lineNo);
      Member(obj, "events", Object(lineNo));
      for (size_t i = 2; i < w.size(); ++i) {
        std::string key, value;
        // Without '=', key stays empty and the word falls through to the unknown-setting error.
        Setting(w[i], key, value);
        const int column = w[i].column + static_cast<int>(key.size()) + 1;
        if (key == "parent" && !value.empty()) Member(obj, "parent", Text(value, lineNo, column));
        else if (key == "depth" && ParseNumber(value)) Member(obj, "depth", Number(*ParseNumber(value), lineNo, column));
        else if ((key == "visible" || key == "solid" || key == "persistent") && (value == "0" || value == "1"))
          Member(obj, key, Bool(value == "1", lineNo, column));
        else
          error(lineNo, w[i].column,
                "unknown object setting \"" + w[i].text + "\"" +
                    Suggest_DidYouMean(key, {"parent", "depth", "visible", "solid", "persistent"}));
      }
      // Added only after its settings are parsed. "events" is its first member, which flush relies
      // on.
      Member(objects, w[1].text, std::move(obj));
      objects.keyPlaces.back() = {lineNo, w[1].column};
      currentObject = w[1].text;
    } else if (directive == "#event") {
      std::string event = EventName(w);
      if (objectDropped) continue;  // the object's own line was reported
      if (currentObject.empty()) {
        error(lineNo, 1, "#event outside an #object");
      } else if (event.empty()) {
        // The message quotes everything after "#event ". The hint compares only the kind up to its
        // colon, so "colision:wall" is matched as "colision:".
        std::string kind = w.size() > 1 ? w[1].text : "";
        error(lineNo, w.size() > 1 ? w[1].column : 1,
              "unknown event \"" + lineText.substr(std::min<size_t>(7, lineText.size())) + "\"" +
                  Suggest_DidYouMean(kind.substr(0, kind.find(':') == std::string::npos ? kind.size() : kind.find(':') + 1),
                                     EventKinds()));
      } else if (auto [it, fresh] = eventLines.emplace(currentObject + " " + event, lineNo); !fresh) {
        error(lineNo, w[1].column, "object \"" + currentObject + "\" already has this event at line " +
                                       std::to_string(it->second));
      } else {
        goes = Goes::Event;
        targetKey = event;
      }
    } else {
      std::vector<std::string> known(std::begin(kDirectives), std::end(kDirectives));
      error(lineNo, 1, "unknown directive \"" + directive + "\"" + Suggest_DidYouMean(directive, known));
    }
  }
  // Sends the last piece, which no directive follows.
  flush();
  Member(room, "code", Code(roomCode, roomLine ? roomLine : 1));
  // "window" and "options" appear only when some setting was given.
  if (!window.keys.empty()) Member(root, "window", std::move(window));
  if (!options.keys.empty()) Member(root, "options", std::move(options));
  Member(root, "scripts", std::move(scripts));
  Member(root, "objects", std::move(objects));
  JsonValue rooms = Object(1);
  Member(rooms, "room0", std::move(room));
  Member(root, "rooms", std::move(rooms));
  return errors.size() == errorsBefore;
}
