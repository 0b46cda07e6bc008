// mavrin-dump: shows what is inside a game data file.
#include <cstdio>
#include <string>

#include "core/console.h"
#include "gamedata/gamedata.h"
#include "variable/variable.h"
#include "vm/disasm.h"
#include "vm/vm.h"

namespace {
// Wraps the text in double quotes and escapes so that each value stays on one output line: a quote
// or backslash gets a leading backslash, and any byte below 32 becomes a \x escape with two hex
// digits (a newline prints as \x0a). Bytes of 32 and above, including those over 127, print
// unchanged.
void PrintText(std::string_view s) {
  std::fputc('"', stdout);
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') std::printf("\\%c", c);
    else if (c < 32) std::printf("\\x%02x", c);
    else std::fputc(c, stdout);
  }
  std::fputc('"', stdout);
}

// Prints the GEN8 header that the loader stored in the game info, with every text field quoted
// through PrintText.
void DumpGen8(const GameInfo& g) {
  std::printf("GEN8\n");
  std::printf("  version %d, debugger %s\n", g.version, g.debuggerDisabled ? "disabled" : "enabled");
  std::printf("  file name "), PrintText(g.fileName), std::printf("\n");
  std::printf("  config "), PrintText(g.configName), std::printf("\n");
  std::printf("  game name "), PrintText(g.gameName), std::printf("\n");
  std::printf("  display name "), PrintText(g.displayName), std::printf("\n");
  std::printf("  game id %u, last instance id %u, last tile id %u\n", g.gameId, g.lastInstanceId, g.lastTileId);
  std::printf("  game version %d.%d.%d.%d\n", g.versionMajor, g.versionMinor, g.versionRelease, g.versionBuild);
  // The feature flags are cast to unsigned long long so that they match the %llx format on every
  // platform.
  std::printf("  window %dx%d, flags 0x%08x, feature flags 0x%016llx, steam app id %u\n", g.defaultWidth,
              g.defaultHeight, g.flags, static_cast<unsigned long long>(g.featureFlags), g.steamAppId);
  // Prints the count first, then each room index in the stored order.
  std::printf("  room order (%zu):", g.roomOrder.size());
  for (int32_t r : g.roomOrder) std::printf(" %d", r);
  std::printf("\n");
}

void DumpOptn(const GameOptions& o) {
  std::printf("OPTN\n");
  std::printf("  full screen %d, new audio %d, show cursor %d, window colour 0x%08x\n", o.fullScreen, o.newAudio,
              o.showCursor, o.windowColour);
  std::printf("  errors fatal %d, unset variable error %d, freeze when inactive %d\n", o.errorsFatal,
              o.unsetVariableError, o.freezeWhenInactive);
  std::printf("  constants (%zu)\n", o.constants.size());
  // Each constant prints as a quoted name and a quoted value, in the order they are stored.
  for (auto& [n, v] : o.constants) {
    std::printf("    "), PrintText(n), std::printf(" = "), PrintText(v), std::printf("\n");
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mavrin-dump GAME.win\n");
    return 2;
  }
  // Console echo is turned off so that stdout holds only the dump. The sink keeps only the lines
  // that start with Corrupt, FAILED or unknown Chunk, and these are shown on stderr only if
  // loading fails.
  OutputConsole.SetEchoToStdout(false);
  std::string corruption;
  OutputConsole.AddSink([&](const char* line) {
    if (std::string_view(line).starts_with("Corrupt") || std::string_view(line).starts_with("FAILED") ||
        std::string_view(line).starts_with("unknown Chunk"))
      corruption += line;
  });
  if (!GameData_ReadFile(argv[1])) {
    std::fprintf(stderr, "%s: cannot read the file\n", argv[1]);
    return 1;
  }
  GameData& gd = GameData_Get();
  std::vector<GameDataChunk> chunks;
  std::string error;
  // If the chunk list cannot be walked, the program stops with status 1 before it prints anything
  // to stdout.
  if (!GameData_WalkChunks(gd.View(), chunks, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::printf("FORM %zu bytes, %zu chunks\n", gd.size, chunks.size());
  std::printf("%-6s %10s %10s\n", "tag", "offset", "length");
  for (const GameDataChunk& c : chunks) std::printf("%-6s %10u %10u\n", c.tag, c.offset - 8, c.length);

  // Variable names come from VARI, code entries from CODE.
  Variable_Init();
  VM_RegisterChunkReaders();
  LoadSwitches sw;
  bool ok = GameData_Prepass(sw);
  // LoadGameData is written first in the && so it runs even when the prepass failed; ok stays true
  // only if both steps succeed.
  ok = LoadGameData(sw) && ok;
  if (gd.info.present) DumpGen8(gd.info);
  for (const GameDataChunk& c : chunks)
    if (c.Is("OPTN") && c.length) DumpOptn(gd.options);
  std::printf("STRG (%u)\n", gd.stringCount);
  for (uint32_t i = 0; i < gd.stringCount; ++i) {
    std::printf("  %u ", i);
    PrintText(gd.String(static_cast<uint32_t>(i)));
    std::printf("\n");
  }
  std::printf("CODE (%d)\n", VM_CodeEntryCount());
  for (int32_t i = 0; i < VM_CodeEntryCount(); ++i) {
    const VMCodeEntry* e = VM_GetCodeEntry(i);
    // An entry with no name prints <empty> and is not disassembled.
    if (!e->name) {
      std::printf("  %d <empty>\n", i);
      continue;
    }
    std::printf("  %d ", i);
    PrintText(e->name);
    std::printf(" (%u bytes)\n", e->code.length);
    std::string text = VM_Disassemble(e->code);
    // Splits the disassembly at each newline so that every instruction line gets a four-space
    // indent.
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      std::printf("    %.*s\n", static_cast<int>(nl - at), text.c_str() + at);
      at = nl + 1;
    }
  }
  // A failed load still produces the full dump above, then exits with status 1 after the collected
  // corruption lines.
  if (!ok) {
    std::fprintf(stderr, "%s", corruption.c_str());
    return 1;
  }
  return 0;
}
