/*
 * Owns the device-facing textures and the tables built on them. Texture_Create makes a device
 * texture, and for all but render targets a zeroed CPU shadow copy that uploads are written
 * through. Texture pages wrap such textures in reusable slots with their size and texel size. Page
 * entries, read from the TPAG chunk, name rectangles on pages and are reached through handles
 * offset by kEntryHandleBase, and the TXTR reader creates the pages and remaps each entry's page
 * from list index to slot. Interpolation and repeat switches are queued in the batcher's sampler
 * cache, while blending sets stage 0 directly after a flush.
 */
#include "graphics/texture.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/console.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "gamedata/gamedata.h"
#include "graphics/batch.h"

namespace {

// Null until Texture_SetDevice; creation and uploads fail while it is null.
gfx::Device* g_device = nullptr;
// Page slots; a freed slot has inUse 0 and is handed out again by NewSlot.
CArray<TexturePage> g_pages;
// Entry i is reached from game code by the handle kEntryHandleBase + i.
std::vector<TexturePageEntry> g_entries;
// Maps a TPAG record's file offset to its entry index.
std::unordered_map<uint32_t, int> g_entryByOffset;
std::vector<uint32_t> g_tpagRecords;  // file offsets of the TPAG records, in list order
TextureStageSwitches g_switches;
TextureHooks g_hooks;
// The device texture last bound at each stage, cleared on every device change and when that
// texture is freed.
gfx::Texture g_lastBound[gfx::kStages] = {};

void ReportError(const char* message) {
  if (g_hooks.reportError) g_hooks.reportError(message);
  else DebugConsole.Output("ERROR!!! :: %s\n", message);
}

// Codes other than the three listed map to A8R8G8B8.
gfx::TexFormat DeviceFormat(int code) {
  switch (code) {
    case kTexFormatR16F: return gfx::TexFormat::R16F;
    case kTexFormatR32F: return gfx::TexFormat::R32F;
    case kTexFormatA4R4G4B4: return gfx::TexFormat::A4R4G4B4;
    default: return gfx::TexFormat::A8R8G8B8;
  }
}

int Bpp(const CTexture* t) { return gfx::BytesPerPixel(DeviceFormat(t->formatCode)); }

// The first free slot, or a new one appended.
int NewSlot() {
  for (size_t i = 0; i < g_pages.size(); ++i)
    if (!g_pages[i].inUse) return static_cast<int>(i);
  g_pages.emplace_back();
  return static_cast<int>(g_pages.size() - 1);
}

// Resets the slot, then records the texture, its sizes clamped into the int16 range, and the texel
// sizes exactly as the caller computed them.
int PageFor(CTexture* t, int w, int h, float tw, float th) {
  int i = NewSlot();
  TexturePage& p = g_pages[i];
  p = TexturePage{};
  p.texture = t;
  p.width = static_cast<int16_t>(std::clamp(w, 0, 32767));
  p.height = static_cast<int16_t>(std::clamp(h, 0, 32767));
  p.texelWidth = tw;
  p.texelHeight = th;
  p.inUse = 1;
  return i;
}

bool FitsDevice(int w, int h) {
  if (!g_device) return false;
  int max = g_device->MaxTextureSize();
  if (w > max || h > max) {
    OutputConsole.Output("Texture of %d x %d exceeds the device limit of %d x %d - not created\n", w, h, max, max);
    return false;
  }
  return true;
}

}  // namespace

// Rounds up to a power of two, capped at 4096: 100 gives 128, 4095 and anything larger give 4096,
// and 0 or a negative gives 1.
int Texture_PowerOfTwo(int size) {
  if (size > 4094) return 4096;
  int p = 1;
  while (p < size) p *= 2;
  return p;
}

void Texture_SetDevice(gfx::Device* device) {
  // The batcher hears only of a real change, but the last-bound record is cleared on every call.
  if (device != g_device) Batch_DeviceChanged();
  g_device = device;
  std::fill(std::begin(g_lastBound), std::end(g_lastBound), 0);
}
gfx::Device* Texture_Device() { return g_device; }
TextureStageSwitches& Texture_Switches() { return g_switches; }
TextureHooks& Texture_Hooks() { return g_hooks; }

