// HTTP response handling: header lines and body pieces as the client library
// hands them over (within small limits), then the header map's pairs, the
// result and status game code sees, and header text built back from the pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/http_headers.h"
#include "platform/http/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t split = data[0] * size / 256;  // where the headers end and the body begins
  const uint8_t flags = data[1];
  std::string_view all(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string_view head = all.substr(0, std::min(split, all.size())), body = all.substr(head.size());
  HttpResponseAccumulator acc(4096, 1024);
  bool ok = true;
  // Header lines end at each LF, as the library delivers them.
  for (size_t at = 0; ok && at < head.size();) {
    size_t end = head.find('\n', at);
    end = end == std::string_view::npos ? head.size() : end + 1;
    ok = acc.HeaderLine(head.data() + at, end - at);
    at = end;
  }
  for (size_t at = 0; ok && at < body.size(); at += 97) ok = acc.Body(body.data() + at, std::min<size_t>(97, body.size() - at));
  if (acc.headers.size() > 1024 || acc.body.size() > 4096) std::abort();
  auto pairs = Http_ParseHeaderBlock(acc.headers);
  for (size_t i = 0; i < pairs.size(); ++i)
    for (size_t j = i + 1; j < pairs.size(); ++j)
      if (pairs[i].first == pairs[j].first) std::abort();
  std::string text = Http_HeaderText(pairs);
  HttpReceived r = Http_Received(acc.body, flags & 1, acc.sawStatusLine, flags >> 1, acc.tooLarge);
  if ((r.status == 0) != !r.bytes.empty()) std::abort();
  std::string result = Http_ResultText(r.bytes);
  if (result.size() > r.bytes.size()) std::abort();
  return static_cast<int>(text.size() & 0);
}
