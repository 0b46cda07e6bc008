// The path_* built-ins and draw_path. Path and point indices are rounded half to
// even; getters answer -1 for an invalid path, editors ignore it silently unless a
// text is given for it.
#include <algorithm>
#include <string>

#include "code/error_report.h"
#include "instance/record.h"
#include "motion/path.h"

namespace {

// PathArg turns argument i into a path index and looks it up. Every getter and editor below treats
// the path as invalid when this answers null.
CPath* PathArg(const Value* a, int i) { return Path_Get(Arg_Index(a[i])); }
// F narrows argument i to float, the type the PathPoint fields hold, for the point editors.
float F(const Value* a, int i) { return static_cast<float>(Arg_Real(a[i])); }

// Getters of a path's settings: -1 for an invalid path.
template <class Get>
void Getter(Value& r, const Value* a, Get get) {
  // Getter is shared by all the settings getters. The lambda only runs on a path that exists, so
  // it may dereference freely. For example, path_get_number answers 3 for a path of three points
  // and -1 for an unknown index.
  const CPath* p = PathArg(a, 0);
  Result_Real(r, p ? get(*p) : -1.0);
}

// Existence is only whether the index resolves, so a deleted or never-created index answers false.
void F_path_exists(Value& r, CInstance*, CInstance*, int, Value* a) { Result_Bool(r, PathArg(a, 0) != nullptr); }
void F_path_get_name(Value& r, CInstance*, CInstance*, int, Value* a) {
  // The name goes straight through Path_GetName with the index rather than through PathArg, so
  // this getter does not answer -1 on an invalid path. Whatever Path_GetName gives is returned as
  // text.
  Result_Text(r, Path_GetName(Arg_Index(a[0])));
}
void F_path_get_length(Value& r, CInstance*, CInstance*, int, Value* a) {
  Getter(r, a, [](const CPath& p) { return static_cast<double>(p.Length()); });
}
void F_path_get_kind(Value& r, CInstance*, CInstance*, int, Value* a) {
  Getter(r, a, [](const CPath& p) { return static_cast<double>(p.kind); });
}
void F_path_get_closed(Value& r, CInstance*, CInstance*, int, Value* a) {
  Getter(r, a, [](const CPath& p) { return p.closed ? 1.0 : 0.0; });
}
void F_path_get_precision(Value& r, CInstance*, CInstance*, int, Value* a) {
  Getter(r, a, [](const CPath& p) { return static_cast<double>(p.precision); });
}
void F_path_get_number(Value& r, CInstance*, CInstance*, int, Value* a) {
  Getter(r, a, [](const CPath& p) { return static_cast<double>(p.Points().size()); });
}

// A control point's value; outside the points x 0, y 0, speed 1.
void PointValue(Value& r, const Value* a, float PathPoint::*field, double outside) {
  const CPath* p = PathArg(a, 0);
  // There are three outcomes here: -1 for an invalid path, `outside` for an index not in [0,
  // size), or else the field read through the member pointer. With two points, n = 2 or n = -1
  // gives x 0, y 0 and speed 1.
  if (!p) return Result_Real(r, -1);
  const int32_t n = Arg_Index(a[1]);
  // The cast to size_t happens only after n >= 0 is known, so a negative index cannot wrap into a
  // large one.
  if (n < 0 || static_cast<size_t>(n) >= p->Points().size()) return Result_Real(r, outside);
  Result_Real(r, p->Points()[static_cast<size_t>(n)].*field);
}
void F_path_get_point_x(Value& r, CInstance*, CInstance*, int, Value* a) { PointValue(r, a, &PathPoint::x, 0); }
void F_path_get_point_y(Value& r, CInstance*, CInstance*, int, Value* a) { PointValue(r, a, &PathPoint::y, 0); }
void F_path_get_point_speed(Value& r, CInstance*, CInstance*, int, Value* a) {
  PointValue(r, a, &PathPoint::speed, 1);
}

void PositionValue(Value& r, const Value* a, double PathSample::*field) {
  const CPath* p = PathArg(a, 0);
  if (!p) return Result_Real(r, -1);
  // The path is sampled at the real position a[1] rather than at a control point, so the answer
  // can lie between points.
  const PathSample s = Path_Position(*p, Arg_Real(a[1]));
  // The double sample is narrowed to float before it becomes the result, so these getters carry
  // float precision like the point getters.
  Result_Real(r, static_cast<float>(s.*field));
}
void F_path_get_x(Value& r, CInstance*, CInstance*, int, Value* a) { PositionValue(r, a, &PathSample::x); }
void F_path_get_y(Value& r, CInstance*, CInstance*, int, Value* a) { PositionValue(r, a, &PathSample::y); }
void F_path_get_speed(Value& r, CInstance*, CInstance*, int, Value* a) { PositionValue(r, a, &PathSample::speed); }

void F_path_set_kind(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CPath* p = PathArg(a, 0)) {
    const int32_t kind = Arg_Index(a[1]);
    // Every kind except exactly 1 becomes 0, so path_set_kind(p, 5) leaves kind 0.
    p->kind = kind == 1 ? 1 : 0;
    // Each of the three setters calls Changed right after its write.
    p->Changed();
  }
}
void F_path_set_closed(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CPath* p = PathArg(a, 0)) {
    p->closed = Arg_Bool(a[1]);
    p->Changed();
  }
}
void F_path_set_precision(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CPath* p = PathArg(a, 0)) {
    // Precision is held to 0..8, so 12 becomes 8 and -3 becomes 0.
    p->precision = std::clamp(Arg_Index(a[1]), 0, 8);
    p->Changed();
  }
}