CTexture* Texture_Create(int width, int height, int mipLevels, bool renderTarget, int formatCode) {
  if (!g_device || width <= 0 || height <= 0) return nullptr;
  // Only render targets keep their exact size; others are rounded up to powers of two.
  int w = renderTarget ? width : Texture_PowerOfTwo(width);
  int h = renderTarget ? height : Texture_PowerOfTwo(height);
  if (!FitsDevice(w, h)) return nullptr;
  if (formatCode == kTexFormatFromImage) formatCode = kTexFormatA8R8G8B8;
  gfx::Texture dt = g_device->CreateTexture(w, h, DeviceFormat(formatCode), renderTarget);
  if (!dt) {
    OutputConsole.Output("CreateTexture failed - %08x\n", 0x8876017Cu);  // out of video memory
    return nullptr;
  }
  // Placement new into a cleared allocation; Texture_Free runs the destructor and MemFree as the
  // matching pair.
  auto* t = new (MEM_ALLOC_CLEAR(sizeof(CTexture))) CTexture();
  t->formatCode = formatCode;
  int levels = std::clamp(mipLevels, 1, 64);
  // Width minus 1 sits in the low 13 bits, height minus 1 from bit 13, and mip levels minus 1 from
  // bit 26: 256 x 128 with one level packs 255 | 127 << 13.
  t->packedSize = static_cast<uint32_t>(w - 1) | (static_cast<uint32_t>(h - 1) << 13) |
                  (static_cast<uint32_t>(levels - 1) << 26);
  t->flags = kTexFlagManaged;
  t->texture = dt;
  t->textureWidth = w;
  t->textureHeight = h;
  t->imageWidth = width;
  t->imageHeight = height;
  t->renderTarget = renderTarget;
  // The shadow covers the whole padded texture, w x h at the format's bytes per pixel.
  if (!renderTarget) t->shadow.assign(static_cast<size_t>(w) * h * Bpp(t), 0);
  return t;
}

bool Texture_Upload(CTexture* t, int level, int width, int height, const void* pixels) {
  // Only level 0 of a texture that is not a render target is accepted, and the image must fit
  // inside it.
  if (!t || !g_device || level != 0 || !pixels || width <= 0 || height <= 0) return false;
  if (width > t->textureWidth || height > t->textureHeight || t->renderTarget) return false;
  int bpp = Bpp(t);
  size_t pitch = static_cast<size_t>(t->textureWidth) * bpp;
  // Rows are copied into the shadow at the texture's pitch, then the whole texture is uploaded. A
  // 100 x 60 image in a 128 x 64 A8R8G8B8 texture copies 400 bytes per row at a pitch of 512.
  for (int y = 0; y < height; ++y)
    std::memcpy(&t->shadow[y * pitch], static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * width * bpp,
                static_cast<size_t>(width) * bpp);
  return g_device->UploadTexture(t->texture, 0, 0, t->textureWidth, t->textureHeight, t->shadow.data(),
                                 static_cast<int>(pitch));
}

bool Texture_UploadRect(CTexture* t, int x, int y, int width, int height) {
  if (!t || !g_device || t->renderTarget) return false;
  // The rectangle is clipped to the texture and sent from the shadow, which must already hold
  // those pixels; an empty rectangle counts as success.
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(t->textureWidth, x + std::max(0, width)), y1 = std::min(t->textureHeight, y + std::max(0, height));
  if (x1 <= x0 || y1 <= y0) return true;  // nothing to do
  int bpp = Bpp(t);
  size_t pitch = static_cast<size_t>(t->textureWidth) * bpp;
  return g_device->UploadTexture(t->texture, x0, y0, x1 - x0, y1 - y0, &t->shadow[y0 * pitch + x0 * bpp],
                                 static_cast<int>(pitch));
}

CTexture* Texture_CreateFromPixels(const uint32_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
  CTexture* t = Texture_Create(width, height, 1, false, kTexFormatA8R8G8B8);
  // A texture whose upload fails is freed, so the caller gets either a filled texture or null.
  if (t && !Texture_Upload(t, 0, width, height, pixels)) {
    Texture_Free(t);
    return nullptr;
  }
  return t;
}

