/*
 * Grows, checks and unwinds the typed stack, which grows toward lower addresses. Grow moves the
 * live bytes and their tags to the high end of a larger pair of buffers and rebuilds sp, tp and
 * floor from their distances to the top. Ensure calls Grow and reports an overflow when it fails.
 * ReleaseTo frees owned texts, Values and environment tables while popping.
 */
#include "vm/stack.h"

#include "core/memory.h"
#include "platform/message.h"

namespace vm_internal {

bool Grow(VMExecState& st, uint32_t need) {
  // Example: with size at four chunks, the first loop stops at two chunks (half the size). The
  // second loop adds chunks only while that still leaves less than need plus headroom free below
  // sp.
  uint32_t grow = kStackChunk;
  while (grow < st.size / 2) grow += kStackChunk;
  while (Room(st) + grow < need + kStackHeadroom) grow += kStackChunk;
  if (static_cast<uint64_t>(st.size) + grow > kMaxStack) return false;
  uint32_t newSize = st.size + grow;
  auto* area = static_cast<uint8_t*>(MEM_ALLOC(newSize));
  auto* tags = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(newSize / 4));
  if (!area || !tags) {
    MemFree(area);
    MemFree(tags);
    return false;
  }
  uint32_t used = static_cast<uint32_t>(st.Top() - st.sp);
  if (used > g_deepest) g_deepest = used;
  // This is taken before the swap, because floor is rebuilt as a distance from the new top.
  uint32_t floorDistance = st.FloorDistance();
  std::memcpy(area + newSize - used, st.sp, used);
  std::memcpy(tags + (newSize - used) / 4, st.tp, used / 4);
  MemFree(st.area);
  MemFree(st.tags);
  st.area = area;
  st.tags = tags;
  st.size = newSize;
  st.sp = area + newSize - used;
  st.tp = tags + (newSize - used) / 4;
  st.floor = st.Top() - floorDistance;
  return true;
}

void StackOverflow(VMExecState& st) {
  Platform_ShowMessage("Stack overflow...", st.name ? st.name : "");
  st.failed = true;
}

bool Ensure(VMExecState& st, uint32_t bytes) {
  if (Room(st) >= bytes + kStackHeadroom) return true;
  if (Grow(st, bytes)) return true;
  StackOverflow(st);
  return false;
}

bool Underflow(VMExecState& st) { return Fail(st, "VM :: Stack underflow in %s", st.name ? st.name : ""); }
bool Mismatch(VMExecState& st, uint8_t type) {
  return Fail(st, "VM :: Stack entry is not of type .%s in %s", TypeName(type), st.name ? st.name : "");
}
// Releases whatever owning entry starts at the word; returns its width in words.
uint32_t ReleaseEntryAt(uint8_t* at, uint8_t tag) {
  switch (tag) {
    case kTagTextStart: {
      char* text;
      std::memcpy(&text, at, sizeof text);
      MemFree(text);
      return kTextEntryWidth / 4;
    }
    case kTagValueStart: {
      Value v;
      std::memcpy(&v, at, 16);
      Value_Free(&v);
      return 4;
    }
    case kTagEnvStart: {
      EnvRecord r;
      std::memcpy(&r, at, sizeof r);
      MemFree(r.table);
      return kEnvWidth / 4;
    }
    default:
      return 1;
  }
}

// Releases every entry between sp and `limit`, then sets sp to limit.
void ReleaseTo(VMExecState& st, uint8_t* limit) {
  // The walk steps a whole entry at a time by its width, so limit should lie on an entry boundary.
  // tp is then set from limit, not from the walk.
  while (st.sp < limit) {
    uint32_t words = ReleaseEntryAt(st.sp, st.tp[0]);
    MoveStack(st, 4 * words);
  }
  st.tp = st.tags + (limit - st.area) / 4;
  st.sp = limit;
}

}  // namespace vm_internal
