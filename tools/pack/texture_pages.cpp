/*
 * Lays images out on shelves across power-of-two pages and writes the TPAG entries and TXTR pages.
 * Add only stores the image and clears laidOut_; Layout runs at most once until the next Add, and
 * every reader of the layout calls it first. Layout sorts images tallest first, fills each page
 * left to right on shelves, moves down when a row is full, and opens a new page when none has
 * room. WriteTpag writes fixed-stride entries that must sit where EntryOffset says, and WriteTxtr
 * writes one PNG per page.
 */
#include "pack/texture_pages.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "image/image.h"

namespace {
// The smallest power of two not below v, with 1 for v up to 1; 300 gives 512.
int NextPow2(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}
}  // namespace

int TexturePagePacker::Add(const PackImage& image) {
  images_.push_back(image);
  placements_.emplace_back();
  // Any new image throws away the layout, so the next read lays everything out again.
  laidOut_ = false;
  return static_cast<int>(images_.size()) - 1;
}

void TexturePagePacker::Layout() {
  if (laidOut_) return;
  pages_.clear();
  // Tallest first fills shelves with the least waste.
  std::vector<int> order(images_.size());
  std::iota(order.begin(), order.end(), 0);
  // The stable sort keeps the Add order among images of equal height, so the same input always
  // gives the same layout.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return images_[a].height > images_[b].height; });
  for (int i : order) {
    const PackImage& img = images_[i];
    // The padding goes on each image's right and bottom edges, counted only while fitting.
    int w = img.width + pad_, h = img.height + pad_;
    // An image whose padded size passes the page limit gets a full page sized to the image alone:
    // 2047 wide with padding 2 gives a page 2048 wide, and no other image goes on it.
    if (w > maxSide_ || h > maxSide_) {
      // Too large to share: a page of its own.
      Page p;
      p.width = NextPow2(img.width);
      p.height = NextPow2(img.height);
      p.full = true;
      pages_.push_back(p);
      placements_[i] = {static_cast<int>(pages_.size()) - 1, 0, 0};
      continue;
    }
    bool placed = false;
    for (size_t pi = 0; pi < pages_.size() && !placed; ++pi) {
      Page& p = pages_[pi];
      if (p.full) continue;
      // The image fits to the right on the current shelf, which grows to the tallest image on it.
      if (p.cursorX + w <= maxSide_ && p.shelfY + std::max(p.shelfH, h) <= maxSide_) {
        placements_[i] = {static_cast<int>(pi), p.cursorX, p.shelfY};
        p.cursorX += w;
        p.shelfH = std::max(p.shelfH, h);
        placed = true;
      } else if (p.shelfY + p.shelfH + h <= maxSide_ && w <= maxSide_) {
        p.shelfY += p.shelfH;
        p.shelfH = h;
        p.cursorX = w;
        placements_[i] = {static_cast<int>(pi), 0, p.shelfY};
        placed = true;
      }
    }
    // No page had room: a new one starts with this image at its origin as its first shelf.
    if (!placed) {
      Page p;
      p.cursorX = w;
      p.shelfH = h;
      pages_.push_back(p);
      placements_[i] = {static_cast<int>(pages_.size()) - 1, 0, 0};
    }
  }
  // Each page is the smallest power of two holding what was placed on it.
  for (size_t i = 0; i < images_.size(); ++i) {
    Page& p = pages_[placements_[i].page];
    p.width = std::max(p.width, NextPow2(placements_[i].x + images_[i].width));
    p.height = std::max(p.height, NextPow2(placements_[i].y + images_[i].height));
  }
  laidOut_ = true;
}

std::vector<uint32_t> TexturePagePacker::PagePixels(int page) {
  Layout();
  const Page& p = pages_[page];
  // Pixels that no image covers stay 0, fully transparent.
  std::vector<uint32_t> pixels(static_cast<size_t>(p.width) * p.height, 0);
  for (size_t i = 0; i < images_.size(); ++i) {
    if (placements_[i].page != page) continue;
    const PackImage& img = images_[i];
    for (int y = 0; y < img.height; ++y)
      std::copy_n(img.pixels.begin() + static_cast<size_t>(y) * img.width, img.width,
                  pixels.begin() + static_cast<size_t>(placements_[i].y + y) * p.width + placements_[i].x);
  }
  return pixels;
}

bool TexturePagePacker::Write(GameDataWriter& writer) {
  WriteTpag(writer.AddChunk("TPAG"));
  return WriteTxtr(writer);
}

void TexturePagePacker::WriteTpag(ChunkBuilder& tpag) {
  Layout();
  size_t start = tpag.Pos();
  tpag.BeginList(static_cast<uint32_t>(images_.size()));
  for (size_t i = 0; i < images_.size(); ++i) {
    const PackImage& img = images_[i];
    const PagePlacement& at = placements_[i];
    tpag.BeginRecord(static_cast<uint32_t>(i));
    ByteWriter& o = tpag.Out();
    // Each entry is eleven 16-bit words (22 bytes) padded to 24; this check makes sure every
    // record starts where EntryOffset predicts, as the SPRT and BGND references rely on, and
    // throws std::logic_error otherwise.
    if (o.Size() - start != EntryOffset(images_.size(), i)) throw std::logic_error("TPAG layout");
    // Each value passes through int16_t, so a value above 32767 wraps.
    for (int v : {at.x, at.y, img.width, img.height, 0, 0, img.width, img.height, img.width, img.height, at.page})
      o.U16(static_cast<uint16_t>(static_cast<int16_t>(v)));
    o.Align(4);
  }
}

bool TexturePagePacker::WriteTxtr(GameDataWriter& writer) {
  Layout();
  ChunkBuilder& txtr = writer.AddChunk("TXTR");
  // The first pass writes every page record with its flags and a reserved data reference; the
  // second appends each PNG at a 16-byte boundary and patches its reference. The first page that
  // fails to encode returns false and leaves the chunk partly written.
  txtr.BeginList(static_cast<uint32_t>(pages_.size()));
  std::vector<size_t> dataSlots;
  for (size_t p = 0; p < pages_.size(); ++p) {
    txtr.BeginRecord(static_cast<uint32_t>(p));
    txtr.Out().U32(0);  // flags
    dataSlots.push_back(txtr.ReserveRef());
  }
  for (size_t p = 0; p < pages_.size(); ++p) {
    std::vector<uint32_t> pixels = PagePixels(static_cast<int>(p));
    std::vector<uint8_t> png;
    if (!Image_EncodePng(pixels.data(), pages_[p].width, pages_[p].height, png)) return false;
    txtr.Out().Align(16);
    txtr.PatchLocalRef(dataSlots[p], txtr.Pos());
    txtr.Out().Raw(png.data(), png.size());
  }
  return true;
}