CTexture* Texture_CreateFromImage(const uint8_t* data, size_t size, ImageInfo* info, int formatCode) {
  if (!data || size == 0) return nullptr;
  if (Image_Sniff(data, size) == ImageKind::Raw) {
    RawImage raw;
    if (!Image_DecodeRaw(data, size, raw)) return nullptr;  // unknown kind or short data: no texture
    CTexture* t = nullptr;
    // Raw images of kind 0 become 32-bit A8R8G8B8 textures; other kinds become 16-bit A4R4G4B4
    // ones, uploaded from raw16.
    if (raw.kind == 0) {
      t = Texture_Create(raw.width, raw.height, 1, false, kTexFormatA8R8G8B8);
      if (t && !Texture_Upload(t, 0, raw.width, raw.height, raw.pixels.data())) {
        Texture_Free(t);
        t = nullptr;
      }
    } else {
      t = Texture_Create(raw.width, raw.height, 1, false, kTexFormatA4R4G4B4);
      if (t && !Texture_Upload(t, 0, raw.width, raw.height, raw.raw16.data())) {
        Texture_Free(t);
        t = nullptr;
      }
    }
    if (t && info) *info = ImageInfo{raw.width, raw.height, raw.kind == 0 ? 32 : 16, t->formatCode};
    return t;
  }
  DecodedImage img;
  if (!Image_Decode(data, size, img)) return nullptr;
  (void)formatCode;  // every decoded image becomes A8R8G8B8
  CTexture* t = Texture_CreateFromPixels(img.pixels.data(), img.width, img.height);
  if (t && info) *info = ImageInfo{img.width, img.height, 32, kTexFormatA8R8G8B8};
  return t;
}

void Texture_Bind(int stage, CTexture* t) {
  if (!g_device || stage < 0 || stage >= gfx::kStages) return;
  gfx::Texture dt = t ? t->texture : 0;
  if (t) t->flags &= ~kTexFlagNeedsResolve;  // render targets are sampled in place
  g_device->SetTexture(stage, dt);
  g_lastBound[stage] = dt;
}

void Texture_Free(CTexture* t) {
  if (!t) return;
  // The batch forgets the texture before the device frees it, and any stage record holding its
  // device handle is cleared afterwards.
  Batch_ForgetTexture(t);
  if (g_device && t->texture) g_device->FreeTexture(t->texture);
  for (auto& b : g_lastBound)
    if (b == t->texture) b = 0;
  t->~CTexture();
  MemFree(t);
}

// ---- pages ----

int TPage_NewRenderTarget(int width, int height) {
  CTexture* t = Texture_Create(width, height, 1, true, kTexFormatA8R8G8B8);
  if (!t) return -1;
  // Render targets are exactly width x height, so the texel size is 1/width by 1/height.
  return PageFor(t, width, height, 1.0f / width, 1.0f / height);
}

int TPage_Wrap(CTexture* t, int width, int height) {
  if (!t || width <= 0 || height <= 0) return -1;
  return PageFor(t, width, height, 1.0f / width, 1.0f / height);
}

int TPage_NewFromData(int width, int height, const uint8_t* data, size_t size) {
  if (!data || width <= 0 || height <= 0) return -1;
  // Data exactly width x height x 4 bytes long is taken as raw pixels; anything else is decoded as
  // an image file. Texel sizes come from the padded texture, so 100 pixels wide in a 128-wide
  // texture gives 1/128.
  if (static_cast<uint64_t>(width) * height * 4 == size) {
    std::vector<uint32_t> px(static_cast<size_t>(width) * height);
    std::memcpy(px.data(), data, size);
    CTexture* t = Texture_CreateFromPixels(px.data(), width, height);
    if (!t) return -1;
    return PageFor(t, width, height, 1.0f / t->textureWidth, 1.0f / t->textureHeight);
  }
  ImageInfo info;
  CTexture* t = Texture_CreateFromImage(data, size, &info, kTexFormatA8R8G8B8);
  if (!t) return -1;
  return PageFor(t, info.width, info.height, 1.0f / t->textureWidth, 1.0f / t->textureHeight);
}

int TPage_NewFromTxtr(const uint8_t* data, size_t size, uint32_t flags) {
  (void)flags;  // passed to texture creation, which ignores it
  ImageInfo info;
  CTexture* t = Texture_CreateFromImage(data, size, &info, kTexFormatA8R8G8B8);
  if (!t) return -1;
  // Here the texel size comes from the image's own size, not the texture's.
  return PageFor(t, info.width, info.height, 1.0f / info.width, 1.0f / info.height);
}

