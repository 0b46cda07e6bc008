// The graphics device on OpenGL 3.3 core. Every target (the back buffer included)
// is a framebuffer object drawn with y flipped, so that memory row 0 is the top row
// as in Direct3D: textures upload top row first, viewports and scissors need no
// conversion and read-backs come out top-down. Present copies the back buffer into
// the window flipped the right way up. The fixed-function pipeline is one
// generated shader (a flat-shaded variant differs only in its interpolation).
// The prototypes are only named in decltype, to type the entry points loaded at run
// time; nothing links against them.
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "platform/gl/gfx_gl.h"
#include "platform/sdl/window_sdl.h"

namespace {

// X-macro naming every GL entry point the device calls. GL expands it twice, once into typed
// members and once into their loading at run time, so a new call needs its name added here.
#define MAVRIN_GL_FUNCS(X)                                                                                           \
  X(glGetString) X(glGetIntegerv) X(glGetError) X(glEnable) X(glDisable) X(glViewport) X(glDepthRange) X(glScissor)  \
  X(glClearColor) X(glClearDepth) X(glClearStencil) X(glClear) X(glColorMask) X(glDepthMask) X(glStencilMask)        \
  X(glDepthFunc) X(glBlendFuncSeparate) X(glBlendEquationSeparate) X(glCullFace) X(glFrontFace) X(glStencilFunc)     \
  X(glStencilOp) X(glPolygonMode) X(glGenTextures) X(glDeleteTextures) X(glBindTexture) X(glTexImage2D)              \
  X(glTexSubImage2D) X(glTexParameteri) X(glActiveTexture) X(glPixelStorei) X(glGenFramebuffers)                     \
  X(glDeleteFramebuffers) X(glBindFramebuffer) X(glFramebufferTexture2D) X(glFramebufferRenderbuffer)                \
  X(glCheckFramebufferStatus) X(glGenRenderbuffers) X(glDeleteRenderbuffers) X(glBindRenderbuffer)                   \
  X(glRenderbufferStorage) X(glBlitFramebuffer) X(glReadPixels) X(glCreateShader) X(glShaderSource)                  \
  X(glCompileShader) X(glGetShaderiv) X(glGetShaderInfoLog) X(glCreateProgram) X(glAttachShader)                     \
  X(glBindAttribLocation) X(glBindFragDataLocation) X(glLinkProgram) X(glGetProgramiv) X(glGetProgramInfoLog)        \
  X(glUseProgram) X(glGetUniformLocation) X(glUniform1i) X(glUniform1f) X(glUniform2f) X(glUniform4f)                \
  X(glUniformMatrix4fv) X(glDeleteProgram) X(glDeleteShader) X(glGenVertexArrays) X(glBindVertexArray)               \
  X(glDeleteVertexArrays) X(glGenBuffers) X(glBindBuffer) X(glBufferData) X(glBufferSubData) X(glDeleteBuffers)      \
  X(glVertexAttribPointer) X(glEnableVertexAttribArray) X(glDisableVertexAttribArray) X(glVertexAttrib4f)            \
  X(glDrawArrays) X(glGenSamplers) X(glDeleteSamplers) X(glBindSampler) X(glSamplerParameteri) X(glProvokingVertex)  \
  X(glFinish)

// Function table filled from SDL_GL_GetProcAddress, each member typed as its prototype through
// decltype. Load stops at the first name that resolves to null and reports that name, leaving the
// later members null. Init calls it only after creating the context.
struct GL {
#define MAVRIN_GL_MEMBER(name) decltype(&::name) name = nullptr;
  MAVRIN_GL_FUNCS(MAVRIN_GL_MEMBER)
#undef MAVRIN_GL_MEMBER
  bool Load(std::string& missing) {
#define MAVRIN_GL_LOAD(fn)                                            \
  fn = reinterpret_cast<decltype(fn)>(SDL_GL_GetProcAddress(#fn));   \
  if (!fn) {                                                          \
    missing = #fn;                                                    \
    return false;                                                     \
  }
    MAVRIN_GL_FUNCS(MAVRIN_GL_LOAD)
#undef MAVRIN_GL_LOAD
    return true;
  }
};

// Fixed attribute slots that BuildProgram binds by name and DrawPrimitiveUP feeds. kNormal and
// kTex1 are bound to no shader input.
enum Attrib : GLuint { kPos = 0, kColour = 1, kTex0 = 2, kNormal = 3, kTex1 = 4 };

// The fixed-function stage 0 (texture-stage operations, alpha test) as GLSL.
const char* kVertexShader = R"(
uniform mat4 uMVP;
uniform vec2 uPixelOffset;
in vec3 aPos;
in vec4 aColour;
in vec2 aTex0;
SHADE_QUALIFIER out vec4 vColour;
out vec2 vTex0;
void main() {
  vec4 p = uMVP * vec4(aPos, 1.0);
  p.xy += uPixelOffset * p.w;   // pixel centres on integer coordinates
  p.y = -p.y;                   // row 0 is the top row of every target
  p.z = 2.0 * p.z - p.w;        // depth 0..1 to OpenGL's -1..1
  gl_Position = p;
  vColour = aColour;
  vTex0 = aTex0;
}
)";

// Arg reads the low four bits of a TA_* value: 2 is the texture, 3 the texture factor, anything
// else the interpolated colour. Op follows TOP_* numbering: 2 and 3 select, 4 modulates, 5 and 6
// modulate times 2 or 4 clamped at 1, and 7 adds clamped at 1. TOP_DISABLE and unknown ops pass
// the vertex colour through. The alpha test rounds alpha to 0-255 and compares it in CMP_*
// numbering; 8 always passes and 1 never does.
const char* kFragmentShader = R"(
uniform sampler2D uTex;
uniform int uTexBound;
uniform int uColorOp, uColorArg1, uColorArg2, uAlphaOp, uAlphaArg1, uAlphaArg2;
uniform vec4 uTexFactor;
uniform int uAlphaFunc;  // 0: alpha test off
uniform float uAlphaRef;
SHADE_QUALIFIER in vec4 vColour;
in vec2 vTex0;
out vec4 fragColour;
vec4 Arg(int a, vec4 tex) {
  int s = a & 15;
  if (s == 2) return tex;
  if (s == 3) return uTexFactor;
  return vColour;  // diffuse, and current at stage 0
}
vec4 Op(int op, vec4 a1, vec4 a2, vec4 diffuse) {
  if (op == 2) return a1;
  if (op == 3) return a2;
  if (op == 4) return a1 * a2;
  if (op == 5) return min(a1 * a2 * 2.0, 1.0);
  if (op == 6) return min(a1 * a2 * 4.0, 1.0);
  if (op == 7) return min(a1 + a2, 1.0);
  return diffuse;  // disabled
}
void main() {
  vec4 tex = uTexBound != 0 ? texture(uTex, vTex0) : vec4(1.0);
  vec3 rgb = Op(uColorOp, Arg(uColorArg1, tex), Arg(uColorArg2, tex), vColour).rgb;
  float a = Op(uAlphaOp, Arg(uAlphaArg1, tex), Arg(uAlphaArg2, tex), vColour).a;
  if (uAlphaFunc != 0) {
    float v = floor(a * 255.0 + 0.5);
    bool pass = uAlphaFunc == 8 || (uAlphaFunc == 2 && v < uAlphaRef) || (uAlphaFunc == 3 && v == uAlphaRef) ||
                (uAlphaFunc == 4 && v <= uAlphaRef) || (uAlphaFunc == 5 && v > uAlphaRef) ||
                (uAlphaFunc == 6 && v != uAlphaRef) || (uAlphaFunc == 7 && v >= uAlphaRef);
    if (!pass) discard;
  }
  fragColour = vec4(rgb, a);
}
)";

// Each uniform's location in Program and its name in the shaders.
#define MAVRIN_GL_UNIFORMS(X)                                                                                 \
  X(mvp, uMVP) X(pixelOffset, uPixelOffset) X(tex, uTex) X(texBound, uTexBound) X(colorOp, uColorOp)          \
  X(colorArg1, uColorArg1) X(colorArg2, uColorArg2) X(alphaOp, uAlphaOp) X(alphaArg1, uAlphaArg1)             \
  X(alphaArg2, uAlphaArg2) X(texFactor, uTexFactor) X(alphaFunc, uAlphaFunc) X(alphaRef, uAlphaRef)

// A linked program with one location per uniform. Each location is -1 until BuildProgram looks it
// up, and GL ignores uniform calls made with location -1.
struct Program {
  GLuint id = 0;
#define MAVRIN_GL_UNIFORM_MEMBER(field, name) GLint field = -1;
  MAVRIN_GL_UNIFORMS(MAVRIN_GL_UNIFORM_MEMBER)
#undef MAVRIN_GL_UNIFORM_MEMBER
};

// One slot of texs_. live marks the slot as occupied. fbo and depth are non-zero only for render
// targets, whose depth is a combined 24-bit depth and 8-bit stencil renderbuffer.
struct TexRec {
  bool live = false;
  GLuint tex = 0, fbo = 0, depth = 0;
  int w = 0, h = 0;
  gfx::TexFormat format = gfx::TexFormat::A8R8G8B8;
  bool renderTarget = false;
  bool extrasAttached = false;  // its framebuffer holds colour attachments beyond the first
};

// The BOTH modes take both factors from one value, with the destination getting the other of
// source alpha and its inverse. Unknown values fall back to ONE for a source and ZERO for a
// destination.
GLenum BlendFactor(uint32_t v, bool src) {
  switch (v) {
    case gfx::BLEND_ZERO: return GL_ZERO;
    case gfx::BLEND_ONE: return GL_ONE;
    case gfx::BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case gfx::BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case gfx::BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case gfx::BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case gfx::BLEND_DESTALPHA: return GL_DST_ALPHA;
    case gfx::BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case gfx::BLEND_DESTCOLOR: return GL_DST_COLOR;
    case gfx::BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case gfx::BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case gfx::BLEND_BOTHSRCALPHA: return src ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
    case gfx::BLEND_BOTHINVSRCALPHA: return src ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    default: return src ? GL_ONE : GL_ZERO;
  }
}

// Unknown operations add.
GLenum BlendOp(uint32_t v) {
  switch (v) {
    case gfx::BLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case gfx::BLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case gfx::BLENDOP_MIN: return GL_MIN;
    case gfx::BLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// Unknown values, like CMP_ALWAYS, always pass.
GLenum CompareFunc(uint32_t v) {
  switch (v) {
    case gfx::CMP_NEVER: return GL_NEVER;
    case gfx::CMP_LESS: return GL_LESS;
    case gfx::CMP_EQUAL: return GL_EQUAL;
    case gfx::CMP_LESSEQUAL: return GL_LEQUAL;
    case gfx::CMP_GREATER: return GL_GREATER;
    case gfx::CMP_NOTEQUAL: return GL_NOTEQUAL;
    case gfx::CMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// The saturating operations map to GL_INCR and GL_DECR, which clamp, and the wrapping ones to the
// _WRAP forms. Unknown values keep the stencil value.
GLenum StencilOp(uint32_t v) {
  switch (v) {
    case gfx::STENCILOP_ZERO: return GL_ZERO;
    case gfx::STENCILOP_REPLACE: return GL_REPLACE;
    case gfx::STENCILOP_INCRSAT: return GL_INCR;
    case gfx::STENCILOP_DECRSAT: return GL_DECR;
    case gfx::STENCILOP_INVERT: return GL_INVERT;
    case gfx::STENCILOP_INCR: return GL_INCR_WRAP;
    case gfx::STENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// Triangle lists and unknown kinds both draw triangles. VertexCount gives 0 for an unknown kind,
// so DrawPrimitiveUP returns before reaching this.
GLenum PrimitiveMode(uint32_t t) {
  switch (t) {
    case gfx::PT_POINTLIST: return GL_POINTS;
    case gfx::PT_LINELIST: return GL_LINES;
    case gfx::PT_LINESTRIP: return GL_LINE_STRIP;
    case gfx::PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case gfx::PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// State is kept in Direct3D terms (rs_, samp_, tss_ and the transforms) and applied lazily: the
// setters mark stateDirty_ and ApplyState pushes everything before the next draw. Texture handles
// are indices into texs_, and 0 is the back buffer.
class GLDevice final : public gfx::Device {
 public:
  // Release does nothing unless a context was created.
  ~GLDevice() override { Release(); }

  // The order matters. The SDL window must exist before the context, the entry points load only
  // once the context is current, and the programs, buffers and samplers need those entry points.
  // Any failure returns false with error set.
  bool Init(int backW, int backH, std::string& error) {
    window_ = Window_SdlWindow();
    if (!window_) {
      error = "no window";
      return false;
    }
    ctx_ = SDL_GL_CreateContext(window_);
    if (!ctx_) {
      error = SDL_GetError();
      return false;
    }
    std::string missing;
    if (!gl_.Load(missing)) {
      error = "OpenGL entry point missing: " + missing;
      return false;
    }
    // A null string from glGetString reads as "?".
    auto str = [&](GLenum e) {
      const GLubyte* s = gl_.glGetString(e);
      return std::string(s ? reinterpret_cast<const char*>(s) : "?");
    };
    renderer_ = str(GL_RENDERER) + " | " + str(GL_VERSION);
    GLint maxTex = 0;
    gl_.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
    maxTexture_ = std::min<int>(maxTex, 8192);  // the texture record packs sizes into 13 bits
    // Slot 0 interpolates colour. Slot 1 is the flat variant, which ApplyState picks for
    // SHADE_FLAT. On failure, shaderLog_ holds the log of whichever step failed.
    if (!BuildProgram(programs_[0], "") || !BuildProgram(programs_[1], "flat")) {
      error = "shader: " + shaderLog_;
      return false;
    }
    gl_.glGenVertexArrays(1, &vao_);
    gl_.glBindVertexArray(vao_);
    gl_.glGenBuffers(1, &vbo_);
    gl_.glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // 4 MiB streaming buffer (4 << 20 = 4194304 bytes); DrawPrimitiveUP grows it when one draw
    // needs more.
    vboSize_ = 4 << 20;
    gl_.glBufferData(GL_ARRAY_BUFFER, vboSize_, nullptr, GL_STREAM_DRAW);
    // One sampler object per stage, bound to its unit once here. ApplySampler later changes their
    // parameters in place, so the stage bindings never need redoing.
    gl_.glGenSamplers(gfx::kStages, samplers_);
    for (int s = 0; s < gfx::kStages; ++s) gl_.glBindSampler(s, samplers_[s]);
    gl_.glDisable(GL_DITHER);
    gl_.glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);  // flat shading takes the first vertex's colour
    gl_.glFrontFace(GL_CCW);  // clockwise on a y-down target, as Direct3D's front faces
    // Rows are tightly packed for uploads and read-backs, whatever their width.
    gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_.glPixelStorei(GL_PACK_ALIGNMENT, 1);

    // Slot 0 is reserved for the back buffer before anything else is created, so CreateTexture
    // never hands out handle 0.
    texs_.resize(1);
    // Loads the Direct3D fresh-device defaults into every table, then ApplySampler pushes each
    // stage's sampler defaults to GL.
    for (uint32_t s = 0; s < gfx::RS_COUNT; ++s) rs_[s] = gfx::DefaultRenderState(s);
    for (int st = 0; st < gfx::kStages; ++st) {
      for (uint32_t s = 0; s < gfx::SAMP_COUNT; ++s) samp_[st][s] = gfx::DefaultSamplerState(s);
      for (uint32_t s = 0; s < gfx::TSS_COUNT; ++s) tss_[st][s] = gfx::DefaultTextureStageState(st, s);
      ApplySampler(st);
    }
    // Creates the back buffer in slot 0. A size below 1 or above maxTexture_ fails the whole Init.
    if (!ResizeBackBuffer(backW, backH)) {
      error = "cannot create the back buffer";
      return false;
    }
    // Binds the back buffer and sets the viewport to its full size.
    SetRenderTarget(0);
    // Starts without waiting for the vertical blank; SetPresentInterval changes this.
    SDL_GL_SetSwapInterval(0);
    return true;
  }

  std::string Renderer() const override { return renderer_; }
  int MaxTextureSize() const override { return maxTexture_; }

  // The new buffer is made before the old one is freed, so a failure leaves the old back buffer in
  // place. Contents are not carried over. When the back buffer is the target, rebinding it also
  // resets the viewport to the new size.
  bool ResizeBackBuffer(int w, int h) override {
    if (w <= 0 || h <= 0 || w > maxTexture_ || h > maxTexture_) return false;
    TexRec rec;
    if (!MakeTexture(rec, w, h, gfx::TexFormat::A8R8G8B8, true)) return false;
    FreeRec(texs_[0]);
    texs_[0] = rec;
    if (target_ == 0) SetRenderTarget(0);
    return true;
  }
  int BackBufferWidth() const override { return texs_[0].w; }
  int BackBufferHeight() const override { return texs_[0].h; }

  // Any positive interval becomes 1, a wait for one vertical blank.
  void SetPresentInterval(int interval) override { SDL_GL_SetSwapInterval(interval > 0 ? 1 : 0); }

  // This is the only place the window's own framebuffer is drawn to. The back buffer's colour is
  // blitted into it, scaled linearly when the drawable size differs from the back buffer and
  // copied with nearest sampling when the sizes match.
  void Present() override {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    const TexRec& b = texs_[0];
    gl_.glBindFramebuffer(GL_READ_FRAMEBUFFER, b.fbo);
    gl_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Scissor and colour mask apply to blits too, so both are reset here; stateDirty_ makes the
    // next draw restore them.
    gl_.glDisable(GL_SCISSOR_TEST);
    gl_.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Flipped: the window shows its row 0 at the bottom.
    gl_.glBlitFramebuffer(0, 0, b.w, b.h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                          (dw == b.w && dh == b.h) ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(window_);
    stats_.presents++;
    // The window framebuffer was bound for drawing, so the current target is rebound.
    BindTarget();
    stateDirty_ = true;
  }

  // The lowest free slot above 0 is reused before texs_ grows, so handles of freed textures come
  // back. Example: with slots 1 to 3 live and slot 2 freed, the next texture gets handle 2.
  gfx::Texture CreateTexture(int w, int h, gfx::TexFormat format, bool rt) override {
    if (w <= 0 || h <= 0 || w > maxTexture_ || h > maxTexture_) return 0;
    TexRec rec;
    if (!MakeTexture(rec, w, h, format, rt)) return 0;
    for (size_t i = 1; i < texs_.size(); ++i)
      if (!texs_[i].live) {
        texs_[i] = rec;
        return static_cast<gfx::Texture>(i);
      }
    texs_.push_back(rec);
    return static_cast<gfx::Texture>(texs_.size() - 1);
  }

  // The rectangle must lie inside the texture, and the back buffer (handle 0) cannot be uploaded
  // to. pitch becomes a row length in pixels, so it must be a whole number of pixels: 1024-byte
  // rows of A8R8G8B8 are 256 pixels. The first row given lands on row y.
  bool UploadTexture(gfx::Texture t, int x, int y, int w, int h, const void* pixels, int pitch) override {
    TexRec* r = Rec(t);
    if (!r || t == 0 || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > r->w || y + h > r->h) return false;
    int bpp = gfx::BytesPerPixel(r->format);
    if (pitch <= 0 || pitch % bpp != 0) return false;
    GLenum fmt, type;
    Transfer(r->format, fmt, type);
    // Binding on the scratch unit leaves every stage's bound texture untouched.
    gl_.glActiveTexture(GL_TEXTURE0 + kScratchUnit);
    gl_.glBindTexture(GL_TEXTURE_2D, r->tex);
    gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / bpp);
    gl_.glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, fmt, type, pixels);
    // Resets the row length so later uploads and MakeTexture read tightly packed rows.
    gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl_.glBindTexture(GL_TEXTURE_2D, 0);
    stats_.textureUploads++;
    // True only if GL reports no error.
    return gl_.glGetError() == GL_NO_ERROR;
  }

  // Every stage and extra slot holding the texture is cleared before its GL objects are deleted.
  // If it is the target, the back buffer becomes the target; otherwise BindTarget removes it from
  // the current framebuffer's further attachments.
  void FreeTexture(gfx::Texture t) override {
    TexRec* r = Rec(t);
    if (!r || t == 0) return;
    for (int s = 0; s < gfx::kStages; ++s)
      if (bound_[s] == t) SetTexture(s, 0);
    for (int s = 1; s < gfx::kTargetSlots; ++s)
      if (extra_[s] == t) extra_[s] = 0;
    if (target_ == t) SetRenderTarget(0);
    else BindTarget();
    // Resetting the record to an empty TexRec marks the slot free for CreateTexture.
    FreeRec(*r);
  }

  // Also answers for the back buffer in slot 0.
  bool TextureSize(gfx::Texture t, int& w, int& h) const override {
    if (t >= texs_.size() || !texs_[t].live) return false;
    w = texs_[t].w;
    h = texs_[t].h;
    return true;
  }

  // A handle that is not a live render target falls back to the back buffer. The old target's
  // framebuffer drops its further attachments first, because BindTarget only touches the new one.
  // Then the viewport is reset to cover the whole new target.
  void SetRenderTarget(gfx::Texture t) override {
    TexRec* r = Rec(t);
    if (!r || !r->renderTarget) t = 0;
    if (t != target_ && texs_[target_].extrasAttached) {  // the old framebuffer lets go of the further targets
      gl_.glBindFramebuffer(GL_FRAMEBUFFER, texs_[target_].fbo);
      for (int s = 1; s < gfx::kTargetSlots; ++s)
        gl_.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + s, GL_TEXTURE_2D, 0, 0);
      texs_[target_].extrasAttached = false;
    }
    target_ = t;
    BindTarget();
    SetViewport({0, 0, texs_[t].w, texs_[t].h, 0, 1});
  }
  gfx::Texture RenderTarget() const override { return target_; }

  // Slot 0 and out-of-range slots are ignored. A handle that is not a live render target clears
  // the slot. BindTarget attaches the new texture to the current target's framebuffer at once.
  void SetExtraRenderTarget(int slot, gfx::Texture t) override {
    if (slot <= 0 || slot >= gfx::kTargetSlots) return;
    TexRec* r = Rec(t);
    extra_[slot] = r && r->renderTarget && t != 0 ? t : 0;
    BindTarget();
  }
  gfx::Texture ExtraRenderTarget(int slot) const override {
    return slot > 0 && slot < gfx::kTargetSlots ? extra_[slot] : 0;
  }

  // A rectangle that does not fit inside both targets is rejected, not cut. Both handles must be
  // live render targets; the back buffer counts as one.
  bool CopyRect(gfx::Texture src, int sx, int sy, int w, int h, gfx::Texture dst, int dx, int dy) override {
    TexRec* s = Rec(src);
    TexRec* d = Rec(dst);
    if (!s || !d || !s->renderTarget || !d->renderTarget || w <= 0 || h <= 0 || sx < 0 || sy < 0 || dx < 0 ||
        dy < 0 || sx + w > s->w || sy + h > s->h || dx + w > d->w || dy + h > d->h)
      return false;
    // Pending GL errors are drained so that the final check reports only this copy.
    while (gl_.glGetError() != GL_NO_ERROR) {
    }
    gl_.glDisable(GL_SCISSOR_TEST);
    gl_.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    stateDirty_ = true;
    if (src == dst) {  // overlapping blits within one framebuffer are undefined: go through a copy
      TexRec tmp;
      // A temporary A8R8G8B8 target of the rectangle's size, freed after both blits; making it
      // also rebinds the current target.
      if (!MakeTexture(tmp, w, h, gfx::TexFormat::A8R8G8B8, true)) return false;
      Blit(texs_[src].fbo, sx, sy, tmp.fbo, 0, 0, w, h);
      Blit(tmp.fbo, 0, 0, texs_[dst].fbo, dx, dy, w, h);
      FreeRec(tmp);
    } else {
      Blit(s->fbo, sx, sy, d->fbo, dx, dy, w, h);
    }
    // The blits left the read and draw bindings on other framebuffers; binding GL_FRAMEBUFFER
    // resets both to the target.
    BindTarget();
    return gl_.glGetError() == GL_NO_ERROR;
  }

  // Counting starts at slot 1, which leaves out the back buffer.
  int LiveTextureCount() const override {
    int n = 0;
    for (size_t i = 1; i < texs_.size(); ++i) n += texs_[i].live;
    return n;
  }

  // No conversion is needed because every target is drawn with y flipped. Negative sizes are
  // clamped to 0 for GL, but viewport_ keeps them as given, and ApplyState treats them as 1 when
  // it computes the pixel offset.
  void SetViewport(const gfx::Viewport& vp) override {
    viewport_ = vp;
    gl_.glViewport(vp.x, vp.y, std::max(vp.width, 0), std::max(vp.height, 0));
    gl_.glDepthRange(vp.minZ, vp.maxZ);
  }
  gfx::Viewport GetViewport() const override { return viewport_; }

  // Each requested buffer's write mask is opened first, because GL clears through the masks. argb
  // is split into normalized floats: 0x80FF0000 gives red 1.0, green 0, blue 0 and alpha 128/255.
  // Only the low 8 bits of stencil are used, matching the 8-bit stencil buffer.
  void Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) override {
    GLbitfield mask = 0;
    if (flags & gfx::CLEAR_TARGET) {
      mask |= GL_COLOR_BUFFER_BIT;
      gl_.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      gl_.glClearColor(((argb >> 16) & 255) / 255.0f, ((argb >> 8) & 255) / 255.0f, (argb & 255) / 255.0f,
                       (argb >> 24) / 255.0f);
    }
    if (flags & gfx::CLEAR_ZBUFFER) {
      mask |= GL_DEPTH_BUFFER_BIT;
      gl_.glDepthMask(GL_TRUE);
      gl_.glClearDepth(z);
    }
    if (flags & gfx::CLEAR_STENCIL) {
      mask |= GL_STENCIL_BUFFER_BIT;
      gl_.glStencilMask(0xFF);
      gl_.glClearStencil(static_cast<GLint>(stencil & 0xFF));
    }
    if (!mask) return;
    // A clear covers the viewport only, as in Direct3D.
    gl_.glEnable(GL_SCISSOR_TEST);
    gl_.glScissor(viewport_.x, viewport_.y, std::max(viewport_.width, 0), std::max(viewport_.height, 0));
    gl_.glClear(mask);
    stateDirty_ = true;  // masks and scissor are restored at the next draw
  }

  // Out-of-range states are dropped. Any in-range value is stored, even for a state nothing reads,
  // so GetRenderState returns it.
  void SetRenderState(uint32_t state, uint32_t value) override {
    if (state >= gfx::RS_COUNT) return;
    rs_[state] = value;
    stateDirty_ = true;
  }
  uint32_t GetRenderState(uint32_t state) const override { return state < gfx::RS_COUNT ? rs_[state] : 0; }

  // Unlike the other setters, this one goes straight to the stage's GL sampler object. An
  // unchanged value skips the update.
  void SetSamplerState(int stage, uint32_t state, uint32_t value) override {
    if (stage < 0 || stage >= gfx::kStages || state >= gfx::SAMP_COUNT) return;
    if (samp_[stage][state] == value) return;
    samp_[stage][state] = value;
    ApplySampler(stage);
  }
  uint32_t GetSamplerState(int stage, uint32_t state) const override {
    return stage >= 0 && stage < gfx::kStages && state < gfx::SAMP_COUNT ? samp_[stage][state] : 0;
  }
  // Every stage is stored, but ApplyState reads only stage 0.
  void SetTextureStageState(int stage, uint32_t state, uint32_t value) override {
    if (stage < 0 || stage >= gfx::kStages || state >= gfx::TSS_COUNT) return;
    tss_[stage][state] = value;
    stateDirty_ = true;
  }
  uint32_t GetTextureStageState(int stage, uint32_t state) const override {
    return stage >= 0 && stage < gfx::kStages && state < gfx::TSS_COUNT ? tss_[stage][state] : 0;
  }

  // Only world, view and projection are kept. Other transform indices are ignored and read back as
  // the identity.
  void SetTransform(uint32_t which, const gfx::Matrix& m) override {
    if (which == gfx::TS_WORLD) world_ = m;
    else if (which == gfx::TS_VIEW) view_ = m;
    else if (which == gfx::TS_PROJECTION) proj_ = m;
    else return;
    stateDirty_ = true;
  }
  gfx::Matrix GetTransform(uint32_t which) const override {
    return which == gfx::TS_WORLD ? world_ : which == gfx::TS_VIEW ? view_ : which == gfx::TS_PROJECTION ? proj_
                                                                                                        : gfx::Matrix{};
  }

  // An invalid or freed handle, or the back buffer, unbinds the stage. textureChanges counts only
  // real changes. The bind happens at once on the stage's unit, but the shader samples only stage
  // 0.
  void SetTexture(int stage, gfx::Texture t) override {
    if (stage < 0 || stage >= gfx::kStages) return;
    TexRec* r = Rec(t);
    if (!r || t == 0 || r->tex == 0) t = 0;
    if (bound_[stage] != t) stats_.textureChanges++;
    bound_[stage] = t;
    gl_.glActiveTexture(GL_TEXTURE0 + stage);
    gl_.glBindTexture(GL_TEXTURE_2D, t ? texs_[t].tex : 0);
    stateDirty_ = true;
  }

  // Copies the vertices into vbo_ at vboUsed_, then points the attributes at that offset. Nothing
  // is drawn for zero vertices, null data, a format without a position, or a stride smaller than
  // the format's size.
  void DrawPrimitiveUP(uint32_t primType, uint32_t primCount, const void* vertices, uint32_t stride,
                       uint32_t fvf) override {
    uint32_t count = gfx::VertexCount(primType, primCount);
    if (!count || !vertices || !(fvf & gfx::FVF_XYZ) || stride < gfx::FvfStride(fvf)) return;
    size_t bytes = static_cast<size_t>(count) * stride;
    gl_.glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // A draw bigger than the whole buffer reallocates it at twice the draw's size. Example: a 6
    // MiB draw with the 4 MiB buffer makes a 12 MiB buffer and writes at offset 0.
    if (bytes > vboSize_) {
      vboSize_ = bytes * 2;
      gl_.glBufferData(GL_ARRAY_BUFFER, vboSize_, nullptr, GL_STREAM_DRAW);
      vboUsed_ = 0;
    } else if (vboUsed_ + bytes > vboSize_) {
      gl_.glBufferData(GL_ARRAY_BUFFER, vboSize_, nullptr, GL_STREAM_DRAW);  // orphan: no wait on the GPU
      vboUsed_ = 0;
    }
    gl_.glBufferSubData(GL_ARRAY_BUFFER, vboUsed_, bytes, vertices);
    size_t base = vboUsed_;
    // The next offset is rounded up to a multiple of 16 bytes: a 24-byte draw at offset 0 puts the
    // next draw at 32.
    vboUsed_ += (bytes + 15) & ~size_t(15);

    // Pushes any changed state, including the program choice, before the attributes are set up and
    // the draw is made.
    ApplyState();
    // Attribute pointers are byte offsets into the bound vbo_, counted from this draw's base.
    auto at = [&](size_t off) { return reinterpret_cast<const void*>(base + off); };
    size_t off = 0;
    // Attributes follow the format's layout: position, then normal, diffuse colour and the first
    // coordinate pair. Each one present advances off.
    gl_.glEnableVertexAttribArray(kPos);
    gl_.glVertexAttribPointer(kPos, 3, GL_FLOAT, GL_FALSE, stride, at(off));
    off += 12;
    if (fvf & gfx::FVF_NORMAL) {
      gl_.glEnableVertexAttribArray(kNormal);
      gl_.glVertexAttribPointer(kNormal, 3, GL_FLOAT, GL_FALSE, stride, at(off));
      off += 12;
    } else {
      gl_.glDisableVertexAttribArray(kNormal);
    }
    if (fvf & gfx::FVF_DIFFUSE) {
      gl_.glEnableVertexAttribArray(kColour);
      // 0xAARRGGBB words are B, G, R, A in memory.
      gl_.glVertexAttribPointer(kColour, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(off));
      off += 4;
    } else {
      gl_.glDisableVertexAttribArray(kColour);
      // Without a per-vertex colour, the attribute reads constant white, so modulating with it
      // leaves the texture colour as it is.
      gl_.glVertexAttrib4f(kColour, 1, 1, 1, 1);
    }
    // Only the first coordinate pair is fed to the shader. Further pairs count towards the stride
    // but are never read.
    uint32_t texCount = (fvf >> 8) & 0xF;
    if (texCount >= 1) {
      gl_.glEnableVertexAttribArray(kTex0);
      gl_.glVertexAttribPointer(kTex0, 2, GL_FLOAT, GL_FALSE, stride, at(off));
    } else {
      gl_.glDisableVertexAttribArray(kTex0);
      // Without coordinates, every vertex samples at (0, 0).
      gl_.glVertexAttrib4f(kTex0, 0, 0, 0, 1);
    }
    gl_.glDrawArrays(PrimitiveMode(primType), 0, static_cast<GLsizei>(count));
    stats_.drawCalls++;
    // primitives grows by primCount, not by the vertex count.
    stats_.primitives += primCount;
  }

  // Only render targets, the back buffer included, can be read, and out must hold w * h words.
  // Rows come out top first because row 0 of every target is its top row. GL_BGRA bytes read as
  // 0xAARRGGBB words on a little-endian machine.
  bool ReadPixels(gfx::Texture t, int x, int y, int w, int h, uint32_t* out) override {
    TexRec* r = Rec(t);
    if (!r || !r->renderTarget || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > r->w || y + h > r->h) return false;
    gl_.glBindFramebuffer(GL_READ_FRAMEBUFFER, r->fbo);
    gl_.glReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, out);
    BindTarget();
    return gl_.glGetError() == GL_NO_ERROR;
  }

 private:
  // Unit 8 is one past every stage that SetTexture binds.
  static constexpr int kScratchUnit = gfx::kStages;  // uploads never disturb a bound stage

  // Null for an out-of-range or freed handle; handle 0 gives the back buffer.
  TexRec* Rec(gfx::Texture t) { return t < texs_.size() && texs_[t].live ? &texs_[t] : nullptr; }

  // Slot 0's framebuffer with the further targets as its colour attachments 1-3.
  // The fixed-function program writes colour 0 only, so the draw buffers stay at
  // the first attachment; programs with more outputs select more.
  void BindTarget() {
    TexRec& t = texs_[target_];
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    bool any = false;
    // An extra slot holding the target itself counts as empty and is attached as none.
    for (int s = 1; s < gfx::kTargetSlots; ++s) any |= extra_[s] != 0 && extra_[s] != target_;
    // With nothing to attach or detach, the plain framebuffer is already right, so the usual
    // single-target bind costs one call.
    if (!any && !t.extrasAttached) return;
    for (int s = 1; s < gfx::kTargetSlots; ++s) {
      gfx::Texture e = extra_[s] != target_ ? extra_[s] : 0;
      gl_.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + s, GL_TEXTURE_2D, e ? texs_[e].tex : 0, 0);
    }
    // Records whether any further attachment is now in place, so a later bind knows it has
    // something to clear.
    t.extrasAttached = any;
  }

  // With equal source and destination sizes, nearest sampling copies pixels unscaled. The caller
  // restores the bindings.
  void Blit(GLuint from, int sx, int sy, GLuint to, int dx, int dy, int w, int h) {
    gl_.glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    gl_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    gl_.glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }

  // Client-side layout of each format. 32-bit pixels go as BGRA bytes (0xAARRGGBB words), A4R4G4B4
  // words as reversed 4444 BGRA (0xARGB words), and the float formats as a single red channel.
  static void Transfer(gfx::TexFormat f, GLenum& fmt, GLenum& type) {
    switch (f) {
      case gfx::TexFormat::A4R4G4B4: fmt = GL_BGRA; type = GL_UNSIGNED_SHORT_4_4_4_4_REV; return;
      case gfx::TexFormat::R16F: fmt = GL_RED; type = GL_HALF_FLOAT; return;
      case gfx::TexFormat::R32F: fmt = GL_RED; type = GL_FLOAT; return;
      default: fmt = GL_BGRA; type = GL_UNSIGNED_BYTE; return;
    }
  }

  // Fills rec with a single-level texture, plus a framebuffer and depth-stencil renderbuffer when
  // rt is set. Errors are drained first so the checks after allocation see only this texture's
  // errors. On any failure the objects made so far are freed and rec is left empty.
  bool MakeTexture(TexRec& rec, int w, int h, gfx::TexFormat format, bool rt) {
    while (gl_.glGetError() != GL_NO_ERROR) {
    }
    GLenum internal = format == gfx::TexFormat::A4R4G4B4 ? GL_RGBA4
                      : format == gfx::TexFormat::R16F   ? GL_R16F
                      : format == gfx::TexFormat::R32F   ? GL_R32F
                                                         : GL_RGBA8;
    GLenum fmt, type;
    Transfer(format, fmt, type);
    rec = TexRec{};
    rec.w = w;
    rec.h = h;
    rec.format = format;
    rec.renderTarget = rt;
    gl_.glGenTextures(1, &rec.tex);
    gl_.glActiveTexture(GL_TEXTURE0 + kScratchUnit);
    gl_.glBindTexture(GL_TEXTURE_2D, rec.tex);
    // Limits the texture to its one level, so it is complete whatever minification filter samples
    // it.
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (format == gfx::TexFormat::R16F || format == gfx::TexFormat::R32F) {
      // Direct3D reads single-channel formats as (r, 1, 1, 1).
      gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
      gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
      gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    // Allocates storage without data, so the contents stay undefined until uploaded, drawn or
    // cleared.
    gl_.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, fmt, type, nullptr);
    gl_.glBindTexture(GL_TEXTURE_2D, 0);
    // Marked live before the error check so that FreeRec deletes it on failure.
    rec.live = true;
    if (gl_.glGetError() != GL_NO_ERROR) {
      FreeRec(rec);
      return false;
    }
    if (rt) {
      gl_.glGenRenderbuffers(1, &rec.depth);
      gl_.glBindRenderbuffer(GL_RENDERBUFFER, rec.depth);
      gl_.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
      gl_.glGenFramebuffers(1, &rec.fbo);
      gl_.glBindFramebuffer(GL_FRAMEBUFFER, rec.fbo);
      gl_.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rec.tex, 0);
      gl_.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rec.depth);
      bool ok = gl_.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
      // Creating the framebuffer left it bound, so the current target is rebound. This is skipped
      // while slot 0 is not yet live, as when Init makes the first back buffer.
      if (!texs_.empty() && texs_[target_].live) BindTarget();
      if (!ok || gl_.glGetError() != GL_NO_ERROR) {
        FreeRec(rec);
        return false;
      }
    }
    return true;
  }

  // Deletes only the objects that exist, then resets the record, which frees the slot; a second
  // call does nothing.
  void FreeRec(TexRec& r) {
    if (!r.live) return;
    if (r.fbo) gl_.glDeleteFramebuffers(1, &r.fbo);
    if (r.depth) gl_.glDeleteRenderbuffers(1, &r.depth);
    if (r.tex) gl_.glDeleteTextures(1, &r.tex);
    r = TexRec{};
  }

  // Pushes one stage's address and filter states to its sampler. Clamp, mirror and border map to
  // the matching GL modes, and anything else repeats. Linear and anisotropic filter linearly,
  // while point and none use nearest sampling. SAMP_ADDRESSW is not applied.
  void ApplySampler(int st) {
    GLuint s = samplers_[st];
    auto wrap = [](uint32_t v) -> GLint {
      return v == gfx::TADDRESS_CLAMP    ? GL_CLAMP_TO_EDGE
             : v == gfx::TADDRESS_MIRROR ? GL_MIRRORED_REPEAT
             : v == gfx::TADDRESS_BORDER ? GL_CLAMP_TO_BORDER
                                         : GL_REPEAT;
    };
    auto filter = [](uint32_t v) -> GLint { return v >= gfx::TEXF_LINEAR ? GL_LINEAR : GL_NEAREST; };
    gl_.glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap(samp_[st][gfx::SAMP_ADDRESSU]));
    gl_.glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap(samp_[st][gfx::SAMP_ADDRESSV]));
    gl_.glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, filter(samp_[st][gfx::SAMP_MAGFILTER]));
    // One level per texture: the mip filter has nothing to choose from.
    gl_.glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, filter(samp_[st][gfx::SAMP_MINFILTER]));
  }

  // Pushes the whole Direct3D state to GL in one go, and only when a setter, clear, copy or
  // present has marked it dirty.
  void ApplyState() {
    if (!stateDirty_) return;
    stateDirty_ = false;
    // SHADE_FLAT selects the flat program; Gouraud and any other value select the smooth one.
    const Program& p = programs_[rs_[gfx::RS_SHADEMODE] == gfx::SHADE_FLAT ? 1 : 0];
    gl_.glUseProgram(p.id);
    // World, then view, then projection, so a vertex becomes v * W * V * P.
    gfx::Matrix mvp = gfx::Multiply(gfx::Multiply(world_, view_), proj_);
    // Row-vector matrices read as column-major are their transpose: uMVP * v == v * M.
    gl_.glUniformMatrix4fv(p.mvp, 1, GL_FALSE, mvp.m);
    // The offset shifts each vertex by half a pixel, because clip space spans 2 units across the
    // viewport. Example: at 800 wide, x moves by 1/800, which is half of a 2/800 pixel. A zero or
    // negative size uses 1 to avoid dividing by zero.
    float vw = viewport_.width > 0 ? static_cast<float>(viewport_.width) : 1.0f;
    float vh = viewport_.height > 0 ? static_cast<float>(viewport_.height) : 1.0f;
    gl_.glUniform2f(p.pixelOffset, 1.0f / vw, -1.0f / vh);
    // Only stage 0's texture decides whether the shader samples at all.
    gl_.glUniform1i(p.texBound, bound_[0] != 0);
    gl_.glUniform1i(p.colorOp, static_cast<GLint>(tss_[0][gfx::TSS_COLOROP]));
    gl_.glUniform1i(p.colorArg1, static_cast<GLint>(tss_[0][gfx::TSS_COLORARG1]));
    gl_.glUniform1i(p.colorArg2, static_cast<GLint>(tss_[0][gfx::TSS_COLORARG2]));
    gl_.glUniform1i(p.alphaOp, static_cast<GLint>(tss_[0][gfx::TSS_ALPHAOP]));
    gl_.glUniform1i(p.alphaArg1, static_cast<GLint>(tss_[0][gfx::TSS_ALPHAARG1]));
    gl_.glUniform1i(p.alphaArg2, static_cast<GLint>(tss_[0][gfx::TSS_ALPHAARG2]));
    // The texture factor goes as normalized RGBA: 0xFF808080 gives grey at about 0.5 with alpha 1.
    uint32_t tf = rs_[gfx::RS_TEXTUREFACTOR];
    gl_.glUniform4f(p.texFactor, ((tf >> 16) & 255) / 255.0f, ((tf >> 8) & 255) / 255.0f, (tf & 255) / 255.0f,
                    (tf >> 24) / 255.0f);
    // A disabled alpha test sends 0, which the shader reads as off. The reference keeps its low 8
    // bits, the same 0-255 scale as the rounded alpha.
    gl_.glUniform1i(p.alphaFunc, rs_[gfx::RS_ALPHATESTENABLE] ? static_cast<GLint>(rs_[gfx::RS_ALPHAFUNC]) : 0);
    gl_.glUniform1f(p.alphaRef, static_cast<float>(rs_[gfx::RS_ALPHAREF] & 0xFF));

    auto enable = [&](GLenum cap, bool on) { on ? gl_.glEnable(cap) : gl_.glDisable(cap); };
    enable(GL_DEPTH_TEST, rs_[gfx::RS_ZENABLE] != 0);
    gl_.glDepthFunc(CompareFunc(rs_[gfx::RS_ZFUNC]));
    gl_.glDepthMask(rs_[gfx::RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    enable(GL_BLEND, rs_[gfx::RS_ALPHABLENDENABLE] != 0);
    bool separate = rs_[gfx::RS_SEPARATEALPHABLENDENABLE] != 0;
    uint32_t sb = rs_[gfx::RS_SRCBLEND], db = rs_[gfx::RS_DESTBLEND];
    // A BOTH mode sets both factors from the source state, overriding the destination value.
    if (sb == gfx::BLEND_BOTHSRCALPHA || sb == gfx::BLEND_BOTHINVSRCALPHA) db = sb;
    // Without separate alpha blending, the alpha factors and equation copy the colour ones.
    uint32_t sa = separate ? rs_[gfx::RS_SRCBLENDALPHA] : sb, da = separate ? rs_[gfx::RS_DESTBLENDALPHA] : db;
    gl_.glBlendFuncSeparate(BlendFactor(sb, true), BlendFactor(db, false), BlendFactor(sa, true),
                            BlendFactor(da, false));
    gl_.glBlendEquationSeparate(BlendOp(rs_[gfx::RS_BLENDOP]),
                                BlendOp(separate ? rs_[gfx::RS_BLENDOPALPHA] : rs_[gfx::RS_BLENDOP]));
    uint32_t cull = rs_[gfx::RS_CULLMODE];
    // Front faces are clockwise on the flipped targets, so CULL_CW culls GL front faces and
    // CULL_CCW culls back faces. CULL_NONE and any other value disable culling.
    enable(GL_CULL_FACE, cull == gfx::CULL_CW || cull == gfx::CULL_CCW);
    gl_.glCullFace(cull == gfx::CULL_CW ? GL_FRONT : GL_BACK);
    uint32_t cw = rs_[gfx::RS_COLORWRITEENABLE];
    // Bits 0 to 3 enable red, green, blue and alpha; the default 0xF writes all four.
    gl_.glColorMask(cw & 1 ? GL_TRUE : GL_FALSE, cw & 2 ? GL_TRUE : GL_FALSE, cw & 4 ? GL_TRUE : GL_FALSE,
                    cw & 8 ? GL_TRUE : GL_FALSE);
    enable(GL_STENCIL_TEST, rs_[gfx::RS_STENCILENABLE] != 0);
    // The reference is cut to 8 bits. The masks are passed whole, and GL uses their low bits for
    // the 8-bit stencil.
    gl_.glStencilFunc(CompareFunc(rs_[gfx::RS_STENCILFUNC]), static_cast<GLint>(rs_[gfx::RS_STENCILREF] & 0xFF),
                      rs_[gfx::RS_STENCILMASK]);
    gl_.glStencilOp(StencilOp(rs_[gfx::RS_STENCILFAIL]), StencilOp(rs_[gfx::RS_STENCILZFAIL]),
                    StencilOp(rs_[gfx::RS_STENCILPASS]));
    gl_.glStencilMask(rs_[gfx::RS_STENCILWRITEMASK]);
    uint32_t fill = rs_[gfx::RS_FILLMODE];
    // Fill mode 1 draws points and 2 wireframe; 3 and every other value fill.
    gl_.glPolygonMode(GL_FRONT_AND_BACK, fill == 1 ? GL_POINT : fill == 2 ? GL_LINE : GL_FILL);
    // The scissor rectangle itself belongs to the batcher; a clear leaves it on.
    enable(GL_SCISSOR_TEST, false);
  }

  // Compiles both shaders with SHADE_QUALIFIER defined as flat for the flat variant and empty
  // otherwise. Attribute and output locations are bound before linking, since they take effect
  // only at link time; then every uniform is looked up. On failure the compile or link log is left
  // in shaderLog_.
  bool BuildProgram(Program& p, const char* variant) {
    std::string qual = std::strcmp(variant, "flat") == 0 ? "flat" : "";
    auto build = [&](GLenum kind, const char* body) -> GLuint {
      std::string src = "#version 330 core\n#define SHADE_QUALIFIER " + qual + "\n" + body;
      GLuint s = gl_.glCreateShader(kind);
      const char* text = src.c_str();
      gl_.glShaderSource(s, 1, &text, nullptr);
      gl_.glCompileShader(s);
      GLint ok = 0;
      gl_.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
      if (!ok) {
        char log[1024] = {};
        gl_.glGetShaderInfoLog(s, sizeof log, nullptr, log);
        shaderLog_ = log;
        gl_.glDeleteShader(s);
        return 0;
      }
      return s;
    };
    GLuint vs = build(GL_VERTEX_SHADER, kVertexShader);
    // The fragment shader is compiled only if the vertex shader compiled.
    GLuint fs = vs ? build(GL_FRAGMENT_SHADER, kFragmentShader) : 0;
    if (!vs || !fs) return false;
    p.id = gl_.glCreateProgram();
    gl_.glAttachShader(p.id, vs);
    gl_.glAttachShader(p.id, fs);
    gl_.glBindAttribLocation(p.id, kPos, "aPos");
    gl_.glBindAttribLocation(p.id, kColour, "aColour");
    gl_.glBindAttribLocation(p.id, kTex0, "aTex0");
    gl_.glBindFragDataLocation(p.id, 0, "fragColour");
    gl_.glLinkProgram(p.id);
    // Linked shaders can be deleted; GL keeps them while they stay attached to the program.
    gl_.glDeleteShader(vs);
    gl_.glDeleteShader(fs);
    GLint ok = 0;
    gl_.glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[1024] = {};
      gl_.glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
      shaderLog_ = log;
      return false;
    }
#define MAVRIN_GL_UNIFORM_LOOKUP(field, name) p.field = gl_.glGetUniformLocation(p.id, #name);
    MAVRIN_GL_UNIFORMS(MAVRIN_GL_UNIFORM_LOOKUP)
#undef MAVRIN_GL_UNIFORM_LOOKUP
    gl_.glUseProgram(p.id);
    // Fixes the sampler uniform to texture unit 0, the unit of stage 0, and leaves this program in
    // use.
    gl_.glUniform1i(p.tex, 0);
    return true;
  }

  // Frees every GL object while the context still exists, then deletes the context. The samplers
  // are deleted only if their entry point was loaded.
  void Release() {
    if (!ctx_) return;
    for (auto& r : texs_) FreeRec(r);
    if (gl_.glDeleteSamplers) gl_.glDeleteSamplers(gfx::kStages, samplers_);
    if (vbo_) gl_.glDeleteBuffers(1, &vbo_);
    if (vao_) gl_.glDeleteVertexArrays(1, &vao_);
    for (auto& p : programs_)
      if (p.id) gl_.glDeleteProgram(p.id);
    SDL_GL_DeleteContext(ctx_);
    ctx_ = nullptr;
  }

  GL gl_;
  SDL_Window* window_ = nullptr;
  SDL_GLContext ctx_ = nullptr;
  std::string renderer_, shaderLog_;
  int maxTexture_ = 0;
  Program programs_[2];
  GLuint vao_ = 0, vbo_ = 0;
  // vboSize_ is the buffer's allocated size in bytes; vboUsed_ is the offset where the next draw's
  // vertices go.
  size_t vboSize_ = 0, vboUsed_ = 0;
  GLuint samplers_[gfx::kStages] = {};
  std::vector<TexRec> texs_;  // [0] = back buffer
  // Index in texs_ of the slot-0 target.
  gfx::Texture target_ = 0;
  gfx::Texture extra_[gfx::kTargetSlots] = {};  // [0] unused: target_
  // The texture bound at each stage, 0 for none.
  gfx::Texture bound_[gfx::kStages] = {};
  gfx::Viewport viewport_;
  // Tables indexed by Direct3D state number, filled with defaults in Init.
  uint32_t rs_[gfx::RS_COUNT];
  uint32_t samp_[gfx::kStages][gfx::SAMP_COUNT];
  uint32_t tss_[gfx::kStages][gfx::TSS_COUNT];
  gfx::Matrix world_, view_, proj_;
  // Starts true so that the first draw pushes the whole state.
  bool stateDirty_ = true;
};

