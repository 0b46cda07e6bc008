/*
 * Checks the packet framing, the connection handshake and the HTTP helpers. Frame_Build puts a
 * 12-byte header of three little-endian words (a fixed marker, the header size 12 and the payload
 * length) in front of a payload. FrameReassembler takes the stream in any split and hands each
 * piece to a sink, marked as framed or raw, holding back the bytes of an unfinished packet, which
 * Pending() counts. The HTTP tests parse and build header blocks, turn transfer results into
 * status codes, and accumulate a response under size limits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/frame.h"
#include "net/http_headers.h"
#include "platform/http/http_client.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Puts the marker in bytes 0-3, the header size in 4-7 and the payload length in 8-11, each least
// significant byte first.
Bytes Header(uint32_t magic, uint32_t size, uint32_t length) {
  Bytes b(12);
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<uint8_t>(magic >> (8 * i));
    b[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    b[8 + i] = static_cast<uint8_t>(length >> (8 * i));
  }
  return b;
}

// Holds the payload as a string so that failures print readably.
struct Piece {
  std::string bytes;
  bool framed;
  bool operator==(const Piece&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Piece& p) { return o << (p.framed ? "F[" : "R[") << p.bytes << "]"; }

// Feeds the stream in pieces of `chunk` bytes (0: all at once).
std::vector<Piece> Reassemble(const Bytes& stream, size_t chunk, size_t* pending = nullptr) {
  std::vector<Piece> out;
  FrameSink sink = [&](const FramePiece& p) { out.push_back({std::string(p.bytes.begin(), p.bytes.end()), p.framed}); };
  FrameReassembler r;
  // A chunk of 0 becomes the whole stream in one Feed. For an empty stream it becomes 1, so the
  // step is never zero.
  if (chunk == 0) chunk = stream.size() ? stream.size() : 1;
  for (size_t at = 0; at < stream.size(); at += chunk)
    r.Feed(std::span(stream).subspan(at, std::min(chunk, stream.size() - at)), sink);
  if (pending) *pending = r.Pending();
  return out;
}

TEST(Frame, BuildWritesTheHeaderWords) {
  EXPECT_EQ(Frame_Build(Text("abc")), Cat({Header(0xDEADC0DE, 12, 3), Text("abc")}));
  EXPECT_EQ(Frame_Build({}), Header(0xDEADC0DE, 12, 0));
}

TEST(Frame, StreamsSplitAnyWayGiveTheSamePieces) {
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Piece> want;
  } cases[] = {
      {"one packet", Frame_Build(Text("hello")), {{"hello", true}}},
      {"two packets", Cat({Frame_Build(Text("one")), Frame_Build(Text("two"))}), {{"one", true}, {"two", true}}},
      {"empty payload", Frame_Build({}), {{"", true}}},
  };
  for (const Case& c : cases)
    for (size_t chunk : {0, 1, 2, 5, 11, 13}) EXPECT_EQ(Reassemble(c.stream, chunk), c.want) << c.name << " by " << chunk;
}

TEST(Frame, RawDataAndPacketsInOneRead) {
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Piece> want;
  } cases[] = {
      {"packet then raw", Cat({Frame_Build(Text("ABCDE")), Text("xyz")}), {{"ABCDE", true}, {"xyz", false}}},
      {"raw then packet is all raw", Cat({Text("xyz"), Frame_Build(Text("A"))}), {{std::string("xyz") + std::string("\xde\xc0\xad\xde\x0c\0\0\0\x01\0\0\0A", 13), false}}},
      {"wrong header size", Cat({Header(0xDEADC0DE, 99, 1), Text("h")}), {{std::string("\xde\xc0\xad\xde\x63\0\0\0\x01\0\0\0h", 13), false}}},
      {"wrong magic", Cat({Header(0x12345678, 12, 1), Text("h")}), {{std::string("\x78\x56\x34\x12\x0c\0\0\0\x01\0\0\0h", 13), false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Reassemble(c.stream, 0), c.want) << c.name;
}

TEST(Frame, AnAnnouncementBeyondTheLimitIsRawAndNothingIsHeld) {
  // An announced length past kFrameMaxPayload turns header and body, 12 + 100 bytes, into raw
  // data. Pending is reset from 99 to 0, so nothing is kept.
  Bytes stream = Cat({Header(0xDEADC0DE, 12, 0x80000000u), Bytes(100, 'x')});
  size_t pending = 99;
  std::vector<Piece> got = Reassemble(stream, 0, &pending);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].framed);
  EXPECT_EQ(got[0].bytes.size(), 112u);
  EXPECT_EQ(pending, 0u);
  // Just at the limit it is a packet still arriving.
  Reassemble(Cat({Header(0xDEADC0DE, 12, kFrameMaxPayload), Bytes(10, 'y')}), 0, &pending);
  // 12 header bytes + 10 payload bytes are held while the packet waits for the rest.
  EXPECT_EQ(pending, 22u);
}

TEST(Frame, AnUnfinishedPacketWaitsAndAFinalSplitMakesItRaw) {
  // The header announces 10 bytes but only 3 follow, so 15 bytes wait.
  Bytes part = Cat({Header(0xDEADC0DE, 12, 10), Text("abc")});
  size_t pending = 0;
  EXPECT_TRUE(Reassemble(part, 0, &pending).empty());
  EXPECT_EQ(pending, 15u);
  std::vector<Piece> got;
  // With the final flag, the split consumes everything and gives up the packet as raw.
  size_t used = Frame_Split(part, true, [&](const FramePiece& p) { got.push_back({std::string(p.bytes.begin(), p.bytes.end()), p.framed}); });
  EXPECT_EQ(used, part.size());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].framed);
}

TEST(Handshake, MessagesAreRecognised) {
  // The array includes its terminating zero, one byte more than the text.
  EXPECT_EQ(sizeof kHandshakeGreeting, 18u);
  EXPECT_EQ(std::string(kHandshakeGreeting).size(), 17u);
  Bytes reply = Handshake_Reply(), ack = Handshake_Ack();
  EXPECT_EQ(reply.size(), 16u);
  EXPECT_EQ(ack.size(), 12u);
  EXPECT_TRUE(Handshake_IsReply(reply));
  EXPECT_TRUE(Handshake_IsAck(ack));
  EXPECT_FALSE(Handshake_IsReply(ack));
  EXPECT_FALSE(Handshake_IsAck(Bytes(12, 0)));
  // Five leading bytes of a reply already count as a reply prefix, but an HTTP request line does
  // not.
  EXPECT_TRUE(Handshake_ReplyPrefix(Bytes(reply.begin(), reply.begin() + 5)));
  EXPECT_FALSE(Handshake_ReplyPrefix(Text("GET / HTTP/1.1")));
}

TEST(HttpHeaders, LinesWithColonSpaceFirstValueKept) {
  // The status line and the line without a colon are dropped, X-A keeps its first value 1, and X-B
  // is split only at its first colon-space.
  auto got = Http_ParseHeaderBlock("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-A: 1\r\n\r\nX-A: 2\nNoColon\r\nX-B: a: b\r\n\r\n");
  std::vector<std::pair<std::string, std::string>> want = {{"Content-Type", "text/plain"}, {"X-A", "1"}, {"X-B", "a: b"}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(Http_ParseHeaderBlock("").empty());
}

TEST(HttpHeaders, HeaderTextLeavesOutLineBreaks) {
  EXPECT_EQ(Http_HeaderText({{"A", "1"}, {"B", "2"}}), "A: 1\r\nB: 2\r\n");
  // A value holding a line break drops its whole line, and so does an empty name.
  EXPECT_EQ(Http_HeaderText({{"A", "1\r\nEvil: yes"}, {"", "x"}, {"C", "3"}}), "C: 3\r\n");
  EXPECT_EQ(Http_HeaderText({}), "");
}

TEST(HttpReceived, StatusAndCountedZero) {
  struct Case {
    const char* name;
    std::string body;
    bool completed, seen;
    long code;
    bool tooLarge;
    int32_t wantStatus, wantHttp;
    size_t wantLength;
  } cases[] = {
      {"whole body", "hi", true, true, 200, false, 0, 200, 3},
      {"empty body counts its zero", "", true, true, 200, false, 0, 200, 1},
      {"404 is not a failure", "no", true, true, 404, false, 0, 404, 3},
      {"never connected", "", false, false, 0, false, -1, 200, 0},
      {"cut part way keeps what came", "par", false, true, 200, false, 0, 200, 3},
      {"past the limit", "xxxx", false, true, 200, true, -1, 200, 0},
  };
  for (const Case& c : cases) {
    HttpReceived r = Http_Received(std::vector<uint8_t>(c.body.begin(), c.body.end()), c.completed, c.seen, c.code, c.tooLarge);
    EXPECT_EQ(r.status, c.wantStatus) << c.name;
    EXPECT_EQ(r.httpStatus, c.wantHttp) << c.name;
    EXPECT_EQ(r.bytes.size(), c.wantLength) << c.name;
  }
  // The text stops at the first zero byte.
  EXPECT_EQ(Http_ResultText({'a', 'b', 0, 'c'}), "ab");
}

TEST(HttpAccumulator, RedirectStartsNewHeadersAndLimitsHold) {
  // With limits of 8 and 64 here, 5 + 4 = 9 body bytes is refused without appending, and a
  // 100-byte header line is refused.
  HttpResponseAccumulator acc(8, 64);
  std::string lines[] = {"HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "A: b\r\n"};
  for (const std::string& l : lines) EXPECT_TRUE(acc.HeaderLine(l.data(), l.size()));
  // A new status line after the redirect starts the header text over.
  EXPECT_EQ(acc.headers, "HTTP/1.1 200 OK\r\nA: b\r\n");
  EXPECT_TRUE(acc.Body("12345", 5));
  EXPECT_FALSE(acc.Body("6789", 4));
  EXPECT_TRUE(acc.tooLarge);
  EXPECT_EQ(acc.body.size(), 5u);
  std::string longLine(100, 'h');
  EXPECT_FALSE(acc.HeaderLine(longLine.data(), longLine.size()));
}

}  // namespace
