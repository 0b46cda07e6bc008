// The framed packet form of the network functions and the fixed messages of
// the connection handshake. Pure: no sockets, so that it is tested and fuzzed
// on its own.
//
// A framed packet is three little-endian 32-bit words (magic, header size 12,
// payload length n) and n payload bytes. Any received data that does not begin
// with the first two words is raw data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

constexpr uint32_t kFrameMagic = 0xDEADC0DEu;
constexpr uint32_t kFrameHeaderSize = 12;
// A header announcing more payload than this is not taken as a frame: its bytes
// are raw data, so a peer can never make us hold or allocate more than it sent
// (and never more than this while a frame is reassembled).
constexpr uint32_t kFrameMaxPayload = uint32_t{16} << 20;

// The handshake (same on both sides; it identifies a peer of this runtime).
constexpr char kHandshakeGreeting[18] = "Mavrin net server";  // 17 characters and the zero
constexpr uint32_t kHandshakeReplyMagic1 = 0x4E56414Du;  // "MAVN"
constexpr uint32_t kHandshakeReplyMagic2 = 0x494C4331u;  // "1CLI"
constexpr uint32_t kHandshakeAckMagic1 = 0x4E56414Du;
constexpr uint32_t kHandshakeAckMagic2 = 0x4B434131u;  // "1ACK"
constexpr size_t kHandshakeReplySize = 16;
constexpr size_t kHandshakeAckSize = 12;
constexpr char kHandshakeRefusal[6] = {'R', 'e', 'f', 'u', 's', 'e'};  // no terminating zero

// The header and payload of one packet.
std::vector<uint8_t> Frame_Build(std::span<const uint8_t> payload);
void Frame_WriteHeader(uint8_t out[kFrameHeaderSize], uint32_t payloadLength);
std::vector<uint8_t> Handshake_Reply();
std::vector<uint8_t> Handshake_Ack();
// Whether bytes (at least the first 12 / 16) are the acknowledgement / reply.
bool Handshake_IsAck(std::span<const uint8_t> bytes);
bool Handshake_IsReply(std::span<const uint8_t> bytes);
// True while bytes could still grow into the reply (a prefix of it).
bool Handshake_ReplyPrefix(std::span<const uint8_t> bytes);

// One piece of received data: a packet's payload or raw bytes.
struct FramePiece {
  std::span<const uint8_t> bytes;
  bool framed;
};
using FrameSink = std::function<void(const FramePiece&)>;

// Splits bytes into pieces: each whole packet gives its payload, anything else
// gives all the remaining bytes as one raw piece. Returns how many bytes were
// used. Unless final, a packet that has not fully arrived (or a header that
// could still become one) is left unused for the next call; when final, it is
// raw data.
size_t Frame_Split(std::span<const uint8_t> bytes, bool final, const FrameSink& sink);

// Per-connection reassembly of a byte stream: keeps the unused tail between
// reads. Holds at most kFrameHeaderSize + kFrameMaxPayload bytes.
class FrameReassembler {
 public:
  void Feed(std::span<const uint8_t> bytes, const FrameSink& sink);
  size_t Pending() const { return pending_.size(); }
  void Clear() { pending_.clear(); }

 private:
  std::vector<uint8_t> pending_;
};
