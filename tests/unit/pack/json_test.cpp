/*
 * Tests for ParseJson, which fills a JsonValue tree whose values record the 1-based line and
 * column where they start, or fills a JsonError with a message, line and column and returns false.
 * The first test covers numbers, literals, escapes, object lookup and a key that is absent. The
 * second covers where each kind of syntax error is reported. The third covers refusing very deep
 * nesting.
 */
#include <gtest/gtest.h>

#include "pack/json.h"

TEST(Json, ParsesValuesWithPositions) {
  JsonValue v;
  JsonError e;
  ASSERT_TRUE(ParseJson("{\n  \"a\": [1, -2.5e1, true, null],\n  \"b\": \"x\\u00e9\\ud83d\\ude00\\n\"\n}", v, e));
  ASSERT_TRUE(v.IsObject());
  const JsonValue* a = v.Find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->line, 2);
  EXPECT_EQ(a->column, 8);
  ASSERT_EQ(a->items.size(), 4u);
  EXPECT_EQ(a->items[1].number, -25);
  EXPECT_TRUE(a->items[2].boolean);
  EXPECT_EQ(v.Find("b")->text, "x\xc3\xa9\xf0\x9f\x98\x80\n");
  EXPECT_EQ(v.Find("c"), nullptr);
}

TEST(Json, ErrorsPointAtThePlace) {
  // Each case gives the text, the expected 1-based line and column, and a fragment of the message.
  // For example, in {"a": 1,} column 9 is the '}' found where a key was expected.
  struct Case {
    const char* text;
    int line, column;
    const char* message;
  } cases[] = {
      {"{\"a\": 1,}", 1, 9, "expected a key"},
      {"{\"a\": 1, \"a\": 2}", 1, 10, "duplicate key"},
      {"[1 2]", 1, 4, "expected ',' or ']'"},
      {"\"abc", 1, 5, "unterminated string"},
      {"{\n\"x\": tru}", 2, 9, "expected 'true'"},
      {"1 2", 1, 3, "unexpected text"},
      {"", 1, 1, "unexpected end"},
      {"\"\\q\"", 1, 4, "unknown escape"},
      {"01x", 1, 1, "malformed number"},
  };
  for (auto& c : cases) {
    JsonValue v;
    JsonError e;
    EXPECT_FALSE(ParseJson(c.text, v, e)) << c.text;
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_EQ(e.column, c.column) << c.text;
    EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << ": " << e.message;
  }
}

TEST(Json, DeepNestingIsAnErrorNotACrash) {
  // There is no closing bracket, so the depth limit must trip before the parser reaches the end of
  // the text.
  std::string deep(100000, '[');
  JsonValue v;
  JsonError e;
  EXPECT_FALSE(ParseJson(deep, v, e));
  EXPECT_NE(e.message.find("nested too deeply"), std::string::npos);
}
