// Phase 1 (tokens) and phase 2 (names, numbers, strings).
#include <cstring>

#include "compiler/compiler.h"
#include "core/memory.h"

namespace {

// Pairs a keyword's spelling with its token kind.
struct Keyword {
  const char* text;
  int32_t kind;
};
// Matching is case-sensitive and is tried only for identifiers of 2 to 9 characters, the lengths
// of "if" and "globalvar".
constexpr Keyword kKeywords[] = {
    {"var", kTokVar},         {"if", kTokIf},           {"end", kTokEndBlock},     {"else", kTokElse},
    {"while", kTokWhile},     {"do", kTokDo},           {"for", kTokFor},          {"begin", kTokBegin},
    {"then", kTokThen},       {"with", kTokWith},       {"until", kTokUntil},      {"repeat", kTokRepeat},
    {"exit", kTokExit},       {"return", kTokReturn},   {"break", kTokBreak},      {"continue", kTokContinue},
    {"switch", kTokSwitch},   {"case", kTokCase},       {"default", kTokDefault},  {"and", kTokLogicalAnd},
    {"or", kTokLogicalOr},    {"not", kTokNot},         {"div", kTokDiv},          {"mod", kTokMod},
    {"xor", kTokLogicalXor},  {"globalvar", kTokGlobalVar},
};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Returns 0 when the pair is not an operator, so the caller falls back to one character. "<>" is a
// second spelling of "!=", and ":=" is assignment.
int32_t TwoCharOperator(unsigned char a, unsigned char b) {
  switch (a) {
    case '!': return b == '=' ? kTokNotEqual : 0;
    case '&': return b == '&' ? kTokLogicalAnd : b == '=' ? kTokAndAssign : 0;
    case '*': return b == '=' ? kTokMulAssign : 0;
    case '+': return b == '=' ? kTokAddAssign : 0;
    case '-': return b == '=' ? kTokSubAssign : 0;
    case '/': return b == '=' ? kTokDivAssign : 0;
    case ':': return b == '=' ? kTokAssign : 0;
    case '<': return b == '=' ? kTokLessEqual : b == '>' ? kTokNotEqual : b == '<' ? kTokShiftLeft : 0;
    case '=': return b == '=' ? kTokEqual : 0;
    case '>': return b == '=' ? kTokGreaterEqual : b == '>' ? kTokShiftRight : 0;
    case '^': return b == '=' ? kTokXorAssign : b == '^' ? kTokLogicalXor : 0;
    case '|': return b == '|' ? kTokLogicalOr : b == '=' ? kTokOrAssign : 0;
    default: return 0;
  }
}

// Braces are the same tokens as begin and end. 0 means the character starts no token.
int32_t OneCharSymbol(unsigned char c) {
  switch (c) {
    case '!': return kTokNot;
    case '%': return kTokMod;
    case '&': return kTokBitAnd;
    case '(': return kTokOpenParen;
    case ')': return kTokCloseParen;
    case '*': return kTokTimes;
    case '+': return kTokPlus;
    case ',': return kTokComma;
    case '-': return kTokMinus;
    case '.': return kTokDot;
    case '/': return kTokDivide;
    case ':': return kTokColon;
    case ';': return kTokSemicolon;
    case '<': return kTokLess;
    case '=': return kTokAssign;
    case '>': return kTokGreater;
    case '[': return kTokOpenBracket;
    case ']': return kTokCloseBracket;
    case '^': return kTokBitXor;
    case '{': return kTokBegin;
    case '|': return kTokBitOr;
    case '}': return kTokEndBlock;
    case '~': return kTokBitNot;
    default: return 0;
  }
}

// Digit by digit in double precision, as the language has always read numbers
// (so 0.3 is 3 * 0.1, one unit above the nearest double).
double NumberValue(const std::string& text) {
  double value = 0;
  // Hex letters are folded to lowercase with | 0x20. For example, "$1F" gives 1 * 16 + 15 = 31,
  // and "$" alone gives 0.
  if (!text.empty() && text[0] == '$') {
    for (size_t i = 1; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      int d = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
      value = value * 16 + d;
    }
    return value;
  }
  bool fraction = false;
  double f = 1;
  // For example, "12.5" gives 1, then 12, then f = 0.1 and 12 + 5 * 0.1.
  for (char ch : text) {
    if (ch == '.') {
      fraction = true;
      continue;
    }
    int d = ch - '0';
    if (!fraction) {
      value = value * 10 + d;
    } else {
      f /= 10;
      value += d * f;
    }
  }
  return value;
}

}  // namespace

// Token constants own their values, so they are freed before the vector is cleared.
void Compiler_FreeTokens(std::vector<CodeToken>& tokens) {
  for (CodeToken& t : tokens) Value_Free(&t.constant);
  tokens.clear();
}

