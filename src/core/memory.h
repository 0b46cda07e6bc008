// The memory manager: every text, row and table of the runtime comes from here.
// Each block carries a 16-byte header (size, two marker words, 0) so that frees
// of foreign or corrupted pointers are caught instead of corrupting the heap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

constexpr uint32_t kMemMarker1 = 0xDEADC0DEu;
constexpr uint32_t kMemMarker2 = 0xBAADB00Bu;

void* MemAlloc(size_t size, const char* file, int line, bool clear);
void MemFree(void* p);
// Keeps a block that is already large enough; otherwise a new zero-filled
// block with the old contents. A size of 0 frees the block and yields nothing.
void* MemRealloc(void* p, size_t size, const char* file, int line);
size_t MemSize(const void* p);
// Asks the system to back a block of several megabytes with large pages where it
// offers them: a table read at random (a big hash index) then takes far fewer
// page faults and TLB misses. A hint only; smaller blocks are left as they are.
void Mem_PreferLargePages(void* p, size_t size);

struct MemStats {
  int64_t bytesInUse;   // payload bytes currently allocated
  int64_t blocksInUse;
  int64_t peakBytes;
  int64_t badFrees;     // frees whose markers did not match
};
MemStats Mem_GetStats();
// "Total memory used = %d(0x%08lx) bytes"
void Mem_LogTotal();

#define MEM_ALLOC(size) MemAlloc((size), __FILE__, __LINE__, false)
#define MEM_ALLOC_CLEAR(size) MemAlloc((size), __FILE__, __LINE__, true)
#define MEM_REALLOC(p, size) MemRealloc((p), (size), __FILE__, __LINE__)

// Standard allocator over the memory manager, so the containers allocate through it.
template <class T>
struct MemAllocator {
  using value_type = T;
  MemAllocator() noexcept = default;
  template <class U>
  MemAllocator(const MemAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
    void* p = MemAlloc(n * sizeof(T), "container", 0, false);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { MemFree(p); }
  template <class U>
  bool operator==(const MemAllocator<U>&) const noexcept { return true; }
};
