/*
 * Tests the variable name tables. User names get ids from 100000 in order of first use, and
 * built-ins keep a fixed order of 196 entries, each with its own writability. Subsystems attach
 * getters and setters through binders that run at init, the table refuses entries past 500, and
 * the catalog lists every built-in. VariableTest resets all of this before each test, so the first
 * user name here is always 100000.
 */
#include <cstring>
#include <string>

#include "code/groups.h"
#include "platform/message.h"
#include "support.h"

namespace {

using Names = VariableTest;

TEST_F(Names, UserIdentifiersFollowFirstUseFrom100000) {
  EXPECT_EQ(Variable_FindUser("speed_bonus"), -1);
  // Variable_Find assigns an id on first use and returns the same id afterwards, while
  // Variable_FindUser only looks.
  EXPECT_EQ(Variable_Find("speed_bonus"), 100000);
  EXPECT_EQ(Variable_Find("speed_bonus"), 100000);
  EXPECT_EQ(Variable_Find("Speed_bonus"), 100001);  // names are case-sensitive
  EXPECT_EQ(Variable_FindUser("speed_bonus"), 100000);
  EXPECT_EQ(Variable_FindUser("never_seen"), -1);
  EXPECT_EQ(Variable_UserNameCount(), 2);
  // A built-in name resolves to its table index and never gets a user id.
  EXPECT_EQ(Variable_Find("x"), 0);  // a built-in name stays built-in
  EXPECT_EQ(Variable_FindUser("x"), -1);
  EXPECT_STREQ(Variable_GetName(100001), "Speed_bonus");
  EXPECT_STREQ(Variable_GetName(0), "x");
  // Ids inside the built-in range without an entry, negative ids and user ids not yet assigned all
  // yield placeholder names instead of failing.
  EXPECT_STREQ(Variable_GetName(499), "<unknown built-in variable>");
  EXPECT_STREQ(Variable_GetName(-3), "<unknown built-in variable>");
  EXPECT_STREQ(Variable_GetName(100002), "<unknown variable>");
  EXPECT_EQ(Variable_Find(nullptr), -1);
}

TEST_F(Names, BuiltInTableOrderAndAccess) {
  EXPECT_EQ(Variable_BuiltinCount(), 196);
  struct Case {
    const char* name;
    int32_t index;
    bool writable;
  } cases[] = {
      {"x", 0, true},
      {"object_index", 13, false},
      {"alarm", 15, true},
      {"webgl_enabled", 82, false},
      {"argument_relative", 83, false},
      {"argument", 84, true},
      {"argument0", 85, true},
      {"argument15", 100, true},
      {"argument_count", 101, false},
      {"room", 103, true},
      {"room_width", 118, false},
      {"room_speed", 121, true},
      {"background_color", 123, true},
      {"view_current", 141, false},
      {"keyboard_string", 165, true},
      {"current_time", 175, false},
      {"secure_mode", 187, false},
      {"error_occurred", 188, true},
      {"error_last", 189, true},
      {"os_type", 190, false},
      {"browser_height", 195, false},
  };
  // For each sampled entry, writable is true exactly when a setter is present. argument0 at 85
  // through argument15 at 100 shows the argumentN entries running in sequence.
  for (const Case& c : cases) {
    EXPECT_EQ(Variable_FindBuiltin(c.name), c.index) << c.name;
    const BuiltinVariable* b = Variable_GetBuiltin(c.index);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->name, c.name);
    EXPECT_EQ(b->writable, c.writable) << c.name;
    EXPECT_EQ(b->setter != nullptr, c.writable) << c.name;
  }
  EXPECT_EQ(Variable_FindBuiltin("not_a_builtin"), -1);
}

TEST_F(Names, UnboundBuiltInsReadZeroAndIgnoreWrites) {
  int32_t score = Variable_FindBuiltin("score");
  Held s(Str("ignored"));
  // score has no accessor bound: the write is accepted but dropped, and the read with no instance
  // gives 0.
  EXPECT_TRUE(Variable_SetInstance(nullptr, score, kWholeValue, &s.v));
  Held out;
  EXPECT_TRUE(Variable_GetInstance(nullptr, score, kWholeValue, &out.v));
  EXPECT_EQ(Text(out.v), "0");
  // A read-only built-in refuses the write.
  EXPECT_FALSE(Variable_SetInstance(nullptr, Variable_FindBuiltin("fps"), kWholeValue, &s.v));
  // 400 lies past the 196 entries, so there is no entry to accept the write.
  EXPECT_FALSE(Variable_SetInstance(nullptr, 400, kWholeValue, &s.v));  // beyond the table
}

