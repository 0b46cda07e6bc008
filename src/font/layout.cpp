#include "font/layout.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <limits>

Text16 Text_DecodeUtf8(std::string_view s) {
  Text16 out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    uint32_t cp;
    int extra;
    if (b < 0x80) cp = b, extra = 0;
    else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, extra = 1;
    else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, extra = 2;
    else if ((b & 0xF8) == 0xF0) cp = b & 0x07, extra = 3;
    else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp > 0xFFFF ? 0xFFFD : static_cast<uint16_t>(cp));
    i += 1 + extra;
  }
  return out;
}

Text16 Text_Prepare(std::string_view utf8) {
  std::string converted;
  converted.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '\\' && i + 1 < utf8.size() && utf8[i + 1] == '#') {
      converted.push_back('#');
      ++i;
    } else if (c == '#') {
      converted.push_back('\r');
    } else {
      converted.push_back(c);
    }
  }
  return Text_DecodeUtf8(converted);
}

std::string Text_FromNumber(double value) {
  const float f = static_cast<float>(value);
  char buf[1024];
  if (std::isfinite(f) && f == std::nearbyint(f)) {
    // Whole numbers beyond 32 bits saturate, as "%d" of an int would hold no more.
    const double d = f;
    const long long i = d >= 2147483647.0 ? 2147483647LL : d <= -2147483648.0 ? -2147483648LL : static_cast<long long>(d);
    std::snprintf(buf, sizeof buf, "%lld", i);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(f));
  }
  return buf;
}

std::vector<TextLine> Text_SplitLines(const Text16& s, double w, const TextAdvance& advance) {
  std::vector<TextLine> lines;
  const size_t n = s.size();
  size_t pos = 0;
  if (w < 0) {
    while (pos < n) {
      size_t e = pos;
      while (e < n && s[e] != kTextCR && s[e] != kTextLF) ++e;
      lines.push_back({pos, e});
      pos = e + 1;  // the break is consumed
    }
    return lines;
  }
  while (pos < n) {
    const size_t lineStart = pos;
    size_t measureStart = pos;
    while (measureStart < n && s[measureStart] == kTextSpace) ++measureStart;
    size_t i = measureStart;
    double sum = 0;
    while (i < n && s[i] != kTextCR && sum < w) sum += advance(s[i++]);
    if (sum > w) --i;  // the last character did not fit
    if (i < n && s[i] == kTextCR) {
      lines.push_back({lineStart, i});
      pos = i + 1;
      continue;
    }
    if (i == measureStart) break;  // nothing fits: the rest is not laid out
    size_t brk = i;
    if (i < n && s[i] != kTextSpace) {
      size_t j = i;
      while (j > measureStart && s[j - 1] != kTextSpace) --j;
      if (j > measureStart) {
        brk = j - 1;  // the space before the word that did not fit
      } else {
        // One word wider than the line: it stays whole.
        brk = measureStart;
        while (brk < n && s[brk] != kTextSpace && s[brk] != kTextCR) ++brk;
        if (brk < n && s[brk] == kTextCR) {
          lines.push_back({lineStart, brk});
          pos = brk + 1;
          continue;
        }
      }
    }
    // The line ends at the first space of the run before the break; that space
    // is consumed and the rest of the run begins the next line.
    size_t e = brk;
    while (e > measureStart && s[e - 1] == kTextSpace) --e;
    lines.push_back({lineStart, e});
    pos = e < n ? e + 1 : n;
  }
  return lines;
}

int64_t Text_LineWidth(const Text16& s, const TextLine& line, const TextAdvance& advance) {
  int64_t w = 0;
  for (size_t i = line.start; i < line.end && i < s.size(); ++i) w += advance(s[i]);
  return w;
}

TextSize Text_Measure(const Text16& s, const std::vector<TextLine>& lines, double sep, int lineHeight,
                      const TextAdvance& advance) {
  TextSize size;
  if (lines.empty()) return size;
  for (const TextLine& l : lines) size.width = std::max(size.width, Text_LineWidth(s, l, advance));
  if (sep == -1) sep = lineHeight;  // -1 means the default
  size.height = lineHeight + sep * static_cast<double>(lines.size() - 1);
  return size;
}
