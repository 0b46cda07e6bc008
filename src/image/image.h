// Pixel images and the image decoders. Every decoder yields width, height and
// 0xAARRGGBB pixels, rows top to bottom. Image data is untrusted: sizes are checked
// against kMaxImageSide and the bytes actually present before anything is allocated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kMaxImageSide = 16384;

struct DecodedImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB
  bool Valid() const { return width > 0 && height > 0; }
};

enum class ImageKind { Unknown, Png, Jpeg, Gif, Bmp, Raw };
ImageKind Image_Sniff(const uint8_t* data, size_t size);

// PNG: "Not a PNG" for a bad signature, "ReadPNG :: a PNG error occured" for any failure.
bool Image_DecodePng(const uint8_t* data, size_t size, DecodedImage& out, bool halve = false);
bool Image_DecodeJpeg(const uint8_t* data, size_t size, DecodedImage& out);
bool Image_DecodeGif(const uint8_t* data, size_t size, DecodedImage& out);
bool Image_DecodeBmp(const uint8_t* data, size_t size, DecodedImage& out);
// Any of the above by its signature.
bool Image_Decode(const uint8_t* data, size_t size, DecodedImage& out);

// "RAW " blocks: magic, u32 width, u32 height, u32 kind, pixels. Kind 0: 32-bit
// R, G, B, A (returned as 0xAARRGGBB); kind 1: 16-bit pixels with their four
// nibbles reversed (returned as A4R4G4B4 words in raw16).
struct RawImage {
  int width = 0, height = 0;
  uint32_t kind = 0;
  std::vector<uint32_t> pixels;
  std::vector<uint16_t> raw16;
};
bool Image_DecodeRaw(const uint8_t* data, size_t size, RawImage& out);

// PNG file bytes of 0xAARRGGBB rows; text chunks (key, value) are added as tEXt.
bool Image_EncodePng(const uint32_t* pixels, int width, int height, std::vector<uint8_t>& out,
                     const std::vector<std::pair<std::string, std::string>>& text = {});
// The same without text chunks, telling which step of the writer failed.
enum class PngWriteStage { None, CreateWriteStruct, CreateInfoStruct, InitIo, Header, Bytes, End };
bool Image_EncodePngStaged(const uint32_t* pixels, int width, int height, std::vector<uint8_t>& out,
                           PngWriteStage& failed);
bool Image_WritePngFile(const std::string& path, const uint32_t* pixels, int width, int height,
                        const std::vector<std::pair<std::string, std::string>>& text = {});
// The tEXt value of key in a PNG (empty when absent or not a PNG).
std::string Image_PngText(const uint8_t* data, size_t size, const std::string& key);

// The pixel image of a run-time sprite frame or background.
class CBitmap32 {
 public:
  CBitmap32() = default;
  virtual ~CBitmap32() = default;
  CBitmap32(const CBitmap32&) = default;
  CBitmap32& operator=(const CBitmap32&) = default;
  CBitmap32(const uint32_t* pixels, int width, int height);
  // A sub-rectangle; invalid when it does not fit the source.
  CBitmap32(const CBitmap32& src, int x, int y, int width, int height);
  // A solid colour (game colour 0xBBGGRR), alpha 255; sizes at least 1.
  static CBitmap32 Solid(int width, int height, uint32_t gameColour);
  // From a Windows bitmap file image (8-, 24- and 32-bit).
  static CBitmap32 FromBmp(const uint8_t* data, size_t size);

  bool valid = false;
  int width = 0, height = 0, sizeBytes = 0;
  std::vector<uint32_t> pixels;

  uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

  void RemoveBackground();
  void BleedEdges();
  void SmoothEdges();
  void AlphaFromBrightness(const CBitmap32& other);
  void Resize(int w, int h);
  // (left, top, right, bottom) of the pixels with non-zero alpha.
  void BoundingBox(int& left, int& top, int& right, int& bottom) const;
  // A 32-bit bottom-up Windows bitmap file image.
  std::vector<uint8_t> ToBmp() const;
};

// Game colour 0xBBGGRR plus alpha byte -> pixel 0xAARRGGBB, and back.
inline uint32_t ColourToPixel(uint32_t colour, uint8_t alpha = 255) {
  return (static_cast<uint32_t>(alpha) << 24) | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}
inline uint32_t PixelToColour(uint32_t pixel) {
  return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
}
