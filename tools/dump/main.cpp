// mavrin-dump: shows what is inside a game data file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio/codec.h"
#include "core/console.h"
#include "core/version.h"
#include "gamedata/gamedata.h"
#include "variable/variable.h"
#include "vm/disasm.h"
#include "vm/vm.h"

namespace {
void PrintText(std::string_view s) {
  std::fputc('"', stdout);
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') std::printf("\\%c", c);
    else if (c < 32) std::printf("\\x%02x", c);
    else std::fputc(c, stdout);
  }
  std::fputc('"', stdout);
}

// Prints the GEN8 fields in a fixed order, with each text field going through PrintText so control
// bytes stay visible.
void DumpGen8(const GameInfo& g) {
  std::printf("GEN8\n");
  std::printf("  version %d, debugger %s\n", g.version, g.debuggerDisabled ? "disabled" : "enabled");
  // The comma operator chains the label, the quoted text and the newline into one statement.
  std::printf("  file name "), PrintText(g.fileName), std::printf("\n");
  std::printf("  config "), PrintText(g.configName), std::printf("\n");
  std::printf("  game name "), PrintText(g.gameName), std::printf("\n");
  std::printf("  display name "), PrintText(g.displayName), std::printf("\n");
  std::printf("  game id %u, last instance id %u, last tile id %u\n", g.gameId, g.lastInstanceId, g.lastTileId);
  std::printf("  game version %d.%d.%d.%d\n", g.versionMajor, g.versionMinor, g.versionRelease, g.versionBuild);
  // featureFlags is widened to unsigned long long to match %016llx, whatever its declared width.
  std::printf("  window %dx%d, flags 0x%08x, feature flags 0x%016llx, steam app id %u\n", g.defaultWidth,
              g.defaultHeight, g.flags, static_cast<unsigned long long>(g.featureFlags), g.steamAppId);
  // The room order is printed as its count, then each room index in stored order.
  std::printf("  room order (%zu):", g.roomOrder.size());
  for (int32_t r : g.roomOrder) std::printf(" %d", r);
  std::printf("\n");
}

// Prints the OPTN flags, then each constant as a quoted name = quoted value pair.
void DumpOptn(const GameOptions& o) {
  std::printf("OPTN\n");
  std::printf("  full screen %d, new audio %d, show cursor %d, window colour 0x%08x\n", o.fullScreen, o.newAudio,
              o.showCursor, o.windowColour);
  std::printf("  errors fatal %d, unset variable error %d, freeze when inactive %d\n", o.errorsFatal,
              o.unsetVariableError, o.freezeWhenInactive);
  std::printf("  constants (%zu)\n", o.constants.size());
  for (auto& [n, v] : o.constants) {
    std::printf("    "), PrintText(n), std::printf(" = "), PrintText(v), std::printf("\n");
  }
}

// ---- Resources by kind ---------------------------------------------------------------------
// The records are read straight from the chunks with the checked reader, so that a
// file can be inspected whatever the runtime's readers make of it.

struct Resources {
  // The walked chunk table and the general info are held by reference, so both must outlive the
  // Resources value.
  const std::vector<GameDataChunk>& chunks;
  const GameInfo& info;
  // True when the VM holds code entries. PrintCode and PrintActions then treat code words as entry
  // indices rather than text offsets.
  bool byteCode = false;
  // Maps a TPAG record's offset to its index, so PrintEntry can turn a stored pointer into "tpag
  // N".
  std::map<uint32_t, int> entryAt;  // TPAG record offset -> entry index
  // Names from ListNames, indexed like their chunks, which PrintName uses for references between
  // resources.
  std::vector<std::string> sprites, backgrounds, objects, rooms;

  // Returns the first chunk with this tag that has a nonzero length, so an empty chunk counts as
  // absent.
  const GameDataChunk* Find(const char* tag) const {
    for (const GameDataChunk& c : chunks)
      if (c.Is(tag) && c.length) return &c;
    return nullptr;
  }
};

// Names of one list chunk, "" for empty slots.
std::vector<std::string> ListNames(const GameDataChunk* c) {
  // Each non-empty slot's first word is a string offset. An empty slot keeps a "" entry, so the
  // vector index equals the resource index.
  std::vector<std::string> names;
  // A missing chunk yields an empty list, and PrintName then prints bare indices.
  if (!c) return names;
  // The list is checked before any entry is read.
  c->ValidateList();
  for (uint32_t i = 0; i < c->ListCount(); ++i) {
    uint32_t at = c->ListEntry(i);
    names.emplace_back(at ? std::string(c->file.String(c->file.U32(at))) : std::string());
  }
  return names;
}

// A negative index prints none, or the caller's word. An index past the names still prints in
// parentheses: with three names, 2 prints "c" (2) and 5 prints only (5).
void PrintName(const std::vector<std::string>& names, int32_t index, const char* none = "none") {
  if (index < 0) {
    std::printf("%s", none);
    return;
  }
  if (static_cast<size_t>(index) < names.size()) PrintText(names[index]), std::printf(" ");
  std::printf("(%d)", index);
}

