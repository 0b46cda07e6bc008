// The high-score table: the ten best scores with their names, the settings of
// the (never shown) high-score window, and the "hiscore.dat" file format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr int kHighscorePlaces = 10;
// A name longer than this stops the reading of a file.
constexpr uint32_t kHighscoreMaxNameLength = 256;
constexpr const char* kHighscoreFileName = "hiscore.dat";

struct HighscoreEntry {
  std::optional<std::string> name;  // none: an entry without a name
  int32_t score = 0;
};

// The window's settings: stored, not otherwise used.
struct HighscoreSettings {
  uint32_t backColour = 0, newColour = 0, otherColour = 0;
  bool border = false;
  int32_t background = -1;
  std::string fontName = "Times New Roman";
  int32_t fontSize = 0;
  std::string caption;
  std::string nobody = "<nobody>";
  std::string closeHint = "press <Escape> to close";
};

class HighscoreTable {
 public:
  HighscoreTable() { Clear(); }

  // Every entry becomes the "nobody" text with score 0.
  void Clear();
  // Inserts before the first entry with a lower score (an equal score keeps its
  // place); returns the place 1..10, or 0 when the score is not high enough.
  int Add(std::optional<std::string> name, int32_t score);
  // Entry 1..10; null outside.
  const HighscoreEntry* At(int place) const;
  int LastInsertion() const { return last_; }

  bool Changed() const { return changed_; }
  void SetChanged(bool changed) { changed_ = changed; }

  HighscoreSettings& Settings() { return settings_; }
  const HighscoreSettings& Settings() const { return settings_; }

  // Reads a whole file's bytes; false (table untouched) when the bytes are not
  // a table: another magic or a stored length beyond the bytes. Records are read
  // in turn until one is too long or runs past the end; the rest keep what they
  // had. Clears the changed flag when the bytes are a table.
  bool Read(const uint8_t* bytes, size_t length);
  // The file's bytes; clears the changed flag.
  std::vector<uint8_t> Write();

 private:
  HighscoreEntry entries_[kHighscorePlaces];
  HighscoreSettings settings_;
  int last_ = 0;
  bool changed_ = false;
};

// The table of the run.
HighscoreTable& Highscore();
