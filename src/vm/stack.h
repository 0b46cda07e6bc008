// Stack operations: the typed byte stack grows toward lower addresses, with one
// tag byte per 4-byte word beside it (vm/exec_state.h). Every push and pop goes
// through these helpers so that the stack and its tags always move together.
#pragma once
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vm/exec_state.h"

namespace vm_internal {

// Moves the stack pointer by `bytes` (positive pops, negative makes room) and the
// tag pointer with it, one tag per word.
[[gnu::always_inline]] inline void MoveStack(uint8_t*& sp, uint8_t*& tp, int32_t bytes) {
  sp += bytes;
  tp += bytes / 4;
}
[[gnu::always_inline]] inline void MoveStack(VMExecState& st, int32_t bytes) { MoveStack(st.sp, st.tp, bytes); }

inline uint32_t Room(const VMExecState& st) { return static_cast<uint32_t>(st.sp - st.area); }

// Grows by 16 KB steps, but by at least half the current size, so that a deep
// stack is not copied once per 16 KB.
bool Grow(VMExecState& st, uint32_t need);
void StackOverflow(VMExecState& st);
// Makes room for `bytes` more; false after the stack-overflow message.
bool Ensure(VMExecState& st, uint32_t bytes);

inline bool Has(const VMExecState& st, uint32_t bytes) { return static_cast<size_t>(st.floor - st.sp) >= bytes; }
bool Underflow(VMExecState& st);
bool Mismatch(VMExecState& st, uint8_t type);

inline void PushRaw(VMExecState& st, const void* bytes, uint32_t width) {
  MoveStack(st, -static_cast<int32_t>(width));
  std::memset(st.tp, kTagNumber, width / 4);
  std::memcpy(st.sp, bytes, width);
}
inline void PushI(VMExecState& st, int32_t v) { PushRaw(st, &v, 4); }
inline void PushD(VMExecState& st, double v) { PushRaw(st, &v, 8); }
inline void PushL(VMExecState& st, int64_t v) { PushRaw(st, &v, 8); }
inline void PushF(VMExecState& st, float v) { PushRaw(st, &v, 4); }
inline void PushText(VMExecState& st, char* text) {
  MoveStack(st, -static_cast<int32_t>(kTextEntryWidth));
  std::memcpy(st.sp, &text, sizeof text);
  st.tp[0] = kTagTextStart;
  for (uint32_t i = 1; i < kTextEntryWidth / 4; ++i) st.tp[i] = kTagText;
}
// Writes a Value entry whose four words start at sp and tp.
// One 16-byte store: a Value written field by field and then read whole (a
// return, an argument copy) would stall the load on every store it spans.
[[gnu::always_inline]] inline void PutValue(uint8_t* sp, uint8_t* tp, const Value& v) {
#if defined(__SSE2__)
  const uint64_t head = static_cast<uint64_t>(v.kind) | static_cast<uint64_t>(v.flags) << 32;
  uint64_t payload;
  std::memcpy(&payload, reinterpret_cast<const uint8_t*>(&v) + 8, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sp),
                   _mm_set_epi64x(static_cast<long long>(payload), static_cast<long long>(head)));
#else
  std::memcpy(sp, &v, 16);
#endif
  tp[0] = kTagValueStart;
  tp[1] = tp[2] = tp[3] = kTagValue;
}
inline void PushValue(VMExecState& st, const Value& v) {
  MoveStack(st, -16);
  PutValue(st.sp, st.tp, v);
}

// A number entry of `width` bytes (4 or 8): none of its words may own anything.
inline bool PopRaw(VMExecState& st, void* out, uint32_t width, uint8_t type) {
  if (!Has(st, width)) return Underflow(st);
  for (uint32_t i = 0; i < width / 4; ++i)
    if (st.tp[i] != kTagNumber) return Mismatch(st, type);
  std::memcpy(out, st.sp, width);
  MoveStack(st, width);
  return true;
}
inline bool PopI(VMExecState& st, int32_t& v, uint8_t type = kTypeInt) { return PopRaw(st, &v, 4, type); }
inline bool PopText(VMExecState& st, char*& text) {
  if (!Has(st, kTextEntryWidth)) return Underflow(st);
  if (st.tp[0] != kTagTextStart) return Mismatch(st, kTypeString);
  std::memcpy(&text, st.sp, sizeof text);
  MoveStack(st, kTextEntryWidth);
  return true;
}
inline bool PopValue(VMExecState& st, Value& v) {
  if (!Has(st, 16)) return Underflow(st);
  if (st.tp[0] != kTagValueStart) return Mismatch(st, kTypeVar);
  std::memcpy(&v, st.sp, 16);
  MoveStack(st, 16);
  return true;
}

// Releases whatever owning entry starts at the word; returns its width in words.
uint32_t ReleaseEntryAt(uint8_t* at, uint8_t tag);
// Releases every entry between sp and `limit`, then sets sp to limit.
void ReleaseTo(VMExecState& st, uint8_t* limit);

// True when the word at `at` (inside the stack) continues an owning entry, so
// that a block boundary there would cut it.
inline bool CutsEntry(const VMExecState& st, const uint8_t* at) {
  if (at >= st.Top()) return false;
  uint8_t tag = st.tags[(at - st.area) / 4];
  return tag != kTagNumber && !(tag & kTagStart);
}

}  // namespace vm_internal
