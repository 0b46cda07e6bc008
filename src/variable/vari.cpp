/*
 * Resolves the VARI chunk's records to variable identifiers and writes each identifier into the
 * operand of every byte-code instruction that a record's chain reaches. The CODE chunk is mapped
 * only when the first record with uses appears. The map keeps one byte per aligned word, marking
 * where a push or pop with a variable operand starts and whether it is already bound. A running
 * count of unbound instructions caps every record's claimed count, and each chain link is checked
 * against the map before its operand is rewritten.
 */
#include "variable/vari.h"

#include <string>

#include "core/containers.h"
#include "platform/message.h"
#include "variable/variable.h"
#include "vm/code_walk.h"

namespace {

VariBinding g_binding;

bool HasVariableOperand(uint8_t op, uint8_t t1) {
  return (op == kOpPush && t1 == kTypeVar) || (op == kOpPop && (t1 == kTypeVar || t1 == kTypeInt));
}

// Per aligned word of the CODE chunk: whether a variable instruction starts there
// and whether this binding has already patched it.
constexpr uint8_t kVariableInstruction = 1;
constexpr uint8_t kBound = 2;

struct CodeMap {
  uint32_t first = 0;  // form offset of word 0 (the chunk start rounded down to 4)
  uint32_t end = 0;    // end of the chunk data
  CArray<uint8_t> words;
  uint32_t unbound = 0;  // variable instructions not yet patched

  // Null for an unaligned offset, for one before the chunk, and for one whose 8 bytes (instruction
  // and operand) would pass the end. Example: with first 100 and end 140, At(132) gives words[8]
  // and At(136) is null.
  uint8_t* At(uint64_t offset) {
    if (offset % 4 || offset < first || offset + 8 > end) return nullptr;
    return &words[(offset - first) / 4];
  }
};

void MapCode(const GameDataChunk& code, CodeMap& map) {
  map.first = code.offset & ~3u;
  map.end = code.offset + code.length;
  map.words.assign((map.end - map.first) / 4 + 1, 0);
  VM_WalkCodeChunk(code, [&](uint64_t pc, uint32_t word) {
    if (!HasVariableOperand(VM_Opcode(word), VM_Type1(word))) return;
    // A word is counted once, so unbound equals the number of distinct variable instructions.
    if (uint8_t* w = map.At(pc); w && !(*w & kVariableInstruction)) {
      *w |= kVariableInstruction;
      ++map.unbound;
    }
  });
}

const GameDataChunk* FindCode(const std::vector<GameDataChunk>& chunks) {
  for (const GameDataChunk& c : chunks)
    if (c.Is("CODE") && c.length > 0) return &c;
  return nullptr;
}

void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

const VariBinding& Vari_Get() { return g_binding; }

void Vari_Bind(uint8_t* writableForm, const std::vector<GameDataChunk>& chunks, const GameDataChunk& vari) {
  const ByteView& form = vari.file;
  if (vari.length % 12 != 0)
    ThrowDataError("VARI: %u bytes is not a whole number of 12-byte records", vari.length);
  g_binding = {vari.offset, vari.length / 4};
  const GameDataChunk* code = FindCode(chunks);
  CodeMap map;
  bool mapped = false;
  for (uint32_t r = 0; r < vari.length / 12; ++r) {
    uint64_t record = static_cast<uint64_t>(vari.offset) + 12ull * r;
    uint32_t nameRef = form.U32(record);
    if (!form.IsValidString(nameRef)) ThrowDataError("VARI: record %u has no valid name", r);
    std::string name(form.String(nameRef));
    int32_t id = Variable_Find(name.c_str());
    if (id < 0) {
      std::string text = "Error on load\nUnable to find variable " + name + "\n";
      Platform_ShowMessage("Error", text.c_str());
      ThrowDataError("%s", text.c_str());
    }
    uint32_t count = form.U32(record + 4);
    if (count == 0) continue;
    if (!writableForm) ThrowDataError("VARI: the game data is read-only, its byte code cannot be bound");
    if (!code) ThrowDataError("VARI: variable %s is used by byte code, but there is no CODE chunk", name.c_str());
    if (!mapped) {
      MapCode(*code, map);
      mapped = true;
    }
    if (count > map.unbound)
      ThrowDataError("VARI: variable %s claims %u uses, more than the code has left (%u)", name.c_str(), count,
                     map.unbound);
    // A form offset; as the chain moves it may leave the form in either direction.
    uint64_t at = form.U32(record + 8);
    for (uint32_t k = 0; k < count; ++k) {
      uint8_t* w = map.At(at);
      if (!w || !(*w & kVariableInstruction))
        ThrowDataError("VARI: use %u of variable %s at offset %lld is not a variable instruction of the code", k,
                       name.c_str(), static_cast<long long>(at));
      // A chain that loops, for example with a distance of 0, reaches a bound word on its next
      // step and throws here instead of rewriting forever.
      if (*w & kBound)
        ThrowDataError("VARI: use %u of variable %s at offset %lld was already bound", k, name.c_str(),
                       static_cast<long long>(at));
      uint32_t operand = form.U32(at + 4);
      // The low 29 bits hold the signed distance to the next use; the top 3 are flags.
      int32_t distance = static_cast<int32_t>(operand << 3) >> 3;
      // Keeps the 3 flag bits and replaces the distance with the identifier. It fits because user
      // identifiers stop below 1 << 29.
      Store32(writableForm + at + 4, (operand & 0xE0000000u) | static_cast<uint32_t>(id));
      *w |= kBound;
      --map.unbound;
      at = static_cast<uint64_t>(static_cast<int64_t>(at) + distance);
    }
  }
}

void Vari_Load(const GameDataChunk& chunk) {
  GameData& gd = GameData_Get();
  // Writable only when the game data owns its block and this chunk views that same block.
  // Otherwise it is null, and any record with uses throws.
  uint8_t* writable = gd.ownsBlock && gd.block == chunk.file.data() ? gd.block : nullptr;
  Vari_Bind(writable, gd.chunks, chunk);
}
