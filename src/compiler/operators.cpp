// The operators of constant folding and the tree interpreter, and the
// compile-error text.
#include <cmath>
#include <cstring>
#include <string>

#include "compiler/compiler.h"
#include "vm/vm.h"
#include "core/memory.h"
#include "core/numeric.h"

namespace {

// Cap, in characters, on text built by number * text: 64 * 1024 * 1024 = 67,108,864, so 70,000
// copies of a 1,000-character text (70,000,000) are refused.
constexpr double kMaxRepeatedText = 64.0 * 1024 * 1024;

// Bitwise operands: the nearest integer, wrapped into 32 bits like a mask.
int32_t BitInt(double v) { return WrapToInt32(RoundHalfEven(v)); }

// Compares byte by byte as unsigned values, with a null pointer read as empty text. Callers use
// only the sign of the first differing bytes' difference: "ab" against "abc" gives 0 - 'c', which
// is negative, so the shorter text orders first.
int CompareTexts(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  while (*x && *x == *y) ++x, ++y;
  return static_cast<int>(*x) - static_cast<int>(*y);
}

// Releases whatever left held, such as a string, through Value_Free before the number overwrites
// it.
void SetReal(Value& v, double d) {
  Value_Free(&v);
  v = Value_Real(d);
}

}  // namespace

// Changes value in place and returns true. On an unknown operator or a non-real operand it fills
// message, leaves value untouched and returns false.
bool Code_UnaryOperator(int32_t op, Value& value, std::string& message) {
  if (op != kTokNot && op != kTokMinus && op != kTokPlus && op != kTokBitNot) {
    message = "Internal error: unknown unary operator.";
    return false;
  }
  if (!value.IsReal()) {
    message = "Wrong type of arguments to unary operator.";
    return false;
  }
  double d = value.real;
  switch (op) {
    // Truth is a 0.5 threshold, the same one && || ^^ use: !0.4 gives 1 and !0.5 gives 0.
    case kTokNot: value.real = d >= 0.5 ? 0 : 1; break;
    case kTokMinus: value.real = -d; break;
    case kTokPlus: break;
    // Complement of the 32-bit integer, e.g. 5 becomes -6.
    case kTokBitNot: value.real = static_cast<double>(~BitInt(d)); break;
  }
  return true;
}

