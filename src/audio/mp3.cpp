// MP3 files through mpg123, decoded whole into 16-bit samples.
#include <mpg123.h>

#include "audio/codec.h"

bool Mp3_DecodeFile(const std::string& path, PcmSound& out, std::string& error) {
  // out is reset here and again on any failure, so a failed decode never leaves partial data for
  // the caller.
  out = PcmSound{};
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) {
    error = mpg123_plain_strerror(err);
    return false;
  }
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  // Whatever the file holds comes out as 16-bit signed samples.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t nrates = 0;
  mpg123_rates(&rates, &nrates);
  for (size_t i = 0; i < nrates; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  bool ok = false;
  if (mpg123_open(mh, path.c_str()) != MPG123_OK) {
    error = mpg123_strerror(mh);
  } else {
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1 ||
        channels > 2) {
      error = "not an MPEG audio file";
    } else {
      out.rate = static_cast<int>(rate);
      out.channels = channels;
      unsigned char buf[16384];
      for (;;) {
        size_t done = 0;
        int r = mpg123_read(mh, buf, sizeof buf, &done);
        // done counts bytes, and each sample is two of them.
        out.samples.insert(out.samples.end(), reinterpret_cast<int16_t*>(buf),
                           reinterpret_cast<int16_t*>(buf) + done / 2);
        // Checked after each chunk, so decoding stops as soon as the samples pass
        // kMaxDecodedBytes.
        if (out.Bytes() > kMaxDecodedBytes) {
          error = "sound too long";
          break;
        }
        if (r == MPG123_DONE) {
          ok = true;
          break;
        }
        if (r == MPG123_NEW_FORMAT) continue;
        if (r != MPG123_OK) {
          error = mpg123_strerror(mh);
          // A decode error after some samples keeps what was decoded and counts as success.
          ok = !out.samples.empty();
          break;
        }
      }
      // Drops a trailing partial frame: 1001 stereo samples become 1000.
      out.samples.resize(out.samples.size() - out.samples.size() % static_cast<size_t>(channels));
    }
    mpg123_close(mh);
  }
  mpg123_delete(mh);
  if (!ok) out = PcmSound{};
  return ok;
}
