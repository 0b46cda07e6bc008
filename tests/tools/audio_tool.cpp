// Test helper for sound: makes test sound files (WAV, Ogg Vorbis through the
// reference encoder, MP3 through LAME) and checks captured audio.
//
//   audio_tool gen SCRIPT OUTDIR     one file a line:
//     wav NAME [rate=R] [channels=C] [seconds=S] [freq=F] [freqr=F] [amp=A] [bits=B] [headerrate=R]
//     ogg NAME [rate=R] [channels=C] [seconds=S] [freq=F] [amp=A]
//     mp3 NAME [rate=R] [channels=C] [seconds=S] [freq=F] [amp=A]
//     truncate NAME BYTES            cuts a file made above
//   audio_tool check CAPTURE.wav EXPECTATIONS
//     block N                        samples in one block (one game frame)
//     blocks MIN MAX                 the capture's length in whole blocks
//     level FREQ CH FROM TO MIN MAX  the amplitude (fraction of full scale) of a
//                                    sine at FREQ in channel CH (L or R), in every
//                                    block FROM..TO
//     rms CH FROM TO MIN MAX         the root mean square of every block
//     ratio FREQ CH1 FROM1 TO1 CH2 FROM2 TO2 MIN MAX
//                                    mean level of the first range over the second
// '#' starts a comment. Exit status 0 when every line holds.
#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/codec.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Params {
  std::map<std::string, double> v;
  double Get(const std::string& k, double d) const {
    auto it = v.find(k);
    return it == v.end() ? d : it->second;
  }
};

// Writes the low n bytes of v, least significant first, as RIFF requires. For example, Put(b,
// 0x1234, 2) appends 0x34 then 0x12, and a 16-bit sample of -1 (0xFFFFFFFF after the casts)
// appends FF FF.
void Put(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Builds interleaved float samples with every channel starting at phase zero. Frames are seconds ×
// rate truncated, so 0.5 s at 44100 gives 22050 frames, or 44100 floats in stereo.
std::vector<float> Tone(int rate, int channels, double seconds, double freq, double freqR, double amp) {
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<float> out(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      // Only channel index 1 takes freqR. Channel 0 and any channel from 2 upward use freq.
      const double f = c == 1 ? freqR : freq;
      out[i * channels + c] = static_cast<float>(amp * std::sin(2 * kPi * f * static_cast<double>(i) / rate));
    }
  return out;
}

// Writes a 44-byte header followed by integer PCM samples. headerrate lets the header claim a rate
// other than the one the tone was generated at, and the byte rate follows the claimed rate.
bool WriteWav(const std::string& path, const Params& p) {
  const int rate = static_cast<int>(p.Get("rate", 44100));
  const int channels = static_cast<int>(p.Get("channels", 1));
  const int bits = static_cast<int>(p.Get("bits", 16));
  const double freq = p.Get("freq", 440);
  std::vector<float> s = Tone(rate, channels, p.Get("seconds", 0.5), freq, p.Get("freqr", freq), p.Get("amp", 0.5));
  std::vector<uint8_t> b;
  const uint32_t bytesPer = static_cast<uint32_t>(bits / 8);
  // The data size counts every interleaved sample. For example, 22050 mono 16-bit samples give
  // 44100 bytes, and the RIFF size field then holds 36 + 44100.
  const uint32_t data = static_cast<uint32_t>(s.size()) * bytesPer;
  const uint32_t headerRate = static_cast<uint32_t>(p.Get("headerrate", rate));
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The value 36 covers the bytes after this field up to the samples: "WAVE" (4), the fmt header
  // (8), the fmt body (16) and the data header (8).
  Put(b, 36 + data, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(b, 16, 4);
  // Format tag 1 marks integer PCM, matching the 16-byte fmt body written just before it.
  Put(b, 1, 2);
  Put(b, static_cast<uint32_t>(channels), 2);
  Put(b, headerRate, 4);
  // Byte rate is headerRate × channels × bytes per sample, for example 44100 × 2 × 2 = 176400.
  Put(b, headerRate * channels * bytesPer, 4);
  Put(b, static_cast<uint32_t>(channels) * bytesPer, 2);
  Put(b, static_cast<uint32_t>(bits), 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put(b, data, 4);
  for (float f : s) {
    // In 8-bit mode samples are scaled to ±127 and offset by 128, so 0.5 becomes lround(63.5) +
    // 128 = 192. Any other bit depth takes the 16-bit path: -0.5 becomes -16384 and is written as
    // 00 C0.
    if (bits == 8) b.push_back(static_cast<uint8_t>(std::lround(f * 127.0) + 128));
    else Put(b, static_cast<uint32_t>(static_cast<int32_t>(std::lround(f * 32767.0))), 2);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  // The stream state after the write decides the result, so a failed open or a failed write
  // returns false.
  return static_cast<bool>(out);
}

// Uses libvorbis VBR at quality 0.5. The three header packets are flushed to pages first. Audio is
// then fed in chunks of at most 1024 frames, and finished blocks are drained to packets and pages
// after each chunk. Teardown runs in reverse order of initialisation.
bool WriteOgg(const std::string& path, const Params& p) {
  const int rate = static_cast<int>(p.Get("rate", 44100));
  const int channels = static_cast<int>(p.Get("channels", 1));
  const double freq = p.Get("freq", 440);
  std::vector<float> s = Tone(rate, channels, p.Get("seconds", 0.5), freq, p.Get("freqr", freq), p.Get("amp", 0.5));
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // If the encoder cannot be set up, the file is closed and false is returned, leaving an empty
  // file at the path.
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.5f) != 0) return std::fclose(out), false;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1);  // a fixed serial number: the same bytes every time
  ogg_packet h, hc, hcode;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hcode);
  ogg_page og;
  // A flush emits pages even when they are not full, so the header packets finish on their own
  // pages before any audio packet is added.
  while (ogg_stream_flush(&os, &og)) {
    std::fwrite(og.header, 1, static_cast<size_t>(og.header_len), out);
    std::fwrite(og.body, 1, static_cast<size_t>(og.body_len), out);
  }
  const size_t frames = s.size() / static_cast<size_t>(channels);
  // Drains every block the encoder has ready: each one is analysed, passed through bitrate
  // management, and packed into the stream. Only full pages are written here; a partial page waits
  // for a later drain or the final flush.
  auto drain = [&] {
    ogg_packet op;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          std::fwrite(og.header, 1, static_cast<size_t>(og.header_len), out);
          std::fwrite(og.body, 1, static_cast<size_t>(og.body_len), out);
        }
      }
    }
  };
  // With 22050 frames, this gives 21 chunks of 1024 frames and a last chunk of 546.
  for (size_t at = 0; at < frames; at += 1024) {
    const size_t n = std::min<size_t>(1024, frames - at);
    float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) buf[c][i] = s[(at + i) * channels + c];
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    drain();
  }
  // Writing zero frames marks the end of input, so the encoder releases its last blocks. The final
  // flush then writes the partial last page.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(&os, &og)) {
    std::fwrite(og.header, 1, static_cast<size_t>(og.header_len), out);
    std::fwrite(og.body, 1, static_cast<size_t>(og.body_len), out);
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return std::fclose(out) == 0;
}