// "N" or "N (-> name)" for a code entry index.
void PrintCode(const Resources& r, ByteView file, uint32_t word) {
  // A code word is either a string offset (text code, used when no entries are loaded) or an entry
  // index. Text prints only up to its first newline, with ... when more follows, so "a=1\nb=2"
  // prints text "a=1".... -1 and other negative indices print none.
  int32_t index = static_cast<int32_t>(word);
  if (!r.byteCode && index != -1 && file.IsValidString(word)) {
    std::string_view text = file.String(word);
    size_t nl = text.find('\n');
    std::printf("text ");
    PrintText(text.substr(0, nl));
    if (nl != std::string_view::npos) std::printf("...");
    return;
  }
  if (index < 0) {
    std::printf("none");
    return;
  }
  std::printf("code %d", index);
  // The entry's name is looked up only when the index is below the entry count, and it is printed
  // only when set.
  if (index < VM_CodeEntryCount())
    if (const VMCodeEntry* e = VM_GetCodeEntry(index); e && e->name) std::printf(" "), PrintText(e->name);
}

// A zero pointer means no texture entry. Any other value is looked up in entryAt, and an offset
// that no TPAG slot points at is shown raw.
void PrintEntry(const Resources& r, uint32_t ref) {
  if (!ref) {
    std::printf("none");
    return;
  }
  auto it = r.entryAt.find(ref);
  if (it == r.entryAt.end()) std::printf("entry at %u (not in TPAG)", ref);
  else std::printf("tpag %d", it->second);
}

// A list chunk: its header line, "<empty>" for each empty slot, and print(i, at)
// for each record.
template <class Print>
void EachRecord(const GameDataChunk& c, Print&& print) {
  // Empty slots, with offset 0, are listed but never passed to print.
  std::printf("%s (%u)\n", c.tag, c.ListCount());
  for (uint32_t i = 0; i < c.ListCount(); ++i) {
    if (uint32_t at = c.ListEntry(i)) print(i, at);
    else std::printf("  %u <empty>\n", i);
  }
}

// The start of a record's line: its index and the name its first word points at.
void PrintIndexAndName(ByteView f, uint32_t i, uint32_t at) {
  std::printf("  %u ", i);
  PrintText(f.String(f.U32(at)));
}

// Maps an event type and subtype to a readable name. An unknown type or an unmatched subtype falls
// back to the raw numbers, as in "event 12 0".
std::string EventName(int type, int subtype, const std::vector<std::string>& objects) {
  switch (type) {
    case 0: return "create";
    case 1: return "destroy";
    case 2: return "alarm" + std::to_string(subtype);
    // Subtype 0 is the plain step, 1 the beginning and 2 the end; other values keep their number.
    case 3: return subtype == 1 ? "step_begin" : subtype == 2 ? "step_end" : subtype == 0 ? "step" : "step " + std::to_string(subtype);
    case 4:
      // A collision subtype shows an object name when it indexes the object names, and its number
      // otherwise.
      return "collision_" + (subtype >= 0 && static_cast<size_t>(subtype) < objects.size() ? objects[subtype]
                                                                                            : std::to_string(subtype));
    case 5: return "keyboard_" + std::to_string(subtype);
    case 6: {
      // Named as the project format names them (the ev_ constants without their prefix).
      static const std::map<int, const char*> kMouse = {
          {0, "left_button"},  {1, "right_button"},     {2, "middle_button"},     {3, "no_button"},
          {4, "left_press"},   {5, "right_press"},      {6, "middle_press"},      {7, "left_release"},
          {8, "right_release"}, {9, "middle_release"},  {10, "mouse_enter"},      {11, "mouse_leave"},
          {12, "global_press"}, {13, "global_release"}, {50, "global_left_button"}, {51, "global_right_button"},
          {52, "global_middle_button"}, {53, "global_left_press"}, {54, "global_right_press"},
          {55, "global_middle_press"}, {56, "global_left_release"}, {57, "global_right_release"},
          {58, "global_middle_release"}, {60, "mouse_wheel_up"}, {61, "mouse_wheel_down"}};
      // Subtypes missing from the table, such as 14, print as "mouse 14".
      auto it = kMouse.find(subtype);
      return it != kMouse.end() ? std::string("mouse_") + it->second : "mouse " + std::to_string(subtype);
    }
    case 7: {
      static const char* const kOther[] = {"outside",  "boundary",      "game_start",  "game_end",
                                           "room_start", "room_end",    "no_more_lives", "animation_end",
                                           "end_of_path", "no_more_health"};
      // Subtypes 10 to 25 are user events numbered from 0, so 12 gives other_user2.
      if (subtype >= 0 && subtype < 10) return std::string("other_") + kOther[subtype];
      if (subtype >= 10 && subtype <= 25) return "other_user" + std::to_string(subtype - 10);
      if (subtype == 30) return "other_close_button";
      return "other " + std::to_string(subtype);
    }
    // Only subtypes 0 and 64 have names; others keep their number.
    case 8: return subtype == 0 ? "draw" : subtype == 64 ? "draw_gui" : "draw " + std::to_string(subtype);
    case 9: return "keypress_" + std::to_string(subtype);
    case 10: return "keyrelease_" + std::to_string(subtype);
    default: return "event " + std::to_string(type) + " " + std::to_string(subtype);
  }
}

