/*
 * Reads the manifest's "paths" object into PathDef values and writes them as a PATH chunk. Each
 * problem is reported through the error callback with the offending value, so its line and column
 * are known, and reading continues. Every member of "paths" yields one PathDef, even one in error,
 * so indices follow the manifest's member order. Writing gives each path a record with its name
 * reference and four 32-bit integers: smooth, closed, precision and the point count. The points
 * follow as x, y, speed floats.
 */
#include "pack/paths_writer.h"

#include <cmath>

namespace {

// True only for a number value that is neither infinite nor NaN.
bool Finite(const JsonValue& v) { return v.kind == JsonValue::Kind::Number && std::isfinite(v.number); }

void ReadPoints(const JsonValue& list, PathDef& p,
                const std::function<void(const JsonValue&, const std::string&)>& error) {
  if (list.kind != JsonValue::Kind::Array) {
    error(list, "path \"" + p.name + "\": \"points\" must be an array of [x, y] or [x, y, speed]");
    return;
  }
  for (const JsonValue& item : list.items) {
    // A point has two or three values. Bad points are reported and skipped, while the rest are
    // kept in order. Without a third value, speed keeps PathPointDef's default.
    if (item.kind != JsonValue::Kind::Array || item.items.size() < 2 || item.items.size() > 3) {
      error(item, "path \"" + p.name + "\": a point must be [x, y] or [x, y, speed]");
      continue;
    }
    bool ok = true;
    // Checks every value, so a point with several bad values is reported only once.
    for (const JsonValue& n : item.items) ok = ok && Finite(n);
    if (!ok) {
      error(item, "path \"" + p.name + "\": a point's values must be numbers");
      continue;
    }
    PathPointDef d;
    d.x = static_cast<float>(item.items[0].number);
    d.y = static_cast<float>(item.items[1].number);
    if (item.items.size() == 3) d.speed = static_cast<float>(item.items[2].number);
    p.points.push_back(d);
  }
}

}  // namespace

std::vector<PathDef> ReadPaths(const JsonValue& root,
                               const std::function<void(const JsonValue&, const std::string&)>& error) {
  std::vector<PathDef> out;
  const JsonValue* list = root.Find("paths");
  // With no "paths" key, the list is empty and nothing is reported.
  if (!list) return out;
  if (!list->IsObject()) {
    error(*list, "\"paths\" must be an object of name: path");
    return out;
  }
  for (size_t i = 0; i < list->keys.size(); ++i) {
    PathDef p;
    p.name = list->keys[i];
    const JsonValue& v = list->items[i];
    if (!v.IsObject()) {
      error(v, "path \"" + p.name + "\" must be an object");
      // A path that is not an object is still added, with default fields.
      out.push_back(std::move(p));
      continue;
    }
    for (size_t k = 0; k < v.keys.size(); ++k) {
      const std::string& key = v.keys[k];
      const JsonValue& item = v.items[k];
      if (key == "points") {
        ReadPoints(item, p, error);
      } else if (key == "smooth" || key == "closed") {
        if (item.kind != JsonValue::Kind::Bool) error(item, "\"" + key + "\" must be true or false");
        else (key == "smooth" ? p.smooth : p.closed) = item.boolean;
      } else if (key == "precision") {
        // Precision must be a whole number from 0 to 8, so 2.5, -1 and 9 are rejected and leave
        // the default in place.
        if (item.kind != JsonValue::Kind::Number || item.number != std::floor(item.number) || item.number < 0 ||
            item.number > 8)
          error(item, "\"precision\" must be a whole number from 0 to 8");
        else p.precision = static_cast<int32_t>(item.number);
      } else {
        error(item, "unknown key \"" + key + "\"");
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

void WritePaths(GameDataWriter& w, const std::vector<PathDef>& paths) {
  ChunkBuilder& c = w.AddChunk("PATH");
  // Every path gets a record. There are no empty slots here, unlike in objects.
  c.BeginList(static_cast<uint32_t>(paths.size()));
  for (size_t i = 0; i < paths.size(); ++i) {
    const PathDef& p = paths[i];
    c.BeginRecord(static_cast<uint32_t>(i));
    c.StringRef(p.name);
    ByteWriter& o = c.Out();
    o.I32(p.smooth ? 1 : 0);
    o.I32(p.closed ? 1 : 0);
    o.I32(p.precision);
    o.I32(static_cast<int32_t>(p.points.size()));
    for (const PathPointDef& pt : p.points) {
      o.F32(pt.x);
      o.F32(pt.y);
      o.F32(pt.speed);
    }
  }
}
