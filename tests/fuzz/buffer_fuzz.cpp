// Buffers over arbitrary bytes: a loaded file read back with every type, Base64
// decoding of any text, and a sequence of operations with offsets, sizes and
// values taken from the input. No crash, no access outside a block, no endless
// loop, and Base64 must give back what it encoded.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "hash/hash.h"

namespace {

struct Input {
  const uint8_t* p;
  size_t n;
  uint64_t Take(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v |= static_cast<uint64_t>(n ? *p : 0) << (8 * i);
      if (n) ++p, --n;
    }
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(Take(4)); }
  // Mostly small offsets, sometimes any 32-bit number.
  int32_t Offset() {
    uint8_t k = static_cast<uint8_t>(Take(1));
    return k < 200 ? static_cast<int32_t>(k) - 50 : I32();
  }
  // Where bytes go: a grow buffer takes any offset up to its size limit, which
  // is sound but slow, so destinations stay within 64 KiB either way.
  int32_t DestOffset() { return Offset() % 65536; }
  double Real() {
    uint64_t bits = Take(8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  std::string Text() {
    size_t len = Take(1) % 24;
    std::string s;
    for (size_t i = 0; i < len; ++i) s += static_cast<char>(Take(1));
    return s;
  }
};

std::unique_ptr<IBuffer> MakeBuffer(Input& in) {
  int32_t kind = static_cast<int32_t>(in.Take(1) % 5);
  int32_t size = static_cast<int32_t>(in.Take(2) % 300);
  int32_t alignment = Buffer_EffectiveAlignment(1 + static_cast<int32_t>(in.Take(2) % 1024));
  return std::unique_ptr<IBuffer>(Buffer_Create(size, kind, alignment));
}

// A wrap buffer never ends: at most a few turns round the block.
void ReadEverything(IBuffer& b) {
  int64_t reads = 2 * static_cast<int64_t>(b.size()) + 8;
  for (int32_t type = 1; b.position() < b.size() && reads-- > 0; type = type % 11 + 1) {
    int32_t before = b.position();
    std::string s;
    double v;
    int status = type == kBufferString ? b.ReadText(&s) : b.Read(type, &v);
    if (status != kBufferOk && b.position() == before) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> decoded = Base64_Decode(text);
  if (decoded.size() > size / 4 * 3 + 2) std::abort();
  if (Base64_Decode(Base64_Encode(decoded.data(), decoded.size())) != decoded) std::abort();

  std::unique_ptr<IBuffer> loaded(Buffer_FromBytes(data, size));
  if (!loaded || loaded->size() != static_cast<int32_t>(size)) std::abort();
  ReadEverything(*loaded);
  loaded->Base64Decode(text, loaded->size() / 2);

  Input in{data, size};
  std::unique_ptr<IBuffer> a = MakeBuffer(in);
  std::unique_ptr<IBuffer> b = MakeBuffer(in);
  if (!a || !b) std::abort();
  for (int step = 0; step < 300 && in.n > 0; ++step) {
    IBuffer& x = in.Take(1) & 1 ? *a : *b;
    IBuffer& y = &x == a.get() ? *b : *a;
    int32_t type = static_cast<int32_t>(in.Take(1) % 13);
    double v = 0;
    std::string s;
    switch (in.Take(1) % 14) {
      case 0: type == kBufferString ? x.WriteText(in.Text()) : x.Write(type, in.Real()); break;
      case 1: type == kBufferString ? x.ReadText(&s) : x.Read(type, &v); break;
      case 2: x.Peek(in.Offset(), type); break;
      case 3: x.Poke(in.Offset(), type, in.Real()); break;
      case 4: x.Seek(static_cast<int32_t>(in.Take(1) % 4), in.Offset()); break;
      case 5: x.Fill(in.Offset(), in.Offset(), type, in.Real(), in.Text()); break;
      case 6: x.CopyTo(in.Offset(), in.Offset(), y, in.DestOffset()); break;
      case 7: x.Resize(static_cast<int32_t>(in.Take(2) % 700)); break;
      case 8: x.Base64Decode(in.Text(), in.DestOffset()); break;
      case 9: x.Md5(in.Offset(), in.Offset()); break;
      case 10: x.Sha1(in.Offset(), in.Offset()); break;
      case 11: x.Base64Encode(in.Offset(), in.Offset()); break;
      case 12: ReadEverything(x); break;
      default: x.RangeBytes(in.Offset(), in.Offset()); break;
    }
    if (x.position() < 0 || x.size() < 0 || x.size() > kBufferMaxSize) std::abort();
  }
  return 0;
}
