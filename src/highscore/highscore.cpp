/*
 * Connects the table from Highscore() to the save area and the screen. It loads at start-up, saves
 * only after a change, clears, draws, and resets to a fresh table. The hooks are a file-local
 * struct handed out by reference, so callers install the score and input callbacks in place.
 */
#include "highscore/highscore.h"

#include <cstdio>
#include <string>

#include "core/memory.h"
#include "core/numeric.h"
#include "file/paths.h"
#include "font/font.h"

namespace {
HighscoreHooks g_hooks;
}  // namespace

HighscoreHooks& Highscore_Hooks() { return g_hooks; }

void Highscore_Load() {
  HighscoreTable& t = Highscore();
  // The nobody text is set before Clear so the cleared entries carry it. A missing, unreadable or
  // non-table file leaves this cleared table, since Read's result is ignored.
  t.Settings().nobody = "<nobody>";
  t.Clear();
  const std::string path = File_ReadPath(kHighscoreFileName);
  if (path.empty()) return;
  size_t length = 0;
  uint8_t* bytes = File_ReadWhole(path, length);
  if (!bytes) return;
  t.Read(bytes, length);
  MemFree(bytes);
}

void Highscore_SaveIfChanged() {
  HighscoreTable& t = Highscore();
  if (!t.Changed()) return;
  std::vector<uint8_t> bytes = t.Write();
  WriteWholeFile(kHighscoreFileName, bytes.data(), bytes.size());
}

// A cleared table is kept: the file is written back as after an insertion.
void Highscore_Clear() {
  Highscore().Clear();
  Highscore().SetChanged(true);
}

void Highscore_Draw(double x1, double y1, double x2, double y2) {
  // Coordinates are rounded half to even. For example, y1=0 and y2=205 give a step of
  // RoundHalfEven(20.5)=20, so the rows sit at 0, 20, ..., 180.
  const double left = RoundHalfEven(x1), top = RoundHalfEven(y1), width = RoundHalfEven(x2 - x1);
  const double step = RoundHalfEven((y2 - y1) / 10.0);
  for (int place = 1; place <= kHighscorePlaces; ++place) {
    // At never returns null here because place stays within 1..10.
    const HighscoreEntry* e = Highscore().At(place);
    TextDraw d;
    d.y = top + (place - 1) * step;
    d.x = left;
    Text_Draw(e->name ? *e->name : std::string(), d);
    char score[16];
    std::snprintf(score, sizeof score, "%d", e->score);
    // Right-aligns the score by placing its measured width against the right edge of the
    // rectangle.
    d.x = left + width - static_cast<double>(Text_Size(score, -1, -1).width);
    Text_Draw(score, d);
  }
}

void Highscore_Reset() {
  HighscoreTable& t = Highscore();
  // Assigning a newly built table restores the default settings, the cleared entries, last_ and
  // changed_.
  t = HighscoreTable();
}
