/*
 * Holds every background in one table of owned CBackground slots beside a parallel list of names.
 * Backgrounds come from the BGND chunk or are appended at run time, and an index stays valid for
 * the life of the table. Deleting empties a slot instead of removing it. A chunk background points
 * at a texture-page entry record that is checked against the TPAG chunk and resolved to an entry
 * index on first draw. A run-time background owns a CBitmap32 and a texture page made from it. The
 * file also copies an image back out of either kind and builds the colour-gradient images.
 */
#include "sprites/background.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "core/console.h"
#include "gamedata/gamedata.h"
#include "sprites/frame_draw.h"
#include "graphics/texture.h"

namespace {

// items and names always have the same length. A null item is a deleted slot or a list entry with
// offset 0, and its name is empty.
struct Table {
  std::vector<std::unique_ptr<CBackground>> items;
  std::vector<std::string> names;
};
Table g_table;

// A background record is five 32-bit fields: name offset, transparent, smooth and preload flags,
// and the entry offset at +16. Width and height are taken from offsets 16 and 18 of the 22-byte
// entry record.
constexpr uint32_t kRecordSize = 20;
constexpr uint32_t kEntryRecordSize = 22;

// The offsets of the TPAG chunk's records, so that a background can be checked
// against them whichever of the two chunks comes first in the file.
std::unordered_set<uint32_t> EntryRecordOffsets(ByteView file) {
  std::unordered_set<uint32_t> out;
  // Only the TPAG chunk of the same file buffer counts. Zero offsets are skipped. Without such a
  // chunk the set is empty, and any background with a nonzero entry is then rejected.
  for (const GameDataChunk& c : GameData_Get().chunks) {
    if (!c.Is("TPAG") || c.file.data() != file.data()) continue;
    c.ValidateList();
    uint32_t n = c.ListCount();
    for (uint32_t i = 0; i < n; ++i)
      if (uint32_t off = c.ListEntry(i)) out.insert(off);
    break;
  }
  return out;
}

void FreePage(CBackground& b) {
  if (b.texturePage >= 0) TPage_Free(b.texturePage);
  // Resetting to -1 makes a second call free nothing.
  b.texturePage = -1;
}

// A page for the background's image, preloaded when asked.
void MakePage(CBackground& b) {
  FreePage(b);
  // Without a valid bitmap the background is left with no page (-1).
  if (!b.HasBitmap()) return;
  b.texturePage = TPage_NewFromBitmap(b.bitmap.get());
  if (b.texturePage >= 0 && b.preload) Texture_PreloadPage(b.texturePage);
}

int32_t Append(std::unique_ptr<CBackground> b) {
  int32_t index = static_cast<int32_t>(g_table.items.size());
  g_table.items.push_back(std::move(b));
  // Run-time backgrounds are named by their index, for example "__newbackground12".
  // Background_Find matches these names too.
  g_table.names.push_back("__newbackground" + std::to_string(index));
  return index;
}

// Pixels of a page's texture as last uploaded.
bool PagePixels(int page, std::vector<uint32_t>& out, int& pitchPixels) {
  CTexture* t = TPage_GetTexture(page);
  if (!t || t->textureWidth <= 0 || t->textureHeight <= 0) return false;
  size_t n = static_cast<size_t>(t->textureWidth) * t->textureHeight;
  pitchPixels = t->textureWidth;
  // The CPU shadow copy is used only for a non-render-target A8R8G8B8 texture whose shadow holds 4
  // bytes per texel. Otherwise the pixels are read back from the device. The pitch equals the
  // width, so rows are contiguous.
  if (!t->renderTarget && t->formatCode == kTexFormatA8R8G8B8 && t->shadow.size() >= n * 4) {
    out.resize(n);
    std::memcpy(out.data(), t->shadow.data(), n * 4);
    return true;
  }
  gfx::Device* d = Texture_Device();
  if (!d) return false;
  out.resize(n);
  return d->ReadPixels(t->texture, 0, 0, t->textureWidth, t->textureHeight, out.data());
}

}  // namespace

// ---- The table -------------------------------------------------------------------------------

