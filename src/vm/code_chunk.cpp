// The CODE chunk: the byte-code entry table (pre-pass) and the check of every
// string operand against STRG (load pass).
#include <algorithm>

#include "core/containers.h"
#include "gamedata/gamedata.h"
#include "vm/opcodes.h"
#include "vm/vm.h"

namespace {
// Indexed like the chunk's list; an empty slot stays a default entry.
CArray<VMCodeEntry> g_entries;
// Each entry's VMBuffer points at this one table. Because it is filled only by CodeLoad, string
// operands can be resolved only after the load pass.
VMStrings g_strings;

// Each entry is a 4-byte name reference and a 4-byte code length, followed by the code. The sums
// are taken in 64 bits so a large ref or length cannot wrap past chunkEnd.
void CodePrepass(const GameDataChunk& chunk) {
  g_entries.clear();
  const ByteView& form = chunk.file;
  const uint32_t count = chunk.ListCount();
  const uint64_t chunkEnd = static_cast<uint64_t>(chunk.offset) + chunk.length;
  struct Range {
    uint64_t begin, end;
  };
  CArray<Range> ranges;
  g_entries.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t ref = chunk.ListEntry(i);
    if (ref == 0) continue;  // an empty slot
    if (ref < chunk.offset || ref + 8ull > chunkEnd)
      ThrowDataError("CODE: entry %u at offset %u is outside the chunk", i, ref);
    const uint32_t nameRef = form.U32(ref);
    // A name reference of 0 is allowed and gives an empty name.
    if (nameRef != 0 && !form.IsValidString(nameRef))
      ThrowDataError("CODE: entry %u has no valid name (reference %u)", i, nameRef);
    const uint32_t length = form.U32(ref + 4ull);
    if (ref + 8ull + length > chunkEnd)
      ThrowDataError("CODE: entry %u (%u bytes of code) runs past the end of the chunk", i, length);
    VMCodeEntry& e = g_entries[i];
    e.name = nameRef ? reinterpret_cast<const char*>(form.data() + nameRef) : "";
    e.code = VMBuffer(form.data() + ref + 8, length, &g_strings);
    ranges.push_back({ref + 8ull, ref + 8ull + length});
  }
  // Entries may repeat but never overlap: every instruction has one reading.
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  for (size_t i = 1; i < ranges.size(); ++i) {
    const Range& a = ranges[i - 1];
    const Range& b = ranges[i];
    if (b.begin < a.end && !(a.begin == b.begin && a.end == b.end))
      ThrowDataError("CODE: the code at offset %llu overlaps the entry before it",
                     static_cast<unsigned long long>(b.begin - 8));
  }
}

// The string list is taken from the game data. Every string operand of every entry is then checked
// here, so a bad index fails the load rather than surfacing only when the instruction runs.
void CodeLoad(const GameDataChunk& chunk) {
  const GameData& gd = GameData_Get();
  g_strings.base = chunk.file.data();
  g_strings.records = gd.stringCount ? chunk.file.data() + gd.stringListOffset : nullptr;
  g_strings.count = gd.stringCount;
  for (size_t i = 0; i < g_entries.size(); ++i) {
    const VMBuffer& code = g_entries[i].code;
    // The scan follows the same instruction lengths as the machine, so an operand is never read as
    // an opcode.
    for (uint32_t pc = 0; pc + 4 <= code.length;) {
      const uint32_t word = ByteView::Load32(code.code + pc);
      const uint32_t size = VM_OperandSize(word);
      if (code.length - pc - 4 < size) break;  // the machine reports a cut operand when it gets there
      if (size && VM_Type1(word) == kTypeString) {
        const uint32_t index = ByteView::Load32(code.code + pc + 4);
        if (index >= g_strings.count)
          ThrowDataError("CODE: entry %zu (%s): string operand %u at offset %u is not in the string list (%u strings)",
                         i, g_entries[i].name, index, pc, g_strings.count);
      }
      pc += 4 + size;
    }
  }
}
}  // namespace

void VM_RegisterChunkReaders() {
  GameData_RegisterReader("CODE", ChunkPass::Prepass, CodePrepass);
  GameData_RegisterReader("CODE", ChunkPass::Load, CodeLoad);
}

int32_t VM_CodeEntryCount() { return static_cast<int32_t>(g_entries.size()); }

const VMCodeEntry* VM_GetCodeEntry(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_entries.size()) return nullptr;
  return &g_entries[static_cast<size_t>(index)];
}

// Also resets the string table the entries' buffers pointed at.
void VM_ClearCodeEntries() {
  g_entries.clear();
  g_strings = VMStrings{};
}

const VMStrings& VM_GameStrings() { return g_strings; }
