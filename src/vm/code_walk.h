// Walks the instructions of every code entry of a CODE chunk. Header-only, so the
// load-time bindings (VARI, FUNC) share the one instruction layout without linking
// the virtual machine.
#pragma once
#include <cstdint>

#include "gamedata/gamedata.h"
#include "vm/opcodes.h"

// Calls visit(pc, word) for every whole instruction of every entry that lies
// inside the chunk (pc is a form offset). Entries outside the chunk, and an
// instruction cut by the end of its entry, are skipped: no chain can lead there.
template <class Visit>
void VM_WalkCodeChunk(const GameDataChunk& code, Visit&& visit) {
  code.ValidateList();
  const ByteView& form = code.file;
  const uint64_t end = static_cast<uint64_t>(code.offset) + code.length;
  const uint32_t count = code.ListCount();
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t entry = code.ListEntry(i);
    if (entry == 0 || entry < code.offset || entry + 8 > end) continue;
    uint64_t start = entry + 8;
    uint64_t stop = start + form.U32(entry + 4);
    if (stop > end) continue;
    for (uint64_t pc = start; pc + 4 <= stop;) {
      uint32_t word = form.U32(pc);
      uint64_t size = 4 + VM_OperandSize(word);
      if (pc + size > stop) break;
      visit(pc, word);
      pc += size;
    }
  }
}
