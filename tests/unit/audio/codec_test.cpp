// The WAV reader on well-formed and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/codec.h"

namespace {

// One WAV file to build: the defaults give a valid mono, 16-bit, 8000 Hz PCM file with two
// samples, and each test case changes a field or two from there. A negative blockAlign or
// dataLength means MakeWav derives that header value from the other fields instead.
struct WavSpec {
  uint16_t format = 1, channels = 1, bits = 16;
  uint32_t rate = 8000;
  std::vector<uint8_t> data = {0x00, 0x40, 0x00, 0xC0};  // two 16-bit samples: 0.5, -0.5
  int32_t blockAlign = -1;  // -1: computed
  int32_t dataLength = -1;  // -1: the data's size
  bool withFormat = true;
  bool withData = true;
  bool oddChunk = false;  // an odd-sized chunk (padded) before the format
};

// Appends the low n bytes of v, least significant first, as WAV header fields are stored; Put(b,
// 16, 4) appends 10 00 00 00.
void Put(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Lays out the RIFF header with its size left at zero, then the optional LIST chunk, the format
// chunk and the data chunk in that order. It patches the RIFF size last, once the total is known.
std::vector<uint8_t> MakeWav(const WavSpec& s) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  if (s.oddChunk) {
    b.insert(b.end(), {'L', 'I', 'S', 'T'});
    // The chunk declares 3 bytes but 4 follow: the trailing 0 is the pad byte that keeps the next
    // chunk on an even offset, so a reader has to skip it.
    Put(b, 3, 4);
    b.insert(b.end(), {1, 2, 3, 0});
  }
  if (s.withFormat) {
    b.insert(b.end(), {'f', 'm', 't', ' '});
    Put(b, 16, 4);
    Put(b, s.format, 2);
    Put(b, s.channels, 2);
    Put(b, s.rate, 4);
    // Byte rate is rate times channels times bits over 8; the defaults give 8000 × 1 × 16 / 8 =
    // 16000.
    Put(b, s.rate * s.channels * s.bits / 8, 4);
    // The derived alignment is one frame's bytes, channels × bits / 8, so 2 for the defaults and 4
    // for 16-bit stereo.
    Put(b, s.blockAlign >= 0 ? static_cast<uint32_t>(s.blockAlign) : s.channels * s.bits / 8u, 2);
    Put(b, s.bits, 2);
  }
  if (s.withData) {
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    // A dataLength larger than the bytes appended below declares a chunk that runs past the end of
    // the file.
    Put(b, s.dataLength >= 0 ? static_cast<uint32_t>(s.dataLength) : static_cast<uint32_t>(s.data.size()), 4);
    b.insert(b.end(), s.data.begin(), s.data.end());
  }
  // The RIFF size counts everything after its own 8-byte header, so it is taken from the finished
  // vector.
  uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

// Every case encodes a first sample at half of full scale, so each is expected to come back as
// 16-bit 0x4000 after conversion.
TEST(WavDecode, ReadsEverySampleEncoding) {
  struct Case {
    const char* what;
    WavSpec spec;
    int channels;
    size_t frames;
    int16_t first;
  };
  WavSpec pcm8;
  // 8-bit WAV samples are unsigned around 128, so 0xC0 lies 64 above the middle and scales to
  // 0x4000.
  pcm8.bits = 8;
  pcm8.data = {0xC0, 0x40};
  WavSpec pcm24;
  // Three bytes per sample, low byte first: the top byte 0x40 leaves 0x4000 in the high 16 bits.
  pcm24.bits = 24;
  pcm24.data = {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0};
  WavSpec pcm32;
  // Four bytes make one 32-bit sample, so this file holds one frame.
  pcm32.bits = 32;
  pcm32.data = {0, 0, 0x00, 0x40};
  WavSpec flt;
  flt.format = 3;
  flt.bits = 32;
  flt.data = {0, 0, 0, 0x3F};  // 0.5f
  WavSpec stereo;
  // The default four data bytes are one stereo frame of two samples.
  stereo.channels = 2;
  WavSpec padded;
  padded.oddChunk = true;
  const Case cases[] = {
      {"16-bit mono", WavSpec{}, 1, 2, 0x4000},   {"8-bit", pcm8, 1, 2, 0x4000},       {"24-bit", pcm24, 1, 2, 0x4000},
      {"32-bit", pcm32, 1, 1, 0x4000},            {"float", flt, 1, 1, 0x4000},         {"16-bit stereo", stereo, 2, 1, 0x4000},
      {"odd chunk before the format", padded, 1, 2, 0x4000},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = MakeWav(c.spec);
    PcmSound pcm;
    std::string why;
    // ASSERT ends the whole test at the first case that fails to decode, printing the decoder's
    // reason.
    ASSERT_TRUE(Wav_Decode(bytes.data(), bytes.size(), pcm, why)) << c.what << ": " << why;
    EXPECT_EQ(pcm.channels, c.channels) << c.what;
    EXPECT_EQ(pcm.rate, 8000) << c.what;
    EXPECT_EQ(pcm.Frames(), c.frames) << c.what;
    EXPECT_EQ(pcm.samples[0], c.first) << c.what;
  }
}

// Each case breaks one header field. The decoder must return false, give exactly the listed reason
// and leave no samples behind.
TEST(WavDecode, RefusesDamagedFiles) {
  struct Case {
    const char* what;
    WavSpec spec;
    const char* reason;
  };
  // Builds a default spec and lets a lambda change it, so every case states only its difference.
  auto with = [](auto change) {
    WavSpec s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"rate 0", with([](WavSpec& s) { s.rate = 0; }), "sample rate 0"},
      {"no channels", with([](WavSpec& s) { s.channels = 0; }), "unsupported channel count (only 1 or 2)"},
      {"three channels", with([](WavSpec& s) { s.channels = 3; }), "unsupported channel count (only 1 or 2)"},
      {"compressed", with([](WavSpec& s) { s.format = 2; }), "unsupported sample encoding (only PCM and float)"},
      {"12-bit", with([](WavSpec& s) { s.bits = 12; }), "unsupported sample size"},
      {"block alignment", with([](WavSpec& s) { s.blockAlign = 7; }), "block alignment does not match the sample size"},
      {"no format", with([](WavSpec& s) { s.withFormat = false; }), "no format chunk"},
      {"no data", with([](WavSpec& s) { s.withData = false; }), "no data chunk"},
      {"data past the end", with([](WavSpec& s) { s.dataLength = 1000; }), "the data chunk runs past the end of the file"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = MakeWav(c.spec);
    PcmSound pcm;
    std::string why;
    EXPECT_FALSE(Wav_Decode(bytes.data(), bytes.size(), pcm, why)) << c.what;
    EXPECT_EQ(why, c.reason) << c.what;
    EXPECT_TRUE(pcm.samples.empty()) << c.what;
  }
  // Every cut of a good file is refused or read within its bytes.
  std::vector<uint8_t> good = MakeWav(WavSpec{});
  // Every strict prefix, from empty up to the file missing only its last sample byte, is expected
  // to be refused.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    PcmSound pcm;
    std::string why;
    EXPECT_FALSE(Wav_Decode(part.data(), part.size(), pcm, why)) << "cut at " << cut;
  }
  PcmSound pcm;
  std::string why;
  EXPECT_FALSE(Wav_Decode(nullptr, 0, pcm, why));
  // The four zero bytes in the literal fill the RIFF size field; passing 12 leaves out the
  // literal's terminating zero.
  const uint8_t notRiff[] = "RIFX\0\0\0\0WAVE";
  EXPECT_FALSE(Wav_Decode(notRiff, 12, pcm, why));
  EXPECT_EQ(why, "not a RIFF WAVE file");
}

// OpenMemory is expected to return nonzero on junk and on null input, OpenFile -2 for a missing
// file, and Read a negative value on a stream that never opened. sizeof junk includes the
// terminating zero.
TEST(OggStream, RefusesWhatIsNoVorbisStream) {
  const uint8_t junk[] = "OggS this is not a Vorbis stream at all";
  OggStream ogg;
  EXPECT_NE(ogg.OpenMemory(junk, sizeof junk), 0);
  EXPECT_FALSE(ogg.IsOpen());
  EXPECT_NE(ogg.OpenMemory(nullptr, 0), 0);
  EXPECT_EQ(ogg.OpenFile("/nonexistent/file.ogg"), -2);
  EXPECT_LT(ogg.Read(nullptr, 0), 0);
}

}  // namespace
