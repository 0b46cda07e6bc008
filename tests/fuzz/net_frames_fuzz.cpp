// The frame reassembler over arbitrary streams cut at arbitrary places: never
// holds more than one packet's worth, never hands out more than arrived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "net/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = data[0] % 17 + 1;  // the cut of the stream into reads
  std::span<const uint8_t> stream(data + 1, size - 1);
  size_t handedOut = 0;
  FrameSink sink = [&](const FramePiece& p) {
    handedOut += p.bytes.size();
    if (p.framed && p.bytes.size() > kFrameMaxPayload) std::abort();
  };
  FrameReassembler r;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    r.Feed(stream.subspan(at, std::min(chunk, stream.size() - at)), sink);
    if (r.Pending() > kFrameHeaderSize + kFrameMaxPayload) std::abort();
  }
  if (handedOut + r.Pending() > stream.size()) std::abort();
  // The same bytes as datagrams: everything is handed out.
  size_t datagram = 0;
  size_t used = Frame_Split(stream, true, [&](const FramePiece& p) { datagram += p.bytes.size(); });
  if (used != stream.size() || datagram > stream.size()) std::abort();
  return 0;
}
