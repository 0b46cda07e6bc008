// The RIFF WAVE reader.
#include <cstring>

#include "audio/codec.h"

namespace {

// p[3] is widened to uint32_t before the shift so its top bit never lands in the sign bit of an
// int. The lower three bytes fit in an int without that.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Saturates rather than wraps. Float 1.0 × 32768 gives 32768, which becomes 32767; -1.0 gives
// exactly -32768. Values between the limits are truncated toward zero.
int16_t Clamp16(double v) {
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<int16_t>(v);
}

// Returning false lets a check fail with its reason in a single return statement.
bool Fail(std::string& error, const char* why) {
  error = why;
  return false;
}

}  // namespace

bool Wav_Decode(const uint8_t* data, size_t size, PcmSound& out, std::string& error) {
  // Cleared first, so a failed decode leaves an empty sound with zero channels.
  out = PcmSound{};
  if (!data || size < 12) return Fail(error, "too short for a RIFF WAVE header");
  if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return Fail(error, "not a RIFF WAVE file");
  // The RIFF length may overstate or understate the file; the chunks are walked
  // within what is really there.
  size_t pos = 12;
  bool haveFormat = false;
  uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
  uint32_t rate = 0;
  const uint8_t* pcm = nullptr;
  size_t pcmBytes = 0;
  // Each chunk is an 8-byte header (a four-character id and a 32-bit length) followed by its body.
  // The loop stops once fewer than 8 bytes remain.
  while (pos + 8 <= size) {
    const uint8_t* c = data + pos;
    uint32_t len = Le32(c + 4);
    size_t body = pos + 8;
    // Testing against size - body cannot overflow, since the loop condition keeps body at or below
    // size. The form body + len could overflow.
    if (len > size - body) {
      if (std::memcmp(c, "data", 4) == 0) return Fail(error, "the data chunk runs past the end of the file");
      if (std::memcmp(c, "fmt ", 4) == 0) return Fail(error, "the format chunk runs past the end of the file");
      break;  // a damaged trailing chunk after the sound: ignore it
    }
    if (std::memcmp(c, "fmt ", 4) == 0) {
      // 16 bytes cover format, channels, rate, byte rate, block alignment and bits per sample.
      // Byte rate is not read.
      if (len < 16) return Fail(error, "the format chunk is too short");
      const uint8_t* f = data + body;
      format = Le16(f);
      channels = Le16(f + 2);
      rate = Le32(f + 4);
      blockAlign = Le16(f + 12);
      bits = Le16(f + 14);
      if (format == 0xFFFE) {
        if (len < 40) return Fail(error, "the extensible format chunk is too short");
        format = Le16(f + 24);  // the sub-format's first two bytes
      }
      haveFormat = true;
    } else if (std::memcmp(c, "data", 4) == 0) {
      // A later format or data chunk replaces an earlier one, so the last one in the file wins.
      pcm = data + body;
      pcmBytes = len;
    }
    // Chunk bodies are padded to an even length, so an odd length skips one pad byte.
    pos = body + len + (len & 1);
  }
  if (!haveFormat) return Fail(error, "no format chunk");
  if (!pcm) return Fail(error, "no data chunk");
  // Format 1 is integer PCM and 3 is IEEE float.
  if (format != 1 && format != 3) return Fail(error, "unsupported sample encoding (only PCM and float)");
  if (channels != 1 && channels != 2) return Fail(error, "unsupported channel count (only 1 or 2)");
  if (rate == 0) return Fail(error, "sample rate 0");
  if (rate > static_cast<uint32_t>(kMaxSampleRate)) return Fail(error, "sample rate too high");
  if (format == 3 && bits != 32) return Fail(error, "unsupported float sample size");
  if (format == 1 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Fail(error, "unsupported sample size");
  const size_t bytesPer = bits / 8u;
  // This also guarantees blockAlign is nonzero for the division below. Stereo 24-bit, for example,
  // needs 2 × 3 = 6.
  if (blockAlign != channels * bytesPer) return Fail(error, "block alignment does not match the sample size");
  // A trailing partial frame is dropped.
  const size_t frames = pcmBytes / blockAlign;
  // The limit applies to the 16-bit output (2 bytes a sample), not to the source bytes.
  if (frames * channels * 2 > kMaxDecodedBytes) return Fail(error, "sound too long");
  out.channels = channels;
  out.rate = static_cast<int>(rate);
  out.samples.resize(frames * channels);
  const uint8_t* p = pcm;
  for (size_t i = 0; i < frames * channels; ++i, p += bytesPer) {
    int16_t s = 0;
    if (format == 3) {
      float f;
      std::memcpy(&f, p, 4);
      // f == f is false only for NaN, which becomes silence.
      s = f == f ? Clamp16(static_cast<double>(f) * 32768.0) : 0;
    } else if (bits == 8) {
      // 8-bit WAVE is unsigned around 128: 0 becomes -32768, 128 becomes 0, and 255 becomes 32512.
      s = static_cast<int16_t>((p[0] - 128) * 256);
    } else if (bits == 16) {
      s = static_cast<int16_t>(Le16(p));
    } else if (bits == 24) {
      // Only the top two bytes of the little-endian 24-bit sample are kept and the low byte is
      // dropped. The 32-bit branch below does the same with bytes 2 and 3.
      s = static_cast<int16_t>(Le16(p + 1));
    } else {
      s = static_cast<int16_t>(Le16(p + 2));
    }
    out.samples[i] = s;
  }
  return true;
}
