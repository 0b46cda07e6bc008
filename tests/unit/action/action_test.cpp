/*
 * Unit tests hold the action helpers to fixed tables of inputs and expected results. They cover
 * move directions for nine grid positions and the length check on move text, comparisons selected
 * by a numeric code, health bar colour sets and blending along the bar, and the text shown for a
 * variable's value. Each table also includes out-of-range codes or indices, to pin what the
 * helpers return outside the valid cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "action/action.h"
#include "value/value.h"

namespace {

TEST(ActionMove, DirectionsByPosition) {
  // Positions run like a keypad read from the bottom row up: 0 to 2 point down-left, down and
  // down-right, 3 and 5 point left and right, 6 to 8 point up-left, up and up-right. The centre,
  // 4, has no direction and gives -1, as do indices outside 0..8 such as 9 and -1.
  const int32_t want[9] = {225, 270, 315, 180, -1, 0, 135, 90, 45};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(Action_MoveDirection(i), want[i]) << i;
  EXPECT_EQ(Action_MoveDirection(9), -1);
  EXPECT_EQ(Action_MoveDirection(-1), -1);
  // Move text is accepted only at exactly nine characters: eight, ten and empty text are all
  // rejected.
  EXPECT_TRUE(Action_MoveTextValid("000010000"));
  EXPECT_FALSE(Action_MoveTextValid("00001000"));
  EXPECT_FALSE(Action_MoveTextValid("0000100000"));
  EXPECT_FALSE(Action_MoveTextValid(""));
}

TEST(ActionCompare, CountersNumbersAndOrders) {
  struct Case {
    double a, b;
    int32_t code;
    bool counter, number;
  };
  // Both functions must give the same result for each row. Code 1 holds for a < b, code 2 for a >
  // b, and codes 0 and 7 hold for equal values (7 also fails for 1 against 2). Code -1 fails for 1
  // against 2.
  const Case cases[] = {
      {1, 2, 1, true, true},  {2, 1, 1, false, false}, {2, 1, 2, true, true},   {1, 1, 2, false, false},
      {1, 1, 0, true, true},  {1, 1, 7, true, true},   {1, 2, 7, false, false}, {1, 2, -1, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Action_CompareCounter(c.a, c.b, c.code), c.counter) << c.a << " " << c.b << " " << c.code;
    EXPECT_EQ(Action_CompareNumber(c.a, c.b, c.code), c.number) << c.a << " " << c.b << " " << c.code;
  }
  // action_if_variable: 0 =, 1 <, 2 >, 3 <=, 4 >=, others false.
  const bool want[3][7] = {
      // code: 0      1      2      3      4      5      -1
      {false, true, false, true, false, false, false},  // a < b
      {true, false, false, true, true, false, false},   // a == b
      {false, false, true, false, true, false, false},  // a > b
  };
  // Rows are indexed by order + 1, so order -1 means a < b, 0 means equal, and 1 means a > b. For
  // example, order 0 with code 3 (<=) expects true, and code 5 or -1 is false in every row.
  const int32_t codes[7] = {0, 1, 2, 3, 4, 5, -1};
  for (int order = -1; order <= 1; ++order)
    for (int k = 0; k < 7; ++k) EXPECT_EQ(Action_CompareOrder(order, codes[k]), want[order + 1][k]) << order << " " << codes[k];
}

TEST(ActionHealth, ColourIndices) {
  struct Case {
    int32_t back, bar;
    bool showBack;
    uint32_t backColour, empty, half, full;
  };
  // Background index 0 and negative indices hide the background. Bar index 0 has three distinct
  // colours, 1 has black, grey and white, and 3 to 17 use a single colour for all three. Indices
  // 2, 18 and -3 give zero for each colour.
  const Case cases[] = {
      {0, 0, false, 0x000000, 0x0000FF, 0x00FFFF, 0x008000},
      {1, 1, true, 0x000000, 0x000000, 0x808080, 0xFFFFFF},
      {2, 2, true, 0x808080, 0, 0, 0},
      {3, 3, true, 0xC0C0C0, 0x808080, 0x808080, 0x808080},
      {4, 4, true, 0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0},
      {5, 5, true, 0x000080, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
      {6, 6, true, 0x008000, 0x000080, 0x000080, 0x000080},
      {10, 10, true, 0x808000, 0x800080, 0x800080, 0x800080},
      {11, 11, true, 0x0000FF, 0x808000, 0x808000, 0x808000},
      {12, 12, true, 0x00FF00, 0x0000FF, 0x0000FF, 0x0000FF},
      {16, 16, true, 0xFFFF00, 0xFF00FF, 0xFF00FF, 0xFF00FF},
      {17, 17, true, 0x000000, 0xFFFF00, 0xFFFF00, 0xFFFF00},
      {18, 18, true, 0x000000, 0, 0, 0},
      {-3, -3, false, 0x000000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const HealthColours h = Action_HealthColours(c.back, c.bar);
    EXPECT_EQ(h.showBack, c.showBack) << c.back;
    EXPECT_EQ(h.back, c.backColour) << c.back;
    EXPECT_EQ(h.empty, c.empty) << c.bar;
    EXPECT_EQ(h.half, c.half) << c.bar;
    EXPECT_EQ(h.full, c.full) << c.bar;
  }
}

TEST(ActionHealth, BarColourAlongTheBar) {
  const HealthColours rgb = Action_HealthColours(0, 0);
  // The bar blends from empty to half to full across 0..100. At 25, halfway between 0x0000FF and
  // 0x00FFFF, the middle byte becomes 0x80, giving 0x0080FF. Values below 0 clamp to the empty
  // colour, and values above 100 clamp to the full colour.
  EXPECT_EQ(Action_HealthBarColour(rgb, 0), 0x0000FFu);
  EXPECT_EQ(Action_HealthBarColour(rgb, 50), 0x00FFFFu);
  EXPECT_EQ(Action_HealthBarColour(rgb, 100), 0x008000u);
  EXPECT_EQ(Action_HealthBarColour(rgb, 25), 0x0080FFu);
  EXPECT_EQ(Action_HealthBarColour(rgb, -40), 0x0000FFu);
  EXPECT_EQ(Action_HealthBarColour(rgb, 250), 0x008000u);
  const HealthColours one = Action_HealthColours(0, 7);
  EXPECT_EQ(Action_HealthBarColour(one, 13), 0x008000u);
}

TEST(ActionVariable, Text) {
  struct Case {
    double d;
    const char* want;
  };
  // Whole numbers print without decimals. Fractions get two decimals, right-aligned in ten
  // characters: 3.14159 becomes six spaces plus "3.14". 1e300 is only required to give some text.
  const Case cases[] = {{42, "42"}, {-7, "-7"}, {0, "0"}, {3.14159, "      3.14"}, {-0.5, "     -0.50"},
                        {1e300, nullptr}};
  for (const Case& c : cases) {
    const std::string got = Action_VariableText(Value_Real(c.d));
    if (c.want) EXPECT_EQ(got, c.want) << c.d;
    else EXPECT_FALSE(got.empty());
  }
  // String values come back unchanged and undefined reads as "0". The string value is freed after
  // use.
  Value s = Value_String("as is");
  EXPECT_EQ(Action_VariableText(s), "as is");
  Value_Free(&s);
  EXPECT_EQ(Action_VariableText(Value_Undefined()), "0");
}

}  // namespace
