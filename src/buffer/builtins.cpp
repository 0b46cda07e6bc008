// The buffer_* built-ins: argument checks, then the model.
#include "buffer/builtins.h"

#include <string>

#include "buffer/buffer.h"
#include "core/numeric.h"
#include "value/report.h"

namespace {

// 'r' a Real, 's' a String, 'v' either.
bool CheckArgs(int argc, const Value* args, const char* kinds, const char* prefix = "") {
  // The length of kinds is the exact argument count required, so "rrv" needs three arguments; any
  // letter other than 'r' or 's' passes the type check, which is why 'v' accepts either type.
  const int want = static_cast<int>(std::char_traits<char>::length(kinds));
  if (argc != want) {
    // Only the first failure is reported; the prefix lets a caller such as buffer_create put its
    // own name in front of the message.
    CodeError_Report(false, "%sIllegal argument count", prefix);
    return false;
  }
  for (int i = 0; i < want; ++i) {
    const bool ok = kinds[i] == 'r' ? args[i].IsReal() : kinds[i] == 's' ? args[i].IsString() : true;
    if (!ok) {
      CodeError_Report(false, "%sIllegal argument type", prefix);
      return false;
    }
  }
  return true;
}

// Ids, types, sizes and offsets are truncated toward zero (Arg_TruncSat).

IBuffer* Lookup(const Value& id, const char* message = "Illegal Buffer Index") {
  // The id is truncated before the table lookup, so 2.9 looks up buffer 2; an id outside the table
  // or on a freed slot gives null after one error report, and callers only need to return on null.
  IBuffer* b = BufferTable_Get(Arg_TruncSat(id));
  if (!b) CodeError_Report(false, "%s", message);
  return b;
}

// The result starts as -1 so every early return (bad arguments, bad size or alignment, failed
// creation) hands -1 to the game; only success replaces it with the new table id.
void F_buffer_create(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "rrr", "buffer_create: ")) return;
  const int32_t size = Arg_TruncSat(args[0]);
  const int32_t kind = Arg_TruncSat(args[1]);
  const int32_t alignment = Arg_TruncSat(args[2]);
  // The size must be 1 to kBufferMaxSize; zero is refused here although buffer_resize accepts it.
  if (size < 1 || size > kBufferMaxSize) {
    CodeError_Report(false, "buffer_create: Illegal size");
    return;
  }
  // Alignment is range-checked as given, but Buffer_Create receives the value from
  // Buffer_EffectiveAlignment rather than the caller's number.
  if (alignment < 1 || alignment > 1024) {
    CodeError_Report(false, "buffer_create: Illegal alignment size");
    return;
  }
  IBuffer* b = Buffer_Create(size, kind, Buffer_EffectiveAlignment(alignment));
  // A null from Buffer_Create is reported with the same message as a bad size.
  if (!b) {
    CodeError_Report(false, "buffer_create: Illegal size");
    return;
  }
  Result_Real(result, BufferTable_Add(b));
}

// No result is set; an unknown id, including one already deleted, only reports Illegal Buffer
// Index.
void F_buffer_delete(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (!CheckArgs(argc, args, "r")) return;
  if (!BufferTable_Delete(Arg_TruncSat(args[0]))) CodeError_Report(false, "Illegal Buffer Index");
}

void F_buffer_write(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "rrv")) return;
  IBuffer* b = Lookup(args[0]);
  if (!b) return;
  const int32_t type = Arg_TruncSat(args[1]);
  // The value must match the buffer type: a String only with kBufferString and a Real with every
  // other type, so writing 5 as kBufferString or "a" as a numeric type is refused and gives -1.
  if ((type == kBufferString) != args[2].IsString()) {
    CodeError_Report(false, "Wrong zol type for buffer type");
    return;
  }
  // Text goes through WriteText and numbers through Write; the model's status code becomes the
  // result.
  const int status = type == kBufferString ? b->WriteText(Arg_String(args[2])) : b->Write(type, args[2].AsReal());
  Result_Real(result, status);
}

// Unlike buffer_write, the result is not set before the checks, so a failed check leaves it as the
// caller passed it.
void F_buffer_read(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  if (!CheckArgs(argc, args, "rr")) return;
  IBuffer* b = Lookup(args[0]);
  if (!b) return;
  const int32_t type = Arg_TruncSat(args[1]);
  if (type == kBufferString) {
    std::string text;
    const int status = b->ReadText(&text);
    // On kBufferOk the text is returned; any other status becomes kBufferPastEnd when it is that
    // status and 0 otherwise.
    if (status == kBufferOk) Result_Text(result, text);
    else Result_Real(result, status == kBufferPastEnd ? kBufferPastEnd : 0);
    return;
  }
  // For numeric types the status of Read is not examined; value starts at 0, so the result is 0
  // unless Read stores into it.
  double value = 0;
  b->Read(type, &value);
  Result_Real(result, value);
}

