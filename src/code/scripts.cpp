/*
 * Reads the script table from the SCPT chunk, prepares each script for the active code mode, and
 * runs scripts with their own argument frame. LoadScripts fills g_records and g_byName when the
 * chunk is read. Script_Prepare, which must come after it, picks the code mode and builds one
 * CScript per present record in g_scripts at the same index. BindFunctions, the FUNC reader,
 * rewrites the byte code's call operands in place with function ids. Script_Execute saves the
 * shared argument slots before each call and restores them afterwards, and Script_Clear empties
 * all three tables.
 */
#include "code/scripts.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "code/constants.h"
#include "code/error_report.h"
#include "code/functions.h"
#include "core/console.h"
#include "core/numeric.h"
#include "gamedata/gamedata.h"
#include "platform/message.h"
#include "variable/variable.h"
#include "vm/code_walk.h"

namespace {
// One slot per SCPT list entry. An entry of 0 leaves present false, so a script's index always
// equals its position in the chunk list.
struct ScriptRecord {
  bool present = false;
  std::string name;
  uint32_t word = 0;  // code-entry index, or in text mode the source text's reference
};
// g_scripts is filled by Script_Prepare with the same size as g_records, and holds null for absent
// records.
std::vector<ScriptRecord> g_records;
std::vector<CScript*> g_scripts;
std::unordered_map<std::string, int32_t> g_byName;  // first script of a name wins

// Frees each prepared script's CCode before the script itself. Null slots are skipped by the inner
// check.
void ClearPrepared() {
  for (CScript* s : g_scripts) {
    if (s) delete s->code;
    delete s;
  }
  g_scripts.clear();
}

// Each nonzero list entry points to a record holding the name reference at +0 and the
// mode-dependent word at +4. Prepared scripts are dropped first, because their indexes belong to
// the old records.
void LoadScripts(const GameDataChunk& chunk) {
  g_records.clear();
  g_byName.clear();
  ClearPrepared();
  uint32_t n = chunk.ListCount();
  g_records.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t ref = chunk.ListEntry(i);
    if (ref == 0) continue;
    ScriptRecord& r = g_records[i];
    uint32_t nameRef = chunk.file.U32(ref);
    r.name = std::string(chunk.file.String(nameRef));
    r.word = chunk.file.U32(ref + 4ull);
    r.present = true;
    // emplace never replaces an existing key. With two scripts named "a" at indexes 3 and 7,
    // Script_Find("a") returns 3.
    g_byName.emplace(r.name, static_cast<int32_t>(i));
  }
}

}  // namespace

// The modes are tried in this order: native code entries if any exist, then byte code if any CODE
// chunk is nonempty, and text otherwise.
void Code_DecideMode() {
  const NativeGameImage& image = GameData_NativeImage();
  if (image.codeEntries && image.codeEntryCount > 0) {
    Code_SetMode(CodeMode::Native);
    return;
  }
  for (const GameDataChunk& c : GameData_Get().chunks)
    if (c.Is("CODE") && c.length > 0) {
      Code_SetMode(CodeMode::ByteCode);
      return;
    }
  Code_SetMode(CodeMode::Text);
}