// The code of an action list: its first action's code entry (word 8) or text (word 15).
void PrintActions(const Resources& r, ByteView f, uint32_t listAt) {
  // The list begins with its action count, followed by action offsets. Only the first action is
  // shown.
  uint32_t n = f.U32(listAt);
  if (n == 0) {
    std::printf("no actions");
    return;
  }
  uint32_t action = f.U32(listAt + 4);
  // 64 bytes covers every word read from the action, the last of them at +60.
  f.Require(action, 64, "action record");
  uint32_t text = f.U32(action + 60);
  // The text at word 15 is used only when no code entries are loaded and that word is nonzero.
  // Otherwise the code index in word 8 is printed.
  if (r.byteCode || !text) PrintCode(r, f, f.U32(action + 32));
  else PrintCode(r, f, text);
  if (n > 1) std::printf(" (+%u more actions)", n - 1);
}

void DumpSprites(const Resources& r, const GameDataChunk& c) {
  ByteView f = c.file;
  static const char* const kModes[] = {"automatic", "full", "manual"};
  EachRecord(c, [&](uint32_t i, uint32_t at) {
    PrintIndexAndName(f, i, at);
    int32_t w = f.I32(at + 4), h = f.I32(at + 8), mode = f.I32(at + 40);
    std::printf(" %dx%d, origin (%d, %d)\n", w, h, f.I32(at + 48), f.I32(at + 52));
    // The bounding box is stored as left, right, bottom, top (+12, +16, +20, +24) but printed as
    // left, top, right, bottom.
    std::printf("    bbox left %d top %d right %d bottom %d, mode %s\n", f.I32(at + 12), f.I32(at + 24),
                f.I32(at + 16), f.I32(at + 20), mode >= 0 && mode <= 2 ? kModes[mode] : std::to_string(mode).c_str());
    std::printf("    transparent %u, smooth %u, preload %u, precise %u\n", f.U32(at + 28), f.U32(at + 32),
                f.U32(at + 36), f.U32(at + 44));
    uint32_t frames = f.U32(at + 56);
    // The extra 4 bytes cover the mask count that follows the frame pointers.
    f.Require(at + 60, 4ull * frames + 4, "frame list");
    std::printf("    frames (%u):", frames);
    for (uint32_t k = 0; k < frames; ++k) std::printf(k ? ", " : " "), PrintEntry(r, f.U32(at + 60 + 4 * k));
    std::printf("\n");
    uint64_t masksAt = at + 60 + 4ull * frames;
    uint32_t masks = f.U32(masksAt);
    // Mask rows are padded to whole bytes: a width of 10 gives 2 bytes a row, so with a height of
    // 3 a mask takes 6 bytes. A negative width or height counts as 0.
    uint64_t rowBytes = w > 0 ? (static_cast<uint64_t>(w) + 7) / 8 : 0, size = rowBytes * (h > 0 ? h : 0);
    // Comparing against f.size() / masks instead of multiplying keeps size * masks from wrapping.
    // When the product would exceed the file, a Require for the whole file size past masksAt + 4
    // cannot fit, and the masks are reported.
    if (masks && size > f.size() / masks) f.Require(masksAt + 4, f.size(), "masks");  // more than the file holds
    f.Require(masksAt + 4, size * masks, "masks");
    std::printf("    masks (%u):", masks);
    for (uint32_t k = 0; k < masks; ++k) {
      // Solid pixels per mask, counting only the bits inside the width.
      uint64_t solid = 0;
      // Pixels are packed high bit first: x = 0 is bit 7 of the row's first byte, and x = 9 is bit
      // 6 of its second. Padding bits past the width are never counted.
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          solid += (f.U8(masksAt + 4 + k * size + y * rowBytes + x / 8) >> (7 - x % 8)) & 1;
      std::printf("%s%llu solid", k ? ", " : " ", static_cast<unsigned long long>(solid));
    }
    std::printf("\n");
  });
}

// Prints each background's three flag words and its texture entry.
void DumpBackgrounds(const Resources& r, const GameDataChunk& c) {
  ByteView f = c.file;
  EachRecord(c, [&](uint32_t i, uint32_t at) {
    PrintIndexAndName(f, i, at);
    std::printf(" transparent %u, smooth %u, preload %u, image ", f.U32(at + 4), f.U32(at + 8), f.U32(at + 12));
    PrintEntry(r, f.U32(at + 16));
    std::printf("\n");
  });
}

