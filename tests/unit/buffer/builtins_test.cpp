// The buffer built-ins as game code calls them: results, the edge cases of the
// interface and bad input (reports, neutral results, no crash).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "buffer/buffer.h"
#include "buffer/builtins.h"
#include "unit/value/support.h"

namespace {

// Wraps a double as a game value, so argument lists stay short.
Value R(double d) { return Value_Real(d); }

// Searches the registration list by exact name. An unknown name records a test failure and yields
// null, so Call then leaves its result untouched instead of invoking anything.
BuiltinHandler Handler(const char* name) {
  for (const BuiltinDef& d : Buffer_Builtins())
    if (std::strcmp(d.name, name) == 0) return d.handler;
  ADD_FAILURE() << "no built-in " << name;
  return nullptr;
}

// Runs one built-in the way game code does. The handler fills result from the argument array, with
// the two pointers before the count passed as null. Every argument is freed afterwards, and the
// result goes back to the caller.
Value Call(const char* name, std::vector<Value> args) {
  Value result{};
  if (BuiltinHandler h = Handler(name)) h(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  for (Value& a : args) Value_Free(&a);
  return result;
}

double Real(const char* name, std::vector<Value> args) {
  Held r(Call(name, std::move(args)));
  EXPECT_TRUE(r.v.IsReal()) << name;
  return r.v.AsReal();
}

std::string Text(const char* name, std::vector<Value> args) {
  Held r(Call(name, std::move(args)));
  EXPECT_TRUE(r.v.IsString()) << name;
  // A null text pointer comes back as the empty string.
  return r.v.AsText() ? r.v.AsText() : "";
}

// Clears the buffer table at both ends, so each test sees ids from 0. The destructor body runs
// before the members are destroyed, so the table is already empty when the report and leak members
// are torn down.
struct Fresh {
  NoLeaks leaks;
  ReportCapture reports;
  Fresh() { BufferTable_Clear(); }
  ~Fresh() { BufferTable_Clear(); }
};

TEST(BufferBuiltins, All25Registered) {
  EXPECT_EQ(Buffer_Builtins().size(), 25u);
  // Only the first seven characters, "buffer_", are compared.
  for (const BuiltinDef& d : Buffer_Builtins()) EXPECT_EQ(std::strncmp(d.name, "buffer_", 7), 0) << d.name;
}

TEST(BufferBuiltins, InterfaceEdgeCases) {
  Fresh f;
  // The first buffer of a fresh table gets id 0. It holds 10 bytes, with the alignment, the third
  // argument, at 4.
  double b = Real("buffer_create", {R(10), R(0), R(4)});
  EXPECT_EQ(b, 0);
  EXPECT_EQ(Real("buffer_write", {R(b), R(1), R(9)}), 0);
  EXPECT_EQ(Real("buffer_write", {R(b), R(5), R(7)}), 0);
  EXPECT_EQ(Real("buffer_tell", {R(b)}), 8);
  // From position 8, another type 5 write does not fit in the 10 bytes, so it gives -2 and no
  // report.
  EXPECT_EQ(Real("buffer_write", {R(b), R(5), R(7)}), -2);
  EXPECT_EQ(Real("buffer_seek", {R(b), R(2), R(0)}), 9);
  EXPECT_EQ(Real("buffer_write", {R(b), R(7), R(1)}), -2);  // at the end: no room comes first
  EXPECT_EQ(Real("buffer_seek", {R(b), R(0), R(0)}), 0);
  // Back at position 0, the same type 7 write gives -1 instead, a result distinct from the lack of
  // room, again without a report.
  EXPECT_EQ(Real("buffer_write", {R(b), R(7), R(1)}), -1);
  EXPECT_EQ(Real("buffer_sizeof", {R(7)}), 2);
  // buffer_sizeof gives 0 for type 11, the type the next block writes its text with.
  EXPECT_EQ(Real("buffer_sizeof", {R(11)}), 0);
  EXPECT_EQ(Real("buffer_get_size", {R(b)}), 10);

  double t = Real("buffer_create", {R(3), R(0), R(1)});
  EXPECT_EQ(Real("buffer_write", {R(t), R(11), Str("hi")}), 0);
  Real("buffer_seek", {R(t), R(0), R(0)});
  EXPECT_EQ(Text("buffer_read", {R(t), R(11)}), "hi");
  // Reading the two-character text moved the position to 3, one more than its characters. A
  // further read of either type from there gives -3.
  EXPECT_EQ(Real("buffer_tell", {R(t)}), 3);
  EXPECT_EQ(Real("buffer_read", {R(t), R(1)}), -3);
  EXPECT_EQ(Real("buffer_read", {R(t), R(11)}), -3);

  double big = Real("buffer_create", {R(16), R(1), R(1024)});
  // Asking for alignment 1024 with a second argument of 1 leaves the stored alignment at 1.
  EXPECT_EQ(BufferTable_Get(static_cast<int32_t>(big))->alignment(), 1);
  double five = Real("buffer_create", {R(5), R(0), R(1)});
  // Fills five bytes from offset 0 with type 3 items of value 0x0102. The value is found again at
  // offset 2, while the byte at offset 4 stays zero.
  Real("buffer_fill", {R(five), R(0), R(3), R(0x0102), R(5)});
  EXPECT_EQ(Real("buffer_peek", {R(five), R(2), R(3)}), 0x0102);
  EXPECT_EQ(Real("buffer_peek", {R(five), R(4), R(1)}), 0);
  double dec = Real("buffer_base64_decode", {Str("Zm9vYmFy")});
  // The decoded data is six bytes, yet the buffer reports size 10. Encoding and hashing therefore
  // take explicit ranges: from 0 for 6 bytes gives the input text back, and the digests cover only
  // the first 3 bytes.
  EXPECT_EQ(Real("buffer_get_size", {R(dec)}), 10);
  EXPECT_EQ(Text("buffer_base64_encode", {R(dec), R(0), R(6)}), "Zm9vYmFy");
  EXPECT_EQ(Text("buffer_md5", {R(dec), R(0), R(3)}), "acbd18db4cc2f85cedef654fccc4a4d8");
  EXPECT_EQ(Text("buffer_sha1", {R(dec), R(0), R(3)}), "0beec7b5ea3f0fdbc95d0dd47f3c5bc275da8a33");
  // None of the results above, the negative ones included, may leave a report.
  EXPECT_TRUE(f.reports.entries.empty());
}

TEST(BufferBuiltins, LoadOfAWebAddressFails) {
  Fresh f;
  // A web address fails like a missing file, with -1 and the same single report.
  EXPECT_EQ(Real("buffer_load", {Str("http://example.com/x.bin")}), -1);
  EXPECT_EQ(f.reports.Only(), "Cannot load buffer file");
}

TEST(BufferBuiltins, IdsAreTruncatedAndReused) {
  Fresh f;
  EXPECT_EQ(Real("buffer_create", {R(4), R(1), R(1)}), 0);
  EXPECT_EQ(Real("buffer_create", {R(4), R(1), R(1)}), 1);
  EXPECT_EQ(Real("buffer_get_size", {R(1.9)}), 4);   // 1, not 2
  EXPECT_EQ(Real("buffer_get_size", {R(-0.5)}), 4);  // -0.5 is 0
  Call("buffer_delete", {R(0)});
  // Deleting id 0 frees it, so the next create takes id 0 again instead of 2.
  EXPECT_EQ(Real("buffer_create", {R(4), R(1), R(1)}), 0);
  EXPECT_TRUE(f.reports.entries.empty());
}

// Every bad call reports and leaves the neutral result.
TEST(BufferBuiltins, BadInput) {
  Fresh f;
  // An 8-byte buffer that the cases below use or must leave alone. Its size is checked again at
  // the end.
  double b = Real("buffer_create", {R(8), R(0), R(1)});
  struct Case {
    const char* fn;
    std::vector<Value> args;
    const char* message;
    double result;  // NaN: a text result is not expected either
  };
  // Every case expects a real result, even for text-producing built-ins such as buffer_md5, which
  // give -1 on a bad index.
  std::vector<Case> cases;
  cases.push_back({"buffer_create", {R(0), R(0), R(1)}, "buffer_create: Illegal size", -1});
  cases.push_back({"buffer_create", {R(-5), R(0), R(1)}, "buffer_create: Illegal size", -1});
  // 4e9 lies above the 32-bit signed range. NaN, and 2147483647 with a second argument of 1, are
  // illegal sizes too.
  cases.push_back({"buffer_create", {R(4e9), R(0), R(1)}, "buffer_create: Illegal size", -1});
  cases.push_back({"buffer_create", {R(2147483647), R(1), R(1)}, "buffer_create: Illegal size", -1});
  cases.push_back({"buffer_create", {R(NAN), R(1), R(1)}, "buffer_create: Illegal size", -1});
  cases.push_back({"buffer_create", {R(8), R(0), R(0)}, "buffer_create: Illegal alignment size", -1});
  cases.push_back({"buffer_create", {R(8), R(0), R(1025)}, "buffer_create: Illegal alignment size", -1});
  cases.push_back({"buffer_create", {R(8), R(0)}, "buffer_create: Illegal argument count", -1});
  cases.push_back({"buffer_create", {Str("8"), R(0), R(1)}, "buffer_create: Illegal argument type", -1});
  cases.push_back({"buffer_write", {R(99), R(1), R(1)}, "Illegal Buffer Index", -1});
  cases.push_back({"buffer_write", {R(-1), R(1), R(1)}, "Illegal Buffer Index", -1});
  cases.push_back({"buffer_write", {R(1e12), R(1), R(1)}, "Illegal Buffer Index", -1});
  cases.push_back({"buffer_write", {R(b), R(11), R(1)}, "Wrong zol type for buffer type", -1});
  cases.push_back({"buffer_write", {R(b), R(1), Str("x")}, "Wrong zol type for buffer type", -1});
  cases.push_back({"buffer_write", {R(b), R(1)}, "Illegal argument count", -1});
  cases.push_back({"buffer_read", {R(99), R(1)}, "Illegal Buffer Index", 0});
  cases.push_back({"buffer_read", {Str("0"), R(1)}, "Illegal argument type", 0});
  cases.push_back({"buffer_peek", {R(99), R(0), R(1)}, "Illegal Buffer Index", 0});
  cases.push_back({"buffer_poke", {R(b), R(0), R(1), Str("x")}, "Illegal argument type", 0});
  cases.push_back({"buffer_seek", {R(99), R(0), R(0)}, "Illegal Buffer Index", -1});
  cases.push_back({"buffer_tell", {R(99)}, "Illegal Buffer Index", -1});
  cases.push_back({"buffer_get_size", {R(99)}, "Illegal Buffer Index", -1});
  cases.push_back({"buffer_resize", {R(b), R(-1)}, "buffer_resize: Illegal size", 0});
  cases.push_back({"buffer_resize", {R(b), R(4e9)}, "buffer_resize: Illegal size", 0});
  cases.push_back({"buffer_delete", {R(99)}, "Illegal Buffer Index", 0});
  cases.push_back({"buffer_save", {R(b), R(5)}, "Illegal argument type", 0});
  cases.push_back({"buffer_load", {R(5)}, "Illegal argument type", -1});
  cases.push_back({"buffer_load", {Str("no such file")}, "Cannot load buffer file", -1});
  cases.push_back({"buffer_load_ext", {R(b), Str("no such file"), R(0)}, "Cannot load buffer file", 0});
  cases.push_back({"buffer_copy", {R(b), R(0), R(-1), R(b), R(0)}, "Source and Destination buffers can't be the same", 0});
  // A bad destination index and a bad source index both give the source-index report.
  cases.push_back({"buffer_copy", {R(b), R(0), R(-1), R(50), R(0)}, "Illegal Source Buffer Index", 0});
  cases.push_back({"buffer_copy", {R(50), R(0), R(-1), R(b), R(0)}, "Illegal Source Buffer Index", 0});
  cases.push_back({"buffer_fill", {R(b), R(0), R(11), R(1), R(-1)}, "Wrong zol type for buffer type", 0});
  cases.push_back({"buffer_md5", {R(99), R(0), R(-1)}, "Illegal Buffer Index", -1});
  cases.push_back({"buffer_sha1", {R(99), R(0), R(-1)}, "Illegal Buffer Index", -1});
  cases.push_back({"buffer_base64_encode", {R(99), R(0), R(-1)}, "Illegal Buffer Index", -1});
  cases.push_back({"buffer_base64_decode", {R(1)}, "Illegal argument type", -1});
  cases.push_back({"buffer_base64_decode_ext", {R(99), Str("AAAA"), R(0)}, "Illegal Buffer Index", 0});
  cases.push_back({"buffer_get_address", {R(99)}, "buffer_get_address: Illegal Buffer Index", 0});
  // buffer_get_address, unlike the others, prefixes its reports with its own name.
  cases.push_back({"buffer_get_address", {}, "buffer_get_address: Illegal argument count", 0});
  cases.push_back({"buffer_get_address", {Str("0")}, "buffer_get_address: Illegal argument type", 0});
  cases.push_back({"buffer_get_surface", {R(b), R(0), R(0), R(0), R(0)}, "Error in buffer_get_surface(): Not yet implemented.", -1});
  cases.push_back({"buffer_set_surface", {R(b), R(0), R(0), R(0), R(0)}, "Error in buffer_set_surface(): Not yet implemented.", -1});
  for (Case& c : cases) {
    // Reports are cleared before each case, so Only sees just that call's report.
    f.reports.entries.clear();
    EXPECT_EQ(Real(c.fn, std::move(c.args)), c.result) << c.fn << " " << c.message;
    EXPECT_EQ(f.reports.Only(), c.message) << c.fn;
    // Requires that a report exists and that its first entry is non-fatal. The || keeps entries[0]
    // from being read when the list is empty.
    EXPECT_FALSE(f.reports.entries.empty() || f.reports.entries[0].fatal);
  }
  EXPECT_EQ(Real("buffer_get_size", {R(b)}), 8);  // untouched by all of it
}

// The address is a stable number, not the block's place in memory.
TEST(BufferBuiltins, AddressIsAHandle) {
  Fresh f;
  // In a fresh table this buffer has id 0, which is why BufferTable_Get(0) below reaches it.
  double b = Real("buffer_create", {R(8), R(1), R(1)});
  double a = Real("buffer_get_address", {R(b)});
  EXPECT_GT(a, 0);
  EXPECT_LE(a, 4294967295.0);
  // The address must not equal the low 32 bits of the data pointer.
  EXPECT_NE(static_cast<uint64_t>(a), reinterpret_cast<uintptr_t>(BufferTable_Get(0)->data()) & 0xFFFFFFFFu);
  // Growing the buffer to 100000 bytes may move its data, yet the reported address must stay the
  // same.
  Call("buffer_resize", {R(b), R(100000)});
  EXPECT_EQ(Real("buffer_get_address", {R(b)}), a);
}

}  // namespace
