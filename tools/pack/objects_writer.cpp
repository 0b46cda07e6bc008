/*
 * Lays out the OBJT and TMLN chunks through ChunkBuilder. Each list is sized to its whole input
 * vector, and entries marked not present get no record. Nested tables work by reserving reference
 * slots first, then patching each slot to the current position just before the data it points at
 * is written. An object's events are sorted into 12 per-type lists in the order the object holds
 * them, so an event whose type is outside 0..11 is written in none of them. Every event or moment
 * ends in an action list of at most one 16-word action record.
 */
#include "pack/objects_writer.h"

namespace {
constexpr int kEventTypes = 12;

// An inline action list with one action: its record follows the list.
void WriteActionList(ChunkBuilder& c, bool hasAction, int32_t codeIndex, const std::string& text) {
  ByteWriter& out = c.Out();
  if (!hasAction) {
    out.U32(0);
    return;
  }
  // A one-action list is the count 1, then a reference patched at once to the next byte, so the
  // record sits directly after it. Word 8 is the code index and word 15 the text's string
  // reference (zero when the text is empty); all other words are zero.
  out.U32(1);
  size_t slot = c.ReserveRef();
  c.PatchLocalRef(slot, c.Pos());
  for (int word = 0; word < 16; ++word) {
    if (word == 8) out.I32(codeIndex);
    else if (word == 15 && !text.empty()) c.StringRef(text);
    else out.U32(0);
  }
}
}  // namespace

void WriteObjects(GameDataWriter& w, const std::vector<ObjectDef>& objects, int version) {
  ChunkBuilder& c = w.AddChunk("OBJT");
  ByteWriter& out = c.Out();
  // The count covers every slot, including objects with present false, which are skipped below
  // without a record.
  c.BeginList(static_cast<uint32_t>(objects.size()));
  for (size_t i = 0; i < objects.size(); ++i) {
    const ObjectDef& o = objects[i];
    if (!o.present) continue;
    c.BeginRecord(static_cast<uint32_t>(i));
    c.StringRef(o.name);
    out.I32(o.sprite);
    out.U32(o.visible);
    out.U32(o.solid);
    out.I32(o.depth);
    out.U32(o.persistent);
    out.I32(o.parent);
    out.I32(o.mask);
    // The physics fields are written only for versions above 5, and friction, awake and kinematic
    // only from version 9. The point count is half the floats. With an odd number of floats, the
    // loop's p + 1 bound drops the last one.
    if (version > 5) {
      out.U32(o.usesPhysics);
      out.U32(o.sensor);
      out.I32(o.shape);
      out.F32(o.density);
      out.F32(o.restitution);
      out.I32(o.collisionGroup);
      out.F32(o.linearDamping);
      out.F32(o.angularDamping);
      out.U32(static_cast<uint32_t>(o.points.size() / 2));
      if (version >= 9) {
        out.F32(o.friction);
        out.U32(o.awake);
        out.U32(o.kinematic);
      }
      for (size_t p = 0; p + 1 < o.points.size(); p += 2) {
        out.F32(o.points[p]);
        out.F32(o.points[p + 1]);
      }
    }
    // The event table, then one list per type, then the entries.
    out.U32(kEventTypes);
    // All 12 type slots are reserved before any list, so the table precedes the lists. Each slot
    // is patched when its type's list begins.
    size_t typeSlots[kEventTypes];
    for (size_t& s : typeSlots) s = c.ReserveRef();
    for (int type = 0; type < kEventTypes; ++type) {
      std::vector<const EventDef*> mine;
      for (const EventDef& e : o.events)
        if (e.type == type) mine.push_back(&e);
      c.PatchLocalRef(typeSlots[type], c.Pos());
      out.U32(static_cast<uint32_t>(mine.size()));
      std::vector<size_t> entrySlots;
      for (size_t k = 0; k < mine.size(); ++k) entrySlots.push_back(c.ReserveRef());
      for (size_t k = 0; k < mine.size(); ++k) {
        c.PatchLocalRef(entrySlots[k], c.Pos());
        out.I32(mine[k]->subtype);
        WriteActionList(c, mine[k]->hasAction, mine[k]->codeIndex, mine[k]->text);
      }
    }
  }
}

void WriteTimeLines(GameDataWriter& w, const std::vector<TimeLineDef>& timeLines) {
  ChunkBuilder& c = w.AddChunk("TMLN");
  ByteWriter& out = c.Out();
  c.BeginList(static_cast<uint32_t>(timeLines.size()));
  for (size_t i = 0; i < timeLines.size(); ++i) {
    const TimeLineDef& t = timeLines[i];
    if (!t.present) continue;
    c.BeginRecord(static_cast<uint32_t>(i));
    c.StringRef(t.name);
    // The layout is the moment count, then each step paired with a reserved reference, then the
    // action lists. Each slot is patched just before its list. A moment always gets one action.
    out.U32(static_cast<uint32_t>(t.moments.size()));
    std::vector<size_t> slots;
    for (const MomentDef& m : t.moments) {
      out.I32(m.step);
      slots.push_back(c.ReserveRef());
    }
    for (size_t k = 0; k < t.moments.size(); ++k) {
      c.PatchLocalRef(slots[k], c.Pos());
      WriteActionList(c, true, t.moments[k].codeIndex, t.moments[k].text);
    }
  }
}
