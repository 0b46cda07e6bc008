// The batcher: one open batch, the pool of vertex buffers recycled across frames,
// the render-state and sampler caches, the matrices and the clear.
//
// The device draws from memory (DrawPrimitiveUP), so a "vertex buffer" of the pool
// is a block of memory we own; the lock bookkeeping (first lock of a frame
// discards, later ones append) is kept so the rules stay visible and testable.
#include "graphics/batch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "code/error_report.h"
#include "core/memory.h"
#include "graphics/display.h"
#include "graphics/texture.h"

namespace {

// ---- render-state numbers ----------------------------------------------------------

// Raw device states the platform header does not name.
constexpr uint32_t kRsFogColor = 34, kRsFogTableMode = 35, kRsFogStart = 36, kRsFogEnd = 37,
                   kRsRangeFogEnable = 48, kRsFogVertexMode = 140;

// How a renderer value becomes a device value before it is sent; None passes it through, the
// others map out-of-range values to one fixed device value.
enum class Tr : uint8_t { None, Fill, Shade, Blend, Cull, Cmp, Fog, Mask4, Stencil };
struct RsEntry {
  uint32_t device;  // 0: the number has no meaning
  Tr tr;
};
constexpr int kRsNumbers = 33;
// Indexed by the renderer's state number 1..32; entries with device 0 (numbers 0, 14, 19, 22) are
// ignored by Batch_SetRenderState and never sent.
constexpr RsEntry kRs[kRsNumbers] = {
    {0, Tr::None},                               // 0
    {gfx::RS_ZENABLE, Tr::None},                 // 1
    {gfx::RS_FILLMODE, Tr::Fill},                // 2
    {gfx::RS_SHADEMODE, Tr::Shade},              // 3
    {gfx::RS_ZWRITEENABLE, Tr::None},            // 4
    {gfx::RS_ALPHATESTENABLE, Tr::None},         // 5
    {gfx::RS_SRCBLEND, Tr::Blend},               // 6
    {gfx::RS_DESTBLEND, Tr::Blend},              // 7
    {gfx::RS_CULLMODE, Tr::Cull},                // 8
    {gfx::RS_ZFUNC, Tr::Cmp},                    // 9
    {gfx::RS_ALPHAREF, Tr::None},                // 10
    {gfx::RS_ALPHAFUNC, Tr::Cmp},                // 11
    {gfx::RS_ALPHABLENDENABLE, Tr::None},        // 12
    {gfx::RS_FOGENABLE, Tr::None},               // 13
    {0, Tr::None},                               // 14
    {kRsFogColor, Tr::None},                     // 15
    {kRsFogTableMode, Tr::Fog},                  // 16
    {kRsFogStart, Tr::None},                     // 17
    {kRsFogEnd, Tr::None},                       // 18
    {0, Tr::None},                               // 19
    {kRsRangeFogEnable, Tr::None},               // 20
    {gfx::RS_LIGHTING, Tr::None},                // 21
    {0, Tr::None},                               // 22
    {kRsFogVertexMode, Tr::Fog},                 // 23
    {gfx::RS_COLORWRITEENABLE, Tr::Mask4},       // 24
    {gfx::RS_STENCILENABLE, Tr::None},           // 25
    {gfx::RS_STENCILFAIL, Tr::Stencil},          // 26
    {gfx::RS_STENCILZFAIL, Tr::Stencil},         // 27
    {gfx::RS_STENCILPASS, Tr::Stencil},          // 28
    {gfx::RS_STENCILFUNC, Tr::Cmp},              // 29
    {gfx::RS_STENCILREF, Tr::None},              // 30
    {gfx::RS_STENCILMASK, Tr::None},             // 31
    {gfx::RS_STENCILWRITEMASK, Tr::None},        // 32
};

// Example: Cull 1 gives CULL_CW, 2 gives CULL_CCW, and 0 or any other value gives CULL_NONE; Cmp
// passes 1..7 through and turns 0 or 8 into CMP_ALWAYS.
uint32_t Translate(Tr tr, uint32_t v) {
  switch (tr) {
    case Tr::None: return v;
    case Tr::Fill: return v == 1 ? 1u : v == 2 ? 2u : 3u;  // point, wireframe, solid
    case Tr::Shade: return v == 1 ? gfx::SHADE_FLAT : gfx::SHADE_GOURAUD;
    case Tr::Blend: return v >= 2 && v <= 17 ? v : gfx::BLEND_ZERO;
    case Tr::Cull: return v == 1 ? gfx::CULL_CW : v == 2 ? gfx::CULL_CCW : gfx::CULL_NONE;
    case Tr::Cmp: return v >= 1 && v <= 7 ? v : gfx::CMP_ALWAYS;
    case Tr::Fog: return v <= 2 ? v : 3u;  // linear
    case Tr::Mask4: return v & 0xF;
    case Tr::Stencil: return v >= 2 && v <= 8 ? v : gfx::STENCILOP_KEEP;
  }
  return v;
}

// The wanted values before anything was set: the drawing-state defaults.
uint32_t DefaultWanted(int n) {
  // Numbers not listed default to 0; these values fill both wanted and sent in StateCache::Reset.
  switch (n) {
    case 3: return 2;            // smooth shading
    case 4: return 1;            // depth writes
    case 6: return gfx::BLEND_SRCALPHA;
    case 7: return gfx::BLEND_INVSRCALPHA;
    case 11: return gfx::CMP_GREATER;
    case 12: return 1;           // alpha blending
    case 24: return 15;
    case 31: case 32: return 0xFFFFFFFFu;
    default: return 0;
  }
}

// Sampler entries: 8 stages x {mag filter, min filter, U address, V address}.
constexpr int kSamplerEntries = 32;
constexpr uint32_t kSamplerDeviceState[4] = {gfx::SAMP_MAGFILTER, gfx::SAMP_MINFILTER, gfx::SAMP_ADDRESSU,
                                             gfx::SAMP_ADDRESSV};
uint32_t TranslateSampler(int kind, uint32_t v) {
  if (kind < 2) return v == 1 ? gfx::TEXF_POINT : gfx::TEXF_LINEAR;
  return v == 1 ? gfx::TADDRESS_WRAP : gfx::TADDRESS_CLAMP;
}

// Sent on device creation and reset: render states 1-8, 10-13, 15-18, 20, 21, 23,
// 24; sampler entries 0-9 (stages 0 and 1, the filters of stage 2).
constexpr uint64_t kAllDirtyStates = 0x1BB7DFEull;
constexpr uint64_t kAllDirtySamplers = 0x3FFull;

// Bit n is set for each number n whose kRs entry has a device state; evaluated at compile time.
constexpr uint64_t MeaningfulStates() {
  uint64_t m = 0;
  for (int n = 1; n < kRsNumbers; ++n)
    if (kRs[n].device) m |= 1ull << n;
  return m;
}
constexpr uint64_t kMeaningfulStates = MeaningfulStates();
constexpr uint64_t kEverySampler = 0xFFFFFFFFull;

// Two cache levels: per renderer number, the wanted value against the last applied one with a
// known bit and a dirty bit; per device state, the translated value last sent. Bit n of each mask
// stands for number n or sampler entry n.
struct StateCache {
  uint32_t wanted[kRsNumbers];
  uint32_t sent[kRsNumbers];
  uint64_t sentKnown = 0;  // nothing is known of a device not yet talked to
  // Numbers whose wanted value goes out at the next flush; Batch_Alloc will not extend the open
  // batch while any bit here or in samplerDirty is set.
  uint64_t dirty = 0;
  uint32_t samplerWanted[kSamplerEntries];
  uint32_t samplerSent[kSamplerEntries];
  uint64_t samplerSentKnown = 0;
  uint64_t samplerDirty = 0;
  // The lower level: raw device values last sent, with a known bit each.
  uint32_t raw[gfx::RS_COUNT];
  bool rawKnown[gfx::RS_COUNT];
  uint32_t rawSampler[gfx::kStages][4];
  bool rawSamplerKnown[gfx::kStages][4];