namespace {
// Shows the message under the game's display name and returns false, so a caller can write return
// Fail(...).
bool Fail(const std::string& message) {
  Platform_ShowMessage(std::string(GameData_Get().info.displayName).c_str(), message.c_str());
  return false;
}

// ---- FUNC -----------------------------------------------------------------------

// Aligned words of the CODE chunk where a call instruction starts.
struct CallMap {
  // first is the chunk offset rounded down to a multiple of 4, and end is one past the chunk's
  // last byte.
  uint32_t first = 0, end = 0;
  std::vector<uint8_t> isCall, bound;
  // Succeeds only for a 4-aligned offset whose 8 bytes (the instruction word and its 4-byte
  // operand) lie inside the chunk and that MapCalls marked. For example, with first 0x100, offset
  // 0x108 gives slot 2.
  bool At(uint64_t offset, size_t& slot) const {
    if (offset % 4 || offset < first || offset + 8 > end) return false;
    slot = (offset - first) / 4;
    return isCall[slot] != 0;
  }
};

// Marks each aligned word where the walker reports a call opcode with a 4-byte operand. bound is
// sized to match and starts all clear.
void MapCalls(const GameDataChunk& code, CallMap& map) {
  map.first = code.offset & ~3u;
  map.end = code.offset + code.length;
  map.isCall.assign((map.end - map.first) / 4 + 1, 0);
  map.bound.assign(map.isCall.size(), 0);
  VM_WalkCodeChunk(code, [&](uint64_t pc, uint32_t word) {
    if (VM_Opcode(word) == kOpCall && VM_OperandSize(word) == 4 && pc % 4 == 0) map.isCall[(pc - map.first) / 4] = 1;
  });
}

// FUNC holds 12-byte records: a name reference, a call-site count, and the offset of the first
// site. Each site's operand holds the signed distance to the next site, and it is overwritten with
// the function's id.
void BindFunctions(const GameDataChunk& func) {
  GameData& gd = GameData_Get();
  const ByteView& form = func.file;
  if (func.length % 12 != 0) ThrowDataError("FUNC: %u bytes is not a whole number of 12-byte records", func.length);
  // Bytes can be written only when the game data owns its block and this view points at that
  // block. A record with call sites throws otherwise.
  uint8_t* writable = gd.ownsBlock && gd.block == form.data() ? gd.block : nullptr;
  const GameDataChunk* code = nullptr;
  for (const GameDataChunk& c : gd.chunks)
    if (c.Is("CODE") && c.length > 0) code = &c;
  CallMap map;
  bool mapped = false;
  for (uint32_t r = 0; r < func.length / 12; ++r) {
    uint64_t record = static_cast<uint64_t>(func.offset) + 12ull * r;
    uint32_t nameRef = form.U32(record);
    if (!form.IsValidString(nameRef)) ThrowDataError("FUNC: record %u has no valid name", r);
    std::string name(form.String(nameRef));
    // An unknown name is fatal even when its record lists no call sites. It is shown to the user
    // first and then thrown.
    int32_t id = Function_Find(name.c_str());
    if (id < 0) {
      std::string text = "Error on load\nUnable to find function " + name + "\n";
      Platform_ShowMessage("Error", text.c_str());
      ThrowDataError("%s", text.c_str());
    }
    uint32_t count = form.U32(record + 4);
    // A record without call sites needs neither writable data nor a CODE chunk.
    if (count == 0) continue;
    if (!writable) ThrowDataError("FUNC: the game data is read-only, its byte code cannot be bound");
    if (!code) ThrowDataError("FUNC: function %s is called by byte code, but there is no CODE chunk", name.c_str());
    // The call map is built once, and only when the first call site needs it.
    if (!mapped) {
      MapCalls(*code, map);
      mapped = true;
    }
    uint64_t at = form.U32(record + 8);
    for (uint32_t k = 0; k < count; ++k) {
      size_t slot = 0;
      // bound rejects a site reached twice. Otherwise an id already written would be read back as
      // a distance.
      if (!map.At(at, slot) || map.bound[slot])
        ThrowDataError("FUNC: call %u of function %s at offset %llu is not an unbound call instruction", k,
                       name.c_str(), static_cast<unsigned long long>(at));
      // The distance must be read before the id overwrites it. For example, at 0x200 with distance
      // 0x40 the next site is 0x240.
      int32_t distance = static_cast<int32_t>(ByteView::Load32(writable + at + 4));
      uint32_t v = static_cast<uint32_t>(id);
      // The id is stored little-endian, one byte at a time.
      for (int b = 0; b < 4; ++b) writable[at + 4 + b] = static_cast<uint8_t>(v >> (8 * b));
      map.bound[slot] = 1;
      at = static_cast<uint64_t>(static_cast<int64_t>(at) + distance);
    }
  }
}

}  // namespace

// Besides reading SCPT, this hands Script_Find to function and asset lookups, so script names
// resolve through them.
void Script_RegisterChunkReader() {
  GameData_RegisterReader("SCPT", ChunkPass::Load, LoadScripts);
  Function_SetScriptLookup(Script_Find);
  Asset_SetLookup(AssetList::Script, Script_Find);
}

void Function_RegisterChunkReader() { GameData_RegisterReader("FUNC", ChunkPass::Load, BindFunctions); }