void F_buffer_peek(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  if (!CheckArgs(argc, args, "rrr")) return;
  // Both truncated arguments go to Peek in the order given; when the id is unknown no result is
  // set.
  if (IBuffer* b = Lookup(args[0])) Result_Real(result, b->Peek(Arg_TruncSat(args[1]), Arg_TruncSat(args[2])));
}

void F_buffer_poke(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (!CheckArgs(argc, args, "rrrr")) return;
  if (IBuffer* b = Lookup(args[0])) b->Poke(Arg_TruncSat(args[1]), Arg_TruncSat(args[2]), args[3].AsReal());
}

void F_buffer_seek(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "rrr")) return;
  // The result stays -1 on bad arguments or an unknown id; otherwise it is whatever Seek returns.
  if (IBuffer* b = Lookup(args[0])) Result_Real(result, b->Seek(Arg_TruncSat(args[1]), Arg_TruncSat(args[2])));
}

void F_buffer_tell(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "r")) return;
  if (IBuffer* b = Lookup(args[0])) Result_Real(result, b->position());
}

void F_buffer_get_size(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "r")) return;
  if (IBuffer* b = Lookup(args[0])) Result_Real(result, b->size());
}

void F_buffer_resize(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (!CheckArgs(argc, args, "rr")) return;
  IBuffer* b = Lookup(args[0]);
  if (!b) return;
  const int32_t size = Arg_TruncSat(args[1]);
  // Zero is allowed here, unlike buffer_create; a negative size, one above kBufferMaxSize or a
  // false from Resize all give the same report.
  if (size < 0 || size > kBufferMaxSize || !b->Resize(size)) CodeError_Report(false, "buffer_resize: Illegal size");
}

void F_buffer_sizeof(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  if (!CheckArgs(argc, args, "r")) return;
  // The argument is a buffer type, not a buffer id, so no table lookup is made.
  Result_Real(result, Buffer_SizeOf(Arg_TruncSat(args[0])));
}

void F_buffer_save(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (!CheckArgs(argc, args, "rs")) return;
  // Passes 0 and -1 as the last two arguments where buffer_save_ext passes the caller's values;
  // what Save returns is not checked.
  if (IBuffer* b = Lookup(args[0])) b->Save(Arg_String(args[1]), 0, -1);
}

void F_buffer_save_ext(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (!CheckArgs(argc, args, "rsrr")) return;
  if (IBuffer* b = Lookup(args[0])) b->Save(Arg_String(args[1]), Arg_TruncSat(args[2]), Arg_TruncSat(args[3]));
}

void F_buffer_load(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "s")) return;
  std::vector<uint8_t> bytes;
  // The whole file is read first and a new buffer built from its bytes; failure in either step
  // gives one report and keeps the -1 result, success gives a new table id.
  IBuffer* b = Buffer_ReadNamedFile(Arg_String(args[0]), bytes) ? Buffer_FromBytes(bytes.data(), bytes.size()) : nullptr;
  if (!b) {
    CodeError_Report(false, "Cannot load buffer file");
    return;
  }
  Result_Real(result, BufferTable_Add(b));
}

void F_buffer_load_ext(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (!CheckArgs(argc, args, "rsr")) return;
  IBuffer* b = Lookup(args[0]);
  // Loads into an existing buffer, with 0 and -1 before the caller's third argument; an unknown id
  // has already been reported by Lookup.
  if (b && !b->Load(Arg_String(args[1]), 0, -1, Arg_TruncSat(args[2]))) CodeError_Report(false, "Cannot load buffer file");
}

void F_buffer_copy(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (!CheckArgs(argc, args, "rrrrr")) return;
  // Both ids are looked up directly rather than through Lookup, so an unknown destination is also
  // reported as an illegal source index.
  IBuffer* src = BufferTable_Get(Arg_TruncSat(args[0]));
  IBuffer* dest = BufferTable_Get(Arg_TruncSat(args[3]));
  if (!src || !dest) {
    CodeError_Report(false, "Illegal Source Buffer Index");
    return;
  }
  // The same buffer as source and destination is refused before CopyTo is called.
  if (src == dest) {
    CodeError_Report(false, "Source and Destination buffers can't be the same");
    return;
  }
  src->CopyTo(Arg_TruncSat(args[1]), Arg_TruncSat(args[2]), *dest, Arg_TruncSat(args[4]));
}

void F_buffer_fill(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (!CheckArgs(argc, args, "rrrvr")) return;
  IBuffer* b = Lookup(args[0]);
  if (!b) return;
  const int32_t type = Arg_TruncSat(args[2]);
  if ((type == kBufferString) != args[3].IsString()) {
    CodeError_Report(false, "Wrong zol type for buffer type");
    return;
  }
  // Uses the same type rule as buffer_write; both the Real and the text forms of the value are
  // passed to Fill on every call.
  b->Fill(Arg_TruncSat(args[1]), Arg_TruncSat(args[4]), type, args[3].AsReal(), Arg_String(args[3]));
}