int TPage_NewFromBitmap(const CBitmap32* b) {
  if (!b || !b->valid) return -1;
  CTexture* t = Texture_CreateFromPixels(b->pixels.data(), b->width, b->height);
  if (!t) return -1;
  return PageFor(t, b->width, b->height, 1.0f / t->textureWidth, 1.0f / t->textureHeight);
}

int TPage_NewFromAlpha(int width, int height, const uint8_t* alpha) {
  if (!alpha || width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return -1;
  std::vector<uint32_t> px(static_cast<size_t>(width) * height);
  // White pixels carrying the given alpha.
  for (size_t i = 0; i < px.size(); ++i) px[i] = (static_cast<uint32_t>(alpha[i]) << 24) | 0xFFFFFFu;
  CTexture* t = Texture_CreateFromPixels(px.data(), width, height);
  if (!t) return -1;
  return PageFor(t, width, height, 1.0f / t->textureWidth, 1.0f / t->textureHeight);
}

bool TPage_Exists(int i) { return i >= 0 && i < static_cast<int>(g_pages.size()) && g_pages[i].inUse; }
TexturePage* TPage_Get(int i) { return TPage_Exists(i) ? &g_pages[i] : nullptr; }
CTexture* TPage_GetTexture(int i) { return TPage_Exists(i) ? g_pages[i].texture : nullptr; }
int TPage_Count() { return static_cast<int>(g_pages.size()); }

void TPage_Free(int i) {
  if (!TPage_Exists(i)) return;
  Texture_Free(g_pages[i].texture);
  // The slot is reset and becomes reusable.
  g_pages[i] = TexturePage{};
}

void TPage_FreeAll() {
  for (int i = 0; i < static_cast<int>(g_pages.size()); ++i) TPage_Free(i);
  g_pages.clear();
}

void TPage_UVExtents(int i, float& u, float& v) {
  u = v = 1;
  if (const TexturePage* p = TPage_Get(i)) {
    // The share of the texture that the page covers: 100 pixels at a texel width of 1/128 give
    // 0.78125. A missing page gives 1 and 1.
    u = p->width * p->texelWidth;
    v = p->height * p->texelHeight;
  }
}

// ---- entries ----

int TPE_Add(const TexturePageEntry& e) {
  g_entries.push_back(e);
  return static_cast<int>(g_entries.size() - 1);
}
int TPE_Count() { return static_cast<int>(g_entries.size()); }
TexturePageEntry* TPE_Get(int i) { return i >= 0 && i < TPE_Count() ? &g_entries[i] : nullptr; }
int TPE_FindByOffset(uint32_t off) {
  auto it = g_entryByOffset.find(off);
  return it == g_entryByOffset.end() ? -1 : it->second;
}
int32_t TPE_Handle(int i) { return kEntryHandleBase + i; }
void TPE_Clear() {
  g_entries.clear();
  g_entryByOffset.clear();
  g_tpagRecords.clear();
}

int Texture_PageOfHandle(double handle) {
  // The rounded handle is tried first as a live page index, then as an entry handle mapped to its
  // page; the result is -1 when neither leads to an existing page.
  int64_t h = RoundToInt64(handle);
  if (h >= 0 && h < static_cast<int64_t>(g_pages.size()) && g_pages[h].inUse) return static_cast<int>(h);
  if (h >= kEntryHandleBase && h - kEntryHandleBase < TPE_Count()) {
    int page = g_entries[h - kEntryHandleBase].texturePage;
    return TPage_Exists(page) ? page : -1;
  }
  return -1;
}

std::array<double, 4> TPE_UVs(int i) {
  const TexturePageEntry* e = TPE_Get(i);
  CTexture* t = e ? TPage_GetTexture(e->texturePage) : nullptr;
  if (!e || !t) return {0, 0, 1, 1};
  double w = t->textureWidth, h = t->textureHeight;
  // Texture-relative UVs of the entry: x = 64 with targetWidth 32 on a 256-wide texture gives u
  // from 0.25 to 0.375. A missing entry or texture gives the full 0 to 1.
  return {e->x / w, e->y / h, (e->x + e->targetWidth) / w, (e->y + e->targetHeight) / h};
}

// ---- chunk readers ----

namespace {

void ReadTpag(const GameDataChunk& c) {
  // Entries are rebuilt from scratch. Each nonzero list offset must have 22 bytes, read as eleven
  // signed 16-bit fields, and is mapped to the new entry's index.
  TPE_Clear();
  c.ValidateList();
  uint32_t n = c.ListCount();
  ByteView f = c.file;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t off = c.ListEntry(i);
    if (!off) continue;
    f.Require(off, 22, "texture-page entry");
    auto s16 = [&](uint32_t at) { return static_cast<int16_t>(f.U16(off + at)); };
    TexturePageEntry e;
    e.x = s16(0);
    e.y = s16(2);
    e.width = s16(4);
    e.height = s16(6);
    e.xOffset = s16(8);
    e.yOffset = s16(10);
    e.targetWidth = s16(12);
    e.targetHeight = s16(14);
    e.boundingWidth = s16(16);
    e.boundingHeight = s16(18);
    e.texturePage = s16(20);
    g_entryByOffset[off] = TPE_Add(e);
  }
}

void ReadTxtr(const GameDataChunk& c) {
  c.ValidateList();
  uint32_t n = c.ListCount();
  ByteView f = c.file;
  // Maps each TXTR list index to the page slot created for it; the value stays -1 when the record
  // was empty or its page failed.
  std::vector<int> pageOf(n, -1);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t rec = c.ListEntry(i);
    if (!rec) continue;
    uint32_t flags = f.U32(rec);
    uint32_t dataOff = f.U32(rec + 4);
    if (!dataOff) continue;
    f.Require(dataOff, 1, "texture image");
    // The image's size is not stored: the chunk length bounds it, and so does the file.
    size_t bound = std::min<size_t>(c.length, f.size() - dataOff);
    pageOf[i] = TPage_NewFromTxtr(f.data() + dataOff, bound, flags);
    if (pageOf[i] < 0) OutputConsole.Output("Texture page %u could not be created\n", i);
  }
  // Entries still hold TXTR list indices as read from TPAG; here they are rewritten to page slots,
  // touching only entries already loaded. Indices out of range are left unchanged, with a console
  // message.
  for (auto& e : g_entries) {
    if (e.texturePage < 0 || e.texturePage >= static_cast<int>(n)) {
      OutputConsole.Output("what!!!!\n");
      continue;
    }
    e.texturePage = static_cast<int16_t>(pageOf[e.texturePage]);
  }
}

}  // namespace

