// Every built-in variable is bound by the subsystem that owns it after start-up,
// or waits in the pending table; a misspelt binding stops start-up.
#include <gtest/gtest.h>

#include <string>

#include "app/startup.h"
#include "variable/builtin_names.h"
#include "variable/variable.h"

namespace {

// Wires every subsystem, then sorts each built-in id by its binding. Unbound names and names bound
// but still pending are gathered into strings, so a single failure lists them all. The pending
// count must match the pending table, and every pending entry must name a real built-in. The fixed
// count of 196 means any change to the name table fails this test first.
TEST(BuiltinVariables, EveryNameIsBoundOrPending) {
  Mavrin_WireAll();
  ASSERT_EQ(Variable_BuiltinCount(), 196);
  std::string unbound, stale;
  int pending = 0;
  for (int32_t id = 0; id < Variable_BuiltinCount(); ++id) {
    const char* name = Variable_GetBuiltin(id)->name;
    switch (Variable_BuiltinBinding(id)) {
      case BuiltinBinding::Bound: break;
      case BuiltinBinding::Pending: ++pending; break;
      case BuiltinBinding::Unbound: unbound += std::string(" ") + name; break;
      case BuiltinBinding::BoundButPending: stale += std::string(" ") + name; break;
    }
  }
  EXPECT_EQ(unbound, "") << "bound by no subsystem and not pending";
  EXPECT_EQ(stale, "") << "bound, but still listed as pending";
  EXPECT_EQ(pending, static_cast<int>(BuiltinVariable_Pending().size()));
  for (const PendingBuiltinVariable& p : BuiltinVariable_Pending())
    EXPECT_GE(Variable_FindBuiltin(p.name), 0) << p.name << " is pending but not a built-in variable";
  Mavrin_FreeBuiltinTables();
}

TEST(BuiltinVariablesDeathTest, BindingAnUnknownNameStopsStartUp) {
  // The threadsafe style runs the death check in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Variable_AddBuiltinBinder([] {
          // The name is not a built-in, so running this binder from Variable_InitBuiltins must end
          // the process with the message matched below.
          Variable_BindBuiltin("room_widht", [](CInstance*, int32_t, Value*) { return true; }, nullptr);
        });
        Variable_InitBuiltins();
      },
      "no built-in variable named room_widht");
}

}  // namespace
