/*
 * Turns raw header text and transfer results into what game code receives, and builds outgoing
 * header text from name/value pairs.
 */
#include "net/http_headers.h"

#include <algorithm>
#include <cstring>

std::vector<std::pair<std::string, std::string>> Http_ParseHeaderBlock(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  while (pos < block.size()) {
    // After each line, find_first_not_of skips the whole run of CR and LF, so "A: 1\r\n\r\nB: 2"
    // yields exactly two lines and blank lines never reach the parser.
    size_t end = block.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(pos, end - pos);
    pos = block.find_first_not_of("\r\n", end);
    if (pos == std::string_view::npos) pos = block.size();
    size_t sep = line.find(": ");
    if (sep == std::string_view::npos) continue;
    std::string key(line.substr(0, sep));
    // A linear search of the pairs so far; a repeated name keeps its first value.
    bool seen = std::any_of(out.begin(), out.end(), [&](const auto& p) { return p.first == key; });
    if (!seen) out.emplace_back(std::move(key), std::string(line.substr(sep + 2)));
  }
  return out;
}

std::string Http_HeaderText(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string text;
  auto clean = [](const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; };
  for (const auto& [key, value] : pairs) {
    if (key.empty() || !clean(key) || !clean(value)) continue;
    text += key;
    text += ": ";
    text += value;
    text += "\r\n";
  }
  return text;
}

HttpReceived Http_Received(std::vector<uint8_t> body, bool completed, bool responseSeen, long statusCode,
                           bool tooLarge) {
  HttpReceived r;
  // Example: a completed body "hi" gives bytes 'h','i',0 and status 0; an empty body read to its
  // end still gives one zero byte and status 0; an unfinished empty body, or any too-large one,
  // gives no bytes and status -1.
  r.httpStatus = responseSeen ? static_cast<int32_t>(statusCode) : 200;
  if (!tooLarge) {
    r.bytes = std::move(body);
    if (completed) r.bytes.push_back(0);
  }
  r.status = r.bytes.empty() ? -1 : 0;
  return r;
}

std::string Http_ResultText(const std::vector<uint8_t>& bytes) {
  auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), zero);
}
