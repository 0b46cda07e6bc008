/*
 * Parses JSON text into a JsonValue tree, recording a line and column for every value and key so
 * later errors can point into the file. A recursive-descent Parser walks the text once with a
 * single cursor, tracking line and column as it advances; the first error stores its place and
 * message in JsonError and unwinds through false returns. String values also record each escape's
 * decoded and source lengths, which PlaceOf uses to map a byte offset in the decoded text back to
 * a column in the file.
 */
#include "pack/json.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/numeric.h"

// Linear scan over keys, which run parallel to items; the parser rejects duplicate keys, so in a
// parsed object the first match is the only one.
const JsonValue* JsonValue::Find(const std::string& key) const {
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return &items[i];
  return nullptr;
}

JsonValue::Place JsonValue::PlaceOf(size_t offset) const {
  offset = std::min(offset, text.size());
  // Text spanning whole lines: offsets count from column 1 of line, each newline starting the next
  // line.
  if (wholeLines) {
    Place p{line, 1};
    for (size_t i = 0; i < offset; ++i) {
      if (text[i] == '\n') ++p.line, p.column = 1;
      else ++p.column;
    }
    return p;
  }
  size_t source = offset;  // bytes in the file from the first after the quote
  for (const Escape& e : escapes) {
    if (e.at >= offset) break;
    // An offset inside a multi-byte decoded escape maps to its backslash, since e.at + source -
    // offset is the escape's source start; in the example offset 1 gives c + 1.
    if (offset < e.at + e.length) return {line, column + 1 + static_cast<int>(e.at + source - offset)};
    source += e.sourceLength - e.length;
  }
  return {line, column + 1 + static_cast<int>(source)};
}

namespace {
class Parser {
 public:
  // The parser keeps references to the text and the error, so both must outlive it.
  Parser(const std::string& t, JsonError& e, int maxDepth) : t_(t), e_(e), maxDepth_(maxDepth) {}

  bool Document(JsonValue& out) {
    Skip();
    if (!Value(out, 0)) return false;
    Skip();
    // Only whitespace may follow the top-level value.
    if (p_ != t_.size()) return Fail("unexpected text after the JSON value");
    return true;
  }

 private:
  const std::string& t_;
  JsonError& e_;
  int maxDepth_;
  size_t p_ = 0;
  int line_ = 1, col_ = 1;