  void Reset() {
    for (int n = 0; n < kRsNumbers; ++n) wanted[n] = sent[n] = DefaultWanted(n);
    // Filters default to 1 (TEXF_POINT after TranslateSampler), addresses to 3 (TADDRESS_CLAMP).
    for (int e = 0; e < kSamplerEntries; ++e) samplerWanted[e] = samplerSent[e] = (e & 3) < 2 ? 1u : 3u;
    ForgetDevice();
  }
  // Whatever was sent went to another device: everything goes out again.
  void ForgetDevice() {
    sentKnown = samplerSentKnown = 0;
    // Every meaningful number goes out again, with nothing skipped by the raw level, which
    // ForgetRaw clears.
    dirty = kMeaningfulStates;
    samplerDirty = kEverySampler;
    ForgetRaw();
  }
  void ForgetRaw() {
    std::fill(std::begin(rawKnown), std::end(rawKnown), false);
    for (auto& s : rawSamplerKnown) std::fill(std::begin(s), std::end(s), false);
  }
};

// ---- the pool ------------------------------------------------------------------------

struct VertexBuffer {
  uint32_t flags = 0;
  uint8_t* memory = nullptr;
  uint32_t fvf = 0;
  uint32_t stride = 0;
  // The value of used at the last Lock: where the open batch's vertices begin.
  int batchStart = 0;
  // Vertices written this frame; Batch_EndFrame sets it back to 0.
  int used = 0;
  int capacity = 0;
  // memory + batchStart * stride; the open batch writes and draws from here.
  uint8_t* lock = nullptr;
  int64_t stamp = INT64_MIN / 2;  // never used: free at once
  uint32_t lastLock = 0;
  ~VertexBuffer() { MemFree(memory); }
};

// The open batch; kind -1 means none is open, and buffer is then null.
struct Batch {
  int kind = -1;
  CTexture* texture = nullptr;
  uint32_t fvf = 0;
  uint32_t stride = 0;
  VertexBuffer* buffer = nullptr;
};

struct BatcherState {
  Batch batch;
  // unique_ptr keeps each VertexBuffer at one address while the vector grows, so Batch::buffer
  // stays valid until Batch_Shutdown clears the pool.
  std::vector<std::unique_ptr<VertexBuffer>> pool;  // creation order
  int64_t frame = 0;
  BatchCounters counters;
  CTexture* lastBound = nullptr;
  bool anyBound = false;
  StateCache cache;
  gfx::Matrix matrices[3];
  gfx::Matrix worldView, worldViewProjection;
  BatchHooks hooks;
  BatcherState() { cache.Reset(); }
};

// The single batcher state, built on first use; its constructor puts the cache at the defaults.
BatcherState& B() {
  static BatcherState s;
  return s;
}

// Can be null; the drawing and state paths check it before calling the device.
gfx::Device* Dev() { return Texture_Device(); }

constexpr uint32_t kFvf16 = gfx::FVF_XYZ | gfx::FVF_DIFFUSE;
constexpr uint32_t kFvf24 = gfx::FVF_XYZ | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;
constexpr uint32_t kFvf36 = gfx::FVF_XYZ | gfx::FVF_NORMAL | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;
constexpr uint32_t kDeclarationBit = 1u << 24;

// 16, 24 and 36 are taken as vertex sizes and mapped to fixed codes; any other value passes
// through as an FVF code.
inline uint32_t FvfOfSize(uint32_t sizeOrFvf) {
  switch (sizeOrFvf) {
    case 16: return kFvf16;
    case 24: return kFvf24;
    case 36: return kFvf36;
    default: return sizeOrFvf;
  }
}

// Strips and fans are never extended: vertices appended to one would join the previous run's last
// vertices into extra primitives.
inline bool NeverContinues(int kind) {
  return kind == gfx::PT_LINESTRIP || kind == gfx::PT_TRIANGLESTRIP || kind == gfx::PT_TRIANGLEFAN;
}

// Example: a triangle list of 7 vertices gives 2 (the 7th is ignored), a strip of 5 gives 3, and a
// strip of 2 gives 0, so nothing is drawn.
uint32_t PrimitiveCount(int kind, int v) {
  switch (kind) {
    case gfx::PT_POINTLIST: return static_cast<uint32_t>(v);
    case gfx::PT_LINELIST: return static_cast<uint32_t>(v / 2);
    case gfx::PT_LINESTRIP: return v > 1 ? static_cast<uint32_t>(v - 1) : 0;
    case gfx::PT_TRIANGLELIST: return static_cast<uint32_t>(v / 3);
    case gfx::PT_TRIANGLESTRIP:
    case gfx::PT_TRIANGLEFAN: return v > 2 ? static_cast<uint32_t>(v - 2) : 0;
    default: return 0;
  }
}

// Example: a request for 100 vertices still gets 16384 slots, or 4096 when each batch uses up its
// buffer.
int MinimumCapacity() { return Graphics().oneRangePerBatch ? 4096 : 16384; }

VertexBuffer* CreateBuffer(uint32_t fvf, uint32_t stride, int count) {
  auto b = std::make_unique<VertexBuffer>();
  b->capacity = std::max(count, MinimumCapacity());
  b->fvf = fvf;
  b->stride = stride;
  // A zero stride still allocates one byte per vertex.
  size_t bytes = static_cast<size_t>(b->capacity) * std::max<uint32_t>(stride, 1);
  b->memory = static_cast<uint8_t*>(MEM_ALLOC(bytes));
  if (!b->memory) {
    // On allocation failure the error is reported and null returned; Batch_Alloc hands that null
    // to its caller.
    FatalCodeError("%s", "Fatel Error: Can not create vertex buffer");
    return nullptr;
  }
  b->flags = kBatchBufferDynamic;
  B().pool.push_back(std::move(b));
  return B().pool.back().get();
}

// First in creation order with the same format, room for count and not used in
// the last 3 frames.
VertexBuffer* ChooseBuffer(uint32_t fvf, uint32_t stride, int count) {
  BatcherState& s = B();
  // Example: a buffer stamped in frame 10 is skipped until the frame counter reaches 14.
  for (auto& b : s.pool)
    if (b->fvf == fvf && b->stride == stride && b->capacity - b->used >= count && b->stamp + 3 < s.frame)
      return b.get();
  return CreateBuffer(fvf, stride, count);
}

// The first lock of a frame discards a dynamic buffer. A later lock in the same frame appends with
// NoOverwrite when vertices are already there, and discards when the buffer is still empty. The
// new batch starts at the current used count.
void Lock(VertexBuffer* b) {
  uint32_t flags;
  if (!(b->flags & kBatchBufferLockedThisFrame)) {
    flags = (b->flags & kBatchBufferDynamic) ? kBatchLockDiscard : 0;
    b->flags |= kBatchBufferLockedThisFrame;
  } else if (!(b->flags & kBatchBufferDynamic)) {
    flags = 0;
  } else {
    flags = b->used != 0 ? kBatchLockNoOverwrite : kBatchLockDiscard;
  }
  b->lastLock = flags;
  b->flags |= kBatchBufferLocked;
  b->batchStart = b->used;
  b->lock = b->memory + static_cast<size_t>(b->used) * b->stride;
}

void SendRenderState(StateCache& c, gfx::Device* d, uint32_t state, uint32_t value) {
  // Skips the call when the device state already holds this value; states at or above RS_COUNT are
  // always sent and not recorded.
  if (state < gfx::RS_COUNT && c.rawKnown[state] && c.raw[state] == value) return;
  d->SetRenderState(state, value);
  if (state < gfx::RS_COUNT) {
    c.raw[state] = value;
    c.rawKnown[state] = true;
  }
}

// Sends each dirty render state, lowest number first, then each dirty sampler entry. sent and its
// known bit are updated even without a device, so the setters compare against what was applied;
// the raw level is written only when a call reaches the device.
void ApplyPending() {
  BatcherState& s = B();
  StateCache& c = s.cache;
  gfx::Device* d = Dev();
  while (c.dirty) {
    int n = std::countr_zero(c.dirty);
    // Clears the lowest set bit, the one countr_zero just found.
    c.dirty &= c.dirty - 1;
    c.sent[n] = c.wanted[n];
    c.sentKnown |= 1ull << n;
    if (d && kRs[n].device) SendRenderState(c, d, kRs[n].device, Translate(kRs[n].tr, c.wanted[n]));
  }
  while (c.samplerDirty) {
    int e = std::countr_zero(c.samplerDirty);
    c.samplerDirty &= c.samplerDirty - 1;
    c.samplerSent[e] = c.samplerWanted[e];
    c.samplerSentKnown |= 1ull << e;
    if (!d) continue;
    // Entry e = stage * 4 + kind; for example, entry 9 is stage 2, kind 1 (min filter).
    int stage = e >> 2, kind = e & 3;
    uint32_t v = TranslateSampler(kind, c.samplerWanted[e]);
    if (c.rawSamplerKnown[stage][kind] && c.rawSampler[stage][kind] == v) continue;
    d->SetSamplerState(stage, kSamplerDeviceState[kind], v);
    c.rawSampler[stage][kind] = v;
    c.rawSamplerKnown[stage][kind] = true;
  }
}

// A hook result outside 0..kStages-1 falls back to stage 0.
int BaseStage() {
  const BatchHooks& h = B().hooks;
  int stage = h.baseTextureStage ? h.baseTextureStage() : 0;
  return stage >= 0 && stage < gfx::kStages ? stage : 0;
}

void BindForDraw(CTexture* t) {
  BatcherState& s = B();
  // Counted on the first bind after start, a device change or a forgotten texture, and whenever
  // the pointer differs from the last one.
  if (!s.anyBound || s.lastBound != t) s.counters.textureChanges++;
  s.lastBound = t;
  s.anyBound = true;
  Texture_Bind(BaseStage(), t);
}

void Draw(int kind, uint32_t primCount, const void* vertices, uint32_t stride, uint32_t fvf) {
  BatcherState& s = B();
  if (primCount == 0) return;
  // Kinds from TRIANGLELIST on (lists, strips, fans) add their primitive count to the triangle
  // counter.
  if (kind >= static_cast<int>(gfx::PT_TRIANGLELIST)) s.counters.triangles += primCount;
  if (fvf & kDeclarationBit) {
    // Declaration codes need the hook; without it nothing is drawn and no draw call is counted.
    if (!s.hooks.drawDeclaration) return;
    s.hooks.drawDeclaration(static_cast<uint32_t>(kind), primCount, vertices, stride, fvf);
  } else {
    Dev()->DrawPrimitiveUP(static_cast<uint32_t>(kind), primCount, vertices, stride, fvf);
  }
  s.counters.drawCalls++;
}

void RecomputeProducts() {
  BatcherState& s = B();
  // worldView = world x view, then worldViewProjection = worldView x projection; recomputed on
  // every matrix set and at shutdown.
  s.worldView = gfx::Multiply(s.matrices[2], s.matrices[0]);
  s.worldViewProjection = gfx::Multiply(s.worldView, s.matrices[1]);
}

}  // namespace

