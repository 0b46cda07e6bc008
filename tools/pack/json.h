// A small JSON reader for project files: every value remembers its line and
// column so that errors can point at the place in the file.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;  // array elements, or object member values
  std::vector<std::string> keys;  // object member keys, in file order, beside items
  struct Place {
    int line = 1, column = 1;
  };
  std::vector<Place> keyPlaces;  // where each key starts, beside keys
  int line = 1, column = 1;
  // Where the bytes of a string's text stand in its file. A string read from JSON
  // lies on one line from its opening quote; each escape is recorded with the
  // bytes it became and the bytes it took in the file. A string made of whole
  // lines of a source file (code of a one-file game) has those lines from `line`.
  struct Escape {
    uint32_t at, length, sourceLength;  // at: offset in text
  };
  std::vector<Escape> escapes;
  bool wholeLines = false;

  const JsonValue* Find(const std::string& key) const;
  // Where key i starts (its value's place for members built in code).
  Place KeyPlace(size_t i) const { return i < keyPlaces.size() ? keyPlaces[i] : Place{items[i].line, items[i].column}; }
  bool IsObject() const { return kind == Kind::Object; }
  // The file's line and column of byte `offset` of the text (of a string value).
  Place PlaceOf(size_t offset) const;
};

struct JsonError {
  int line = 0, column = 0;
  std::string message;
};

// Parses a whole document; nesting deeper than maxDepth is an error.
bool ParseJson(const std::string& text, JsonValue& out, JsonError& error, int maxDepth = 200);