void DumpPaths(const Resources&, const GameDataChunk& c) {
  ByteView f = c.file;
  EachRecord(c, [&](uint32_t i, uint32_t at) {
    PrintIndexAndName(f, i, at);
    // Kind 1 is shown as smooth and every other value as straight.
    const int32_t kind = f.I32(at + 4), n = f.I32(at + 16);
    std::printf(" %s (kind %d), closed %u, precision %d, points (%d)\n", kind == 1 ? "smooth" : "straight", kind,
                f.U32(at + 8), f.I32(at + 12), n);
    // A negative count is refused before the cast, where it would become a huge unsigned size.
    if (n < 0) ThrowDataError("path %u: a negative point count", i);
    // Points are 12 bytes each, holding x, y and speed as floats. The bound is computed in 64
    // bits.
    f.Require(uint64_t{at} + 20, uint64_t{12} * static_cast<uint32_t>(n), "path points");
    for (int32_t k = 0; k < n; ++k) {
      const uint64_t p = uint64_t{at} + 20 + 12 * static_cast<uint64_t>(k);
      std::printf("    (%g, %g) speed %g\n", static_cast<double>(f.F32(p)), static_cast<double>(f.F32(p + 4)),
                  static_cast<double>(f.F32(p + 8)));
    }
  });
}

void DumpFonts(const Resources& r, const GameDataChunk& c) {
  ByteView f = c.file;
  EachRecord(c, [&](uint32_t i, uint32_t at) {
    PrintIndexAndName(f, i, at);
    std::printf(" face ");
    PrintText(f.String(f.U32(at + 4)));
    // The word at +20 packs the first character in its low 16 bits, the charset in bits 16-23, and
    // antialias plus one in the top byte, where 0 means default. For example, 0x03000020 gives
    // first character 32, charset 0 and antialias 2.
    const uint32_t range = f.U32(at + 20);
    const uint32_t aa = range >> 24;
    std::printf(", size %d, bold %u, italic %u\n", f.I32(at + 8), f.U32(at + 12), f.U32(at + 16));
    std::printf("    characters %u-%u, charset %u, antialias %s, scale %g x %g, atlas ", range & 0xFFFF,
                f.U32(at + 24), (range >> 16) & 0xFF, aa ? std::to_string(aa - 1).c_str() : "default",
                static_cast<double>(f.F32(at + 32)), static_cast<double>(f.F32(at + 36)));
    PrintEntry(r, f.U32(at + 28));
    const uint32_t glyphs = f.U32(at + 40);
    // The glyph pointer list is bounded before any glyph is read.
    f.Require(at + 44, 4ull * glyphs, "glyph list");
    std::printf("\n    glyphs (%u):\n", glyphs);
    for (uint32_t g = 0; g < glyphs; ++g) {
      const uint32_t ga = f.U32(at + 44 + 4ull * g);
      const uint16_t code = f.U16(ga);
      // The glyph fields at 2 to 12 are signed 16-bit values, so the raw words are reinterpreted
      // as such.
      auto s16 = [&](uint32_t off) { return static_cast<int16_t>(f.U16(ga + off)); };
      std::printf("      %u", code);
      // Only printable ASCII, 33 to 126, is shown as a character next to the code.
      if (code > 32 && code < 127) std::printf(" '%c'", static_cast<char>(code));
      std::printf(": at (%d, %d) %dx%d, shift %d, offset %d", s16(2), s16(4), s16(6), s16(8), s16(10), s16(12));
      const uint32_t pairs = f.U16(ga + 14);
      // Each kerning pair is 4 bytes: the other character, then a signed amount.
      f.Require(ga + 16, 4ull * pairs, "kerning pairs");
      if (pairs) {
        std::printf(", kerning");
        for (uint32_t k = 0; k < pairs; ++k)
          std::printf(" %u:%d", f.U16(ga + 16 + 4ull * k), static_cast<int16_t>(f.U16(ga + 18 + 4ull * k)));
      }
      std::printf("\n");
    }
  });
}

