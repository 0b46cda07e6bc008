// The high-score table of the run: its file in the save area and its drawing.
#pragma once
#include <cstdint>

#include "highscore/table.h"

struct HighscoreHooks {
  double (*currentScore)() = nullptr;  // the game's score
  void (*clearInput)() = nullptr;      // io_clear
};
HighscoreHooks& Highscore_Hooks();

// Start-up: the cleared table ("<nobody>"), then "hiscore.dat" when it is a table.
void Highscore_Load();
// Shutdown: writes the table back when it changed (through a temporary file).
void Highscore_SaveIfChanged();
// Every entry the "nobody" text with score 0.
void Highscore_Clear();
// The ten entries in the rectangle: names from the left edge, scores ending at
// the right edge, one tenth of the height apart, in the current font, colour
// and alignment.
void Highscore_Draw(double x1, double y1, double x2, double y2);
// Back to the settings and table of a new run (tests).
void Highscore_Reset();
