// Running the built programs from a test: each test gets a fresh work folder,
// and a run's exit status, standard output and standard error are kept.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  std::string dir;
  // The work folder, named after the test and emptied, with the folder sub inside.
  void MakeWorkFolder(const std::string& sub) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = ::testing::TempDir() + "e2e_" + info->name() + "_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/" + sub + "'").c_str()), 0);
  }
  // Runs program in the work folder with no input; env is put before the command
  // ("NAME='value' ").
  RunResult Run(const std::string& env, const std::string& program, const std::string& args) {
    std::string cmd = "cd '" + dir + "' && " + env + "'" + program + "' " + args + " >'" + dir + "/out.txt' 2>'" +
                      dir + "/err.txt' </dev/null";
    int status = std::system(cmd.c_str());
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(dir + "/out.txt");
    r.err = ReadAll(dir + "/err.txt");
    return r;
  }
};
