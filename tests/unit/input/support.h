// A dispatch that logs what the keyboard and mouse passes ask for.
#pragma once
#include <string>
#include <vector>

#include "input/input.h"

// "type:number" for every instance that has the event, "type:number@x,y" for
// those under the mouse ("!x,y" when a point is excluded).
class LogDispatch : public IInputDispatch {
 public:
  std::vector<std::string> log;
  void PerformAll(int32_t type, int32_t number) override {
    log.push_back(std::to_string(type) + ":" + std::to_string(number));
  }
  void PerformUnderMouse(int32_t type, int32_t number, IntPoint at, const IntPoint* notAt) override {
    std::string s = std::to_string(type) + ":" + std::to_string(number) + "@" + std::to_string(at.x) + "," +
                    std::to_string(at.y);
    if (notAt) s += "!" + std::to_string(notAt->x) + "," + std::to_string(notAt->y);
    log.push_back(s);
  }
};
