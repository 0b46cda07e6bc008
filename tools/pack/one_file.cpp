#include "pack/one_file.h"

#include <fstream>
#include <sstream>

#include "core/numeric.h"

namespace {
// A value of the manifest made from line `line` of the one-file game.
JsonValue At(JsonValue::Kind kind, int line, int column = 1) {
  JsonValue v;
  v.kind = kind;
  v.line = line;
  v.column = column;
  return v;
}
JsonValue Text(const std::string& s, int line) {
  JsonValue v = At(JsonValue::Kind::String, line, 0);  // code pieces start at the start of their line
  v.text = s;
  return v;
}
JsonValue Number(double d, int line) {
  JsonValue v = At(JsonValue::Kind::Number, line);
  v.number = d;
  return v;
}
JsonValue Bool(bool b, int line) {
  JsonValue v = At(JsonValue::Kind::Bool, line);
  v.boolean = b;
  return v;
}
JsonValue Object(int line) { return At(JsonValue::Kind::Object, line); }
JsonValue& Member(JsonValue& obj, const std::string& key, JsonValue value) {
  for (size_t i = 0; i < obj.keys.size(); ++i)
    if (obj.keys[i] == key) return obj.items[i] = std::move(value);
  obj.keys.push_back(key);
  obj.items.push_back(std::move(value));
  return obj.items.back();
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The manifest's event name for a one-file event kind; empty when unknown.
std::string EventName(const std::vector<std::string>& w) {
  if (w.size() == 3) {
    auto type = ParseNumber(w[1]), sub = ParseNumber(w[2]);
    if (type && sub) return "event_" + w[1] + "_" + w[2];
    return "";
  }
  if (w.size() != 2) return "";
  const std::string& k = w[1];
  static const std::pair<const char*, const char*> kPlain[] = {
      {"create", "create"},         {"destroy", "destroy"},     {"begin_step", "step_begin"},
      {"step", "step"},             {"end_step", "step_end"},   {"draw", "draw"},
      {"draw_gui", "draw_gui"},     {"room_start", "other_room_start"}, {"room_end", "other_room_end"},
      {"game_start", "other_game_start"}, {"game_end", "other_game_end"},
      {"animation_end", "other_animation_end"}, {"outside_room", "other_outside"}};
  for (auto& [from, to] : kPlain)
    if (k == from) return to;
  if (k.rfind("alarm", 0) == 0) return k;
  if (k.rfind("user", 0) == 0) return "other_" + k;
  size_t colon = k.find(':');
  if (colon == std::string::npos) return "";
  std::string kind = k.substr(0, colon), arg = k.substr(colon + 1);
  if (arg.rfind("vk_", 0) == 0) arg = arg.substr(3);
  if (kind == "collision") return "collision_" + arg;
  if (kind == "keypress" || kind == "keyrelease" || kind == "keyboard") return kind + "_" + arg;
  return "";
}
}  // namespace

bool OneFile_ToManifest(const std::string& path, JsonValue& root, std::vector<PackError>& errors) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    errors.push_back({path, 1, 1, "cannot open the source file"});
    return false;
  }
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zol") == 0) name.resize(name.size() - 4);

  root = Object(1);
  Member(root, "name", Text(name, 1));
  JsonValue room = Object(1);
  Member(room, "width", Number(640, 1));
  Member(room, "height", Number(480, 1));
  Member(room, "speed", Number(30, 1));
  JsonValue scripts = Object(1), objects = Object(1);

  // The piece of code being collected and where it goes.
  std::string code;
  int codeLine = 1;
  JsonValue* target = nullptr;  // null: the room's creation code
  std::string targetKey;
  bool roomCode = true;
  auto flush = [&]() {
    if (roomCode) {
      Member(room, "code", Text(code, codeLine));
    } else if (target) {
      Member(*target, targetKey, Text(code, codeLine));
    }
    code.clear();
  };
  std::string currentObject;  // by name: the members of objects move as it grows
  std::string lineText;
  int lineNo = 0;
  while (std::getline(in, lineText)) {
    ++lineNo;
    if (!lineText.empty() && lineText.back() == '\r') lineText.pop_back();
    if (lineText.empty() || lineText[0] != '#' || lineText.rfind("#line", 0) == 0) {
      if (code.empty()) codeLine = lineNo;
      code += lineText + "\n";
      continue;
    }
    flush();
    roomCode = false;
    target = nullptr;
    std::vector<std::string> w = Words(lineText);
    codeLine = lineNo + 1;
    if (w[0] == "#room") {
      for (size_t i = 1; i < w.size(); ++i) {
        size_t eq = w[i].find('=');
        auto n = eq == std::string::npos ? std::nullopt : ParseNumber(w[i].substr(eq + 1));
        std::string key = w[i].substr(0, eq);
        if (!n || (key != "width" && key != "height" && key != "speed"))
          errors.push_back({path, lineNo, 1, "#room takes width=W height=H speed=S, not \"" + w[i] + "\""});
        else
          Member(room, key, Number(*n, lineNo));
      }
    } else if (w[0] == "#define" && w.size() == 2) {
      target = &scripts;
      targetKey = w[1];
    } else if (w[0] == "#object" && w.size() >= 2) {
      JsonValue obj = Object(lineNo);
      Member(obj, "events", Object(lineNo));
      for (size_t i = 2; i < w.size(); ++i) {
        size_t eq = w[i].find('=');
        std::string key = w[i].substr(0, eq), value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
        if (key == "parent" && !value.empty()) Member(obj, "parent", Text(value, lineNo));
        else if (key == "depth" && ParseNumber(value)) Member(obj, "depth", Number(*ParseNumber(value), lineNo));
        else if ((key == "visible" || key == "solid" || key == "persistent") && (value == "0" || value == "1"))
          Member(obj, key, Bool(value == "1", lineNo));
        else errors.push_back({path, lineNo, 1, "unknown object setting \"" + w[i] + "\""});
      }
      Member(objects, w[1], std::move(obj));
      currentObject = w[1];
    } else if (w[0] == "#event") {
      std::string event = EventName(w);
      if (currentObject.empty()) errors.push_back({path, lineNo, 1, "#event outside an #object"});
      else if (event.empty()) errors.push_back({path, lineNo, 1, "unknown event \"" + lineText.substr(7) + "\""});
      else
        for (size_t i = 0; i < objects.keys.size(); ++i)
          if (objects.keys[i] == currentObject) {
            target = &objects.items[i].items[0];  // "events", always the first member
            targetKey = event;
          }
    } else {
      errors.push_back({path, lineNo, 1, "unknown directive \"" + w[0] + "\""});
    }
  }
  flush();
  Member(root, "scripts", std::move(scripts));
  Member(root, "objects", std::move(objects));
  JsonValue rooms = Object(1);
  Member(rooms, "room0", std::move(room));
  Member(root, "rooms", std::move(rooms));
  return errors.empty();
}