void Background_ReadChunk(const GameDataChunk& c) {
  // Clearing first frees the pages of the old table. Slots whose list offset is 0 stay null, so
  // each index equals its position in the chunk's list.
  Background_Clear();
  c.ValidateList();
  uint32_t n = c.ListCount();
  ByteView f = c.file;
  std::unordered_set<uint32_t> entries = EntryRecordOffsets(f);
  g_table.items.resize(n);
  g_table.names.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t off = c.ListEntry(i);
    if (!off) continue;
    f.Require(off, kRecordSize, "background record");
    auto b = std::make_unique<CBackground>();
    // The record's first field is the file offset of the name string.
    std::string_view name = f.String(f.U32(off));
    b->transparent = f.U32(off + 4) != 0;
    b->smooth = f.U32(off + 8) != 0;
    b->preload = f.U32(off + 12) != 0;
    uint32_t e = f.U32(off + 16);
    if (e) {
      if (!entries.count(e))
        ThrowDataError("background %u (%.*s): its image entry at offset %u is not a record of the TPAG chunk", i,
                       static_cast<int>(name.size()), name.data(), e);
      f.Require(e, kEntryRecordSize, "texture-page entry");
      b->entryOffset = e;
      // Both sizes are read as signed 16-bit values, so a stored value above 32767 becomes
      // negative.
      b->width = static_cast<int16_t>(f.U16(e + 16));
      b->height = static_cast<int16_t>(f.U16(e + 18));
    }
    g_table.names[i] = std::string(name);
    g_table.items[i] = std::move(b);
  }
}

void Background_RegisterChunkReader() { GameData_RegisterReader("BGND", ChunkPass::Load, Background_ReadChunk); }

int32_t Background_Count() { return static_cast<int32_t>(g_table.items.size()); }

CBackground* Background_Get(int32_t index) {
  if (index < 0 || index >= Background_Count()) return nullptr;
  return g_table.items[index].get();
}

bool Background_Exists(int32_t index) { return Background_Get(index) != nullptr; }

int32_t Background_Find(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < Background_Count(); ++i)
    if (g_table.items[i] && g_table.names[i] == name) return i;
  return -1;
}

const char* Background_GetName(int32_t index) {
  return Background_Exists(index) ? g_table.names[index].c_str() : "<undefined>";
}

bool Background_Frame(int32_t index, FrameImage& out) {
  CBackground* b = Background_Get(index);
  if (!b) return false;
  // A run-time page takes precedence over any entry. The entry index is looked up once and cached.
  // A failed lookup leaves -1, so it is tried again on the next call.
  if (b->texturePage >= 0) return FrameImage_FromPage(b->texturePage, out);
  if (!b->entryOffset) return false;
  if (b->entry < 0) b->entry = TPE_FindByOffset(b->entryOffset);
  const TexturePageEntry* e = b->entry >= 0 ? TPE_Get(b->entry) : nullptr;
  return e && FrameImage_FromEntry(*e, out);
}

double Background_CullRadius(const CBackground& b) {
  // The diagonal of the size. For example, 30 x 40 gives 50, and 1 x 1 gives ceil(1.414) = 2.
  return std::ceil(std::sqrt(static_cast<double>(b.width) * b.width + static_cast<double>(b.height) * b.height));
}

void Background_Clear() {
  for (auto& b : g_table.items)
    if (b) FreePage(*b);
  g_table.items.clear();
  g_table.names.clear();
}

// ---- Run-time backgrounds --------------------------------------------------------------------

void Background_SetBitmap(int32_t index, CBitmap32 image, bool transparent, bool smooth, bool preload) {
  CBackground* b = Background_Get(index);
  if (!b) return;
  // An invalid image gives size 0 and no page. The entry link is dropped so Background_Frame uses
  // the new page from now on.
  b->bitmap = std::make_unique<CBitmap32>(std::move(image));
  b->width = b->bitmap->valid ? b->bitmap->width : 0;
  b->height = b->bitmap->valid ? b->bitmap->height : 0;
  b->transparent = transparent;
  b->smooth = smooth;
  b->preload = preload;
  b->entryOffset = 0;
  b->entry = -1;
  MakePage(*b);
}

int32_t Background_AddBitmap(CBitmap32 image, bool transparent, bool smooth, bool preload) {
  // The slot exists before the image is set, so Background_SetBitmap finds it by index.
  int32_t index = Append(std::make_unique<CBackground>());
  Background_SetBitmap(index, std::move(image), transparent, smooth, preload);
  return index;
}

int32_t Background_AddEmpty() { return Append(std::make_unique<CBackground>()); }

bool Background_Delete(int32_t index) {
  CBackground* b = Background_Get(index);
  if (!b) return false;
  FreePage(*b);
  // The slot stays, so the indices of later backgrounds do not shift. The cleared name keeps
  // Background_Find from matching it.
  g_table.items[index].reset();
  g_table.names[index].clear();
  return true;
}

