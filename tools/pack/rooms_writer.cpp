/*
 * Writes the ROOM chunk with one record per present room: fixed fields, a physics block only for
 * versions above 5, then four nested lists (backgrounds, views, instances, tiles). The four list
 * offsets are reserved with ReserveRef before the physics block and each is patched with
 * PatchLocalRef to the current position just before its list is written. Creation code is written
 * either as a code index or as a string reference, as textCode selects.
 */
#include "pack/rooms_writer.h"

namespace {
// In index mode the index is written as it is; in text mode an empty text becomes -1 rather than a
// string reference, so a room or instance without code reads as -1 in either mode.
void CodeWord(ChunkBuilder& c, bool textCode, int32_t index, const std::string& text) {
  if (!textCode) c.Out().I32(index);
  else if (text.empty()) c.Out().I32(-1);
  else c.StringRef(text);
}

// A list of records written right after it; write(i) emits record i.
template <typename F>
void List(ChunkBuilder& c, size_t count, F write) {
  c.Out().U32(static_cast<uint32_t>(count));
  std::vector<size_t> slots;
  // Every slot is reserved before any record is written, so the slot table follows the count
  // directly; each slot is patched to its record's start just before write(i) emits it. For count
  // 2 the layout is: 2, slot0, slot1, record0, record1.
  for (size_t i = 0; i < count; ++i) slots.push_back(c.ReserveRef());
  for (size_t i = 0; i < count; ++i) {
    c.PatchLocalRef(slots[i], c.Pos());
    write(i);
  }
}
}  // namespace

void WriteRooms(GameDataWriter& w, const std::vector<RoomDef>& rooms, int version, bool textCode) {
  ChunkBuilder& c = w.AddChunk("ROOM");
  ByteWriter& out = c.Out();
  c.BeginList(static_cast<uint32_t>(rooms.size()));
  for (size_t i = 0; i < rooms.size(); ++i) {
    const RoomDef& r = rooms[i];
    // An absent room is counted by BeginList but gets no record, and BeginRecord is given the
    // room's own index i, so later rooms keep their positions.
    if (!r.present) continue;
    c.BeginRecord(static_cast<uint32_t>(i));
    c.StringRef(r.name);
    c.StringRef(r.caption);
    out.I32(r.width);
    out.I32(r.height);
    out.I32(r.speed);
    out.U32(r.persistent);
    out.I32(r.colour);
    out.U32(r.showColour);
    CodeWord(c, textCode, r.codeIndex, r.codeText);
    // Bit 0 holds viewsEnabled and bit 1 holds clearDisplay; with both on the word is 3.
    out.U32((r.viewsEnabled ? 1u : 0u) | (r.clearDisplay ? 2u : 0u));
    size_t lists[4];
    for (size_t& s : lists) s = c.ReserveRef();
    // The four words 0, 0, 640 and 480 are constants written for every room, not values taken from
    // the room.
    if (version > 5) {
      out.U32(r.physicsWorld);
      out.I32(0);
      out.I32(0);
      out.I32(640);
      out.I32(480);
      out.F32(r.gravityX);
      out.F32(r.gravityY);
      out.F32(r.pixelsToMetres);
    }
    c.PatchLocalRef(lists[0], c.Pos());
    List(c, r.backgrounds.size(), [&](size_t k) {
      const RoomBackgroundDef& b = r.backgrounds[k];
      // Each background is ten 32-bit words, with its booleans widened to 0 or 1.
      for (int32_t v : {int32_t(b.visible), int32_t(b.foreground), b.index, b.x, b.y, int32_t(b.htiled),
                        int32_t(b.vtiled), b.hspeed, b.vspeed, int32_t(b.stretch)})
        out.I32(v);
    });
    c.PatchLocalRef(lists[1], c.Pos());
    List(c, r.views.size(), [&](size_t k) {
      const RoomViewDef& v = r.views[k];
      // Each view is fourteen 32-bit words in this fixed order.
      for (int32_t x : {int32_t(v.visible), v.xview, v.yview, v.wview, v.hview, v.xport, v.yport, v.wport, v.hport,
                        v.hborder, v.vborder, v.hspeed, v.vspeed, v.object})
        out.I32(x);
    });
    c.PatchLocalRef(lists[2], c.Pos());
    List(c, r.instances.size(), [&](size_t k) {
      const RoomInstanceDef& d = r.instances[k];
      out.I32(d.x);
      out.I32(d.y);
      out.I32(d.object);
      out.I32(d.id);
      CodeWord(c, textCode, d.codeIndex, d.codeText);
      out.F32(d.xscale);
      out.F32(d.yscale);
      out.U32(d.colour);
      out.F32(d.rotation);
    });
    c.PatchLocalRef(lists[3], c.Pos());
    List(c, r.tiles.size(), [&](size_t k) {
      const RoomTileDef& t = r.tiles[k];
      // A tile is nine 32-bit words followed by its two float scales and its colour.
      for (int32_t v : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id}) out.I32(v);
      out.F32(t.xscale);
      out.F32(t.yscale);
      out.U32(t.colour);
    });
  }
}