bool GetX(CInstance* self, int32_t, Value* out) {
  *out = Value_Real(self ? AsTestInstance(self)->x : -1);
  return true;
}
bool SetX(CInstance* self, int32_t, const Value* v) {
  if (!self) return false;
  AsTestInstance(self)->x = v->AsReal();
  return true;
}
bool GetFps(CInstance*, int32_t, Value* out) {
  *out = Value_Real(60);
  return true;
}
// Binds x with both accessors and fps with a getter and setter, to show that binding keeps each
// entry's writability.
void BindInstanceVariables() {
  Variable_BindBuiltin("x", GetX, SetX);
  Variable_BindBuiltin("fps", GetFps, SetX);  // read-only: the setter is not kept
}

TEST_F(Names, SubsystemsBindTheirOwnAccessors) {
  // The binder runs inside Variable_InitBuiltins, so it must be registered before init; binding
  // attaches accessors without adding entries, so the count stays 196.
  Variable_AddBuiltinBinder(BindInstanceVariables);
  Variable_InitBuiltins();
  EXPECT_EQ(Variable_BuiltinCount(), 196);
  TestInstance self;
  Value v = Value_Real(12);
  EXPECT_TRUE(Variable_SetInstance(AsInstance(&self), 0, kWholeValue, &v));
  EXPECT_EQ(self.x, 12);
  Held out;
  EXPECT_TRUE(Variable_GetInstance(AsInstance(&self), 0, kWholeValue, &out.v));
  EXPECT_EQ(Text(out.v), "12");
  int32_t fps = Variable_FindBuiltin("fps");
  EXPECT_EQ(Variable_GetBuiltin(fps)->setter, nullptr);
  EXPECT_FALSE(Variable_SetInstance(AsInstance(&self), fps, kWholeValue, &v));
  // Binding an unknown name reports false instead of creating a new entry.
  EXPECT_FALSE(Variable_BindBuiltin("no_such_variable", GetX, SetX));
}

std::string g_message;
// Keeps only the last message-box text, so the test can check both that no message appeared and
// which one did.
void RecordMessage(const char*, const char* text) { g_message = text; }

TEST_F(Names, TheTableHoldsAtMost500) {
  Platform_SetMessageBox(RecordMessage);
  // Fills the table exactly to kMaxBuiltinVariables without any message.
  for (int i = Variable_BuiltinCount(); i < kMaxBuiltinVariables; ++i)
    EXPECT_GE(Variable_RegisterBuiltin(("extra" + std::to_string(i)).c_str(), nullptr, nullptr), 0);
  EXPECT_TRUE(g_message.empty());
  // The 501st entry is refused with -1 and an internal error message, and its name does not become
  // findable.
  EXPECT_EQ(Variable_RegisterBuiltin("one_too_many", nullptr, nullptr), -1);
  EXPECT_EQ(g_message, "INTERNAL ERROR: Adding too many variables");
  EXPECT_EQ(Variable_BuiltinCount(), 500);
  EXPECT_EQ(Variable_FindBuiltin("one_too_many"), -1);
  Platform_SetMessageBox(nullptr);
}

TEST_F(Names, BuiltinsListingNamesEveryVariable) {
  // Any catalog entry other than a variable fails the test, and variables arrive in table order,
  // so index 84 is "argument".
  struct Names final : CatalogSink {
    std::vector<std::string> variables;
    void Function(const char*, int) override { ADD_FAILURE(); }
    void Variable(const char* name) override { variables.push_back(name); }
    void Constant(const char*, const char*) override { ADD_FAILURE(); }
  } sink;
  Variable_ListCatalog(sink);
  ASSERT_EQ(sink.variables.size(), 196u);
  EXPECT_EQ(sink.variables.front(), "x");
  EXPECT_EQ(sink.variables[84], "argument");
  EXPECT_EQ(sink.variables.back(), "browser_height");
}

}  // namespace
