// A font file opened with FreeType at one size: the character map, glyph
// metrics in whole pixels, kerning and 8-bit glyph images. Used by system fonts
// at run time and by the toolchain, which renders the glyph atlases of fonts.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct FaceGlyphMetrics {
  int width = 0;   // ceil(metrics width / 64)
  int height = 0;  // ceil((ascender - bearing y + metrics height) / 64)
  int shift = 0;   // ceil(advance / 64)
  int offset = 0;  // ceil(bearing x / 64)
};

// Coverage rows of one glyph, placed `top` pixels below the line top (the
// ascender line) and `left` pixels right of the pen.
struct FaceGlyphImage {
  int width = 0, height = 0;
  int top = 0, left = 0;
  std::vector<uint8_t> alpha;  // width * height
};

class FontFace {
 public:
  enum class Failure { None, Library, Open, Size, Charmap };
  FontFace();
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // The FreeType library of the process; its error code, 0 when it is ready.
  static int InitLibrary();
  static void DoneLibrary();

  // Opens the file image (kept by the face) at size points on the default
  // resolution with the Unicode map. On failure `failure` names the step and
  // `error` holds FreeType's code.
  bool Open(std::vector<uint8_t> data, int size, Failure& failure, int& error);
  bool IsOpen() const;

  // Every character of the Unicode map, in map order.
  std::vector<uint32_t> Characters() const;
  bool Metrics(uint32_t code, FaceGlyphMetrics& out) const;
  // The advance of a character rounded up to whole pixels.
  int Advance(uint32_t code) const;
  bool HasKerning() const;
  // The kerning of a pair, rounded up to whole pixels.
  int Kerning(uint32_t left, uint32_t right) const;
  int LineHeight() const;  // ceil(size metrics height / 64)
  int Ascender() const;    // ceil(size metrics ascender / 64)
  int MaxAdvance() const;  // ceil(size metrics max advance / 64)
  // Renders a glyph in 8-bit grey (antialias) or one-bit (not) mode.
  bool Render(uint32_t code, bool antialias, FaceGlyphImage& out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