void F_buffer_md5(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "rrr")) return;
  // The result stays -1 on bad arguments or an unknown id; otherwise it holds the digest text from
  // the model.
  if (IBuffer* b = Lookup(args[0])) Result_Text(result, b->Md5(Arg_TruncSat(args[1]), Arg_TruncSat(args[2])));
}

void F_buffer_sha1(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "rrr")) return;
  if (IBuffer* b = Lookup(args[0])) Result_Text(result, b->Sha1(Arg_TruncSat(args[1]), Arg_TruncSat(args[2])));
}

void F_buffer_base64_encode(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "rrr")) return;
  if (IBuffer* b = Lookup(args[0])) Result_Text(result, b->Base64Encode(Arg_TruncSat(args[1]), Arg_TruncSat(args[2])));
}

void F_buffer_base64_decode(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, -1);
  if (!CheckArgs(argc, args, "s")) return;
  // A new Grow-kind buffer of size 0 and alignment 1 receives the decoded bytes; on failure it is
  // deleted here because it was never added to the table, and Seek(0, 0) is called before
  // registering it.
  IBuffer* b = Buffer_Create(0, static_cast<int32_t>(BufferKind::Grow), 1);
  if (!b || !b->Base64Decode(Arg_String(args[0]), 0)) {
    delete b;
    CodeError_Report(false, "Cannot load buffer file");
    return;
  }
  b->Seek(0, 0);
  Result_Real(result, BufferTable_Add(b));
}

void F_buffer_base64_decode_ext(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (!CheckArgs(argc, args, "rsr")) return;
  IBuffer* b = Lookup(args[0]);
  // Decodes into an existing buffer, the third argument going to Base64Decode where
  // buffer_base64_decode passes 0.
  if (b && !b->Base64Decode(Arg_String(args[1]), Arg_TruncSat(args[2]))) CodeError_Report(false, "Cannot load buffer file");
}

void F_buffer_get_address(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  if (!CheckArgs(argc, args, "r", "buffer_get_address: ")) return;
  // Passing its own prefix and message makes both the argument errors and the index error name
  // buffer_get_address.
  if (IBuffer* b = Lookup(args[0], "buffer_get_address: Illegal Buffer Index")) Result_Real(result, b->handle());
}

void F_buffer_get_surface(Value& result, CInstance*, CInstance*, int, Value*) {
  // Reports the error and gives -1 whatever the arguments, even though the table lists 5 arguments
  // for it.
  CodeError_Report(false, "Error in buffer_get_surface(): Not yet implemented.");
  Result_Real(result, -1);
}

void F_buffer_set_surface(Value& result, CInstance*, CInstance*, int, Value*) {
  CodeError_Report(false, "Error in buffer_set_surface(): Not yet implemented.");
  Result_Real(result, -1);
}

// Each entry holds the script name, its handler and its argument count; the handlers still check
// the count themselves through CheckArgs.
const BuiltinDef kBuiltins[] = {
    {"buffer_create", F_buffer_create, 3},
    {"buffer_delete", F_buffer_delete, 1},
    {"buffer_write", F_buffer_write, 3},
    {"buffer_read", F_buffer_read, 2},
    {"buffer_peek", F_buffer_peek, 3},
    {"buffer_poke", F_buffer_poke, 4},
    {"buffer_seek", F_buffer_seek, 3},
    {"buffer_tell", F_buffer_tell, 1},
    {"buffer_get_size", F_buffer_get_size, 1},
    {"buffer_resize", F_buffer_resize, 2},
    {"buffer_sizeof", F_buffer_sizeof, 1},
    {"buffer_save", F_buffer_save, 2},
    {"buffer_save_ext", F_buffer_save_ext, 4},
    {"buffer_load", F_buffer_load, 1},
    {"buffer_load_ext", F_buffer_load_ext, 3},
    {"buffer_copy", F_buffer_copy, 5},
    {"buffer_fill", F_buffer_fill, 5},
    {"buffer_md5", F_buffer_md5, 3},
    {"buffer_sha1", F_buffer_sha1, 3},
    {"buffer_base64_encode", F_buffer_base64_encode, 3},
    {"buffer_base64_decode", F_buffer_base64_decode, 1},
    {"buffer_base64_decode_ext", F_buffer_base64_decode_ext, 3},
    {"buffer_get_address", F_buffer_get_address, 1},
    {"buffer_get_surface", F_buffer_get_surface, 5},
    {"buffer_set_surface", F_buffer_set_surface, 5},
};

}  // namespace

std::span<const BuiltinDef> Buffer_Builtins() { return kBuiltins; }
