// The mp_* built-ins: steps and routes of the calling instance, and grids.
// Coordinates of the grid functions are rounded to whole pixels; an unknown grid
// id makes a grid function do nothing.
#include <algorithm>
#include <cmath>
#include <string>

#include "code/error_report.h"
#include "instance/instance.h"
#include "motion/path.h"
#include "motion/planner.h"

namespace {

// Used as the obstacle object id when the selector names self or other but that instance is null.
constexpr int32_t kNoone = -4;

double R(const Value* a, int i) { return Arg_Real(a[i]); }
int32_t I(const Value* a, int i) { return Arg_Index(a[i]); }

// self and other as ids, as place_meeting takes them.
MpObstacles ObjectObstacles(const Value& arg, CInstance* self, CInstance* other) {
  // -1 and -2 become the concrete ids of self and other, so the obstacle test matches that one
  // instance; the other selectors pass through unchanged.
  int32_t obj = Arg_Index(arg);
  if (obj == -1) obj = self ? self->id : kNoone;
  else if (obj == -2) obj = other ? other->id : kNoone;
  return {true, obj, false};
}
// With useObject false the object field is ignored, and checkAll alone picks between every
// instance and the solid ones.
MpObstacles AllObstacles(const Value& checkAll) { return {false, -3, Arg_Bool(checkAll)}; }

void F_mp_linear_step(Value& r, CInstance* self, CInstance*, int, Value* a) {
  // Without a calling instance nothing is stepped and the result is left as it was.
  if (self) Result_Bool(r, Mp_LinearStep(self, R(a, 0), R(a, 1), R(a, 2), AllObstacles(a[3])));
}
void F_mp_linear_step_object(Value& r, CInstance* self, CInstance* other, int, Value* a) {
  if (self) Result_Bool(r, Mp_LinearStep(self, R(a, 0), R(a, 1), R(a, 2), ObjectObstacles(a[3], self, other)));
}
void F_mp_potential_step(Value& r, CInstance* self, CInstance*, int, Value* a) {
  if (self) Result_Bool(r, Mp_PotentialStep(self, R(a, 0), R(a, 1), R(a, 2), AllObstacles(a[3])));
}
void F_mp_potential_step_object(Value& r, CInstance* self, CInstance* other, int, Value* a) {
  if (self) Result_Bool(r, Mp_PotentialStep(self, R(a, 0), R(a, 1), R(a, 2), ObjectObstacles(a[3], self, other)));
}
void F_mp_potential_settings(Value&, CInstance*, CInstance*, int, Value* a) {
  // Has no result; values below 1 are raised to 1 inside Mp_SetPotentialSettings.
  Mp_SetPotentialSettings(R(a, 0), R(a, 1), R(a, 2), Arg_Bool(a[3]));
}

// Reports a missing path and returns null, so callers only need a null check to skip the route.
CPath* RoutePath(const Value& arg) {
  CPath* p = Path_Get(Arg_Index(arg));
  if (!p) ReportRuntimeError("Trying to assign to a non-existing path.", false);
  return p;
}

void F_mp_linear_path(Value& r, CInstance* self, CInstance*, int, Value* a) {
  // The path is looked up before self is tested, so a bad path id is reported even when there is
  // no calling instance.
  CPath* p = RoutePath(a[0]);
  if (p && self) Result_Bool(r, Mp_LinearPath(self, *p, R(a, 1), R(a, 2), R(a, 3), AllObstacles(a[4])));
}
void F_mp_linear_path_object(Value& r, CInstance* self, CInstance* other, int, Value* a) {
  CPath* p = RoutePath(a[0]);
  if (p && self)
    Result_Bool(r, Mp_LinearPath(self, *p, R(a, 1), R(a, 2), R(a, 3), ObjectObstacles(a[4], self, other)));
}
void F_mp_potential_path(Value& r, CInstance* self, CInstance*, int, Value* a) {
  CPath* p = RoutePath(a[0]);
  if (p && self)
    Result_Bool(r, Mp_PotentialPath(self, *p, R(a, 1), R(a, 2), R(a, 3), R(a, 4), AllObstacles(a[5])));
}
void F_mp_potential_path_object(Value& r, CInstance* self, CInstance* other, int, Value* a) {
  CPath* p = RoutePath(a[0]);
  if (p && self)
    Result_Bool(r,
                Mp_PotentialPath(self, *p, R(a, 1), R(a, 2), R(a, 3), R(a, 4), ObjectObstacles(a[5], self, other)));
}

void F_mp_grid_create(Value& r, CInstance*, CInstance*, int, Value* a) {
  // Cell counts of 0 are accepted, but cell sizes must be at least 1 and the grid may hold at most
  // kMpMaxGridCells cells.
  const int32_t id = MpGrid_Create(I(a, 0), I(a, 1), I(a, 2), I(a, 3), I(a, 4), I(a, 5));
  if (id < 0)
    ReportRuntimeError(("Cannot create a motion planning grid of " + std::to_string(I(a, 2)) + " x " +
                        std::to_string(I(a, 3)) + " cells of " + std::to_string(I(a, 4)) + " x " +
                        std::to_string(I(a, 5)) +
                        " pixels: cells must be at least 1 pixel wide and high, and a grid holds at most " +
                        std::to_string(kMpMaxGridCells) + " cells.")
                           .c_str(),
                       false);
  // On failure the reported error does not stop the call, and the script receives -1.
  Result_Real(r, id);
}
void F_mp_grid_destroy(Value&, CInstance*, CInstance*, int, Value* a) { MpGrid_Destroy(I(a, 0)); }
void F_mp_grid_clear_all(Value&, CInstance*, CInstance*, int, Value* a) {
  // Every cell, blocked (-1) or free, becomes 0.
  if (MpGrid* g = MpGrid_Get(I(a, 0))) std::fill(g->cells.begin(), g->cells.end(), 0);
}

void SetCell(const Value* a, int32_t value) {
  MpGrid* g = MpGrid_Get(I(a, 0));
  const int32_t h = I(a, 1), v = I(a, 2);
  // Inside compares in 64 bits, so out-of-range indices, negatives included, are ignored rather
  // than written.
  if (g && g->Inside(h, v)) g->At(h, v) = value;
}
void F_mp_grid_clear_cell(Value&, CInstance*, CInstance*, int, Value* a) { SetCell(a, 0); }
void F_mp_grid_add_cell(Value&, CInstance*, CInstance*, int, Value* a) { SetCell(a, -1); }

void SetRectangle(const Value* a, int32_t value) {
  // An unknown grid id does nothing; corner order and rounding are handled by MpGrid_SetRectangle.
  if (MpGrid* g = MpGrid_Get(I(a, 0))) MpGrid_SetRectangle(*g, I(a, 1), I(a, 2), I(a, 3), I(a, 4), value);
}
void F_mp_grid_clear_rectangle(Value&, CInstance*, CInstance*, int, Value* a) { SetRectangle(a, 0); }
void F_mp_grid_add_rectangle(Value&, CInstance*, CInstance*, int, Value* a) { SetRectangle(a, -1); }

// Carries the grid and the precise flag through the void* context, because the callback lambda
// captures nothing and so converts to a plain function pointer.
struct AddContext {
  MpGrid* grid;
  bool precise;
};
void F_mp_grid_add_instances(Value&, CInstance* self, CInstance* other, int, Value* a) {
  const int32_t obj = I(a, 1);
  // The id is rounded for self and other, truncated for every other selector.
  const int32_t id = obj == -1 || obj == -2 ? I(a, 0) : TruncToInt32(R(a, 0));
  // An unknown grid returns before any instance is visited.
  AddContext c{MpGrid_Get(id), Arg_Bool(a[2])};
  if (!c.grid) return;
  // Each instance the selector names, resolved against self and other, has its cells blocked.
  Instance_ForEachSelected(
      obj, self, other,
      [](CInstance* inst, void* context) {
        auto* ctx = static_cast<AddContext*>(context);
        MpGrid_AddInstance(*ctx->grid, inst, ctx->precise);
      },
      &c);
}

void F_mp_grid_path(Value& r, CInstance*, CInstance*, int, Value* a) {
  // The grid is checked first, so an unknown grid returns quietly and no missing-path error is
  // reported.
  MpGrid* g = MpGrid_Get(I(a, 0));
  if (!g) return;
  CPath* p = RoutePath(a[1]);
  // On failure the path keeps its old points and the result is false.
  if (p) Result_Bool(r, MpGrid_Path(*g, *p, I(a, 2), I(a, 3), I(a, 4), I(a, 5), Arg_Bool(a[6])));
}

void F_mp_grid_draw(Value&, CInstance*, CInstance*, int, Value* a) {
  if (const MpGrid* g = MpGrid_Get(I(a, 0))) MpGrid_Draw(*g);
}

// Each entry gives the script name, the handler and the exact argument count.
const BuiltinDef kBuiltins[] = {
    {"mp_linear_step", F_mp_linear_step, 4},
    {"mp_linear_step_object", F_mp_linear_step_object, 4},
    {"mp_potential_step", F_mp_potential_step, 4},
    {"mp_potential_step_object", F_mp_potential_step_object, 4},
    {"mp_potential_settings", F_mp_potential_settings, 4},
    {"mp_linear_path", F_mp_linear_path, 5},
    {"mp_linear_path_object", F_mp_linear_path_object, 5},
    {"mp_potential_path", F_mp_potential_path, 6},
    {"mp_potential_path_object", F_mp_potential_path_object, 6},
    {"mp_grid_create", F_mp_grid_create, 6},
    {"mp_grid_destroy", F_mp_grid_destroy, 1},
    {"mp_grid_clear_all", F_mp_grid_clear_all, 1},
    {"mp_grid_clear_cell", F_mp_grid_clear_cell, 3},
    {"mp_grid_add_cell", F_mp_grid_add_cell, 3},
    {"mp_grid_clear_rectangle", F_mp_grid_clear_rectangle, 5},
    {"mp_grid_add_rectangle", F_mp_grid_add_rectangle, 5},
    {"mp_grid_add_instances", F_mp_grid_add_instances, 3},
    {"mp_grid_path", F_mp_grid_path, 7},
    {"mp_grid_draw", F_mp_grid_draw, 1},
};

}  // namespace

std::span<const BuiltinDef> Mp_Builtins() { return kBuiltins; }
