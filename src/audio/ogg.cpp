// Ogg Vorbis through Tremor's vorbisfile interface, from a file or from bytes
// in memory through read, seek, close and tell callbacks of our own.
#include <tremor/ivorbisfile.h>

#include <cstdio>
#include <cstring>

#include "audio/codec.h"

// Holds the vorbisfile handle so the header need not include the library.
struct OggStream::Impl {
  OggVorbis_File vf{};
};

namespace {

// Copies from the memory image at pos and advances pos. Returns the number of whole items read,
// which is zero at the end.
size_t MemRead(void* ptr, size_t size, size_t count, void* source) {
  auto* m = static_cast<OggStream::Memory*>(source);
  if (size == 0 || count == 0) return 0;
  size_t want = size * count;
  // A size times count that overflows is treated as a request for everything that is left.
  if (want / size != count) want = SIZE_MAX;
  size_t left = m->size - m->pos;
  size_t n = want < left ? want : left;
  if (n) std::memcpy(ptr, m->data + m->pos, n);
  m->pos += n;
  return n / size;
}

// Fails with -1 for an unknown origin or a target below zero. A target past the end also fails,
// but it leaves pos at the end.
int MemSeek(void* source, ogg_int64_t offset, int origin) {
  auto* m = static_cast<OggStream::Memory*>(source);
  ogg_int64_t to;
  const auto size = static_cast<ogg_int64_t>(m->size);
  switch (origin) {
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = static_cast<ogg_int64_t>(m->pos) + offset; break;
    case SEEK_END: to = size - offset; break;
    default: return -1;
  }
  if (to > size) {
    m->pos = m->size;
    return -1;
  }
  if (to < 0) return -1;
  m->pos = static_cast<size_t>(to);
  return 0;
}

// The stream does not own these bytes, so closing releases nothing.
int MemClose(void*) { return 0; }

long MemTell(void* source) { return static_cast<long>(static_cast<OggStream::Memory*>(source)->pos); }

size_t FileRead(void* ptr, size_t size, size_t count, void* source) {
  return std::fread(ptr, size, count, static_cast<FILE*>(source));
}
int FileSeek(void* source, ogg_int64_t offset, int origin) {
  return fseeko(static_cast<FILE*>(source), static_cast<off_t>(offset), origin);
}
int FileClose(void* source) { return std::fclose(static_cast<FILE*>(source)); }
long FileTell(void* source) { return static_cast<long>(ftello(static_cast<FILE*>(source))); }

}  // namespace

OggStream::OggStream() : impl_(new Impl) {}
OggStream::~OggStream() {
  Close();
  delete impl_;
}

int OggStream::OpenMemory(const uint8_t* data, size_t size) {
  Close();
  // The library keeps &mem_ as its data source, so mem_ must stay in place until Close. A null
  // data pointer gives an empty image.
  mem_ = Memory{data, data ? size : 0, 0};
  ov_callbacks cb{MemRead, MemSeek, MemClose, MemTell};
  int r = ov_open_callbacks(&mem_, &impl_->vf, nullptr, 0, cb);
  if (r != 0) return r;
  open_ = true;
  // Streams with fewer than one or more than two channels, or with a rate outside 1 to
  // kMaxSampleRate, are closed and reported as -1; OpenFile applies the same check.
  if (Channels() < 1 || Channels() > 2 || Rate() <= 0 || Rate() > kMaxSampleRate) {
    Close();
    return -1;
  }
  return 0;
}

int OggStream::OpenFile(const std::string& path) {
  Close();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -2;
  ov_callbacks cb{FileRead, FileSeek, FileClose, FileTell};
  int r = ov_open_callbacks(f, &impl_->vf, nullptr, 0, cb);
  if (r != 0) {
    std::fclose(f);  // on failure the library leaves the file to the caller
    return r;
  }
  open_ = true;
  if (Channels() < 1 || Channels() > 2 || Rate() <= 0 || Rate() > kMaxSampleRate) {
    Close();
    return -1;
  }
  return 0;
}

void OggStream::Close() {
  // ov_clear runs only on a handle that opened, so Close may be called any number of times.
  if (open_) ov_clear(&impl_->vf);
  open_ = false;
}

int OggStream::Channels() const {
  vorbis_info* vi = open_ ? ov_info(&impl_->vf, -1) : nullptr;
  return vi ? vi->channels : 0;
}

int OggStream::Rate() const {
  vorbis_info* vi = open_ ? ov_info(&impl_->vf, -1) : nullptr;
  return vi ? static_cast<int>(vi->rate) : 0;
}

// Returns -1 when the stream is closed or when the library cannot tell the length.
int64_t OggStream::TotalFrames() const {
  if (!open_) return -1;
  ogg_int64_t t = ov_pcm_total(&impl_->vf, -1);
  return t < 0 ? -1 : static_cast<int64_t>(t);
}

// Returns the bytes decoded, 0 at the end of the stream and a negative code on error; the section
// number is not used.
long OggStream::Read(void* out, int bytes) {
  if (!open_) return -1;
  int section = 0;
  return ov_read(&impl_->vf, static_cast<char*>(out), bytes, &section);
}

int OggStream::RawSeekStart() { return open_ ? ov_raw_seek(&impl_->vf, 0) : -1; }