// Both chunks are optional, and each is printed only when present.
void DumpTexturePages(const GameDataChunk* tpag, const GameDataChunk* txtr) {
  if (tpag) {
    ByteView f = tpag->file;
    EachRecord(*tpag, [&](uint32_t i, uint32_t at) {
      // An entry is eleven signed 16-bit words: ten of geometry, then the page index in word 10,
      // which is printed first.
      f.Require(at, 22, "texture-page entry");
      auto v = [&](int k) { return static_cast<int16_t>(f.U16(at + 2 * k)); };
      std::printf("  %u page %d at (%d, %d) %dx%d, offset (%d, %d), target %dx%d, bounding %dx%d\n", i, v(10), v(0),
                  v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9));
    });
  }
  if (txtr) {
    ByteView f = txtr->file;
    EachRecord(*txtr, [&](uint32_t i, uint32_t at) {
      uint32_t data = f.U32(at + 4);
      // The first word is compared with the PNG signature as U32 reads it. Contains(data, 24)
      // covers the width and height at 16 and 20, which are big-endian and so are byte-swapped. A
      // RAW image instead carries width, height and kind as plain words after its tag.
      std::printf("  %u flags %u, image at %u", i, f.U32(at), data);
      // The size of a PNG page is in its header.
      if (data && f.Contains(data, 24) && f.U32(data) == 0x474E5089u)
        std::printf(", PNG %ux%u", __builtin_bswap32(f.U32(data + 16)), __builtin_bswap32(f.U32(data + 20)));
      else if (data && f.Contains(data, 16) && f.U32(data) == 0x20574152u)
        std::printf(", RAW %ux%u kind %u", f.U32(data + 4), f.U32(data + 8), f.U32(data + 12));
      std::printf("\n");
    });
  }
}

// Each script shows its code reference through PrintCode.
void DumpScripts(const Resources& r, const GameDataChunk& c) {
  ByteView f = c.file;
  EachRecord(c, [&](uint32_t i, uint32_t at) {
    PrintIndexAndName(f, i, at);
    std::printf(" ");
    PrintCode(r, f, f.U32(at + 4));
    std::printf("\n");
  });
}

void DumpTimeLines(const Resources& r, const GameDataChunk& c) {
  ByteView f = c.file;
  EachRecord(c, [&](uint32_t i, uint32_t at) {
    // A time line holds a moment count at +4, then 8 bytes per moment: the step, followed by its
    // action-list offset.
    uint32_t n = f.U32(at + 4);
    PrintIndexAndName(f, i, at);
    std::printf(" moments (%u)\n", n);
    f.Require(at + 8, 8ull * n, "moment list");
    for (uint32_t k = 0; k < n; ++k) {
      std::printf("    step %d: ", f.I32(at + 8 + 8 * k));
      PrintActions(r, f, f.U32(at + 12 + 8 * k));
      std::printf("\n");
    }
  });
}

void DumpObjects(const Resources& r, const GameDataChunk& c) {
  ByteView f = c.file;
  EachRecord(c, [&](uint32_t i, uint32_t at) {
    PrintIndexAndName(f, i, at);
    uint32_t sprite = f.U32(at + 4);
    // Bit 31 is cleared unless one of bits 28-30 is set. So 0x80000002 becomes sprite 2, while -1
    // keeps all its bits and prints none.
    if (!(sprite & 0x70000000u)) sprite &= 0x7FFFFFFFu;  // bit 31 is a marker then
    std::printf("\n    sprite "), PrintName(r.sprites, static_cast<int32_t>(sprite));
    std::printf(", mask "), PrintName(r.sprites, f.I32(at + 28));
    int32_t parent = f.I32(at + 24);
    // A parent of -100 is shown as none, like any negative index.
    std::printf(", parent "), PrintName(r.objects, parent == -100 ? -1 : parent);
    std::printf("\n    visible %u, solid %u, depth %d, persistent %u\n", f.U32(at + 8), f.U32(at + 12), f.I32(at + 16),
                f.U32(at + 20));
    // p walks the variable-length part of the record, so each later read depends on the version
    // checks below.
    uint64_t p = at + 32;
    // Above version 5 a physics block of 36 bytes follows. From version 9 another 12 bytes come
    // before the shape points, which take 8 bytes each.
    if (r.info.version > 5) {
      std::printf("    physics %u, sensor %u, shape %d, density %g, restitution %g, group %d, damping %g/%g",
                  f.U32(p), f.U32(p + 4), f.I32(p + 8), f.F32(p + 12), f.F32(p + 16), f.I32(p + 20), f.F32(p + 24),
                  f.F32(p + 28));
      uint32_t points = f.U32(p + 32);
      p += 36;
      if (r.info.version >= 9) {
        std::printf(", friction %g, awake %u, kinematic %u", f.F32(p), f.U32(p + 4), f.U32(p + 8));
        p += 12;
      }
      f.Require(p, 8ull * points, "shape points");
      std::printf(", points (%u)", points);
      for (uint32_t k = 0; k < points; ++k) std::printf(" (%g, %g)", f.F32(p + 8 * k), f.F32(p + 8 * k + 4));
      std::printf("\n");
      p += 8ull * points;
    }
    // The event table holds one list offset per event type, and a zero offset means no events of
    // that type. Each event record starts with its subtype, and its action list follows at +4.
    uint32_t types = f.U32(p);
    f.Require(p + 4, 4ull * types, "event table");
    for (uint32_t type = 0; type < types; ++type) {
      uint32_t list = f.U32(p + 4 + 4 * type);
      if (!list) continue;
      uint32_t n = f.U32(list);
      f.Require(list + 4, 4ull * n, "event list");
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t e = f.U32(list + 4 + 4 * k);
        int32_t subtype = f.I32(e);
        std::printf("    event %u %d %s: ", type, subtype, EventName(static_cast<int>(type), subtype, r.objects).c_str());
        PrintActions(r, f, e + 4);
        std::printf("\n");
      }
    }
  });
}

