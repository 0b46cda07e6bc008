/*
 * Checks TConsole. Formatted output reaches each added sink until that sink is removed, and is
 * also appended to the output file. A line longer than the line buffer is cut to fit.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/console.h"

TEST(Console, LinesGoToSinksAndAreAppendedToTheFile) {
  std::string path = ::testing::TempDir() + "console_test_output.txt";
  // Removing the file first means it holds only this run's lines.
  std::remove(path.c_str());
  TConsole c;
  c.SetEchoToStdout(false);
  std::string seen;
  int h = c.AddSink([&](const char* t) { seen += t; });
  c.SetOutputFile(path.c_str());
  c.Output("ERROR!!! :: %s\n", "first");
  c.Output("%d\n", 42);
  c.RemoveSink(h);
  // After RemoveSink, "late" reaches only the file.
  c.Output("late\n");
  EXPECT_EQ(seen, "ERROR!!! :: first\n42\n");
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "ERROR!!! :: first\n42\nlate\n");
}

TEST(Console, LongLinesAreCutAtTheBuffer) {
  TConsole c;
  c.SetEchoToStdout(false);
  std::string seen;
  c.AddSink([&](const char* t) { seen = t; });
  std::string big(10000, 'x');
  c.Output("%s", big.c_str());
  // The 10000 characters are cut to one less than the buffer size, leaving room for the
  // terminating zero.
  EXPECT_EQ(seen.size(), TConsole::kLineBufferSize - 1);
}
