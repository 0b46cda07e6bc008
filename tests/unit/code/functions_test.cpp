/*
 * Tests the builtin function table. It covers ids given out in registration order as the table
 * grows, case-sensitive lookup by name, argument counts by id, names cut to 63 characters, and
 * handler replacement. Installed script and extension lookups are asked before the builtins, so a
 * script or extension of the same name hides a builtin in Function_Find but not in
 * Function_FindBuiltin. The fixture clears the table and removes both lookups around each test, so
 * nothing carries over.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "code/functions.h"

namespace {
void Nop(Value&, CInstance*, CInstance*, int, Value*) {}
void Other(Value& r, CInstance*, CInstance*, int, Value*) { r = Value_Real(1); }
std::map<std::string, int32_t> g_scripts;
// Script lookup for the tests: the index mapped in g_scripts, or -1 for an unknown name.
int32_t FindScript(const char* n) {
  auto it = g_scripts.find(n);
  return it == g_scripts.end() ? -1 : it->second;
}
// Only "ext_fn" is known, at extension index 3, and ExtensionArgs gives that index two arguments.
int32_t FindExtension(const char* n) { return std::string(n) == "ext_fn" ? 3 : -1; }
int32_t ExtensionArgs(int32_t index) { return index == 3 ? 2 : -100; }

class Functions : public ::testing::Test {
 protected:
  void SetUp() override { Function_ClearTable(); }
  void TearDown() override {
    Function_ClearTable();
    Function_SetScriptLookup(nullptr);
    Function_SetExtensionLookup(nullptr, nullptr);
  }
};
}  // namespace

TEST_F(Functions, IdentifiersFollowRegistrationAndTheTableGrows) {
  // The argument counts cycle 0, 1, 2, so id 1001 expects 1001 % 3 = 2 at the check below.
  for (int i = 0; i < 1200; ++i) EXPECT_EQ(Function_Register(("f" + std::to_string(i)).c_str(), Nop, i % 3), i);
  EXPECT_EQ(Function_BuiltinCount(), 1200);
  EXPECT_EQ(Function_Find("f1001"), 1001);
  EXPECT_EQ(Function_GetArgCount(1001), 1001 % 3);
  EXPECT_EQ(Function_GetBuiltin(7)->callCount, -1);
  // An id past the table and a negative id both give kUnknownArgCount.
  EXPECT_EQ(Function_GetArgCount(5000), kUnknownArgCount);
  EXPECT_EQ(Function_GetArgCount(-1), kUnknownArgCount);
  EXPECT_EQ(Function_Find("F1"), -1);  // case-sensitive
}

TEST_F(Functions, ScriptsThenExtensionsHideBuiltins) {
  Function_Register("choose", Nop, -1);
  Function_Register("ext_fn", Nop, 1);
  g_scripts = {{"choose", 4}};
  Function_SetScriptLookup(FindScript);
  Function_SetExtensionLookup(FindExtension, ExtensionArgs);
  EXPECT_EQ(Function_Find("choose"), kScriptFunctionBase + 4);
  EXPECT_EQ(Function_GetArgCount(kScriptFunctionBase + 4), -1);
  EXPECT_EQ(Function_Find("ext_fn"), kExtensionFunctionBase + 3);
  EXPECT_EQ(Function_GetArgCount(kExtensionFunctionBase + 3), 2);
  EXPECT_EQ(Function_FindBuiltin("choose"), 0);
}

TEST_F(Functions, LongNamesAreCutAndHandlersReplaced) {
  std::string longName(100, 'n');
  int32_t id = Function_Register(longName.c_str(), Nop, 0);
  EXPECT_EQ(std::string(Function_GetBuiltin(id)->name), longName.substr(0, 63));
  EXPECT_TRUE(Function_SetHandler(longName.substr(0, 63).c_str(), Other));
  EXPECT_EQ(Function_GetBuiltin(id)->handler, &Other);
  EXPECT_FALSE(Function_SetHandler("missing", Other));
}