// Encodes with LAME at a constant 128 kbps. Input and output rates are set equal, so no resampling
// happens. One channel selects mono mode and any other count selects stereo. All frames go through
// a single encode call, then a flush, and the two outputs are written back to back.
bool WriteMp3(const std::string& path, const Params& p) {
  const int rate = static_cast<int>(p.Get("rate", 44100));
  const int channels = static_cast<int>(p.Get("channels", 1));
  const double freq = p.Get("freq", 440);
  std::vector<float> s = Tone(rate, channels, p.Get("seconds", 0.5), freq, p.Get("freqr", freq), p.Get("amp", 0.5));
  lame_t gf = lame_init();
  if (!gf) return false;
  lame_set_in_samplerate(gf, rate);
  lame_set_out_samplerate(gf, rate);
  lame_set_num_channels(gf, channels);
  lame_set_mode(gf, channels == 1 ? MONO : STEREO);
  lame_set_brate(gf, 128);
  lame_set_quality(gf, 5);
  if (lame_init_params(gf) < 0) return lame_close(gf), false;
  const int frames = static_cast<int>(s.size() / static_cast<size_t>(channels));
  // The buffer holds 1.25 bytes per frame plus 7200 for the encode call, with 16384 more left for
  // the flush. For 22050 frames that is 27562 + 7200 + 16384 = 51146 bytes.
  std::vector<unsigned char> out(static_cast<size_t>(frames) * 5 / 4 + 7200 + 16384);
  int n = lame_encode_buffer_interleaved_ieee_float(gf, s.data(), frames, out.data(), static_cast<int>(out.size()));
  if (n < 0) return lame_close(gf), false;
  // The flush writes after the n bytes already produced, into the space that remains.
  int m = lame_encode_flush(gf, out.data() + n, static_cast<int>(out.size()) - n);
  lame_close(gf);
  if (m < 0) return false;
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), n + m);
  return static_cast<bool>(o);
}