void Texture_RegisterChunkReaders() {
  GameData_RegisterReader("TPAG", ChunkPass::Load, ReadTpag);
  GameData_RegisterReader("TXTR", ChunkPass::Load, ReadTxtr);
}

namespace {
// The switches go through the batcher's sampler cache (filter 1 point, 2 linear;
// address 1 wrap, 3 clamp) and reach the device at its next flush.
void QueueInterpolation(int s) {
  // Sampler states 0 and 1 get the same filter, and QueueRepeat gives states 2 and 3 the same
  // address mode.
  uint32_t f = g_switches.interpolate[s] ? 2 : 1;
  Batch_SetSamplerState(s, 0, f);
  Batch_SetSamplerState(s, 1, f);
}
void QueueRepeat(int s) {
  uint32_t a = g_switches.repeat[s] ? 1 : 3;
  Batch_SetSamplerState(s, 2, a);
  Batch_SetSamplerState(s, 3, a);
}

// Stage 0's operations: the texture modulated by the vertex colour and alpha, or
// the texture alone. Without a texture the stage reads white, so modulating gives
// the vertex colour and alpha.
void ApplyBlending() {
  if (!g_device) return;
  Batch_Flush();  // the open batch was written for the old operations
  uint32_t op = g_switches.blending ? gfx::TOP_MODULATE : gfx::TOP_SELECTARG1;
  g_device->SetTextureStageState(0, gfx::TSS_COLOROP, op);
  g_device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
  g_device->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
  g_device->SetTextureStageState(0, gfx::TSS_ALPHAOP, op);
  g_device->SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE);
  g_device->SetTextureStageState(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
}
}  // namespace

