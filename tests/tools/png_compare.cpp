// Compares a screenshot with its golden PNG. The golden file records the renderer
// that made it: on the same renderer the images must match exactly, on another at
// most 1% of the pixels may differ by more than 8 in a channel.
// Usage: png_compare GOLDEN ACTUAL
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "image/image.h"

namespace {
bool Load(const char* path, std::vector<uint8_t>& bytes, DecodedImage& image) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !bytes.empty() && Image_DecodePng(bytes.data(), bytes.size(), image);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: png_compare GOLDEN ACTUAL\n");
    return 2;
  }
  std::vector<uint8_t> goldenBytes, actualBytes;
  DecodedImage golden, actual;
  if (!Load(argv[1], goldenBytes, golden)) return std::fprintf(stderr, "cannot read %s\n", argv[1]), 1;
  if (!Load(argv[2], actualBytes, actual)) return std::fprintf(stderr, "cannot read %s\n", argv[2]), 1;
  if (golden.width != actual.width || golden.height != actual.height) {
    std::fprintf(stderr, "size %dx%d, expected %dx%d\n", actual.width, actual.height, golden.width, golden.height);
    return 1;
  }
  std::string goldenRenderer = Image_PngText(goldenBytes.data(), goldenBytes.size(), "Renderer");
  std::string actualRenderer = Image_PngText(actualBytes.data(), actualBytes.size(), "Renderer");
  bool same = !goldenRenderer.empty() && goldenRenderer == actualRenderer;
  size_t off = 0;
  for (size_t i = 0; i < golden.pixels.size(); ++i) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      int d = std::abs(static_cast<int>((golden.pixels[i] >> shift) & 0xFF) - static_cast<int>((actual.pixels[i] >> shift) & 0xFF));
      if (d > worst) worst = d;
    }
    if (worst > (same ? 0 : 8)) ++off;
  }
  size_t allowed = same ? 0 : golden.pixels.size() / 100;
  if (off > allowed) {
    std::fprintf(stderr, "%zu pixels differ (%zu allowed; renderer %s, golden made on %s)\n", off, allowed,
                 actualRenderer.c_str(), goldenRenderer.c_str());
    return 1;
  }
  return 0;
}
