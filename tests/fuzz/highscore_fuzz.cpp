// The "hiscore.dat" reader over arbitrary bytes (the file lies in the player's
// save area): no crash, no read past the bytes, and a table read back from what
// it writes is the same table.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "highscore/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HighscoreTable table;
  const bool read = table.Read(data, size);
  if (read && table.Changed()) std::abort();
  std::vector<uint8_t> once = table.Write();
  HighscoreTable again;
  if (!again.Read(once.data(), once.size())) std::abort();
  if (again.Write() != once) std::abort();
  return 0;
}
