// The draw_* shape, state and primitive built-ins, the colour built-ins and the
// matrix built-ins of the batcher.
#include <cstring>

#include "code/error_report.h"
#include "core/numeric.h"
#include "graphics/batch.h"
#include "graphics/texture.h"

namespace {

// Argument i read as a real. The handlers index a at fixed positions that match the argument
// counts listed for them in the tables at the end of the file.
double R(const Value* a, int i) { return Arg_Real(a[i]); }
// A game colour argument: rounded, the low 24 bits.
uint32_t Col(const Value* a, int i) { return static_cast<uint32_t>(RoundToInt64(Arg_Real(a[i]))) & 0xFFFFFFu; }
// A game colour with the current alpha as a vertex colour.
uint32_t VCol(const Value* a, int i) { return Draw_VertexColour(Col(a, i), Draw_CurrentAlphaByte()); }
// The current draw colour as Draw_CurrentColour gives it. The plain shape variants pass it
// unchanged, where the _colour variants build their own with VCol.
uint32_t Cur() { return Draw_CurrentColour(); }
// Every numeric result is handed back as a real value.
void Ret(Value& r, double v) { r = Value_Real(v); }

// ---- state ----

void F_draw_set_colour(Value&, CInstance*, CInstance*, int, Value* a) { Draw_SetColour(Col(a, 0)); }
// Reads Draw_CurrentGameColour, a separate getter from the Draw_CurrentColour that Cur() hands to
// the shapes.
void F_draw_get_colour(Value& r, CInstance*, CInstance*, int, Value*) { Ret(r, Draw_CurrentGameColour()); }
void F_draw_set_alpha(Value&, CInstance*, CInstance*, int, Value* a) { Draw_SetAlpha(R(a, 0)); }
// The alpha comes back as the byte divided by 255, so a byte of 255 reads as 1.0 and any result is
// a step of 1/255 rather than the exact real given to draw_set_alpha.
void F_draw_get_alpha(Value& r, CInstance*, CInstance*, int, Value*) { Ret(r, Draw_CurrentAlphaByte() / 255.0); }

// Maps the mode index to a source and destination factor pair. Any index other than 1, 2 or 3
// keeps SRCALPHA/INVSRCALPHA. For bm_subtract (3), ZERO and INVSRCCOLOR leave dest * (1 - source
// colour).
void F_draw_set_blend_mode(Value&, CInstance*, CInstance*, int, Value* a) {
  uint32_t src = gfx::BLEND_SRCALPHA, dest = gfx::BLEND_INVSRCALPHA;
  switch (Arg_Index(a[0])) {
    case 1: dest = gfx::BLEND_ONE; break;             // bm_add
    case 2: dest = gfx::BLEND_INVSRCCOLOR; break;     // bm_max
    case 3: src = gfx::BLEND_ZERO, dest = gfx::BLEND_INVSRCCOLOR; break;  // bm_subtract
    default: break;
  }
  // Both states are written on every call, so factors left by draw_set_blend_mode_ext are always
  // replaced.
  Batch_SetRenderState(6, src);
  Batch_SetRenderState(7, dest);
}
void F_draw_set_blend_mode_ext(Value&, CInstance*, CInstance*, int, Value* a) {
  // The two arguments go to states 6 and 7 as raw factor numbers, with no mapping like the one in
  // draw_set_blend_mode.
  Batch_SetRenderState(6, static_cast<uint32_t>(Arg_Index(a[0])));
  Batch_SetRenderState(7, static_cast<uint32_t>(Arg_Index(a[1])));
}
// Bit i of the mask is set when argument i is above 0.5. For example, arguments (1, 0, 1, 1) give
// 1 | 4 | 8 = 13 for state 24.
void F_draw_set_color_write_enable(Value&, CInstance*, CInstance*, int, Value* a) {
  uint32_t mask = 0;
  for (int i = 0; i < 4; ++i)
    if (R(a, i) > 0.5) mask |= 1u << i;
  Batch_SetRenderState(24, mask);
}
void F_draw_set_alpha_test(Value&, CInstance*, CInstance*, int, Value* a) {
  // Does nothing while Texture_Device() is false. The reference value setter below has no such
  // check.
  if (!Texture_Device()) return;
  Batch_SetRenderState(5, R(a, 0) > 0.5 ? 1 : 0);
}
// Returns the raw state, which the setter above only ever writes as 0 or 1.
void F_draw_get_alpha_test(Value& r, CInstance*, CInstance*, int, Value*) { Ret(r, Batch_GetRenderState(5)); }
void F_draw_set_alpha_test_ref_value(Value&, CInstance*, CInstance*, int, Value* a) {
  Batch_SetRenderState(10, static_cast<uint32_t>(Arg_Index(a[0])));
}
void F_draw_get_alpha_test_ref_value(Value& r, CInstance*, CInstance*, int, Value*) {
  // The cast to int32_t makes a stored negative index read back negative. For example, -1 is
  // stored as 0xFFFFFFFF and returns as -1.
  Ret(r, static_cast<int32_t>(Batch_GetRenderState(10)));
}
// Registered with count -1 in k3D, so it checks count and type itself. On either error it reports
// and leaves the blend state as it was.
void F_draw_enable_alphablend(Value&, CInstance*, CInstance*, int argc, Value* a) {
  if (argc != 1) {
    ReportRuntimeError("Illegal argument count", false);
    return;
  }
  if (!a[0].IsReal()) {
    ReportRuntimeError("Illegal argument type: true/false expected", false);
    return;
  }
  // The real passes through Arg_TruncSat before the unsigned cast.
  Draw_SetAlphaBlend(static_cast<uint32_t>(Arg_TruncSat(a[0])));
}
void F_draw_enable_corner_id(Value& r, CInstance*, CInstance*, int argc, Value* a) {
  // r is set to -1 before any check and never changed, so the call returns -1 on every path.
  r = Value_Real(-1);
  if (argc != 1) {
    ReportRuntimeError("draw_enable_corner_id: Illegal argument count", false);
    return;
  }
  if (!a[0].IsReal()) {
    ReportRuntimeError("draw_enable_corner_id: Illegal argument type", false);
    return;
  }
  // Any real above 0.5 enables, so 0.6 turns corner ids on and 0.5 turns them off.
  Draw_SetCornerIds(a[0].AsReal() > 0.5);
}
void F_draw_texture_flush(Value&, CInstance*, CInstance*, int, Value*) { Texture_FlushAll(); }

void F_draw_clear(Value&, CInstance*, CInstance*, int, Value* a) {
  // The game colour fills the low 24 bits and alpha is forced to 0xFF. Red 255 becomes 0xFF0000FF.
  // Target, depth (to 1.0) and stencil are cleared together.
  Batch_Clear(0xFF000000u | Col(a, 0), 1.0f, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL);
}
void F_draw_clear_alpha(Value&, CInstance*, CInstance*, int, Value* a) {
  // Like draw_clear, except the top byte comes from the second argument's alpha instead of being
  // forced to 0xFF.
  Batch_Clear((Draw_AlphaByte(R(a, 1)) << 24) | Col(a, 0), 1.0f,
              gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL);
}

// ---- shapes ----

void F_draw_point(Value&, CInstance*, CInstance*, int, Value* a) { Draw_Point(R(a, 0), R(a, 1), Cur()); }
// VCol joins the colour argument with the current alpha.
void F_draw_point_colour(Value&, CInstance*, CInstance*, int, Value* a) { Draw_Point(R(a, 0), R(a, 1), VCol(a, 2)); }
void F_draw_line(Value&, CInstance*, CInstance*, int, Value* a) {
  // Both ends take the current colour, so the line has no gradient.
  Draw_Line(R(a, 0), R(a, 1), R(a, 2), R(a, 3), Cur(), Cur());
}
void F_draw_line_colour(Value&, CInstance*, CInstance*, int, Value* a) {
  Draw_Line(R(a, 0), R(a, 1), R(a, 2), R(a, 3), VCol(a, 4), VCol(a, 5));
}
void F_draw_line_width(Value&, CInstance*, CInstance*, int, Value* a) {
  Draw_LineWidth(R(a, 0), R(a, 1), R(a, 2), R(a, 3), R(a, 4), Cur(), Cur());
}
void F_draw_line_width_colour(Value&, CInstance*, CInstance*, int, Value* a) {
  Draw_LineWidth(R(a, 0), R(a, 1), R(a, 2), R(a, 3), R(a, 4), VCol(a, 5), VCol(a, 6));
}
void F_draw_rectangle(Value&, CInstance*, CInstance*, int, Value* a) {
  // The last argument is read as a boolean flag for Draw_Rectangle.
  Draw_Rectangle(R(a, 0), R(a, 1), R(a, 2), R(a, 3), Cur(), Arg_Bool(a[4]));
}
void F_draw_rectangle_colour(Value&, CInstance*, CInstance*, int, Value* a) {
  Draw_RectangleColour(R(a, 0), R(a, 1), R(a, 2), R(a, 3), VCol(a, 4), VCol(a, 5), VCol(a, 6), VCol(a, 7),
                       Arg_Bool(a[8]));
}
void F_draw_roundrect(Value&, CInstance*, CInstance*, int, Value* a) {
  // The round rectangle takes two colours; the plain variant passes the current colour for both.
  Draw_RoundRect(R(a, 0), R(a, 1), R(a, 2), R(a, 3), Cur(), Cur(), Arg_Bool(a[4]));
}
void F_draw_roundrect_colour(Value&, CInstance*, CInstance*, int, Value* a) {
  Draw_RoundRect(R(a, 0), R(a, 1), R(a, 2), R(a, 3), VCol(a, 4), VCol(a, 5), Arg_Bool(a[6]));
}
void F_draw_triangle(Value&, CInstance*, CInstance*, int, Value* a) {
  // One colour per corner, all the current colour here.
  Draw_Triangle(R(a, 0), R(a, 1), R(a, 2), R(a, 3), R(a, 4), R(a, 5), Cur(), Cur(), Cur(), Arg_Bool(a[6]));
}
void F_draw_triangle_colour(Value&, CInstance*, CInstance*, int, Value* a) {
  Draw_Triangle(R(a, 0), R(a, 1), R(a, 2), R(a, 3), R(a, 4), R(a, 5), VCol(a, 6), VCol(a, 7), VCol(a, 8),
                Arg_Bool(a[9]));
}
void F_draw_circle(Value&, CInstance*, CInstance*, int, Value* a) {
  // The centre and radius become a bounding box. For example, x=10, y=20, r=5 gives (5, 15, 15,
  // 25) for Draw_Ellipse.
  double x = R(a, 0), y = R(a, 1), r = R(a, 2);
  Draw_Ellipse(x - r, y - r, x + r, y + r, Cur(), Cur(), Arg_Bool(a[3]));
}
void F_draw_circle_colour(Value&, CInstance*, CInstance*, int, Value* a) {
  double x = R(a, 0), y = R(a, 1), r = R(a, 2);
  Draw_Ellipse(x - r, y - r, x + r, y + r, VCol(a, 3), VCol(a, 4), Arg_Bool(a[5]));
}
void F_draw_ellipse(Value&, CInstance*, CInstance*, int, Value* a) {
  // The ellipse arguments are already the box corners and pass straight through.
  Draw_Ellipse(R(a, 0), R(a, 1), R(a, 2), R(a, 3), Cur(), Cur(), Arg_Bool(a[4]));
}
void F_draw_ellipse_colour(Value&, CInstance*, CInstance*, int, Value* a) {
  Draw_Ellipse(R(a, 0), R(a, 1), R(a, 2), R(a, 3), VCol(a, 4), VCol(a, 5), Arg_Bool(a[6]));
}
void F_draw_set_circle_precision(Value&, CInstance*, CInstance*, int, Value* a) {
  // The precision argument is read as an index.
  Draw_SetCirclePrecision(Arg_Index(a[0]));
}
void F_draw_arrow(Value&, CInstance*, CInstance*, int, Value* a) {
  // The arrow takes five reals and only the current colour.
  Draw_Arrow(R(a, 0), R(a, 1), R(a, 2), R(a, 3), R(a, 4), Cur());
}
void F_draw_button(Value&, CInstance*, CInstance*, int, Value* a) {
  // The button takes no colour argument.
  Draw_Button(R(a, 0), R(a, 1), R(a, 2), R(a, 3), Arg_Bool(a[4]));
}
void F_draw_healthbar(Value&, CInstance*, CInstance*, int, Value* a) {
  // The three colours go through Col without the current alpha, unlike the VCol variants. Argument
  // 8 is an index and arguments 9 and 10 are booleans.
  Draw_Healthbar(R(a, 0), R(a, 1), R(a, 2), R(a, 3), R(a, 4), Col(a, 5), Col(a, 6), Col(a, 7), Arg_Index(a[8]),
                 Arg_Bool(a[9]), Arg_Bool(a[10]));
}

// ---- the primitive builder ----

constexpr int kMaxBuilderVertices = 1001;
// Collects vertices between draw_primitive_begin* and draw_primitive_end, which hands them to the
// batcher in one allocation.
struct PrimitiveBuilder {
  // The primitive type, checked against PT_POINTLIST..PT_TRIANGLEFAN only at the end.
  int kind = 0;
  CTexture* texture = nullptr;
  bool entry = false;  // coordinates map into an entry's rectangle
  // texWidth and texHeight default to 1 and are only used while entry is set.
  double entryX = 0, entryY = 0, targetWidth = 0, targetHeight = 0, texWidth = 1, texHeight = 1;
  int count = 0;
  Vertex24 vertices[kMaxBuilderVertices];
};
PrimitiveBuilder& Builder() {
  // A function-local static, so a single builder is shared by every caller. A new begin discards
  // any vertices not yet ended.
  static PrimitiveBuilder b;
  return b;
}

// Only kind, texture, entry and count are reset. The entry geometry stays stale but is unused
// until entry is set again.
void BeginPrimitive(int kind) {
  PrimitiveBuilder& b = Builder();
  b.kind = kind;
  b.texture = nullptr;
  b.entry = false;
  b.count = 0;
}

void AddVertex(double x, double y, double u, double v, uint32_t colour) {
  PrimitiveBuilder& b = Builder();
  // Vertices beyond the 1001-slot capacity are dropped without a report.
  if (b.count >= kMaxBuilderVertices) return;
  if (b.entry) {
    // Maps u and v from the 0..1 range of the entry to page coordinates. For an entry at x=64 with
    // targetWidth 32 on a 256-wide page, u=0.5 gives (16+64)/256 = 0.3125.
    u = (b.targetWidth * u + b.entryX) / b.texWidth;
    v = (b.targetHeight * v + b.entryY) / b.texHeight;
  }
  // The depth is read from Draw_Depth when each vertex is added, not at the end.
  b.vertices[b.count++] = {static_cast<float>(x), static_cast<float>(y), Draw_Depth(), colour, static_cast<float>(u),
                           static_cast<float>(v)};
}

void F_draw_primitive_begin(Value&, CInstance*, CInstance*, int, Value* a) { BeginPrimitive(Arg_Index(a[0])); }

void F_draw_primitive_begin_texture(Value&, CInstance*, CInstance*, int, Value* a) {
  BeginPrimitive(Arg_Index(a[0]));
  double h = R(a, 1);
  // A handle of -1 leaves the primitive untextured, just as draw_primitive_begin does.
  if (RoundToInt64(h) == -1) return;
  int page = Texture_PageOfHandle(h);
  if (page < 0) {
    // An unresolved handle is reported only when it is below 16385. Either way the primitive stays
    // untextured.
    if (h < 16385) ReportRuntimeError("Illegal texture supplied.", true);
    return;
  }
  PrimitiveBuilder& b = Builder();
  b.texture = TPage_GetTexture(page);
  int64_t handle = RoundToInt64(h);
  // Handles from kEntryHandleBase on name a page entry. Remapping is switched on only when that
  // entry exists and the page has positive size, which keeps the divisions in AddVertex away from
  // zero.
  if (handle >= kEntryHandleBase && b.texture) {
    const TexturePageEntry* e = TPE_Get(static_cast<int>(handle - kEntryHandleBase));
    if (e && b.texture->textureWidth > 0 && b.texture->textureHeight > 0) {
      b.entry = true;
      b.entryX = e->x;
      b.entryY = e->y;
      b.targetWidth = e->targetWidth;
      b.targetHeight = e->targetHeight;
      b.texWidth = b.texture->textureWidth;
      b.texHeight = b.texture->textureHeight;
    }
  }
}

// Untextured vertices get u=v=0. In an entry primitive, these map to the entry's corner.
void F_draw_vertex(Value&, CInstance*, CInstance*, int, Value* a) { AddVertex(R(a, 0), R(a, 1), 0, 0, Cur()); }
void F_draw_vertex_colour(Value&, CInstance*, CInstance*, int, Value* a) {
  // This variant carries its own alpha argument instead of the current alpha.
  AddVertex(R(a, 0), R(a, 1), 0, 0, Draw_VertexColour(Col(a, 2), Draw_AlphaByte(R(a, 3))));
}
void F_draw_vertex_texture(Value&, CInstance*, CInstance*, int, Value* a) {
  AddVertex(R(a, 0), R(a, 1), R(a, 2), R(a, 3), Cur());
}
void F_draw_vertex_texture_color(Value&, CInstance*, CInstance*, int, Value* a) {
  AddVertex(R(a, 0), R(a, 1), R(a, 2), R(a, 3), Draw_VertexColour(Col(a, 4), Draw_AlphaByte(R(a, 5))));
}

void F_draw_primitive_end(Value&, CInstance*, CInstance*, int, Value*) {
  PrimitiveBuilder& b = Builder();
  // An out-of-range kind or an empty builder submits nothing.
  if (b.kind < static_cast<int>(gfx::PT_POINTLIST) || b.kind > static_cast<int>(gfx::PT_TRIANGLEFAN) || b.count == 0)
    return;
  Vertex24* v = Batch_Alloc24(b.kind, b.texture, b.count);
  // A null allocation from Batch_Alloc24 means the vertices are not drawn.
  if (v) std::memcpy(v, b.vertices, sizeof(Vertex24) * static_cast<size_t>(b.count));
}

// ---- colours ----

uint32_t Rounded(const Value* a, int i) { return static_cast<uint32_t>(RoundToInt64(Arg_Real(a[i]))); }

void F_make_colour_rgb(Value& r, CInstance*, CInstance*, int, Value* a) {
  Ret(r, Colour_MakeRGB(R(a, 0), R(a, 1), R(a, 2)));
}
void F_make_colour_hsv(Value& r, CInstance*, CInstance*, int, Value* a) {
  Ret(r, Colour_MakeHSV(R(a, 0), R(a, 1), R(a, 2)));
}
// A game colour keeps red in bits 0-7, green in 8-15 and blue in 16-23. For example, 0xFF8040
// gives red 64, green 128 and blue 255. Unlike Col, Rounded applies no 24-bit mask.
void F_colour_get_red(Value& r, CInstance*, CInstance*, int, Value* a) { Ret(r, Rounded(a, 0) & 0xFF); }
void F_colour_get_green(Value& r, CInstance*, CInstance*, int, Value* a) { Ret(r, (Rounded(a, 0) >> 8) & 0xFF); }
void F_colour_get_blue(Value& r, CInstance*, CInstance*, int, Value* a) { Ret(r, (Rounded(a, 0) >> 16) & 0xFF); }
void F_colour_get_hue(Value& r, CInstance*, CInstance*, int, Value* a) { Ret(r, Colour_Hue(Rounded(a, 0))); }
void F_colour_get_saturation(Value& r, CInstance*, CInstance*, int, Value* a) {
  Ret(r, Colour_Saturation(Rounded(a, 0)));
}
void F_colour_get_value(Value& r, CInstance*, CInstance*, int, Value* a) { Ret(r, Colour_Value(Rounded(a, 0))); }
void F_merge_colour(Value& r, CInstance*, CInstance*, int, Value* a) {
  // The third argument is the merge amount, passed as a real.
  Ret(r, Colour_Merge(Rounded(a, 0), Rounded(a, 1), R(a, 2)));
}

// ---- matrices ----

// The slot of argument 0, or -1 after reporting why not.
int MatrixSlot(int argc, const Value* a, int want) {
  // The matrix handlers are registered with count -1, so the count is checked here. matrix_get
  // wants 1 argument and matrix_set wants 2.
  if (argc != want) {
    ReportRuntimeError("Illegal argument count", true);
    return -1;
  }
  // With two arguments, the second must also be an array.
  if (!a[0].IsReal() || (want == 2 && !a[1].IsArray())) {
    ReportRuntimeError("Illegal argument type", true);
    return -1;
  }
  int slot = Arg_Index(a[0]);
  // Only slots 0, 1 and 2 are accepted.
  if (slot < 0 || slot > 2) {
    ReportRuntimeError("Illegal matrix type", true);
    return -1;
  }
  return slot;
}

void F_matrix_get(Value& r, CInstance*, CInstance*, int argc, Value* a) {
  int slot = MatrixSlot(argc, a, 1);
  if (slot < 0) return;
  // r becomes a 16-element array in the element order of m.m.
  gfx::Matrix m = Batch_GetMatrix(slot);
  for (int i = 15; i >= 0; --i) {  // the last first: the row grows once
    Value v = Value_Real(m.m[i]);
    Value_Assign(&r, &v, i);
  }
}

void F_matrix_set(Value&, CInstance*, CInstance*, int argc, Value* a) {
  int slot = MatrixSlot(argc, a, 2);
  if (slot < 0) return;
  const ValueArray* arr = a[1].AsArray();
  // The array's first row must hold exactly 16 items. Any other shape is reported and the matrix
  // is left alone.
  if (!arr || arr->rowCount < 1 || arr->rows[0].length != 16) {
    ReportRuntimeError("Illegal matrix", true);
    return;
  }
  gfx::Matrix m;
  // Each item is read as a real and narrowed to float.
  for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(arr->rows[0].items[i].AsReal());
  Batch_SetMatrix(slot, m);
}

// Each entry gives a built-in name, its handler and its argument count. British and American
// spellings, and make_colour/make_color, share one handler.
const BuiltinDef kGraphic[] = {
    {"draw_set_colour", F_draw_set_colour, 1},
    {"draw_set_color", F_draw_set_colour, 1},
    {"draw_get_colour", F_draw_get_colour, 0},
    {"draw_get_color", F_draw_get_colour, 0},
    {"draw_set_alpha", F_draw_set_alpha, 1},
    {"draw_get_alpha", F_draw_get_alpha, 0},
    {"draw_set_blend_mode", F_draw_set_blend_mode, 1},
    {"draw_set_blend_mode_ext", F_draw_set_blend_mode_ext, 2},
    {"draw_set_color_write_enable", F_draw_set_color_write_enable, 4},
    {"draw_set_alpha_test", F_draw_set_alpha_test, 1},
    {"draw_get_alpha_test", F_draw_get_alpha_test, 0},
    {"draw_set_alpha_test_ref_value", F_draw_set_alpha_test_ref_value, 1},
    {"draw_get_alpha_test_ref_value", F_draw_get_alpha_test_ref_value, 0},
    {"draw_enable_corner_id", F_draw_enable_corner_id, -1},
    {"draw_clear", F_draw_clear, 1},
    {"draw_clear_alpha", F_draw_clear_alpha, 2},
    {"draw_point", F_draw_point, 2},
    {"draw_point_colour", F_draw_point_colour, 3},
    {"draw_point_color", F_draw_point_colour, 3},
    {"draw_line", F_draw_line, 4},
    {"draw_line_colour", F_draw_line_colour, 6},
    {"draw_line_color", F_draw_line_colour, 6},
    {"draw_line_width", F_draw_line_width, 5},
    {"draw_line_width_colour", F_draw_line_width_colour, 7},
    {"draw_line_width_color", F_draw_line_width_colour, 7},
    {"draw_rectangle", F_draw_rectangle, 5},
    {"draw_rectangle_colour", F_draw_rectangle_colour, 9},
    {"draw_rectangle_color", F_draw_rectangle_colour, 9},
    {"draw_roundrect", F_draw_roundrect, 5},
    {"draw_roundrect_colour", F_draw_roundrect_colour, 7},
    {"draw_roundrect_color", F_draw_roundrect_colour, 7},
    {"draw_triangle", F_draw_triangle, 7},
    {"draw_triangle_colour", F_draw_triangle_colour, 10},
    {"draw_triangle_color", F_draw_triangle_colour, 10},
    {"draw_circle", F_draw_circle, 4},
    {"draw_circle_colour", F_draw_circle_colour, 6},
    {"draw_circle_color", F_draw_circle_colour, 6},
    {"draw_ellipse", F_draw_ellipse, 5},
    {"draw_ellipse_colour", F_draw_ellipse_colour, 7},
    {"draw_ellipse_color", F_draw_ellipse_colour, 7},
    {"draw_set_circle_precision", F_draw_set_circle_precision, 1},
    {"draw_arrow", F_draw_arrow, 5},
    {"draw_button", F_draw_button, 5},
    {"draw_healthbar", F_draw_healthbar, 11},
    {"draw_primitive_begin", F_draw_primitive_begin, 1},
    {"draw_primitive_begin_texture", F_draw_primitive_begin_texture, 2},
    {"draw_vertex", F_draw_vertex, 2},
    {"draw_vertex_colour", F_draw_vertex_colour, 4},
    {"draw_vertex_color", F_draw_vertex_colour, 4},
    {"draw_vertex_texture", F_draw_vertex_texture, 4},
    {"draw_vertex_texture_color", F_draw_vertex_texture_color, 6},
    {"draw_primitive_end", F_draw_primitive_end, 0},
    {"make_colour_rgb", F_make_colour_rgb, 3},
    {"make_colour", F_make_colour_rgb, 3},
    {"make_color", F_make_colour_rgb, 3},
    {"make_color_rgb", F_make_colour_rgb, 3},
    {"make_colour_hsv", F_make_colour_hsv, 3},
    {"make_color_hsv", F_make_colour_hsv, 3},
    {"colour_get_red", F_colour_get_red, 1},
    {"color_get_red", F_colour_get_red, 1},
    {"colour_get_green", F_colour_get_green, 1},
    {"color_get_green", F_colour_get_green, 1},
    {"colour_get_blue", F_colour_get_blue, 1},
    {"color_get_blue", F_colour_get_blue, 1},
    {"colour_get_hue", F_colour_get_hue, 1},
    {"color_get_hue", F_colour_get_hue, 1},
    {"colour_get_saturation", F_colour_get_saturation, 1},
    {"color_get_saturation", F_colour_get_saturation, 1},
    {"colour_get_value", F_colour_get_value, 1},
    {"color_get_value", F_colour_get_value, 1},
    {"merge_colour", F_merge_colour, 3},
    {"merge_color", F_merge_colour, 3},
};

// The -1 entries are the handlers above that check argc themselves.
const BuiltinDef k3D[] = {
    {"matrix_get", F_matrix_get, -1},
    {"matrix_set", F_matrix_set, -1},
    {"draw_enable_alphablend", F_draw_enable_alphablend, -1},
    {"Korvo_EnableAlphaBlend", F_draw_enable_alphablend, -1},
    {"draw_texture_flush", F_draw_texture_flush, 0},
};

}  // namespace

// Both spans view static arrays, so they stay valid for the whole run.
std::span<const BuiltinDef> Batch_Builtins() { return kGraphic; }
std::span<const BuiltinDef> Batch_3DBuiltins() { return k3D; }
