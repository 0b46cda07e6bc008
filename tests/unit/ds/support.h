// Calling the data-structure built-ins the way the virtual machine does, and
// catching their reports.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "code/error_report.h"
#include "core/console.h"
#include "core/memory.h"
#include "ds/builtins.h"
#include "ds/ds.h"

inline BuiltinHandler DsHandler(const char* name) {
  for (const BuiltinDef& d : Ds_Builtins())
    if (std::strcmp(d.name, name) == 0) return d.handler;
  for (const BuiltinDef& d : Json_Builtins())
    if (std::strcmp(d.name, name) == 0) return d.handler;
  ADD_FAILURE() << "no built-in " << name;
  return nullptr;
}

// An argument: a number or a text.
struct Arg {
  Value v;
  Arg(double d) : v(Value_Real(d)) {}
  Arg(int d) : v(Value_Real(d)) {}
  Arg(const char* t) : v(Value_String(t)) {}
  Arg(const std::string& t) : v(Value_String(t.c_str())) {}
};

inline Value Call(const char* name, std::vector<Arg> args) {
  std::vector<Value> vs;
  for (Arg& a : args) vs.push_back(a.v);
  Value result{};
  if (BuiltinHandler h = DsHandler(name)) h(result, nullptr, nullptr, static_cast<int>(vs.size()), vs.data());
  for (Value& v : vs) Value_Free(&v);
  return result;
}

inline double Real(const char* name, std::vector<Arg> args) {
  Value r = Call(name, std::move(args));
  EXPECT_EQ(r.kind, 0u) << name << " gave kind " << r.kind;
  double d = r.AsReal();
  Value_Free(&r);
  return d;
}

inline std::string Text(const char* name, std::vector<Arg> args) {
  Value r = Call(name, std::move(args));
  EXPECT_TRUE(r.IsString()) << name << " gave kind " << r.kind;
  std::string s = r.AsText() ? r.AsText() : "";
  Value_Free(&r);
  return s;
}

// A result shown as game code's string() would: numbers plainly, texts quoted.
inline std::string Shown(const Value& v) {
  if (v.IsString()) return std::string("\"") + (v.text ? v.text : "") + "\"";
  if (v.kind != 0) return "<kind " + std::to_string(v.kind) + ">";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v.real);
  return buf;
}
inline std::string Any(const char* name, std::vector<Arg> args) {
  Value r = Call(name, std::move(args));
  std::string s = Shown(r);
  Value_Free(&r);
  return s;
}

// Each test starts with empty tables and no pending report; reports and
// debug-console lines are collected.
class DsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ds_Shutdown();
    Error_Settings().dialogsEnabled = false;
    Error_ResetState();
    DebugConsole.SetEchoToStdout(false);
    sink_ = DebugConsole.AddSink([this](const char* text) { console_ += text; });
  }
  void TearDown() override {
    DebugConsole.RemoveSink(sink_);
    DebugConsole.SetEchoToStdout(true);
    Ds_Shutdown();
  }
  // The reports since the last call, as the messages they carry, one per line.
  bool Reported(const std::string& message) {
    bool found = console_.find(message) != std::string::npos;
    console_.clear();
    return found;
  }
  std::string TakeConsole() {
    std::string s;
    s.swap(console_);
    return s;
  }
  std::string console_;
  int sink_ = 0;
};