// Stops at the first bad or failing line with exit status 1, so files made before that line stay
// on disk. A line's name may contain folders; they are created under dir.
int Generate(const std::string& script, const std::string& dir) {
  std::ifstream in(script);
  if (!in) return std::fprintf(stderr, "cannot read %s\n", script.c_str()), 1;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string kind, name;
    // Blank and comment-only lines are skipped. A missing name leaves the path as dir plus "/".
    if (!(words >> kind)) continue;
    words >> name;
    const std::string path = dir + "/" + name;
    std::error_code ec;
    // The error code keeps a directory failure from throwing; any real problem shows up when the
    // file is written.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    bool ok = false;
    if (kind == "truncate") {
      size_t bytes = 0;
      // If BYTES is not given it stays 0, so the file is emptied. A missing file reads as empty
      // and comes back as an empty file.
      words >> bytes;
      std::ifstream f(path, std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(f)), {});
      f.close();
      // Truncate only ever shortens: a BYTES value at or past the current size rewrites the same
      // bytes.
      if (bytes < data.size()) data.resize(bytes);
      std::ofstream o(path, std::ios::binary | std::ios::trunc);
      o << data;
      ok = static_cast<bool>(o);
    } else {
      Params p;
      std::string kv;
      while (words >> kv) {
        size_t eq = kv.find('=');
        // Every word after the name must be key=value. Values go through atof, so "rate=22050"
        // stores 22050, and a non-numeric value stores 0. Keys the writers do not read are kept
        // but ignored.
        if (eq == std::string::npos) return std::fprintf(stderr, "%s:%d: bad parameter %s\n", script.c_str(), lineNo, kv.c_str()), 1;
        p.v[kv.substr(0, eq)] = std::atof(kv.c_str() + eq + 1);
      }
      if (kind == "wav") ok = WriteWav(path, p);
      else if (kind == "ogg") ok = WriteOgg(path, p);
      else if (kind == "mp3") ok = WriteMp3(path, p);
      else return std::fprintf(stderr, "%s:%d: unknown kind %s\n", script.c_str(), lineNo, kind.c_str()), 1;
    }
    if (!ok) return std::fprintf(stderr, "%s:%d: cannot write %s\n", script.c_str(), lineNo, path.c_str()), 1;
  }
  return 0;
}

// Amplitude of a sine at freq in samples [from, from + n) of one channel,
// through a Hann window (Goertzel).
double Level(const PcmSound& pcm, int ch, size_t from, size_t n, double freq) {
  // Phase step in radians per sample: 440 Hz at 44100 Hz gives about 0.0627.
  const double w = 2 * kPi * freq / pcm.rate;
  double re = 0, im = 0, sum = 0;
  // The loop stops at the end of the capture, so a block running past the end uses only the frames
  // present. The window is still shaped over n, and sum counts only the weights actually applied.
  for (size_t i = 0; i < n && from + i < pcm.Frames(); ++i) {
    const double win = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
    // Division by 32768 maps a sample of 32768 to 1.0, so the result is a fraction of full scale.
    const double x = pcm.samples[(from + i) * pcm.channels + ch] / 32768.0 * win;
    re += x * std::cos(w * static_cast<double>(i));
    im -= x * std::sin(w * static_cast<double>(i));
    sum += win;
  }
  // A sine of amplitude A at exactly freq gives a magnitude of about A × sum / 2, so this returns
  // about A. A range with no frames returns 0.
  return sum > 0 ? 2 * std::sqrt(re * re + im * im) / sum : 0;
}

double Rms(const PcmSound& pcm, int ch, size_t from, size_t n) {
  double acc = 0;
  size_t k = 0;
  // k counts only the frames inside the capture, so a short final block is averaged over what it
  // has. An empty range returns 0.
  for (size_t i = 0; i < n && from + i < pcm.Frames(); ++i, ++k) {
    const double x = pcm.samples[(from + i) * pcm.channels + ch] / 32768.0;
    acc += x * x;
  }
  return k ? std::sqrt(acc / static_cast<double>(k)) : 0;
}