// The result is the index of the new path as a real.
void F_path_add(Value& r, CInstance*, CInstance*, int, Value*) { Result_Real(r, Path_Add()); }

void F_path_duplicate(Value& r, CInstance*, CInstance*, int, Value* a) {
  const int32_t src = Arg_Index(a[0]);
  // The source is checked before Path_Add, so a failed duplicate creates no path and leaves the
  // result unset.
  if (!Path_Get(src)) return ReportRuntimeError("Trying to duplicate non-existing path.", false);
  const int32_t index = Path_Add();
  Path_CopyFrom(*Path_Get(index), *Path_Get(src));
  // The answer is the index of the new copy, not of the source.
  Result_Real(r, index);
}

void F_path_assign(Value&, CInstance*, CInstance*, int, Value* a) {
  const int32_t dest = Arg_Index(a[0]), src = Arg_Index(a[1]);
  // Assigning a path to itself is refused before any lookup and gives two reports, so
  // Path_CopyFrom never sees one path as both ends.
  if (dest == src) {
    ReportRuntimeError("ERROR: Can not assign a path to itself!", false);
    return ReportRuntimeError("Error assigning a path.", false);
  }
  const CPath* from = Path_Get(src);
  // The destination is revived only when the source exists. A missing source and a failed revive
  // both end in the same report, with nothing copied.
  CPath* to = from ? Path_Revive(dest) : nullptr;
  if (!to) return ReportRuntimeError("Error assigning a path.", false);
  Path_CopyFrom(*to, *from);
}

void TooManyPoints() { ReportRuntimeError("A path cannot hold more than 4194304 points.", false); }

void F_path_append(Value&, CInstance*, CInstance*, int, Value* a) {
  CPath* p = PathArg(a, 0);
  if (!p) return ReportRuntimeError("Appending to non-existing path.", false);
  const CPath* other = PathArg(a, 1);
  if (!other) return ReportRuntimeError("Appending a non-existing path.", false);
  const std::vector<PathPoint> more = other->Points();  // a copy: the path may append itself
  // The combined count is checked before anything is inserted, so appending is all or nothing. A
  // path one short of kPathMaxPoints, given two more points, gains none.
  if (p->Points().size() + more.size() > kPathMaxPoints) return TooManyPoints();
  std::vector<PathPoint>& pts = p->MutablePoints();
  pts.insert(pts.end(), more.begin(), more.end());
}

void F_path_delete(Value& r, CInstance*, CInstance*, int, Value* a) {
  // The result becomes 1 only when Path_Delete succeeds; otherwise it is left unset.
  if (!Path_Delete(Arg_Index(a[0]))) return ReportRuntimeError("Trying to delete non-existing path.", false);
  Result_Real(r, 1);
}

void F_path_add_point(Value&, CInstance*, CInstance*, int, Value* a) {
  // A false answer from AddPoint is reported as the point limit, so a point that fails to add on
  // an existing path gives that message.
  if (CPath* p = PathArg(a, 0))
    if (!p->AddPoint(F(a, 1), F(a, 2), F(a, 3))) TooManyPoints();
}

void F_path_insert_point(Value&, CInstance*, CInstance*, int, Value* a) {
  CPath* p = PathArg(a, 0);
  if (!p) return;
  const int32_t n = Arg_Index(a[1]);
  // n may equal the size, which inserts at the end. With 3 points, n = 3 appends and n = 4 is
  // ignored without a report.
  if (n < 0 || static_cast<size_t>(n) > p->Points().size()) return;
  // The limit is checked after the index, so a bad index on a full path stays silent.
  if (p->Points().size() >= kPathMaxPoints) return TooManyPoints();
  std::vector<PathPoint>& pts = p->MutablePoints();
  pts.insert(pts.begin() + n, PathPoint{F(a, 2), F(a, 3), F(a, 4)});
}

void F_path_change_point(Value&, CInstance*, CInstance*, int, Value* a) {
  CPath* p = PathArg(a, 0);
  if (!p) return;
  const int32_t n = Arg_Index(a[1]);
  // Unlike insertion, only an existing point may be changed: n must lie in 0..size-1.
  if (n < 0 || static_cast<size_t>(n) >= p->Points().size()) return;
  p->MutablePoints()[static_cast<size_t>(n)] = {F(a, 2), F(a, 3), F(a, 4)};
}