// ---- allocation and flush ------------------------------------------------------------

uint32_t Batch_FvfStride(uint32_t fvf) {
  // Declaration codes ask the hook; without it their stride is 0.
  if (fvf & kDeclarationBit) {
    const BatchHooks& h = B().hooks;
    return h.declarationStride ? h.declarationStride(fvf) : 0;
  }
  uint32_t position = fvf & 0x400E;
  uint32_t s = (position == 0x004 || position == 0x4002) ? 16 : 12;  // XYZRHW, XYZW
  if (fvf & gfx::FVF_NORMAL) s += 12;
  if (fvf & gfx::FVF_DIFFUSE) s += 4;
  if (fvf & 0x80) s += 4;  // specular
  // Example: kFvf36 (XYZ, normal, diffuse, one coordinate set) gives 12 + 12 + 4 + 8 = 36; each
  // coordinate set counted in the 4-bit field at bit 8 adds 8 bytes.
  return s + 8 * ((fvf >> 8) & 0xF);
}

// Extends the open batch only when kind, texture and layout match, the kind is not a strip or fan,
// the buffer has room and no state change is pending. Pending states are applied only at a flush
// and must not reach vertices already written. Otherwise the open batch is flushed and a new one
// starts in a buffer from ChooseBuffer.
void* Batch_Alloc(int kind, CTexture* texture, uint32_t vertexSizeOrFvf, int count) {
  BatcherState& s = B();
  // A negative count is treated as 0.
  if (count < 0) count = 0;
  // A kind outside the primitive kinds is written but never drawn.
  if (kind < static_cast<int>(gfx::PT_POINTLIST) || kind > static_cast<int>(gfx::PT_TRIANGLEFAN)) kind = 0;
  uint32_t fvf = FvfOfSize(vertexSizeOrFvf);
  Batch& b = s.batch;
  VertexBuffer* buf = b.buffer;
  // The layout is part of the key: two formats of one stride never share a draw.
  if (b.kind == kind && b.texture == texture && b.fvf == fvf && !NeverContinues(kind) &&
      buf->capacity - buf->used >= count && !(s.cache.dirty | s.cache.samplerDirty)) {
    // Example: a batch locked at used 10, now at 16 with stride 24, gets lock + 144.
    void* p = buf->lock + static_cast<size_t>(buf->used - buf->batchStart) * b.stride;
    buf->used += count;
    return p;
  }
  Batch_Flush();
  // The strides of the two 2D layouts are known; other codes, 36 included, are computed.
  uint32_t stride = fvf == kFvf24 ? 24 : fvf == kFvf16 ? 16 : Batch_FvfStride(fvf);
  buf = ChooseBuffer(fvf, stride, count);
  // Allocation failed: no batch is open and the caller gets null.
  if (!buf) return nullptr;
  Lock(buf);
  b.kind = kind;
  b.texture = texture;
  b.fvf = fvf;
  b.stride = stride;
  b.buffer = buf;
  buf->used += count;
  return buf->lock;
}