// Keeps the Mesa driver mapped until exit. The driver keeps a few start-up blocks for
// the life of the process; pinned, the leak checker can name it and the suppressions
// below apply instead of reporting frames of an unloaded module.
int PinDriver(struct dl_phdr_info* info, size_t, void*) {
  const char* name = info->dlpi_name;
  // RTLD_NOLOAD only opens a library that is already loaded, and RTLD_NODELETE keeps it mapped
  // after its last close.
  if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libLLVM") || std::strstr(name, "EGL_mesa") ||
               std::strstr(name, "libglapi")))
    dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  // Returning 0 keeps dl_iterate_phdr walking through every loaded object.
  return 0;
}

}  // namespace

// The leak checker reads these patterns at start-up and does not report leaks whose stacks pass
// through these libraries.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dri.so\nleak:libLLVM\nleak:libEGL_mesa\nleak:libglapi\nleak:libdrm\n";
}

// The leak check's walk over dynamic thread-local storage can crash on the blocks
// the GL driver's libraries leave behind ("LeakSanitizer has encountered a fatal
// error"); our own code keeps no heap roots in thread-local storage.
extern "C" const char* __lsan_default_options() { return "use_tls=0:print_suppressions=0"; }

// Returns null with error set when Init fails. The driver libraries are pinned only after a
// context exists, because only then have they been loaded.
std::unique_ptr<gfx::Device> Gfx_CreateGLDevice(int backWidth, int backHeight, std::string& error) {
  auto dev = std::make_unique<GLDevice>();
  if (!dev->Init(backWidth, backHeight, error)) return nullptr;
  dl_iterate_phdr(PinDriver, nullptr);
  return dev;
}