// Decodes the capture and requires two channels. Each expectations line is then checked in order.
// Failed bounds are counted and reporting continues; a malformed line or an unknown check ends the
// run with 1 at once.
int Check(const std::string& capture, const std::string& expectations) {
  std::ifstream f(capture, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  PcmSound pcm;
  std::string why;
  if (!Wav_Decode(bytes.data(), bytes.size(), pcm, why)) return std::fprintf(stderr, "%s: %s\n", capture.c_str(), why.c_str()), 1;
  if (pcm.channels != 2) return std::fprintf(stderr, "%s: not stereo\n", capture.c_str()), 1;
  std::ifstream in(expectations);
  std::string line;
  // 1470 frames is 1/30 s at 44100 Hz. A block line replaces this value for all later lines only.
  size_t block = 1470;
  int failures = 0, lineNo = 0;
  // Only "R" selects the right channel; any other text, including a typo, selects the left.
  auto channel = [](const std::string& c) { return c == "R" ? 1 : 0; };
  auto report = [&](const std::string& what, double got, double lo, double hi) {
    // Both bounds are inclusive. A NaN result fails both comparisons and is reported.
    if (got >= lo && got <= hi) return;
    std::fprintf(stderr, "%s:%d: %s = %.4f, expected %.4f..%.4f\n", expectations.c_str(), lineNo, what.c_str(), got, lo, hi);
    ++failures;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream w(line);
    std::string kind;
    if (!(w >> kind)) continue;
    if (kind == "block") {
      w >> block;
    } else if (kind == "blocks") {
      double lo, hi;
      w >> lo >> hi;
      // Integer division drops a partial final block, so 44100 frames at 1470 per block counts as
      // 30.
      report("blocks", static_cast<double>(pcm.Frames() / block), lo, hi);
    } else if (kind == "level" || kind == "rms") {
      double freq = 0;
      if (kind == "level") w >> freq;
      std::string ch;
      size_t from, to;
      double lo, hi;
      w >> ch >> from >> to >> lo >> hi;
      // Any missing or unparsable field sets the stream's fail state.
      if (!w) return std::fprintf(stderr, "%s:%d: bad line\n", expectations.c_str(), lineNo), 1;
      // The range is inclusive, and each block in it is reported on its own. Block b covers frames
      // b × block up to (b + 1) × block - 1.
      for (size_t b = from; b <= to; ++b) {
        const double v = kind == "level" ? Level(pcm, channel(ch), b * block, block, freq) : Rms(pcm, channel(ch), b * block, block);
        report(kind + " " + ch + " block " + std::to_string(b), v, lo, hi);
      }
    } else if (kind == "ratio") {
      double freq, lo, hi;
      std::string c1, c2;
      size_t f1, t1, f2, t2;
      w >> freq >> c1 >> f1 >> t1 >> c2 >> f2 >> t2 >> lo >> hi;
      if (!w) return std::fprintf(stderr, "%s:%d: bad line\n", expectations.c_str(), lineNo), 1;
      auto mean = [&](const std::string& c, size_t a, size_t z) {
        double s = 0;
        for (size_t b = a; b <= z; ++b) s += Level(pcm, channel(c), b * block, block, freq);
        return s / static_cast<double>(z - a + 1);
      };
      const double den = mean(c2, f2, t2);
      // A zero denominator reports the ratio as 0 instead of dividing by it.
      report("ratio", den > 0 ? mean(c1, f1, t1) / den : 0, lo, hi);
    } else {
      return std::fprintf(stderr, "%s:%d: unknown check %s\n", expectations.c_str(), lineNo, kind.c_str()), 1;
    }
  }
  return failures ? 1 : 0;
}

}  // namespace

// Selects gen, check or levels by the first argument and the argument count. Anything else prints
// usage and exits with 2.
int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "gen") return Generate(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "check") return Check(argv[2], argv[3]);
  // A table of levels, for writing expectations: audio_tool levels CAPTURE FREQ [BLOCK]
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "levels") {
    std::ifstream f(argv[2], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    PcmSound pcm;
    std::string why;
    if (!Wav_Decode(bytes.data(), bytes.size(), pcm, why)) return std::fprintf(stderr, "%s\n", why.c_str()), 1;
    const size_t block = argc == 5 ? static_cast<size_t>(std::atoi(argv[4])) : 1470;
    // Prints one row for each block that starts inside the capture, including a partial last
    // block.
    for (size_t b = 0; b * block < pcm.Frames(); ++b)
      std::printf("%zu L %.4f R %.4f rms %.4f %.4f\n", b, Level(pcm, 0, b * block, block, std::atof(argv[3])),
                  Level(pcm, 1, b * block, block, std::atof(argv[3])), Rms(pcm, 0, b * block, block), Rms(pcm, 1, b * block, block));
    return 0;
  }
  std::fprintf(stderr, "usage: audio_tool gen SCRIPT OUTDIR | check CAPTURE EXPECTATIONS | levels CAPTURE FREQ [BLOCK]\n");
  return 2;
}