void F_path_delete_point(Value&, CInstance*, CInstance*, int, Value* a) {
  CPath* p = PathArg(a, 0);
  if (!p) return;
  const int32_t n = Arg_Index(a[1]);
  if (n < 0 || static_cast<size_t>(n) >= p->Points().size()) return;
  std::vector<PathPoint>& pts = p->MutablePoints();
  pts.erase(pts.begin() + n);
}

void F_path_clear_points(Value&, CInstance*, CInstance*, int, Value* a) {
  // Only the points are cleared; kind, closed and precision are kept.
  if (CPath* p = PathArg(a, 0)) p->MutablePoints().clear();
}
void F_path_reverse(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CPath* p = PathArg(a, 0)) Path_Reverse(*p);
}
void F_path_mirror(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CPath* p = PathArg(a, 0)) Path_Mirror(*p);
}
void F_path_flip(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CPath* p = PathArg(a, 0)) Path_Flip(*p);
}
void F_path_rotate(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CPath* p = PathArg(a, 0)) Path_Rotate(*p, Arg_Real(a[1]));
}
void F_path_rescale(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CPath* p = PathArg(a, 0)) Path_Rescale(*p, Arg_Real(a[1]), Arg_Real(a[2]));
}
void F_path_shift(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CPath* p = PathArg(a, 0)) Path_Shift(*p, Arg_Real(a[1]), Arg_Real(a[2]));
}

void F_path_start(Value&, CInstance* self, CInstance*, int, Value* a) {
  // Without a self instance there is nothing to move. The arguments are path, speed, end action
  // and an absolute flag. The flag is negated into Path_Start's relative parameter, and scale 1
  // with orientation 0 are fixed.
  if (!self) return;
  Path_Start(self, Arg_Index(a[0]), Arg_Real(a[1]), 1, 0, !Arg_Bool(a[3]), Arg_Index(a[2]));
}
void F_path_end(Value&, CInstance* self, CInstance*, int, Value*) {
  // A pathIndex of -1 is also what Path_Start leaves for an unknown or zero-length path.
  if (self) self->pathIndex = -1;
}

void F_draw_path(Value&, CInstance*, CInstance*, int, Value* a) {
  const CPath* p = PathArg(a, 0);
  if (!p) return ReportRuntimeError("Trying to drawn non-existing path.", false);
  // Arguments are x, y and the absolute flag, passed straight to Path_Draw after the existence
  // check.
  Path_Draw(*p, Arg_Real(a[1]), Arg_Real(a[2]), Arg_Bool(a[3]));
}

// Each entry gives a script name, its function and its argument count. These two act on the
// calling instance.
const BuiltinDef kGameBuiltins[] = {
    {"path_start", F_path_start, 4},
    {"path_end", F_path_end, 0},
};

const BuiltinDef kResourceBuiltins[] = {
    {"path_exists", F_path_exists, 1},
    {"path_name", F_path_get_name, 1},
    {"path_get_name", F_path_get_name, 1},
    {"path_get_length", F_path_get_length, 1},
    {"path_get_kind", F_path_get_kind, 1},
    {"path_get_closed", F_path_get_closed, 1},
    {"path_get_precision", F_path_get_precision, 1},
    {"path_get_number", F_path_get_number, 1},
    {"path_get_point_x", F_path_get_point_x, 2},
    {"path_get_point_y", F_path_get_point_y, 2},
    {"path_get_point_speed", F_path_get_point_speed, 2},
    {"path_get_x", F_path_get_x, 2},
    {"path_get_y", F_path_get_y, 2},
    {"path_get_speed", F_path_get_speed, 2},
    {"path_set_kind", F_path_set_kind, 2},
    {"path_set_closed", F_path_set_closed, 2},
    {"path_set_precision", F_path_set_precision, 2},
    {"path_add", F_path_add, 0},
    {"path_duplicate", F_path_duplicate, 1},
    {"path_assign", F_path_assign, 2},
    {"path_append", F_path_append, 2},
    {"path_delete", F_path_delete, 1},
    {"path_add_point", F_path_add_point, 4},
    {"path_insert_point", F_path_insert_point, 5},
    {"path_change_point", F_path_change_point, 5},
    {"path_delete_point", F_path_delete_point, 2},
    {"path_clear_points", F_path_clear_points, 1},
    {"path_reverse", F_path_reverse, 1},
    {"path_mirror", F_path_mirror, 1},
    {"path_flip", F_path_flip, 1},
    {"path_rotate", F_path_rotate, 2},
    {"path_rescale", F_path_rescale, 3},
    {"path_shift", F_path_shift, 3},
};

const BuiltinDef kGraphicBuiltins[] = {
    {"draw_path", F_draw_path, 4},
};

}  // namespace

// Each accessor hands out a view of its static table, valid for the whole program.
std::span<const BuiltinDef> Path_GameBuiltins() { return kGameBuiltins; }
std::span<const BuiltinDef> Path_ResourceBuiltins() { return kResourceBuiltins; }
std::span<const BuiltinDef> Path_GraphicBuiltins() { return kGraphicBuiltins; }
