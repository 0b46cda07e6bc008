// INI text held in memory: sections and their keys, newest first, so that a
// lookup from the front finds the last of duplicates in the text and anything
// written since before older entries. Serialised as "[section]" and
// "key=value" lines ending in CR LF, walking the lists from the front.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct IniEntry {
  std::string key, value;
};
struct IniSection {
  std::string name;
  std::vector<IniEntry> entries;  // in the order read or added; the last is the newest
};

class IniFile {
 public:
  // Parses text (a leading UTF-8 byte-order mark is skipped).
  void Parse(std::string_view text);
  const std::string* Find(std::string_view section, std::string_view key) const;
  bool SectionExists(std::string_view section) const;
  // Creates the section and the key as needed; sets dirty.
  void Write(std::string_view section, std::string_view key, std::string_view value);
  // Remove the first matching key / section; set dirty either way.
  void DeleteKey(std::string_view section, std::string_view key);
  void DeleteSection(std::string_view section);
  std::string Serialise() const;

  // In the order read or added: the last is the newest, found first.
  const std::vector<IniSection>& Sections() const { return sections_; }
  std::string fileName;  // empty for text opened from a string
  bool hasFile = false;
  bool dirty = false;

 private:
  IniSection* FindSection(std::string_view name);
  std::vector<IniSection> sections_;
};
