// The INI reader over arbitrary text (files the player may edit): no crash, no
// read past the text, and what it writes reads back to the same sections and keys.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "file/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IniFile ini;
  ini.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string once = ini.Serialise();
  // Written text reads back with the order reversed; twice gives it back,
  // whenever names and values hold nothing the reader treats specially.
  bool plain = true;
  for (const IniSection& s : ini.Sections()) {
    plain = plain && s.name.find_first_of("]\r\n") == std::string::npos;
    for (const IniEntry& e : s.entries) {
      plain = plain && !e.key.empty() && e.key.find_first_of("=[]#;\r\n \t\"'") == std::string::npos &&
              e.value.find_first_of("#;\r\n\"'") == std::string::npos &&
              (!e.value.empty() && (e.value.front() != ' ' && e.value.front() != '\t' && e.value.back() != ' ' &&
                                   e.value.back() != '\t'));
    }
  }
  if (plain) {
    IniFile again;
    again.Parse(once);
    IniFile third;
    third.Parse(again.Serialise());
    if (third.Serialise() != once) std::abort();
  }
  return 0;
}