bool Compiler_Lex(std::string_view source, std::vector<CodeToken>& tokens, std::string& error, bool expression) {
  // Three blanks after the text, so looking two characters ahead stays inside.
  // The buffer is kept and grows with the longest text seen.
  static thread_local std::string text;
  text.assign(source);
  text.append("   ");
  const size_t real = source.size();
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  tokens.clear();
  // Roughly one token per three characters of ordinary code: one allocation.
  tokens.reserve(real / 3 + 4);
  // Positions are byte offsets into the source. Text is copied from the padded buffer, which
  // matches the source up to `real`.
  auto add = [&](int32_t kind, size_t from, size_t to, size_t position) {
    CodeToken t;
    t.kind = kind;
    t.text.assign(text, from, to - from);
    t.position = static_cast<int32_t>(position);
    tokens.push_back(std::move(t));
  };
  while (i < real) {
    unsigned char c = s[i];
    // Spaces and every control character below '!' separate tokens.
    if (c < '!') {
      ++i;
      continue;
    }
    if (c == '/' && s[i + 1] == '/') {
      i += 2;
      while (i < real && s[i] != '\r' && s[i] != '\n') ++i;
      if (i < real) ++i;
      continue;
    }
    // A "#line NAME N" directive at the start of a line only renumbers the lines
    // for error reports (the packer writes them); it compiles to nothing.
    if (c == '#' && (i == 0 || s[i - 1] == '\n') && real - i >= 6 && std::memcmp(s + i, "#line ", 6) == 0) {
      while (i < real && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && s[i + 1] == '*') {
      i += 2;
      while (i < real && !(s[i] == '*' && i + 1 < real && s[i + 1] == '/')) ++i;
      // An unterminated block comment runs to the end of the text.
      i = i < real ? i + 2 : real;
      continue;
    }
    if (c == '$') {
      size_t start = i++;
      while (i < real && IsHex(s[i])) ++i;
      // The token text keeps the leading '$', which NumberValue relies on.
      add(kTokNumber, start, i, start);
      continue;
    }
    if (IsDigit(c) || (c == '.' && IsDigit(s[i + 1]))) {
      size_t start = i;
      bool dot = false;
      // At most one dot is taken, so "1.2.3" lexes as "1.2" followed by ".3".
      while (i < real && (IsDigit(s[i]) || (s[i] == '.' && !dot))) {
        if (s[i] == '.') dot = true;
        ++i;
      }
      add(kTokNumber, start, i, start);
      continue;
    }
    if (IsLetter(c)) {
      size_t start = i;
      while (i < real && (IsLetter(s[i]) || IsDigit(s[i]))) ++i;
      if (i - start > static_cast<size_t>(kMaxIdentifierLength)) {
        error = Compiler_ErrorText(source, expression, static_cast<int64_t>(start), "Identifier too long.");
        return false;
      }
      int32_t kind = kTokIdentifier;
      size_t length = i - start;
      if (length >= 2 && length <= 9)
        for (const Keyword& k : kKeywords)
          if (std::strlen(k.text) == length && std::memcmp(k.text, s + start, length) == 0) kind = k.kind;
      add(kind, start, i, start);
      continue;
    }
    if (c == '"' || c == '\'') {
      // Either quote opens a string that only the same quote closes, with no escapes. An
      // unterminated string runs to the end.
      size_t start = ++i;
      while (i < real && s[i] != c) ++i;
      add(kTokString, start, i, start);
      if (i < real) ++i;
      continue;
    }
    if (int32_t two = TwoCharOperator(c, s[i + 1])) {
      add(two, i, i + 2, i);
      i += 2;
      continue;
    }
    if (int32_t one = OneCharSymbol(c)) {
      add(one, i, i + 1, i);
      ++i;
      continue;
    }
    error = Compiler_ErrorText(source, expression, static_cast<int64_t>(i), "Unexpected symbol.");
    tokens.clear();
    return false;
  }
  CodeToken end;
  end.kind = kTokEnd;
  // The end token's position is the padded length, three past the last source character.
  end.position = static_cast<int32_t>(text.size());
  tokens.push_back(std::move(end));
  return true;
}

// An identifier followed by '(' must name a function or script. Otherwise it becomes a constant if
// one has that name, else a variable. A negative variable id is reported as a full variable table.
// Number and string tokens become constants.
bool Compiler_Resolve(std::string_view source, std::vector<CodeToken>& tokens, ICompileNames& names,
                      std::string& error, bool expression) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    CodeToken& t = tokens[i];
    switch (t.kind) {
      case kTokIdentifier: {
        // The lookahead is safe because the lexer always appends the end token.
        if (i + 1 < tokens.size() && tokens[i + 1].kind == kTokOpenParen) {
          int32_t id = names.FindFunction(t.text.c_str());
          if (id < 0) {
            std::string message = "Unknown function or script: " + t.text;
            error = Compiler_ErrorText(source, expression, t.position, message.c_str());
            return false;
          }
          t.kind = kTokFunction;
          t.id = id;
          break;
        }
        Value v{};
        if (names.FindConstant(t.text.c_str(), &v)) {
          t.kind = kTokConstant;
          t.constant = v;
          break;
        }
        int32_t id = names.FindVariable(t.text.c_str());
        if (id < 0) {
          error = Compiler_ErrorText(source, expression, t.position, "Too many variables.");
          return false;
        }
        t.kind = kTokVariable;
        t.id = id;
        break;
      }
      case kTokNumber:
        t.kind = kTokConstant;
        t.constant = Value_Real(NumberValue(t.text));
        break;
      case kTokString:
        t.kind = kTokConstant;
        // An empty string is a String with no text.
        t.constant = Value_String(t.text.empty() ? nullptr : t.text.c_str());
        break;
      default:
        break;
    }
  }
  return true;
}
