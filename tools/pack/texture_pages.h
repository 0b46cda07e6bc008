// Packs images onto power-of-two texture pages and writes the TPAG and TXTR
// chunks that describe them.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "pack/writer.h"

struct PackImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top to bottom
};

struct PagePlacement {
  int page = 0;
  int x = 0, y = 0;
};

class TexturePagePacker {
 public:
  // Pages are at most this large; an image larger than a page gets a page of its own
  // rounded up to a power of two (still limited by kMaxImageSide at load).
  explicit TexturePagePacker(int maxPageSide = 2048, int padding = 2) : maxSide_(maxPageSide), pad_(padding) {}

  // Adds an image; returns the index of its texture-page entry.
  int Add(const PackImage& image);
  size_t EntryCount() const { return images_.size(); }
  size_t PageCount() const { return pages_.size(); }
  const PagePlacement& Placement(int entry) const { return placements_[entry]; }
  std::pair<int, int> ImageSize(int entry) const { return {images_[entry].width, images_[entry].height}; }
  int PageWidth(int page) const { return pages_[page].width; }
  int PageHeight(int page) const { return pages_[page].height; }

  // Lays the images out (once) and writes TPAG (one 22-byte entry per image, in
  // order) and TXTR (one PNG page each). False when an image cannot be encoded.
  bool Write(GameDataWriter& writer);
  // The same in two steps, for files that place other chunks between the two.
  void WriteTpag(ChunkBuilder& tpag);
  bool WriteTxtr(GameDataWriter& writer);
  // Where entry i lies inside the TPAG chunk data (records are 4-byte aligned).
  static size_t EntryOffset(size_t entryCount, size_t i) { return 4 + 4 * entryCount + kEntryStride * i; }
  static constexpr size_t kEntryStride = 24;
  // The page pixels after layout (tests).
  std::vector<uint32_t> PagePixels(int page);

 private:
  struct Page {
    int width = 0, height = 0;
    int shelfY = 0, shelfH = 0, cursorX = 0;
    bool full = false;
  };
  void Layout();
  int maxSide_, pad_;
  bool laidOut_ = false;
  std::vector<PackImage> images_;
  std::vector<PagePlacement> placements_;
  std::vector<Page> pages_;
};