void Texture_ApplyStageStates() {
  // Each stage's switches are queued again, the batch is flushed, and stage 0's operations are set
  // afresh.
  for (int s = 0; s < gfx::kStages; ++s) {
    QueueInterpolation(s);
    QueueRepeat(s);
  }
  Batch_Flush();
  ApplyBlending();
}

// ---- pages and stage switches as game code sees them ----

namespace {

void SetInterpolation(int s, bool on) {
  g_switches.interpolate[s] = on;
  QueueInterpolation(s);
}
void SetRepeat(int s, bool on) {
  g_switches.repeat[s] = on;
  QueueRepeat(s);
}

double Texel(double h, bool width, const char* error) {
  // Handle -1 gives 1 without complaint; any other unknown handle also gives 1, with an error
  // reported only when it is below 2048.
  int64_t v = RoundToInt64(h);
  if (v == -1) return 1;
  int page = Texture_PageOfHandle(h);
  if (page < 0) {
    if (v < 2048) ReportError(error);
    return 1;
  }
  const TexturePage* p = TPage_Get(page);
  return width ? p->texelWidth : p->texelHeight;
}
}  // namespace

// These take a page index rounded to int32, not an entry handle.
double TexturePage_Exists(double t) { return TPage_Exists(RoundToInt32(t)) ? 1 : 0; }
double Texture_WidthFraction(double t) {
  float u, v;
  TPage_UVExtents(RoundToInt32(t), u, v);
  return u;
}
double Texture_HeightFraction(double t) {
  float u, v;
  TPage_UVExtents(RoundToInt32(t), u, v);
  return v;
}
double Texture_TexelWidth(double h) {
  return Texel(h, true, "texture_get_texel_width: illegal texture provided, This looks like a sprite or background ID.");
}
double Texture_TexelHeight(double h) {
  return Texel(h, false,
               "texture_get_texel_height: illegal texture provided, This looks like a sprite or background ID.");
}

double Texture_BindStage(double stage, double h) {
  // Stages 0 to 8 pass this check, and Texture_Bind then ignores any stage at or above
  // gfx::kStages. Every path returns -1, and handle -1 unbinds the stage.
  int s = RoundToInt32(stage);
  if (s < 0 || s > 8) return -1;
  // Flushed before the stage changes, so queued draws keep their texture.
  if (g_hooks.flushBatch) g_hooks.flushBatch();
  int64_t v = RoundToInt64(h);
  if (v == -1) {
    Texture_Bind(s, nullptr);
    return -1;
  }
  int page = Texture_PageOfHandle(h);
  if (page < 0) {
    if (v < 2048) ReportError("texture_set_stage: illegal texture provided, This looks like a sprite or background ID.");
    return -1;
  }
  Texture_Bind(s, TPage_GetTexture(page));
  return -1;
}

double Texture_SetInterpolation(double b) {
  // Applies to every stage; the _ext forms set one stage and ignore an out-of-range one.
  for (int s = 0; s < gfx::kStages; ++s) SetInterpolation(s, TruthOf(b));
  return 0;
}
double Texture_SetStageInterpolation(double stage, double b) {
  int s = RoundToInt32(stage);
  if (s >= 0 && s < gfx::kStages) SetInterpolation(s, TruthOf(b));
  return 0;
}
double Texture_SetRepeat(double b) {
  for (int s = 0; s < gfx::kStages; ++s) SetRepeat(s, TruthOf(b));
  return 0;
}
double Texture_SetStageRepeat(double stage, double b) {
  int s = RoundToInt32(stage);
  if (s >= 0 && s < gfx::kStages) SetRepeat(s, TruthOf(b));
  return 0;
}
double Texture_SetBlending(double b) {
  g_switches.blending = TruthOf(b);
  // Blending is applied at once, with a flush, rather than queued like the sampler switches.
  ApplyBlending();
  return 0;
}
// Textures are resident once uploaded: preloading and priorities have nothing to change.
double Texture_PreloadPage(double) { return 0; }
double Texture_SetPriority(double, double) { return 0; }
// Flushes the batch and has surfaces marked lost through the hooks; each step is skipped when its
// hook is unset.
double Texture_FlushAll() {
  if (g_hooks.flushBatch) g_hooks.flushBatch();
  if (g_hooks.markSurfacesLost) g_hooks.markSurfacesLost();
  return 0;
}

