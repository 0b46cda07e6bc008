/*
 * Builds and parses the byte framing used on sockets. Each packet is a little-endian header
 * holding a magic word, the header size and the payload length, followed by the payload. Fixed
 * handshake reply and acknowledgement messages are built and recognised alongside it. Frame_Split
 * walks a byte stream and hands the sink each whole frame as framed, and anything that does not
 * begin with a valid header as one raw chunk. FrameReassembler keeps the unconsumed tail between
 * Feed calls, so a frame split across reads is delivered once all of it has arrived.
 */
#include "net/frame.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads four bytes little-endian: 01 02 03 04 gives 0x04030201.
uint32_t Word(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void PutWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Whether the bytes agree with the first min(n, 8) bytes of a packet header.
bool HeaderPrefix(const uint8_t* p, size_t n) {
  // Only the magic and header-size words are compared, never the length word; with fewer than 8
  // bytes only those present are compared, so a short tail that agrees counts as a possible
  // header.
  uint8_t want[8];
  PutWord(want, kFrameMagic);
  PutWord(want + 4, kFrameHeaderSize);
  return std::memcmp(p, want, std::min<size_t>(n, 8)) == 0;
}

}  // namespace

void Frame_WriteHeader(uint8_t out[kFrameHeaderSize], uint32_t payloadLength) {
  PutWord(out, kFrameMagic);
  PutWord(out + 4, kFrameHeaderSize);
  PutWord(out + 8, payloadLength);
}

std::vector<uint8_t> Frame_Build(std::span<const uint8_t> payload) {
  // The payload size is stored as a 32-bit length in the header.
  std::vector<uint8_t> out(kFrameHeaderSize + payload.size());
  Frame_WriteHeader(out.data(), static_cast<uint32_t>(payload.size()));
  if (!payload.empty()) std::memcpy(out.data() + kFrameHeaderSize, payload.data(), payload.size());
  return out;
}

std::vector<uint8_t> Handshake_Reply() {
  std::vector<uint8_t> out(kHandshakeReplySize);
  PutWord(out.data(), kHandshakeReplyMagic1);
  PutWord(out.data() + 4, kHandshakeReplyMagic2);
  // The third word is 16 and the fourth 0; Handshake_IsReply checks only the first three words.
  PutWord(out.data() + 8, 16);
  PutWord(out.data() + 12, 0);
  return out;
}

std::vector<uint8_t> Handshake_Ack() {
  std::vector<uint8_t> out(kHandshakeAckSize);
  PutWord(out.data(), kHandshakeAckMagic1);
  PutWord(out.data() + 4, kHandshakeAckMagic2);
  PutWord(out.data() + 8, 12);
  return out;
}

bool Handshake_IsAck(std::span<const uint8_t> b) {
  // Spans shorter than an acknowledgement are rejected before any word is read.
  return b.size() >= kHandshakeAckSize && Word(b.data()) == kHandshakeAckMagic1 &&
         Word(b.data() + 4) == kHandshakeAckMagic2 && Word(b.data() + 8) == 12;
}

// The server tests the reply's first three words.
bool Handshake_IsReply(std::span<const uint8_t> b) {
  return b.size() >= kHandshakeReplySize && Word(b.data()) == kHandshakeReplyMagic1 &&
         Word(b.data() + 4) == kHandshakeReplyMagic2 && Word(b.data() + 8) == 16;
}

bool Handshake_ReplyPrefix(std::span<const uint8_t> b) {
  std::vector<uint8_t> want = Handshake_Reply();
  // True only for a span shorter than a full reply whose bytes match the reply's start, comparing
  // at most 12 bytes, so the fourth word is never checked.
  return b.size() < kHandshakeReplySize && std::memcmp(b.data(), want.data(), std::min<size_t>(b.size(), 12)) == 0;
}

size_t Frame_Split(std::span<const uint8_t> bytes, bool final, const FrameSink& sink) {
  const uint8_t* p = bytes.data();
  const size_t size = bytes.size();
  size_t pos = 0;
  // A frame is emitted only when the header matches, is complete, gives a length within
  // kFrameMaxPayload and the whole payload is present. If the header or payload is merely
  // incomplete and not final, the loop stops and returns pos so the caller can keep the tail.
  // Every other case sends everything from pos on as one raw chunk, which ends the loop.
  while (pos < size) {
    const size_t rest = size - pos;
    if (HeaderPrefix(p + pos, rest)) {
      if (rest < kFrameHeaderSize) {
        if (!final) break;  // the header may still arrive
      } else {
        const uint32_t n = Word(p + pos + 8);
        if (n <= kFrameMaxPayload) {
          // Cannot underflow, because rest is at least kFrameHeaderSize in this branch.
          if (rest - kFrameHeaderSize >= n) {
            sink({bytes.subspan(pos + kFrameHeaderSize, n), true});
            pos += kFrameHeaderSize + n;
            continue;
          }
          if (!final) break;  // the payload is still arriving
        }
      }
    }
    sink({bytes.subspan(pos), false});
    pos = size;
  }
  // The number of bytes consumed; bytes beyond it belong to a frame still arriving.
  return pos;
}

void FrameReassembler::Feed(std::span<const uint8_t> bytes, const FrameSink& sink) {
  // With nothing pending, the incoming bytes are split in place and only the unconsumed tail is
  // copied.
  if (pending_.empty()) {
    size_t used = Frame_Split(bytes, false, sink);
    pending_.assign(bytes.begin() + static_cast<ptrdiff_t>(used), bytes.end());
    return;
  }
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  // The sink may not touch pending_; split a copy of the view's range.
  std::vector<uint8_t> work;
  // Swapping leaves pending_ empty while the sink runs; pending_ is then rebuilt from the
  // unconsumed part of work.
  work.swap(pending_);
  size_t used = Frame_Split(work, false, sink);
  pending_.assign(work.begin() + static_cast<ptrdiff_t>(used), work.end());
}
