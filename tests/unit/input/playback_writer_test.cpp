// The toolchain's playback writer: its text form and the blocks it writes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "input/state.h"
#include "playback/playback_writer.h"

namespace {

// Splits the built bytes into fixed-size record blocks and decodes each one. The loop needs a
// whole block before decoding, so a trailing partial block is ignored and 8 steps must come from 8
// full blocks.
std::vector<StepInputState> Blocks(const std::vector<uint8_t>& bytes) {
  std::vector<StepInputState> out;
  for (size_t at = 0; at + kInputRecordBlockSize <= bytes.size(); at += kInputRecordBlockSize) {
    out.emplace_back();
    InputRecord_Decode(bytes.data() + at, out.back());
  }
  return out;
}

// Each line is "step event arguments", lines may come in any step order, and "steps N" sets the
// count. Held keys, buttons and the cursor carry into later blocks, while pressed, released, wheel
// and text show only in their own step. "type hi!" followed by "char 8" in the same step leaves
// "hi" with last character 8.
TEST(PlaybackWriter, TextFormToSteps) {
  PlaybackWriter w;
  std::string error;
  ASSERT_TRUE(w.Parse(R"(# walk right, then click
1 keydown right
3 keyup right
2 move 100 80
2 click left
4 type hi!
4 char 8
5 wheel down
5 cursor 700 500
5 tap shift
steps 8
)",
                      error))
      << error;
  EXPECT_EQ(w.StepCount(), 8);
  std::vector<StepInputState> s = Blocks(w.Build());
  ASSERT_EQ(s.size(), 8u);
  // step: held/pressed/released of vk_right
  const char* right[] = {"HP-", "H--", "--R", "---", "---", "---", "---", "---"};
  for (int i = 0; i < 8; ++i) {
    std::string f = {s[i].held[39] ? 'H' : '-', s[i].pressed[39] ? 'P' : '-', s[i].released[39] ? 'R' : '-'};
    EXPECT_EQ(f, right[i]) << "step " << i + 1;
  }
  EXPECT_TRUE(s[1].mousePressed[0][0] && s[1].mouseHeld[0][0]);
  EXPECT_EQ(s[1].windowX[0], 100);
  EXPECT_EQ(s[1].windowY[0], 80);
  EXPECT_TRUE(s[2].mouseReleased[0][0] && !s[2].mouseHeld[0][0]);
  EXPECT_EQ(Input_TextToUtf8(s[3].text), "hi");
  EXPECT_EQ(s[3].lastChar, 8);
  EXPECT_TRUE(s[4].wheelDown[0]);
  EXPECT_FALSE(s[5].wheelDown[0]);
  EXPECT_EQ(s[4].screenX, 700);
  // "tap shift" presses in its own step and releases in the next, and both times the generic 16
  // moves with the left-shift code 160.
  EXPECT_TRUE(s[4].pressed[16] && s[4].pressed[160]);
  EXPECT_TRUE(s[5].released[16] && s[5].released[160]);
  EXPECT_EQ(s[7].windowX[0], 100);  // state carries on to the last step
}

TEST(PlaybackWriter, BadLinesNameTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"1 keydown nosuchkey", "line 1: unknown key 'nosuchkey'"},
      {"\n\nx keydown a", "line 3: expected a step number, got 'x'"},
      {"2 click fourth", "line 1: unknown button 'fourth'"},
      {"2 wheel sideways", "line 1: wheel up or wheel down"},
      {"2 move 1", "line 1: move needs x and y"},
      {"2 dance", "line 1: unknown event 'dance'"},
      {"0 keydown a", "line 1: expected a step number, got '0'"},
  };
  for (const auto& c : cases) {
    PlaybackWriter w;
    std::string error;
    EXPECT_FALSE(w.Parse(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

// A single character maps to its upper-case character code, so "7" is 55. A longer number is taken
// as a code up to 255, and names such as space, f12 and lshift are known. Anything else, including
// 256 and f13, gives -1.
TEST(PlaybackWriter, KeyNames) {
  const struct {
    const char* name;
    int32_t vk;
  } cases[] = {{"a", 65}, {"Z", 90}, {"7", 55}, {"65", 65}, {"space", 32}, {"f12", 123}, {"lshift", 160},
               {"256", -1}, {"f13", -1}, {"?", -1}};
  for (const auto& c : cases) EXPECT_EQ(PlaybackWriter::KeyCode(c.name), c.vk) << c.name;
}

}  // namespace