// The result replaces left, and right is only read. Every failure sets message and returns before
// left changes. l and r read as 0 for non-real operands and are used only after the types are
// checked.
bool Code_BinaryOperator(int32_t op, Value& left, const Value& right, std::string& message) {
  const bool numbers = left.IsReal() && right.IsReal();
  const double l = left.IsReal() ? left.real : 0, r = right.IsReal() ? right.real : 0;
  switch (op) {
    // Inside an expression, = compares exactly like ==.
    case kTokAssign:
    case kTokEqual:
    case kTokLess:
    case kTokLessEqual:
    case kTokNotEqual:
    case kTokGreaterEqual:
    case kTokGreater: {
      // Both operands must be of one kind, and that kind must be real or string, so 1 < "a" fails
      // here.
      if (left.Kind() != right.Kind() || (!left.IsReal() && !left.IsString())) {
        message = "Cannot compare arguments.";
        return false;
      }
      // Only the sign of d matters: 3 < 5 gives d = -2, so Less is true.
      double d = numbers ? l - r : static_cast<double>(CompareTexts(left.AsText(), right.AsText()));
      bool result = false;
      switch (op) {
        case kTokAssign:
        case kTokEqual: result = d == 0; break;
        case kTokLess: result = d < 0; break;
        case kTokLessEqual: result = d <= 0; break;
        case kTokNotEqual: result = d != 0; break;
        case kTokGreaterEqual: result = d >= 0; break;
        case kTokGreater: result = d > 0; break;
      }
      SetReal(left, result ? 1 : 0);
      return true;
    }
    case kTokLogicalAnd:
    case kTokLogicalOr:
    case kTokLogicalXor: {
      if (!numbers) {
        message = op == kTokLogicalAnd ? "Wrong type of arguments for &&."
                  : op == kTokLogicalOr ? "Wrong type of arguments for ||."
                                        : "Wrong type of arguments for ^^.";
        return false;
      }
      bool a = l >= 0.5, b = r >= 0.5;
      left.real = (op == kTokLogicalAnd ? a && b : op == kTokLogicalOr ? a || b : a != b) ? 1 : 0;
      return true;
    }
    case kTokPlus:
      if (numbers) {
        left.real = l + r;
        return true;
      }
      if (left.IsString() && right.IsString()) {
        // A null text counts as empty. The old left string is freed before the joined text
        // replaces it.
        std::string joined = std::string(left.text ? left.text : "") + (right.text ? right.text : "");
        Value_Free(&left);
        left = Value_String(joined.c_str());
        return true;
      }
      message = "Wrong type of arguments to +.";
      return false;
    case kTokMinus:
      if (!numbers) {
        message = "Wrong type of arguments to -.";
        return false;
      }
      left.real = l - r;
      return true;
    case kTokTimes:
      if (numbers) {
        left.real = l * r;
        return true;
      }
      // Only number * text repeats; text * number falls through to the error below. The count is
      // rounded, and a count below 1 or an empty text yields an empty string.
      if (left.IsReal() && right.IsString()) {
        const char* piece = right.text ? right.text : "";
        const size_t length = std::strlen(piece);
        double count = RoundHalfEven(l);
        // Bound the result, so a constant expression cannot ask for gigabytes.
        if (length > 0 && count * static_cast<double>(length) > kMaxRepeatedText) {
          message = "Text too long.";
          return false;
        }
        std::string repeated;
        if (count >= 1 && length > 0) {
          repeated.reserve(static_cast<size_t>(count) * length);
          for (int64_t i = 0; i < static_cast<int64_t>(count); ++i) repeated.append(piece, length);
        }
        left = Value_String(repeated.c_str());
        return true;
      }
      message = "Wrong type of arguments to *.";
      return false;
    case kTokDivide:
      if (!numbers) {
        message = "Wrong type of arguments to /.";
        return false;
      }
      // Only an exact 0 divisor is refused; 1 / 1e-300 yields a huge quotient instead.
      if (r == 0) {
        message = "Division by 0.";
        return false;
      }
      left.real = l / r;
      return true;
    case kTokDiv: {
      if (!numbers) {
        message = "Wrong type of arguments to div.";
        return false;
      }
      // Both operands pass through TruncToInt32 before a 64-bit division, so the zero test applies
      // to the converted divisor, not to r.
      int64_t a = TruncToInt32(l), b = TruncToInt32(r);
      if (b == 0) {
        message = "Division by 0.";
        return false;
      }
      left.real = static_cast<double>(static_cast<int32_t>(a / b));  // INT_MIN / -1 wraps
      return true;
    }
    case kTokMod: {
      if (!numbers) {
        message = "Wrong type of arguments to mod.";
        return false;
      }
      if (r == 0) {
        message = "Modulo by 0.";
        return false;
      }
      // The remainder keeps fractions because it is formed in double from the converted quotient:
      // 7.5 mod 2 gives q = 3 and 7.5 - 6 = 1.5.
      double q = static_cast<double>(TruncToInt32(l / r));
      left.real = l - r * q;
      return true;
    }
    case kTokBitOr:
    case kTokBitAnd:
    case kTokBitXor: {
      if (!numbers) {
        message = op == kTokBitOr ? "Wrong type of arguments for |."
                  : op == kTokBitAnd ? "Wrong type of arguments for &."
                                     : "Wrong type of arguments for ^.";
        return false;
      }
      int32_t a = BitInt(l), b = BitInt(r);
      left.real = static_cast<double>(op == kTokBitOr ? (a | b) : op == kTokBitAnd ? (a & b) : (a ^ b));
      return true;
    }
    case kTokShiftLeft:
    case kTokShiftRight: {
      if (!numbers) {
        message = op == kTokShiftLeft ? "Wrong type of arguments for <<." : "Wrong type of arguments for >>.";
        return false;
      }
      int32_t a = BitInt(l);
      // Only the low five bits of the count are used, so a shift by 33 shifts by 1.
      uint32_t n = static_cast<uint32_t>(BitInt(r)) & 31u;
      // The left shift runs on unsigned bits to avoid signed overflow and is then read back as
      // signed, so 1 << 31 gives -2147483648.
      int32_t v = op == kTokShiftLeft ? static_cast<int32_t>(static_cast<uint32_t>(a) << n) : (a >> n);
      left.real = static_cast<double>(v);
      return true;
    }
    default:
      message = "Internal error: unknown binary operator.";
      return false;
  }
}

std::string Compiler_ErrorText(std::string_view source, bool expression, int64_t position, const char* message) {
  if (position < 0) position = 0;
  if (position > static_cast<int64_t>(source.size())) position = static_cast<int64_t>(source.size());
  const size_t pos = static_cast<size_t>(position);
  int line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < pos; ++i)
    if (source[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  int column = 0;
  // Carriage returns are not counted, so a "\r" before the position does not shift the column.
  for (size_t i = lineStart; i < pos; ++i)
    if (source[i] != '\r') ++column;
  std::string text;
  char number[32];
  if (!expression) {
    size_t lineEnd = source.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = source.size();
    // Code the packer marked with "#line" directives is numbered by its own file.
    std::string file;
    if (source.find("#line ") != std::string_view::npos) {
      // The copy gives VM_LineAt zero-terminated text, which a string_view need not be.
      VMSourceLine at = VM_LineAt(std::string(source).c_str(), pos);
      if (!at.codeName.empty()) line = at.line, file = at.codeName;
    }
    std::snprintf(number, sizeof number, "%d", line);
    text = "Error in code at line ";
    text += number;
    if (!file.empty()) text += " of " + file;
    text += ":\n   ";
    // The shown line stops before its "\n" but may keep a trailing "\r".
    text.append(source.substr(lineStart, lineEnd - lineStart));
    text += "\n\nat position ";
  } else {
    text = "Error in expression: ";
    text.append(source);
    text += "\n position ";
  }
  std::snprintf(number, sizeof number, "%d", column + 1);
  text += number;
  text += ": ";
  text += message;
  return text;
}