// Draws the vertices written since the last Lock, then applies pending states, so a state change
// made while a batch is open takes effect from the next batch on.
void Batch_Flush() {
  BatcherState& s = B();
  Batch& b = s.batch;
  if (b.kind != -1) {
    VertexBuffer* buf = b.buffer;
    int v = buf->used - buf->batchStart;
    // Records the buffer's total fill for the frame, not just this batch.
    s.counters.largestBatch = std::max<int64_t>(s.counters.largestBatch, buf->used);
    buf->flags &= ~kBatchBufferLocked;
    uint32_t prims = PrimitiveCount(b.kind, v);
    if (Dev() && prims > 0) {
      BindForDraw(b.texture);
      Draw(b.kind, prims, buf->lock, b.stride, b.fvf);
      // Leaves no room in this buffer, so a later batch that asks for vertices gets another
      // buffer.
      if (Graphics().oneRangePerBatch) buf->used = buf->capacity;
    }
    // The batch is closed whether or not anything was drawn; its vertices stay counted in used.
    b = Batch{};
  }
  ApplyPending();
}

// Buffers locked this frame are emptied and stamped with the ending frame, which keeps
// ChooseBuffer off them for the next 3 frames. An open batch is dropped undrawn unless Batch_Flush
// ran first.
void Batch_EndFrame() {
  BatcherState& s = B();
  for (auto& b : s.pool) {
    b->flags &= ~kBatchBufferLocked;
    if (b->flags & kBatchBufferLockedThisFrame) {
      b->used = 0;
      b->stamp = s.frame;
      b->flags &= ~kBatchBufferLockedThisFrame;
    }
  }
  s.frame++;
  s.batch = Batch{};
}

