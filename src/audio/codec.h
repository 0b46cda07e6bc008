// Decoded sound data and the readers of the sound files a game carries: RIFF
// WAVE (read here) and Ogg Vorbis (through Tremor's vorbisfile interface).
// Everything they read is outside data: every length is checked, a damaged file
// is refused with a reason, never read past its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// 16-bit signed interleaved samples.
struct PcmSound {
  int channels = 0;  // 1 or 2
  int rate = 0;      // frames a second, > 0
  std::vector<int16_t> samples;
  size_t Frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
  size_t Bytes() const { return samples.size() * 2; }
};

// Limits on what a sound file may ask for.
constexpr int kMaxSampleRate = 384000;
constexpr size_t kMaxDecodedBytes = size_t{1} << 30;

// RIFF WAVE: PCM of 8, 16, 24 or 32 bits, 32-bit float, mono or stereo (also
// in the extensible format). Stereo stays stereo; the samples become 16-bit.
bool Wav_Decode(const uint8_t* data, size_t size, PcmSound& out, std::string& error);

// Ogg Vorbis through vorbisfile: from a file or from bytes in memory.
class OggStream {
 public:
  OggStream();
  ~OggStream();
  OggStream(const OggStream&) = delete;
  OggStream& operator=(const OggStream&) = delete;

  // 0 on success, else the library's error code (negative) or -1.
  int OpenMemory(const uint8_t* data, size_t size);
  int OpenFile(const std::string& path);  // -2 when the file cannot be opened
  void Close();
  bool IsOpen() const { return open_; }

  int Channels() const;
  int Rate() const;
  int64_t TotalFrames() const;  // -1 when unknown
  // Up to bytes of 16-bit little-endian interleaved samples; 0 at the end of the
  // stream, negative on a decoding error.
  long Read(void* out, int bytes);
  int RawSeekStart();  // 0 on success

  // The in-memory reader the callbacks use (read, seek, close, tell).
  struct Memory {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
  };

 private:
  struct Impl;
  Impl* impl_;
  bool open_ = false;
  Memory mem_;
};

// MP3 through mpg123, whole file at once.
bool Mp3_DecodeFile(const std::string& path, PcmSound& out, std::string& error);
