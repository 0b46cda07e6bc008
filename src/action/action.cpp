// The conventions of the action library that do not touch the game: direction
// texts, comparison codes, the health bar's colour indices, variable text.
#include <cmath>
#include <cstdio>

#include "action/action.h"
#include "graphics/batch.h"

namespace {

// Game colours (0xBBGGRR).
constexpr uint32_t kBlack = 0x000000, kGrey = 0x808080, kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0x0000FF, kYellow = 0x00FFFF, kGreen = 0x008000;

// Back colours by index 0 .. 16; the bar colour of index i >= 3 is entry i - 1.
constexpr uint32_t kColours[] = {kBlack,   kBlack,   kGrey,    0xC0C0C0, kWhite,   0x000080,
                                 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF,
                                 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
// Highest valid back index; a bar index may reach kLastBack + 1 = 17, which reads the last entry.
constexpr int32_t kLastBack = 16;

}  // namespace

int32_t Action_MoveDirection(int32_t position) {
  // Positions run row by row from the bottom row up, left to right: 0 is down-left (225 degrees),
  // 4 the centre (-1), 7 straight up (90), 8 up-right (45).
  static constexpr int32_t kDirections[9] = {225, 270, 315, 180, -1, 0, 135, 90, 45};
  // Any position outside 0 .. 8 gives -1, the same as the centre, so callers treat it as a stop.
  return position >= 0 && position < 9 ? kDirections[position] : -1;
}

// Only the length is checked; the characters themselves are tested by the caller.
bool Action_MoveTextValid(std::string_view directions) { return directions.size() == 9; }

// The comparison code is tested exactly, so a fractional code such as 1.5 falls to the equality
// test.
bool Action_CompareCounter(double counter, double value, int32_t comparison) {
  switch (comparison) {
    case 1: return counter < value;
    case 2: return counter > value;
    default: return counter == value;
  }
}

bool Action_CompareNumber(double a, double b, int32_t comparison) { return Action_CompareCounter(a, b, comparison); }

// order is only ever -1, 0 or 1 in the caller, but any sign works here.
bool Action_CompareOrder(int order, int32_t comparison) {
  switch (comparison) {
    case 0: return order == 0;
    case 1: return order < 0;
    case 2: return order > 0;
    case 3: return order <= 0;
    case 4: return order >= 0;
    default: return false;
  }
}

HealthColours Action_HealthColours(int32_t backIndex, int32_t barIndex) {
  HealthColours c{};
  // Index 0 hides the back; index 1 shows a black one, since entries 0 and 1 are both black.
  c.showBack = backIndex >= 1;
  // A back index outside 0 .. 16 falls back to black.
  c.back = backIndex >= 0 && backIndex <= kLastBack ? kColours[backIndex] : kBlack;
  // Bar 0 fades red to yellow to green and bar 1 black to grey to white; every other index is a
  // one-colour bar.
  if (barIndex == 0) {
    c.empty = kRed, c.half = kYellow, c.full = kGreen;
  } else if (barIndex == 1) {
    c.empty = kBlack, c.half = kGrey, c.full = kWhite;
  } else {
    // Example: bar 3 reads entry 2 (grey), bar 17 reads entry 16; bar 2, negatives and anything
    // above 17 give black.
    const uint32_t one = barIndex >= 3 && barIndex <= kLastBack + 1 ? kColours[barIndex - 1] : kBlack;
    c.empty = c.half = c.full = one;
  }
  return c;
}

uint32_t Action_HealthBarColour(const HealthColours& c, double health) {
  // Example: health 75 passes (75 - 50) / 50 = 0.5 between half and full; health 25 passes 0.5
  // between empty and half; -10 counts as 0, so the empty colour.
  health = health < 0 ? 0 : (health > 100 ? 100 : health);
  return health <= 50 ? Colour_Merge(c.empty, c.half, health / 50) : Colour_Merge(c.half, c.full, (health - 50) / 50);
}

std::string Action_VariableText(const Value& v) {
  // A text value with a null pointer gives an empty string.
  if (v.IsString()) return v.text ? v.text : "";
  const double d = v.AsReal();
  char buf[400];
  // Whole values below 9.2e18 fit a long long, so 3.0 prints "3"; 2.5, infinities and NaN go to
  // "%10.2f", so 2.5 prints "      2.50" padded to 10 characters.
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(d));
  else
    std::snprintf(buf, sizeof buf, "%10.2f", d);
  return buf;
}
