#include "core/suggest.h"

#include <algorithm>
#include <cctype>

namespace {
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Optimal string alignment distance, case-insensitive; stops early (returning
// limit + 1) once every alignment is already over the limit.
size_t Distance(std::string_view a, std::string_view b, size_t limit) {
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
  std::vector<size_t> before(b.size() + 1), prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    size_t rowMin = cur[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
        cur[j] = std::min(cur[j], before[j - 2] + 1);
      rowMin = std::min(rowMin, cur[j]);
    }
    if (rowMin > limit) return limit + 1;
    std::swap(before, prev);
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// How many edits a name of this length may be away: one for short names, up to
// three for long ones, so that a suggestion is a likely typo and not a stranger.
size_t Allowed(size_t length) { return length <= 4 ? 1 : length <= 9 ? 2 : 3; }
}  // namespace

std::string Suggest_Nearest(std::string_view name, const std::vector<std::string>& known) {
  if (name.size() < 2) return "";
  const size_t limit = Allowed(name.size());
  size_t best = limit + 1;
  const std::string* found = nullptr;
  for (const std::string& k : known) {
    if (k == name || k.size() < 2) continue;
    size_t d = Distance(name, k, std::min(limit, best == 0 ? 0 : best - 1));
    // The name must keep more than the edits change, so "ab" does not become "xy".
    if (d < best && d <= limit && d < std::min(name.size(), k.size())) {
      best = d;
      found = &k;
      if (d == 0) break;
    }
  }
  return found ? *found : "";
}

std::string Suggest_DidYouMean(std::string_view name, const std::vector<std::string>& known, bool quoted) {
  std::string n = Suggest_Nearest(name, known);
  if (n.empty()) return "";
  return quoted ? "; did you mean \"" + n + "\"?" : "; did you mean " + n + "?";
}

std::string Suggest_UnknownKey(const std::string& key, std::initializer_list<const char*> known) {
  return "unknown key \"" + key + "\"" + Suggest_DidYouMean(key, std::vector<std::string>(known.begin(), known.end()));
}
