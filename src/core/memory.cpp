#include "core/memory.h"

#include <malloc.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstdlib>
#include <cstring>

#include "core/console.h"

namespace {

struct BlockHeader {
  uint32_t size;
  uint32_t marker1;
  uint32_t marker2;
  uint32_t zero;
};
static_assert(sizeof(BlockHeader) == 16);

MemStats g_stats{};

BlockHeader* HeaderOf(const void* p) {
  return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(p)) - sizeof(BlockHeader));
}

bool IsValid(const BlockHeader* h) {
  return h->marker1 == kMemMarker1 && h->marker2 == kMemMarker2 && h->zero == 0;
}

}  // namespace

void* MemAlloc(size_t size, const char* file, int line, bool clear) {
  (void)file;
  (void)line;
  if (size == 0) return nullptr;
  // The header keeps a 32-bit size; larger requests fail like an exhausted heap.
  if (size > 0xFFFFFFF0u) return nullptr;
  void* raw = clear ? std::calloc(1, size + sizeof(BlockHeader)) : std::malloc(size + sizeof(BlockHeader));
  if (!raw) return nullptr;
  auto* h = static_cast<BlockHeader*>(raw);
  h->size = static_cast<uint32_t>(size);
  h->marker1 = kMemMarker1;
  h->marker2 = kMemMarker2;
  h->zero = 0;
  g_stats.bytesInUse += static_cast<int64_t>(size);
  g_stats.blocksInUse += 1;
  if (g_stats.bytesInUse > g_stats.peakBytes) g_stats.peakBytes = g_stats.bytesInUse;
  return h + 1;
}

void MemFree(void* p) {
  if (!p) return;
  BlockHeader* h = HeaderOf(p);
  if (!IsValid(h)) {
    // Not ours or overwritten: leaking it is safer than handing it to free().
    g_stats.badFrees += 1;
    return;
  }
  g_stats.bytesInUse -= h->size;
  g_stats.blocksInUse -= 1;
  h->marker1 = 0;
  h->marker2 = 0;
  std::free(h);
}

size_t MemSize(const void* p) {
  if (!p) return 0;
  const BlockHeader* h = HeaderOf(p);
  return IsValid(h) ? h->size : 0;
}

void* MemRealloc(void* p, size_t size, const char* file, int line) {
  if (size == 0) {
    MemFree(p);
    return nullptr;
  }
  size_t old = MemSize(p);
  if (p && old >= size) return p;
  if (old > 0) {
    // A block of ours: the C library may grow it in place, and only the new
    // part needs zeroing. Arrays grow one element at a time, so a block that
    // grows gets room for half as much again underneath; its size, and so every
    // figure of ours, stays exactly what was asked.
    if (size > 0xFFFFFFF0u) return nullptr;
    BlockHeader* h = HeaderOf(p);
    if (malloc_usable_size(h) < size + sizeof(BlockHeader)) {
      size_t reserve = old + old / 2;
      if (reserve < size || reserve > 0xFFFFFFF0u) reserve = size;
      auto* grown = static_cast<BlockHeader*>(std::realloc(h, reserve + sizeof(BlockHeader)));
      if (!grown && reserve > size) grown = static_cast<BlockHeader*>(std::realloc(h, size + sizeof(BlockHeader)));
      if (!grown) return nullptr;  // the old block stays as it was
      h = grown;
    }
    char* added = reinterpret_cast<char*>(h + 1) + old;
    if (size - old == 16) std::memset(added, 0, 16);  // one element more: inline, no call
    else std::memset(added, 0, size - old);
    h->size = static_cast<uint32_t>(size);
    g_stats.bytesInUse += static_cast<int64_t>(size - old);
    if (g_stats.bytesInUse > g_stats.peakBytes) g_stats.peakBytes = g_stats.bytesInUse;
    return h + 1;
  }
  void* n = MemAlloc(size, file, line, true);
  if (!n) return nullptr;
  if (p) {
    std::memcpy(n, p, old);
    MemFree(p);
  }
  return n;
}

void Mem_PreferLargePages(void* p, size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t kPage = 4096;
  if (!p || size < (size_t{4} << 20)) return;
  uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kPage - 1);
  madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)p, (void)size;
#endif
}

MemStats Mem_GetStats() { return g_stats; }

void Mem_LogTotal() {
  int64_t total = g_stats.bytesInUse;
  OutputConsole.Output("Total memory used = %d(0x%08lx) bytes\n", static_cast<int>(total),
                       static_cast<unsigned long>(total));
}