// The vertices go straight to the device and are not copied into the pool; the flush first keeps
// the draw order.
void Batch_DrawBuffer(int kind, int vertexCount, CTexture* texture, const void* vertices, uint32_t vertexSizeOrFvf) {
  Batch_Flush();
  if (!Dev() || !vertices || vertexCount <= 0) return;
  uint32_t fvf = FvfOfSize(vertexSizeOrFvf);
  uint32_t prims = PrimitiveCount(kind, vertexCount);
  if (prims == 0) return;
  BindForDraw(texture);
  Draw(kind, prims, vertices, Batch_FvfStride(fvf), fvf);
}

// The open batch is dropped undrawn and texture tracking is reset, so the next bind counts as a
// change; ForgetDevice marks every meaningful state and sampler entry for resending.
void Batch_DeviceChanged() {
  BatcherState& s = B();
  if (s.batch.buffer) s.batch.buffer->flags &= ~kBatchBufferLocked;
  s.batch = Batch{};
  s.anyBound = false;
  s.lastBound = nullptr;
  s.cache.ForgetDevice();
}

// The open batch still draws its vertices, untextured; clearing anyBound makes the next bind count
// as a change even at the same address.
void Batch_ForgetTexture(CTexture* texture) {
  BatcherState& s = B();
  if (!texture) return;
  if (s.batch.texture == texture) s.batch.texture = nullptr;
  if (s.lastBound == texture) s.anyBound = false;
}