// Returns false at the first bad record. Scripts built up to that point stay in g_scripts until
// the next ClearPrepared.
bool Script_Prepare() {
  Code_DecideMode();
  ClearPrepared();
  // Sized like g_records so indexes match, and null wherever a record is absent.
  g_scripts.assign(g_records.size(), nullptr);
  const NativeGameImage& image = GameData_NativeImage();
  for (size_t i = 0; i < g_records.size(); ++i) {
    const ScriptRecord& r = g_records[i];
    if (!r.present) continue;
    auto* s = new CScript;
    g_scripts[i] = s;
    s->name = r.name;
    switch (Code_GetMode()) {
      case CodeMode::Native:
        if (r.word >= static_cast<uint32_t>(image.codeEntryCount))
          return Fail("Script " + r.name + " refers to code entry " + std::to_string(r.word) + ", which does not exist.");
        s->index = static_cast<int32_t>(r.word);
        // A non-null native pointer is what Script_Execute uses to tell native scripts apart, and
        // their code stays null.
        s->native = &image.codeEntries[r.word];
        break;
      case CodeMode::ByteCode:
        if (r.word >= static_cast<uint32_t>(VM_CodeEntryCount()))
          return Fail("Script " + r.name + " refers to code entry " + std::to_string(r.word) + ", which does not exist.");
        s->index = static_cast<int32_t>(r.word);
        s->code = new CCode(s->index, false);
        break;
      case CodeMode::Text: {
        const GameData& gd = GameData_Get();
        // In text mode the word is the offset of the source string in the data view.
        if (!gd.View().IsValidString(r.word)) return Fail("Script " + r.name + " has no valid source text.");
        // The text is copied into s->source, and CCode receives that string's buffer.
        s->source = std::string(gd.View().String(r.word));
        s->code = new CCode(s->source.c_str(), false);
        s->code->name = "Script." + s->name;
        std::string error;
        // A compile error is shown through ShowErrorMessage and stops preparation.
        if (!Code_Compile(s->code, error)) {
          std::string text = "COMPILATION ERROR in Script: " + s->name + "\n" + error;
          ShowErrorMessage(text.c_str(), true);
          return false;
        }
        break;
      }
    }
  }
  return true;
}

void Script_Clear() {
  ClearPrepared();
  g_records.clear();
  g_byName.clear();
}

// Counts every slot, absent ones included.
int32_t Script_Count() { return static_cast<int32_t>(g_records.size()); }

CScript* Script_Get(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_scripts.size()) return nullptr;
  return g_scripts[index];
}

// A null name or an unknown name gives -1.
int32_t Script_Find(const char* name) {
  if (!name) return -1;
  auto it = g_byName.find(name);
  return it == g_byName.end() ? -1 : it->second;
}

bool Script_Exists(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < g_records.size() && g_records[index].present;
}

const char* Script_GetName(int32_t index) { return Script_Exists(index) ? g_records[index].name.c_str() : "<undefined>"; }

// count is clamped to 0..kMaxArguments, so 20 arguments with a limit of 16 copy only the first 16.
// Returns false for an absent script.
bool Script_Execute(int32_t index, CInstance* self, CInstance* other, int count, Value* result, Value* arguments) {
  CScript* s = Script_Get(index);
  if (!s) return false;
  if (count < 0) count = 0;
  if (count > kMaxArguments) count = kMaxArguments;
  // The caller's arguments are put aside and come back afterwards.
  Value* slots = Variable_Arguments();
  Value saved[kMaxArguments];
  // The slots are copied byte for byte and then overwritten with zero without being freed, so
  // saved owns the caller's values until the final memcpy hands them back.
  std::memcpy(static_cast<void*>(saved), slots, sizeof saved);
  int32_t savedCount = Variable_ArgumentCount();
  int32_t savedInUse = Variable_ArgumentsInUse();
  for (int i = 0; i < kMaxArguments; ++i) {
    // Slots past count are left zero.
    slots[i] = Value_Zero();
    if (i < count) Value_Copy(&slots[i], &arguments[i]);
  }
  Variable_SetArgumentCount(count);
  // A native script is handed every slot.
  Variable_SetArgumentsInUse(s->native ? kMaxArguments : count);

  bool ok = true;
  if (s->native) {
    Value* pointers[kMaxArguments];
    for (int i = 0; i < kMaxArguments; ++i) pointers[i] = &slots[i];
    // The native function receives a pointer to every slot, not only the first count.
    reinterpret_cast<NativeScriptFn>(s->native->function)(self, other, result, count, pointers);
  } else {
    ok = Code_ExecuteOrError(self, other, s->code, result);
    // Prefixes the failing script's name to the error text, as scripts.h describes.
    if (!ok) Code_SetLastError("In script " + s->name + ":\n" + Code_LastError());
  }

  // Frees the copies made for this call before the caller's values are copied back over them.
  for (int i = 0; i < kMaxArguments; ++i) Value_Free(&slots[i]);
  std::memcpy(static_cast<void*>(slots), saved, sizeof saved);
  Variable_SetArgumentCount(savedCount);
  Variable_SetArgumentsInUse(savedInUse);
  return ok;
}

// Returns false for an absent script. Native scripts give null code and null debug info. source
// prefers the code's debugSource, then the text-mode source, and is null when both are missing or
// the source is empty.
bool Script_VMResolve(int32_t scriptIndex, const VMBuffer** code, const char** name, const VMBuffer** debugInfo,
                      const char** source) {
  CScript* s = Script_Get(scriptIndex);
  if (!s) return false;
  *code = s->code ? s->code->code : nullptr;
  *name = s->name.c_str();
  *debugInfo = s->code ? s->code->debugInfo : nullptr;
  *source = s->code && s->code->debugSource ? s->code->debugSource : (s->source.empty() ? nullptr : s->source.c_str());
  return true;
}
