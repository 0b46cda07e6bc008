// Reading HTTP response headers and results into what game code sees. Pure.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The header block cut into lines at every run of CR and LF; each line holding
// ": " gives (text before the first ": ", text after it). Lines without it (the
// status line) are skipped; a name already seen keeps its first value.
std::vector<std::pair<std::string, std::string>> Http_ParseHeaderBlock(std::string_view block);

// The header text sent for (name, value) pairs: "name: value\r\n" each. Pairs
// whose name or value holds a line break, or whose name is empty, are left out
// (they would smuggle extra header lines).
std::string Http_HeaderText(const std::vector<std::pair<std::string, std::string>>& pairs);

// The received data as a request completes with it: the body and, when it was
// read to its end, one counted terminating zero byte.
struct HttpReceived {
  std::vector<uint8_t> bytes;  // including the counted zero
  int32_t httpStatus = 200;    // 200 when no response was read
  int32_t status = -1;         // 0 when at least one byte counts as received
};
// completed: read to its end; responseSeen: a status line arrived; tooLarge: a
// limit was passed (nothing counts as received then).
HttpReceived Http_Received(std::vector<uint8_t> body, bool completed, bool responseSeen, long statusCode,
                           bool tooLarge);
// The "result" text: the bytes up to the first zero byte.
std::string Http_ResultText(const std::vector<uint8_t>& bytes);