BatchCounters& Batch_Counters() { return B().counters; }
BatchHooks& Batch_Hooks() { return B().hooks; }
int64_t Batch_FrameNumber() { return B().frame; }
int Batch_OpenKind() { return B().batch.kind; }

std::vector<BatchBufferInfo> Batch_Pool() {
  std::vector<BatchBufferInfo> out;
  // A copy: later batcher calls do not change the returned values.
  for (auto& b : B().pool) out.push_back({b->fvf, b->stride, b->capacity, b->used, b->stamp, b->flags, b->lastLock});
  return out;
}

// Clearing the pool frees each buffer's memory through ~VertexBuffer; frame, counters, cache and
// matrices go back to their start values.
void Batch_Shutdown() {
  BatcherState& s = B();
  s.batch = Batch{};
  s.pool.clear();
  s.frame = 0;
  s.counters = {};
  s.lastBound = nullptr;
  s.anyBound = false;
  s.cache.Reset();
  for (auto& m : s.matrices) m = gfx::Matrix::Identity();
  RecomputeProducts();
}

// ---- render and sampler states ---------------------------------------------------------

void Batch_SetRenderState(int n, uint32_t value) {
  // Numbers outside 1..32 and those without a device state are ignored.
  if (n < 1 || n >= kRsNumbers || !kRs[n].device) return;
  StateCache& c = B().cache;
  c.wanted[n] = value;
  // Setting a value back to the one last applied clears the dirty bit, so a set-and-restore
  // between two allocations does not split the batch.
  if (value == c.sent[n] && (c.sentKnown >> n & 1)) c.dirty &= ~(1ull << n);
  else c.dirty |= 1ull << n;
}