  // Records the current position, so callers move line_ and col_ first when the error belongs
  // elsewhere; returning false lets call sites return it directly.
  bool Fail(const std::string& m) {
    e_.line = line_;
    e_.column = col_;
    e_.message = m;
    return false;
  }
  // '\0' past the end lets callers test for the end without bounds checks.
  char Peek() const { return p_ < t_.size() ? t_[p_] : '\0'; }
  // Columns count bytes, so a multi-byte UTF-8 character advances col_ by more than one.
  void Advance() {
    if (p_ >= t_.size()) return;
    if (t_[p_] == '\n') {
      ++line_;
      col_ = 1;
    } else {
      ++col_;
    }
    ++p_;
  }
  void Skip() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) Advance();
  }
  bool Literal(const char* word) {
    for (const char* w = word; *w; ++w) {
      // The error points at the first character that differs.
      if (Peek() != *w) return Fail(std::string("expected '") + word + "'");
      Advance();
    }
    return true;
  }

  bool Value(JsonValue& v, int depth) {
    // Depth grows by one per array or object level, so maxDepth bounds the recursion.
    if (depth > maxDepth_) return Fail("JSON nested too deeply");
    // The place is taken before any character is consumed, so a string's column is that of its
    // opening quote.
    v.line = line_;
    v.column = col_;
    char c = Peek();
    if (c == '{') return Object(v, depth);
    if (c == '[') return Array(v, depth);
    if (c == '"') {
      v.kind = JsonValue::Kind::String;
      return String(v.text, &v.escapes);
    }
    if (c == 't') {
      v.kind = JsonValue::Kind::Bool;
      v.boolean = true;
      return Literal("true");
    }
    if (c == 'f') {
      v.kind = JsonValue::Kind::Bool;
      return Literal("false");
    }
    if (c == 'n') return Literal("null");
    if (c == '-' || (c >= '0' && c <= '9')) return Number(v);
    if (c == '\0') return Fail("unexpected end of the file");
    return Fail(std::string("unexpected character '") + c + "'");
  }

  bool Number(JsonValue& v) {
    // The JSON grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    size_t start = p_;
    int line = line_, col = col_;
    auto digit = [&](size_t i) { return i < t_.size() && t_[i] >= '0' && t_[i] <= '9'; };
    // Scanning uses i without moving p_, so a malformed number is reported at its first character.
    size_t i = p_;
    bool ok = true;
    if (i < t_.size() && t_[i] == '-') ++i;
    if (!digit(i)) ok = false;
    else if (t_[i] == '0') ++i;
    else while (digit(i)) ++i;
    if (ok && i < t_.size() && t_[i] == '.') {
      ++i;
      if (!digit(i)) ok = false;
      while (digit(i)) ++i;
    }
    if (ok && i < t_.size() && (t_[i] == 'e' || t_[i] == 'E')) {
      ++i;
      if (i < t_.size() && (t_[i] == '+' || t_[i] == '-')) ++i;
      if (!digit(i)) ok = false;
      while (digit(i)) ++i;
    }
    // A number glued to a letter, digit or dot is rejected whole, e.g. "01" or "1.5.2".
    if (ok && i < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[i])) || t_[i] == '.')) ok = false;
    std::optional<double> n;
    if (ok) n = ParseNumber(std::string_view(t_).substr(start, i - start));
    if (!n) {
      line_ = line;
      col_ = col;
      return Fail("malformed number");
    }
    while (p_ < i) Advance();
    v.kind = JsonValue::Kind::Number;
    v.number = *n;
    return true;
  }

  static void AppendUtf8(std::string& s, uint32_t cp) {
    // UTF-8 of one to four bytes by code point size, e.g. U+00E9 becomes C3 A9.
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool Hex4(uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char h = Peek();
      // Digits accumulate most significant first; a non-hex character fails at its own position.
      int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (d < 0) return Fail("malformed \\u escape");
      out = out * 16 + static_cast<uint32_t>(d);
      Advance();
    }
    return true;
  }

  bool String(std::string& out, std::vector<JsonValue::Escape>* escapes = nullptr) {
    Advance();  // opening quote
    out.clear();
    size_t escapeStart = 0, escapeOut = 0;
    for (;;) {
      if (p_ >= t_.size()) return Fail("unterminated string");
      char c = Peek();
      if (c == '"') {
        Advance();
        return true;
      }
      // Raw control characters must be escaped in JSON strings.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in string");
      if (c != '\\') {
        out += c;
        Advance();
        continue;
      }
      // escapeStart is the backslash's source offset and escapeOut the decoded length before the
      // escape; with p_ after decoding they give the Escape record.
      escapeStart = p_;
      escapeOut = out.size();
      Advance();
      char e = Peek();
      Advance();
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && Peek() == '\\') {
            Advance();
            if (Peek() != 'u') return Fail("malformed surrogate pair");
            Advance();
            uint32_t lo;
            if (!Hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return Fail("malformed surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default: return Fail("unknown escape in string");
      }
      if (escapes)
        escapes->push_back({static_cast<uint32_t>(escapeOut), static_cast<uint32_t>(out.size() - escapeOut),
                            static_cast<uint32_t>(p_ - escapeStart)});
    }
  }

  bool Array(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Array;
    Advance();
    Skip();
    // An empty array is accepted only right after the bracket; a trailing comma reaches Value with
    // ']' and fails.
    if (Peek() == ']') {
      Advance();
      return true;
    }
    for (;;) {
      Skip();
      v.items.emplace_back();
      if (!Value(v.items.back(), depth + 1)) return false;
      Skip();
      if (Peek() == ',') {
        Advance();
        continue;
      }
      if (Peek() == ']') {
        Advance();
        return true;
      }
      return Fail("expected ',' or ']'");
    }
  }

  bool Object(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Object;
    Advance();
    Skip();
    if (Peek() == '}') {
      Advance();
      return true;
    }
    for (;;) {
      Skip();
      if (Peek() != '"') return Fail("expected a key in double quotes");
      std::string key;
      int kl = line_, kc = col_;
      // Keys are decoded without escape records; kl and kc keep the key's opening quote for
      // keyPlaces and the duplicate error.
      if (!String(key)) return false;
      // Linear check against earlier keys, so a duplicate fails at the later key's quote.
      for (auto& k : v.keys)
        if (k == key) {
          line_ = kl;  // point at the duplicate key
          col_ = kc;
          return Fail("duplicate key \"" + key + "\"");
        }
      Skip();
      if (Peek() != ':') return Fail("expected ':'");
      Advance();
      Skip();
      v.keys.push_back(key);
      v.keyPlaces.push_back({kl, kc});
      v.items.emplace_back();
      if (!Value(v.items.back(), depth + 1)) return false;
      Skip();
      if (Peek() == ',') {
        Advance();
        continue;
      }
      if (Peek() == '}') {
        Advance();
        return true;
      }
      return Fail("expected ',' or '}'");
    }
  }
};
}  // namespace

bool ParseJson(const std::string& text, JsonValue& out, JsonError& error, int maxDepth) {
  // out is reset first; on failure it holds the tree built up to the error.
  out = JsonValue{};
  return Parser(text, error, maxDepth).Document(out);
}
