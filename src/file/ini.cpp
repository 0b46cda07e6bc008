/*
 * Parses INI text into sections of key/value entries, kept in the order they were read or added,
 * and looks up, changes and serialises them. Every lookup goes through NewestMatch, which scans
 * from the end. So the last of duplicate sections or keys wins, and anything Write appended is
 * found before older entries. Write and both deletes set dirty for the caller to act on. Serialise
 * walks both lists from the end, so its text lists sections and keys in reverse of the stored
 * order.
 */
#include "file/ini.h"

#include <cstring>

namespace {

bool OneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Returns a pointer to the last element that matches, or nullptr. The return type follows the
// container's constness, so const lookups get const pointers.
template <typename V, typename F>
auto NewestMatch(V& items, F match) -> decltype(&items[0]) {
  for (size_t i = items.size(); i-- > 0;)
    if (match(items[i])) return &items[i];
  return nullptr;
}

}  // namespace

void IniFile::Parse(std::string_view t) {
  sections_.clear();
  // Drops a UTF-8 byte-order mark so it does not become part of the first header or key.
  if (t.size() >= 3 && std::memcmp(t.data(), "\xEF\xBB\xBF", 3) == 0) t.remove_prefix(3);
  const size_t n = t.size();
  size_t pos = 0;
  size_t line = 0;
  // White space and comments; line breaks are counted so a value can be told
  // to start on the line of its "=".
  auto skip = [&] {
    while (pos < n) {
      const char c = t[pos];
      if (c == ' ' || c == '\t') {
        ++pos;
      } else if (c == '\n' || c == '\r') {
        ++line;
        ++pos;
      } else if (c == '#' || c == ';') {
        while (pos < n && t[pos] != '\n' && t[pos] != '\r') ++pos;
      } else {
        break;
      }
    }
  };
  auto header = [&] {  // at '['
    size_t close = t.find(']', pos + 1);
    if (close == std::string_view::npos) return false;
    sections_.push_back({std::string(t.substr(pos + 1, close - pos - 1)), {}});
    pos = close + 1;
    return true;
  };

  skip();
  // Anything before the first '[' is ignored, key lines included, so every later entry has a
  // section to join. Text with no '[', or with no ']' after the first '[', leaves the file empty.
  pos = t.find('[', pos);
  if (pos == std::string_view::npos || !header()) return;
  for (;;) {
    skip();
    if (pos >= n) break;
    if (t[pos] == '[') {
      // A '[' with no ']' anywhere after it ends parsing; the entries read so far are kept.
      if (!header()) break;
      continue;
    }
    // The '=' is searched for from the key's start, across line breaks if need be, and the key is
    // the text before it with trailing blanks, line breaks, '#' and ';' trimmed.
    size_t eq = t.find('=', pos);
    if (eq == std::string_view::npos) break;
    size_t keyEnd = eq;
    while (keyEnd > pos && OneOf(t[keyEnd - 1], " \t\r\n#;")) --keyEnd;
    std::string key(t.substr(pos, keyEnd - pos));
    pos = eq + 1;
    const size_t lineBefore = line;
    skip();
    // The key is dropped when its value is not on the same line as its '='. This includes a value
    // that starts with '#' or ';', because skip consumed it as a comment.
    if (line != lineBefore) continue;  // the value is not on the line of its "="

    // A quoted value runs to the matching quote or the line end, and the rest of its line is
    // discarded. An unquoted value stops at '#', ';' or the line end. For "name = Bob ; x" the key
    // is "name" and the value is "Bob".
    size_t start = pos;
    size_t end;
    if (pos < n && (t[pos] == '"' || t[pos] == '\'')) {
      const char quote = t[pos++];
      start = pos;
      while (pos < n && t[pos] != quote && t[pos] != '\r' && t[pos] != '\n') ++pos;
      end = pos;
      while (pos < n && t[pos] != '\r' && t[pos] != '\n') ++pos;  // the rest of the line
    } else {
      while (pos < n && !OneOf(t[pos], "#;\r\n")) ++pos;
      end = pos;
    }
    while (end > start && (t[end - 1] == ' ' || t[end - 1] == '\t')) --end;
    // sections_ cannot be empty here, because a header was read before the loop began.
    sections_.back().entries.push_back({std::move(key), std::string(t.substr(start, end - start))});
  }
}

IniSection* IniFile::FindSection(std::string_view name) {
  return NewestMatch(sections_, [&](const IniSection& s) { return s.name == name; });
}

const std::string* IniFile::Find(std::string_view section, std::string_view key) const {
  const IniSection* s = NewestMatch(sections_, [&](const IniSection& x) { return x.name == section; });
  if (!s) return nullptr;
  const IniEntry* e = NewestMatch(s->entries, [&](const IniEntry& x) { return x.key == key; });
  return e ? &e->value : nullptr;
}

bool IniFile::SectionExists(std::string_view section) const {
  return NewestMatch(sections_, [&](const IniSection& x) { return x.name == section; }) != nullptr;
}

void IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  dirty = true;
  IniSection* s = FindSection(section);
  if (!s) {
    sections_.push_back({std::string(section), {}});
    s = &sections_.back();
  }
  IniEntry* e = NewestMatch(s->entries, [&](const IniEntry& x) { return x.key == key; });
  if (!e) {
    s->entries.push_back({std::string(key), {}});
    e = &s->entries.back();
  }
  e->value.assign(value);
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  dirty = true;
  IniSection* s = FindSection(section);
  if (!s) return;
  IniEntry* e = NewestMatch(s->entries, [&](const IniEntry& x) { return x.key == key; });
  // Erases the newest match only. An older duplicate of the same key then becomes the one Find
  // returns.
  if (e) s->entries.erase(s->entries.begin() + (e - s->entries.data()));
}

void IniFile::DeleteSection(std::string_view section) {
  dirty = true;
  IniSection* s = FindSection(section);
  if (s) sections_.erase(sections_.begin() + (s - sections_.data()));
}

std::string IniFile::Serialise() const {
  std::string out;
  // Values are written bare, without quotes, and each line ends in CR LF.
  for (size_t i = sections_.size(); i-- > 0;) {
    const IniSection& s = sections_[i];
    out += "[" + s.name + "]\r\n";
    for (size_t j = s.entries.size(); j-- > 0;) out += s.entries[j].key + "=" + s.entries[j].value + "\r\n";
  }
  return out;
}