void DumpRooms(const Resources& r, const GameDataChunk& c) {
  ByteView f = c.file;
  // Reads a count-prefixed list of record offsets and checks each nonzero one for recordSize
  // bytes. Zero slots are kept, so k matches the stored index.
  auto list = [&](uint32_t at, const char* what, uint64_t recordSize) {
    uint32_t n = f.U32(at);
    f.Require(at + 4, 4ull * n, what);
    std::vector<uint32_t> records;
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t rec = f.U32(at + 4 + 4 * k);
      if (rec) f.Require(rec, recordSize, what);
      records.push_back(rec);
    }
    return records;
  };
  EachRecord(c, [&](uint32_t i, uint32_t at) {
    PrintIndexAndName(f, i, at);
    std::printf(" caption "), PrintText(f.String(f.U32(at + 4)));
    // Bit 0 of the flags word is printed as views enabled and bit 1 as clear display.
    uint32_t flags = f.U32(at + 36);
    std::printf("\n    %dx%d, speed %d, persistent %u, colour 0x%06x shown %u, views enabled %u, clear display %u\n",
                f.I32(at + 8), f.I32(at + 12), f.I32(at + 16), f.U32(at + 20), f.U32(at + 24), f.U32(at + 28),
                flags & 1, (flags >> 1) & 1);
    std::printf("    creation code "), PrintCode(r, f, f.U32(at + 32)), std::printf("\n");
    if (r.info.version > 5)
      std::printf("    physics world %u, gravity (%g, %g), pixels to metres %g\n", f.U32(at + 56), f.F32(at + 76),
                  f.F32(at + 80), f.F32(at + 84));
    auto backs = list(f.U32(at + 40), "background list", 40);
    for (size_t k = 0; k < backs.size(); ++k) {
      // A null slot is skipped, and so is a slot whose first word is 0 and whose background index
      // is negative.
      uint32_t b = backs[k];
      // Unused slots (invisible, no background) are left out.
      if (!b || (!f.U32(b) && f.I32(b + 8) < 0)) continue;
      std::printf("    background %zu: ", k), PrintName(r.backgrounds, f.I32(b + 8));
      std::printf(" visible %u, foreground %u, at (%d, %d), tiled h %u v %u, speed (%d, %d), stretch %u\n", f.U32(b),
                  f.U32(b + 4), f.I32(b + 12), f.I32(b + 16), f.U32(b + 20), f.U32(b + 24), f.I32(b + 28),
                  f.I32(b + 32), f.U32(b + 36));
    }
    auto views = list(f.U32(at + 44), "view list", 56);
    for (size_t k = 0; k < views.size(); ++k) {
      uint32_t v = views[k];
      // A view is printed only when its first word is nonzero.
      if (!v || !f.U32(v)) continue;
      std::printf("    view %zu: view (%d, %d, %d, %d), port (%d, %d, %d, %d), border (%d, %d), speed (%d, %d), object ",
                  k, f.I32(v + 4), f.I32(v + 8), f.I32(v + 12), f.I32(v + 16), f.I32(v + 20), f.I32(v + 24),
                  f.I32(v + 28), f.I32(v + 32), f.I32(v + 36), f.I32(v + 40), f.I32(v + 44), f.I32(v + 48));
      PrintName(r.objects, f.I32(v + 52));
      std::printf("\n");
    }
    auto instances = list(f.U32(at + 48), "instance list", 36);
    std::printf("    instances (%zu)\n", instances.size());
    for (uint32_t p : instances) {
      if (!p) continue;
      // Each instance prints its id from +12 and its object from +8, then its position, scale,
      // colour, rotation and creation code.
      std::printf("      %d ", f.I32(p + 12)), PrintName(r.objects, f.I32(p + 8));
      std::printf(" at (%d, %d), scale (%g, %g), colour 0x%08x, rotation %g, creation code ", f.I32(p), f.I32(p + 4), f.F32(p + 20),
                  f.F32(p + 24), f.U32(p + 28), f.F32(p + 32));
      PrintCode(r, f, f.U32(p + 16));
      std::printf("\n");
    }
    auto tiles = list(f.U32(at + 52), "tile list", 48);
    std::printf("    tiles (%zu)\n", tiles.size());
    for (uint32_t p : tiles) {
      if (!p) continue;
      // Tiles print their id from +32 and their background from +8 first.
      std::printf("      %d ", f.I32(p + 32)), PrintName(r.backgrounds, f.I32(p + 8));
      std::printf(" at (%d, %d), part (%d, %d, %d, %d), depth %d, scale (%g, %g), colour 0x%08x\n", f.I32(p),
                  f.I32(p + 4), f.I32(p + 12), f.I32(p + 16), f.I32(p + 20), f.I32(p + 24), f.I32(p + 28),
                  f.F32(p + 36), f.F32(p + 40), f.U32(p + 44));
    }
  });
}