uint32_t Batch_GetRenderState(int n) { return n >= 0 && n < kRsNumbers ? B().cache.wanted[n] : 0; }

void Batch_SetSamplerState(int stage, int kind, uint32_t value) {
  // Stages outside 0..kStages-1 and kinds outside 0..3 are ignored.
  if (stage < 0 || stage >= gfx::kStages || kind < 0 || kind > 3) return;
  StateCache& c = B().cache;
  // Example: stage 1, kind 2 (U address) is entry 6.
  int e = stage * 4 + kind;
  c.samplerWanted[e] = value;
  if (value == c.samplerSent[e] && (c.samplerSentKnown >> e & 1)) c.samplerDirty &= ~(1ull << e);
  else c.samplerDirty |= 1ull << e;
}

// Flushes first so the open batch draws under the old states, then forces out the subset in
// kAllDirtyStates and kAllDirtySamplers; the raw level can still skip a call whose device value
// matches the last one recorded.
void Batch_MarkAllDirtyAndApply() {
  StateCache& c = B().cache;
  Batch_Flush();
  c.dirty |= kAllDirtyStates;
  c.samplerDirty |= kAllDirtySamplers;
  ApplyPending();
}

void Batch_ApplyDefaults() {
  BatcherState& s = B();
  StateCache& c = s.cache;
  Batch_Flush();
  // Writes each device default directly, past the raw cache, which is then forgotten because it no
  // longer matches the device.
  if (gfx::Device* d = Dev())
    for (int n = 1; n < kRsNumbers; ++n)
      if (kRs[n].device) d->SetRenderState(kRs[n].device, gfx::DefaultRenderState(kRs[n].device));
  c.ForgetRaw();
  // The device is at its defaults now: every setting is sent again.
  c.dirty |= kMeaningfulStates;
  ApplyPending();
}

// ---- matrices --------------------------------------------------------------------------

