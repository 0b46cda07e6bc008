// Tests that pack a project folder: the runtime's built-in names, which code is
// compiled against, registered once per suite, and a fresh folder per test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/startup.h"
#include "core/console.h"

class ProjectFolderTest : public ::testing::Test {
 protected:
  std::string dir;
  static void SetUpTestSuite() {
    OutputConsole.SetEchoToStdout(false);
    Mavrin_RegisterBuiltinTables();
  }
  static void TearDownTestSuite() {
    Mavrin_FreeBuiltinTables();
    OutputConsole.SetEchoToStdout(true);
  }
  // The test's empty folder, its name starting with prefix.
  void MakeFolder(const std::string& prefix) {
    dir = ::testing::TempDir() + prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
          std::to_string(::getpid());
    ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
};