// Kinds the switch does not list print as unknown.
const char* SoundKindName(uint32_t kind) {
  switch (kind) {
    case 0: return "normal";
    case 1: return "music";
    case 2: return "3d";
    case 3: return "multimedia";
    case 100: return "streamed";
    case 101: return "uncompressed";
    case 102: return "compressed";
    case 103: return "decode on load";
    default: return "unknown";
  }
}

void DumpSounds(const Resources&, const GameDataChunk& c) {
  ByteView f = c.file;
  // A zero string offset gives an empty text instead of reading the string at offset 0.
  auto str = [&](uint32_t at) { return f.U32(at) ? f.String(f.U32(at)) : std::string_view(); };
  EachRecord(c, [&](uint32_t i, uint32_t at) {
    std::printf("  %u ", i);
    PrintText(str(at));
    std::printf(" kind %u (%s), type ", f.U32(at + 4), SoundKindName(f.U32(at + 4)));
    PrintText(str(at + 8));
    std::printf(", file ");
    PrintText(str(at + 12));
    std::printf(", effects %u, volume %g, pan %g, preload %u, audio %d\n", f.U32(at + 16), f.F32(at + 20),
                f.F32(at + 24), f.U32(at + 28), f.I32(at + 32));
  });
}

// Each audio file image: its size and what the readers make of it.
void DumpAudio(const Resources&, const GameDataChunk& c) {
  // Each record is a size word followed by that many bytes of file image.
  ByteView f = c.file;
  EachRecord(c, [&](uint32_t i, uint32_t at) {
    const uint32_t size = f.U32(at);
    // The size is checked against the file before the data pointer is formed, so the decoders only
    // see bytes inside the file.
    f.Require(at + 4ull, size, "audio file");
    const uint8_t* data = f.data() + at + 4;
    std::printf("  %u %u bytes, ", i, size);
    PcmSound pcm;
    std::string why;
    OggStream ogg;
    // The format is chosen from the first four bytes, and the size >= 4 check keeps memcmp within
    // tiny entries.
    if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0) {
      if (Wav_Decode(data, size, pcm, why))
        std::printf("WAV %d channel(s), %d Hz, %zu frames\n", pcm.channels, pcm.rate, pcm.Frames());
      else
        std::printf("WAV, unreadable: %s\n", why.c_str());
    } else if (size >= 4 && std::memcmp(data, "OggS", 4) == 0) {
      // OpenMemory returns 0 on success; any other code is printed as the error.
      if (int r = ogg.OpenMemory(data, size); r == 0)
        std::printf("Ogg Vorbis %d channel(s), %d Hz, %lld frames\n", ogg.Channels(), ogg.Rate(),
                    static_cast<long long>(ogg.TotalFrames()));
      else
        std::printf("Ogg, unreadable (error %d)\n", r);
    } else {
      std::printf("unknown format\n");
    }
  });
}

// Prints every resource chunk; false when a record is corrupt (reported on stderr).
bool DumpResources(const std::vector<GameDataChunk>& chunks, const GameInfo& info) {
  Resources r{chunks, info, false, {}, {}, {}, {}, {}};
  // This is decided from the VM's state, so LoadGameData must run before this call, as main
  // arranges.
  r.byteCode = VM_CodeEntryCount() > 0;
  bool ok = true;
  // Runs one dump. A DataError stops only that dump: stdout is flushed first so the stderr message
  // follows the output already printed, and the run is marked as failed.
  auto guarded = [&](const char* tag, auto&& dump) {
    try {
      dump();
    } catch (const DataError& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: corrupt record: %s\n", tag, e.what());
      ok = false;
    }
  };
  // The names and the TPAG map are built before any dump, since the dumps refer to them.
  guarded("names", [&] {
    r.sprites = ListNames(r.Find("SPRT"));
    r.backgrounds = ListNames(r.Find("BGND"));
    r.objects = ListNames(r.Find("OBJT"));
    r.rooms = ListNames(r.Find("ROOM"));
    if (const GameDataChunk* t = r.Find("TPAG"); t) {
      t->ValidateList();
      for (uint32_t i = 0; i < t->ListCount(); ++i)
        if (uint32_t at = t->ListEntry(i)) r.entryAt.emplace(at, static_cast<int>(i));
    }
  });
  // A corrupt name list ends the resource dump here, before any chunk is printed.
  if (!ok) return false;
  struct Kind {
    const char* tag;
    void (*dump)(const Resources&, const GameDataChunk&);
  };
  // Chunks are dumped in this order, not file order, and a tag missing from the file is skipped.
  static const Kind kKinds[] = {{"SPRT", DumpSprites},   {"BGND", DumpBackgrounds}, {"PATH", DumpPaths},
                                {"SCPT", DumpScripts},   {"FONT", DumpFonts},       {"TMLN", DumpTimeLines},
                                {"OBJT", DumpObjects},   {"ROOM", DumpRooms},
                                {"SOND", DumpSounds},    {"AUDO", DumpAudio}};
  for (const Kind& k : kKinds)
    if (const GameDataChunk* c = r.Find(k.tag)) guarded(k.tag, [&] { k.dump(r, *c); });
  // Texture pages come last, and TXTR is validated before its records are read.
  guarded("TPAG", [&] {
    const GameDataChunk* txtr = r.Find("TXTR");
    if (txtr) txtr->ValidateList();
    DumpTexturePages(r.Find("TPAG"), txtr);
  });
  return ok;
}
}  // namespace