void Batch_SetMatrix(int slot, const gfx::Matrix& m) {
  // Slots outside 0..2 are ignored; the flush first draws the open batch under the matrices it was
  // written for.
  if (slot < 0 || slot > 2) return;
  BatcherState& s = B();
  Batch_Flush();
  s.matrices[slot] = m;
  RecomputeProducts();
  if (gfx::Device* d = Dev()) {
    if (slot == 0) {
      d->SetTransform(gfx::TS_VIEW, m);
    } else if (slot == 2) {
      d->SetTransform(gfx::TS_WORLD, m);
    } else {
      gfx::Matrix p = m;
      // Example: with a 640-wide viewport the x translation moves by -1/640, half a pixel of the
      // 2-unit clip range; y moves by +1/height.
      if (Graphics().mode2D) {
        gfx::Viewport vp = d->GetViewport();
        if (vp.width > 0) p.at(3, 0) -= 1.0f / static_cast<float>(vp.width);
        if (vp.height > 0) p.at(3, 1) += 1.0f / static_cast<float>(vp.height);
      }
      d->SetTransform(gfx::TS_PROJECTION, p);
    }
  }
  // Runs after every accepted set, with the products already recomputed.
  if (s.hooks.matricesChanged) s.hooks.matricesChanged();
}

gfx::Matrix Batch_GetMatrix(int slot) { return slot >= 0 && slot <= 2 ? B().matrices[slot] : gfx::Matrix{}; }
const gfx::Matrix& Batch_WorldView() { return B().worldView; }
const gfx::Matrix& Batch_WorldViewProjection() { return B().worldViewProjection; }

// ---- clear -----------------------------------------------------------------------------

namespace {

// Draws the clear as a full-viewport strip with every state it needs, then puts
// back the states, matrices and shader.
void ManualClear(uint32_t argb, float depth, uint32_t flags) {
  BatcherState& s = B();
  const BatchHooks& h = s.hooks;
  int shader = h.currentShader ? h.currentShader() : -1;
  if (h.setShader && shader >= 0) h.setShader(-1);
  // The renderer numbers this clear changes: z enable, z func, alpha blend, alpha test, lighting,
  // cull, colour write mask and z write; their wanted values are restored afterwards.
  constexpr int kSaved[] = {1, 9, 12, 5, 21, 8, 24, 4};
  uint32_t saved[std::size(kSaved)];
  for (size_t i = 0; i < std::size(kSaved); ++i) saved[i] = Batch_GetRenderState(kSaved[i]);
  gfx::Matrix m[3] = {s.matrices[0], s.matrices[1], s.matrices[2]};
  Batch_SetRenderState(1, 1);
  Batch_SetRenderState(9, gfx::CMP_ALWAYS);
  Batch_SetRenderState(12, 0);
  Batch_SetRenderState(5, 0);
  Batch_SetRenderState(21, 0);
  Batch_SetRenderState(8, 0);
  // Colour is written only when the target is cleared, depth only when the z buffer is; the ALWAYS
  // depth test lets every pixel through.
  Batch_SetRenderState(24, (flags & gfx::CLEAR_TARGET) ? 15 : 0);
  Batch_SetRenderState(4, (flags & gfx::CLEAR_ZBUFFER) ? 1 : 0);
  // Turned off before the identity matrices so the projection gets no half-pixel shift; identity
  // transforms make the strip's corners at -1..1 span the viewport.
  Graphics().mode2D = false;
  for (int i = 0; i < 3; ++i) Batch_SetMatrix(i, gfx::Matrix::Identity());
  Vertex16* v = Batch_Alloc16(gfx::PT_TRIANGLESTRIP, 4);
  const float xy[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  for (int i = 0; i < 4; ++i) v[i] = {xy[i][0], xy[i][1], depth, argb};
  // Draws the strip now; the restored states below are applied only at the next flush.
  Batch_Flush();
  for (size_t i = 0; i < std::size(kSaved); ++i) Batch_SetRenderState(kSaved[i], saved[i]);
  Graphics().mode2D = true;
  for (int i = 0; i < 3; ++i) Batch_SetMatrix(i, m[i]);
  if (h.setShader && shader >= 0) h.setShader(shader);
}

}  // namespace

// After the flush, a missing device makes the clear do nothing.
void Batch_Clear(uint32_t c, float depth, uint32_t flags) {
  Batch_Flush();
  gfx::Device* d = Dev();
  if (!d) return;
  // Swaps the game colour into vertex order: c = 0x80FF0000 (alpha 0x80, game colour 0xFF0000)
  // gives 0x800000FF.
  uint32_t argb = Draw_VertexColour(c & 0xFFFFFFu, c >> 24);
  if (Graphics().manualClears) ManualClear(argb, depth, flags);
  else d->Clear(flags, argb, depth, 0);
}