bool Background_CopyImage(int32_t index, CBitmap32& out) {
  CBackground* b = Background_Get(index);
  if (!b) return false;
  if (b->HasBitmap()) {
    out = *b->bitmap;
    return true;
  }
  FrameImage f;
  // Background_Frame also fills b->entry, which TPE_Get uses next.
  if (!Background_Frame(index, f) || b->width <= 0 || b->height <= 0) return false;
  const TexturePageEntry* e = TPE_Get(b->entry);
  std::vector<uint32_t> page;
  int pitch = 0;
  if (!e || !PagePixels(e->texturePage, page, pitch)) return false;
  // The page height follows from the pixel count over the pitch, so bounds checks stay inside the
  // buffer read back.
  int pageHeight = static_cast<int>(page.size() / pitch);
  // The entry's rectangle, scaled to its target size, at its offset in the whole image.
  std::vector<uint32_t> px(static_cast<size_t>(b->width) * b->height, 0);
  // Nearest-neighbour scaling: each target pixel samples source column x * width / tw. For
  // example, an entry 10 wide drawn 20 wide maps target x = 5 to e->x + 2. Pixels outside the
  // entry stay 0.
  int tw = e->targetWidth > 0 ? e->targetWidth : e->width, th = e->targetHeight > 0 ? e->targetHeight : e->height;
  for (int y = 0; y < th; ++y) {
    int dy = e->yOffset + y;
    int sy = e->y + (th ? y * e->height / th : 0);
    if (dy < 0 || dy >= b->height || sy < 0 || sy >= pageHeight) continue;
    for (int x = 0; x < tw; ++x) {
      int dx = e->xOffset + x;
      int sx = e->x + (tw ? x * e->width / tw : 0);
      if (dx < 0 || dx >= b->width || sx < 0 || sx >= pitch) continue;
      px[static_cast<size_t>(dy) * b->width + dx] = page[static_cast<size_t>(sy) * pitch + sx];
    }
  }
  out = CBitmap32(px.data(), b->width, b->height);
  return out.valid;
}

// ---- Gradients ---------------------------------------------------------------------------------

uint32_t Background_Merge(uint32_t col1, uint32_t col2, double t) {
  uint32_t out = 0;
  // Only the three low bytes are mixed; the top byte of the result is always 0. For example,
  // channels 0 and 1 at t = 0.5 give 0.5, which rounds to 0, while 1 and 2 give 2. The clamp keeps
  // a t outside 0..1 within a byte.
  for (int shift = 0; shift < 24; shift += 8) {
    double a = (col1 >> shift) & 0xFF, b = (col2 >> shift) & 0xFF;
    double v = std::nearbyint(a * (1 - t) + b * t);  // the default rounding: halves to even
    out |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << shift;
  }
  return out;
}

CBitmap32 Background_Gradient(int32_t width, int32_t height, uint32_t col1, uint32_t col2, int32_t kind) {
  // Each size becomes at least 1. The image starts filled with col1 for kinds 0 to 5, which covers
  // pixels that kind 3 leaves alone, and with 0 for any other kind. g is half the smaller side.
  int w = std::max(1, width), h = std::max(1, height);
  CBitmap32 img = CBitmap32::Solid(w, h, kind >= 0 && kind <= 5 ? col1 : 0);
  double g = std::min(w, h) / 2.0;
  auto put = [&](int x, int y, double t) { img.At(x, y) = ColourToPixel(Background_Merge(col1, col2, t)); };
  switch (kind) {
    case 0:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) put(x, y, static_cast<double>(x) / w);
      break;
    case 1:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) put(x, y, static_cast<double>(y) / h);
      break;
    case 2:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) put(x, y, std::min({x, w - 1 - x, y, h - 1 - y}) / g);
      break;
    case 3: {
      // Ellipse i covers a pixel for every i up to some limit (the rectangle bound
      // and the ellipse sum both grow with i), and the last ellipse drawn over a
      // pixel is the smallest, so each pixel takes the largest i that covers it.
      auto covers = [&](int x, int y, int i) {
        if (x < i || x > w - 1 - i || y < i || y > h - 1 - i) return false;
        double rx = (w - 2.0 * i) / 2, ry = (h - 2.0 * i) / 2;
        double dx = x - w / 2.0, dy = y - h / 2.0;
        return (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry) <= 1;
      };
      // For example, g = 3 gives 2 and g = 2.5 gives 2, so rx and ry stay positive for every i
      // tried.
      int last = static_cast<int>(std::ceil(g)) - 1;  // the largest i below g
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Pixels outside the full-size ellipse keep the col1 fill.
          if (!covers(x, y, 0)) continue;
          int lo = 0, hi = last;
          while (lo < hi) {
            int mid = lo + (hi - lo + 1) / 2;
            if (covers(x, y, mid)) lo = mid;
            else hi = mid - 1;
          }
          put(x, y, lo / g);
        }
      break;
    }
    case 4:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) put(x, y, std::min(x, w - 1 - x) / (w / 2.0));
      break;
    case 5:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) put(x, y, std::min(y, h - 1 - y) / (h / 2.0));
      break;
    default: break;  // black
  }
  return img;
}