const char kUsage[] =
    "usage: mavrin-dump GAME.win\n"
    "Shows what is inside a game data file: the chunk table, the general information\n"
    "and options, every resource, the string pool and every code entry disassembled.\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n"
    "Exit status: 0 shown, 1 the file cannot be read or a record is corrupt, 2 wrong arguments.\n";

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::printf("mavrin-dump %s\n", Mavrin_Version());
    return 0;
  }
  // Exactly one argument is accepted, and it may not look like an option; a lone "-" still passes
  // as a file name.
  if (argc != 2 || (argv[1][0] == '-' && argv[1][1])) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  OutputConsole.SetEchoToStdout(false);
  std::string corruption;
  // Console lines starting with these prefixes are collected and printed on stderr at the end,
  // only if the run fails.
  OutputConsole.AddSink([&](const char* line) {
    if (std::string_view(line).starts_with("Corrupt") || std::string_view(line).starts_with("FAILED") ||
        std::string_view(line).starts_with("unknown Chunk"))
      corruption += line;
  });
  // A file that cannot be read ends the run with status 1 before anything is printed.
  if (!GameData_ReadFile(argv[1])) {
    std::fprintf(stderr, "%s: cannot read the file\n", argv[1]);
    return 1;
  }
  GameData& gd = GameData_Get();
  std::vector<GameDataChunk> chunks;
  std::string error;
  // The chunks are walked once into a table that every dump below reuses.
  if (!GameData_WalkChunks(gd.View(), chunks, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::printf("FORM %zu bytes, %zu chunks\n", gd.size, chunks.size());
  std::printf("%-6s %10s %10s\n", "tag", "offset", "length");
  for (const GameDataChunk& c : chunks) std::printf("%-6s %10u %10u\n", c.tag, c.offset - 8, c.length);

  // Variable names come from VARI, code entries from CODE.
  Variable_Init();
  // The names VARI adds are owned by the variable tables.
  struct NamesGuard {
    // Variable_Shutdown runs on every return after this point, releasing the names VARI added.
    ~NamesGuard() { Variable_Shutdown(); }
  } namesGuard;
  // The VM's chunk readers are registered before the prepass and the load that use them.
  VM_RegisterChunkReaders();
  LoadSwitches sw;
  bool ok = GameData_Prepass(sw);
  // LoadGameData comes first in the && so it runs even when the prepass failed, and ok records
  // both results.
  ok = LoadGameData(sw) && ok;
  if (gd.info.present) DumpGen8(gd.info);
  // OPTN is printed from the parsed options for each nonempty OPTN chunk in the table.
  for (const GameDataChunk& c : chunks)
    if (c.Is("OPTN") && c.length) DumpOptn(gd.options);
  // The same ordering makes the resource dump run even when loading failed.
  ok = DumpResources(chunks, gd.info) && ok;
  std::printf("STRG (%u)\n", gd.stringCount);
  for (uint32_t i = 0; i < gd.stringCount; ++i) {
    std::printf("  %u ", i);
    PrintText(gd.String(static_cast<uint32_t>(i)));
    std::printf("\n");
  }
  std::printf("CODE (%d)\n", VM_CodeEntryCount());
  for (int32_t i = 0; i < VM_CodeEntryCount(); ++i) {
    const VMCodeEntry* e = VM_GetCodeEntry(i);
    // Entries with no name are listed as empty and are not disassembled.
    if (!e->name) {
      std::printf("  %d <empty>\n", i);
      continue;
    }
    std::printf("  %d ", i);
    PrintText(e->name);
    std::printf(" (%u bytes)\n", e->code.length);
    std::string text = VM_Disassemble(e->code);
    // The disassembly is printed one line at a time, each indented by four spaces.
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      std::printf("    %.*s\n", static_cast<int>(nl - at), text.c_str() + at);
      at = nl + 1;
    }
  }
  // The collected console messages go to stderr only on failure, after all other output.
  if (!ok) {
    std::fprintf(stderr, "%s", corruption.c_str());
    return 1;
  }
  return 0;
}
