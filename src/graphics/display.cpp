/*
 * Runs the game's graphics display: it starts and shuts down the device, manages a render-target
 * stack, begins and ends frames and handles device resets, and answers the display and window
 * queries game code makes. Each frame draws into an off-screen "screen" texture the size of the
 * game. At frame end that texture is stretched onto the back buffer, with letterbox or pillarbox
 * bars when aspect is kept, and then presented. All state lives in one file-wide GraphicsState,
 * and the hooks are set up by other code. Window, fullscreen and antialias changes only record a
 * request and call the requestReset hook, so the change takes effect in Graphics_WindowedMode.
 * Mouse positions are mapped back through the letterbox offset, port scale and view rectangles
 * into room coordinates.
 */
#include "graphics/display.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/clock.h"
#include "core/console.h"
#include "core/numeric.h"
#include "graphics/batch.h"
#include "image/image.h"
#include "graphics/texture.h"
#include "platform/message.h"

namespace {

// The single shared state: every function here reads and writes it, and Graphics() hands out a
// reference to it.
GraphicsState g_state;
// Callbacks filled in elsewhere; each call site checks for null first, so a hook that is not set
// becomes a no-op.
GraphicsHooks g_hooks;

void Log(const char* line) { OutputConsole.Output("%s\n", line); }
// Sends the pending batched geometry to the device. Callers run it before changing targets,
// viewports or states, so queued draws land with the settings they were recorded under.
void Flush() {
  if (g_hooks.flushBatch) g_hooks.flushBatch();
}
// Falls back to the debug console when no reportError hook is installed.
void ReportError(const char* m) {
  if (g_hooks.reportError) g_hooks.reportError(m);
  else DebugConsole.Output("ERROR!!! :: %s\n", m);
}
int Nearest(double v) { return RoundToInt32(v); }

DisplayMode Desktop() {
  DisplayMode m;
  Display_GetDesktopMode(m);
  return m;
}

// Returns 0 (no texture) before the screen is created, after shutdown, or during a reset while the
// screen is freed.
gfx::Texture ScreenTarget() { return g_state.screen ? g_state.screen->texture : 0; }

// Clears colour, depth and stencil of t without disturbing the caller: the bound target and the
// viewport are saved first and restored afterwards. It does nothing without a device or with a
// null target.
void ClearTarget(gfx::Texture t, uint32_t colour) {
  gfx::Device* d = g_state.device.get();
  if (!d || !t) return;
  gfx::Texture prev = d->RenderTarget();
  gfx::Viewport vp = d->GetViewport();
  d->SetRenderTarget(t);
  d->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, colour, 1.0f, 0);
  d->SetRenderTarget(prev);
  d->SetViewport(vp);
}

// Replaces g_state.screen without freeing the old one, so callers free the previous texture first.
bool CreateScreen(int w, int h) {
  g_state.screen = Texture_Create(w, h, 1, true, kTexFormatA8R8G8B8);
  return g_state.screen != nullptr;
}

// After a reset: the device defaults, then every cached state sent again.
void ResendStates() {
  if (g_hooks.applyDefaultRenderState) g_hooks.applyDefaultRenderState();
  Texture_ApplyStageStates();
}

// Takes a snapshot of the values the mouse-mapping functions need. The views field points into
// g_state, so later layout changes show through it.
MouseMapContext MapContext() {
  MouseMapContext c;
  c.clientWidth = g_state.clientWidth;
  c.clientHeight = g_state.clientHeight;
  c.backWidth = g_state.backWidth;
  c.backHeight = g_state.backHeight;
  c.gameWidth = g_state.gameWidth;
  c.gameHeight = g_state.gameHeight;
  c.keepAspect = g_state.keepAspect;
  c.portScaleX = g_state.portScaleX;
  c.portScaleY = g_state.portScaleY;
  c.roomRunning = g_state.roomRunning;
  c.roomWidth = g_state.roomWidth;
  c.roomHeight = g_state.roomHeight;
  c.views = &g_state.views;
  return c;
}

// Copies the whole game screen into s.presented just before presenting, so screenshots can use it.
// If the read fails, the previous copy and its size stay in place.
void KeepPresented() {
  int w = 0, h = 0;
  if (!Graphics_ReadScreen(0, 0, g_state.gameWidth, g_state.gameHeight, g_state.presented, w, h)) return;
  g_state.presentedWidth = w;
  g_state.presentedHeight = h;
}

}  // namespace

GraphicsState& Graphics() { return g_state; }
MouseMapContext Graphics_MouseMapContext() { return MapContext(); }
GraphicsHooks& Graphics_Hooks() { return g_hooks; }

// ---- pure mapping ----

IntPoint Display_LetterboxOffsets(const MouseMapContext& c) {
  IntPoint o;
  // An offset is computed only with keepAspect on and a positive game size; otherwise it stays at
  // the IntPoint default.
  if (!c.keepAspect || c.gameWidth <= 0 || c.gameHeight <= 0) return o;
  double W = c.backWidth, H = c.backHeight, gw = c.gameWidth, gh = c.gameHeight;
  // Bars go top and bottom when the back buffer is taller than the game's aspect. For example, a
  // 1280x1024 back buffer with a 640x480 game gives 1280*480/640 = 960 < 1024, so y = 32. With
  // 1920x1080 the else branch gives x = (1920 - 1080*640/480)/2 = 240.
  if (H > W * gh / gw) o.y = static_cast<int>((H - W * gh / gw) / 2);
  else o.x = static_cast<int>((W - H * gw / gh) / 2);
  return o;
}

// Maps a window point into room coordinates through one view. It removes the bar offset, scales
// the client area to the game size, divides by the port scale, and makes the result relative to
// the port origin. That port point is then scaled to the view rectangle and, if rotated, turned
// about the view centre. Example with no bars and scale 1: a 320x240 port at 0,0 showing a 640x480
// view at 100,50 maps window 160,120 to 100+160*2 = 420, 50+120*2 = 290.
IntPoint Display_WindowToRoomThrough(const MouseMapContext& c, const ViewPortSlot& s, int wx, int wy) {
  IntPoint o = Display_LetterboxOffsets(c);
  double qx = wx - o.x, qy = wy - o.y;
  // Clamped to at least 1 so a client area hidden entirely by bars does not divide by zero.
  double cw = std::max(1, c.clientWidth - 2 * o.x), ch = std::max(1, c.clientHeight - 2 * o.y);
  double sx = c.portScaleX != 0 ? c.portScaleX : 1, sy = c.portScaleY != 0 ? c.portScaleY : 1;
  double px = std::trunc(qx * (c.gameWidth / cw) / sx) - std::trunc(s.xport);
  double py = std::trunc(qy * (c.gameHeight / ch) / sy) - std::trunc(s.yport);
  // A zero-sized port has no view scale, so the port-relative point is returned as it is.
  if (s.wport == 0 || s.hport == 0) return {static_cast<int>(px), static_cast<int>(py)};
  if (std::fabs(s.angle) < 0.01)
    return {Nearest(s.xview + px * s.wview / s.wport), Nearest(s.yview + py * s.hview / s.hport)};
  // Rotating by the negated view angle undoes the rotation BeginView applies. It is done about the
  // view centre, with U and V as offsets from that centre.
  double g = -s.angle * M_PI / 180.0;
  double U = px * s.wview / s.wport - s.wview / 2, V = py * s.hview / s.hport - s.hview / 2;
  return {Nearest(std::cos(g) * U + std::sin(g) * V + s.xview + s.wview / 2),
          Nearest(std::cos(g) * V - std::sin(g) * U + s.yview + s.hview / 2)};
}

// Finds the view under a window point. Slots are tried from index 31 down, and the first mapped
// point that falls inside its own view rectangle wins. If none contains the point, the point
// mapped through the lowest-indexed usable slot is returned. If there are active views but none
// has a non-zero port, the point with only the bars removed is returned.
IntPoint Display_WindowToRoom(const MouseMapContext& c, int wx, int wy) {
  IntPoint o = Display_LetterboxOffsets(c);
  if (c.views && c.views->activeCount > 0) {
    IntPoint last{wx - o.x, wy - o.y};
    for (int i = 31; i >= 0; --i) {
      const ViewPortSlot& s = c.views->slots[i];
      if (!s.active || s.wport == 0 || s.hport == 0) continue;
      last = Display_WindowToRoomThrough(c, s, wx, wy);
      if (last.x >= s.xview && last.x < s.xview + s.wview && last.y >= s.yview && last.y < s.yview + s.hview)
        return last;
    }
    return last;
  }
  double qx = wx - o.x, qy = wy - o.y;
  // Outside a running room the game and room coordinates coincide, so only the bar offset is
  // removed.
  if (!c.roomRunning) return {static_cast<int>(qx), static_cast<int>(qy)};
  double cw = std::max(1, c.clientWidth - 2 * o.x), ch = std::max(1, c.clientHeight - 2 * o.y);
  return {static_cast<int>(qx * c.roomWidth / cw), static_cast<int>(qy * c.roomHeight / ch)};
}

// Inverse of the unrotated and rotated paths above: it maps a room point into port pixels,
// rotating by +angle about the port centre. A null, inactive or zero-sized view returns the input
// rounded.
IntPoint Display_RoomToPort(const ViewPortSlot* s, double x, double y) {
  if (!s || !s->active || s->wview == 0 || s->hview == 0) return {Nearest(x), Nearest(y)};
  double px = (x - s->xview) * s->wport / s->wview, py = (y - s->yview) * s->hport / s->hview;
  if (std::fabs(s->angle) < 0.01) return {Nearest(s->xport + px), Nearest(s->yport + py)};
  double t = s->angle * M_PI / 180.0;
  double A = py - s->hport / 2, B = px - s->wport / 2;
  return {Nearest(s->xport + s->wport / 2 + std::cos(t) * B + std::sin(t) * A),
          Nearest(s->yport + s->hport / 2 + std::cos(t) * A - std::sin(t) * B)};
}

// Finds the rectangle the screen texture fills on a W x H target. For example, 1920x1080 with a
// 640x480 game: W/ratio = 1440 > 1080, so w = 1080*640/480 = 1440 and x = 240. Equal aspect ratios
// take neither branch and fill the whole target.
FloatRect Display_StretchRect(int W, int H, int gw, int gh, bool keepAspect) {
  FloatRect r{0, 0, static_cast<double>(W), static_cast<double>(H)};
  if (!keepAspect || gw <= 0 || gh <= 0) return r;
  double ratio = static_cast<double>(gw) / gh;
  if (H > W / ratio) {
    r.h = static_cast<double>(gh) / gw * W;
    r.y = (H - r.h) / 2;
  } else if (H < W / ratio) {
    r.w = H * ratio;
    r.x = (W - r.w) / 2;
  }
  return r;
}

// Builds a left-handed look-at matrix with the basis vectors in its columns and the translation in
// the last row. z points from eye to target, x is up cross z, and y is z cross x.
gfx::Matrix Display_LookAtLH(double ex, double ey, double ez, double tx, double ty, double tz, double ux, double uy,
                             double uz) {
  auto norm = [](double& x, double& y, double& z) {
    double l = std::sqrt(x * x + y * y + z * z);
    // A zero-length vector is left as zeros rather than divided, so eye == target or up parallel
    // to z gives a degenerate matrix instead of NaNs.
    if (l > 0) x /= l, y /= l, z /= l;
  };
  double zx = tx - ex, zy = ty - ey, zz = tz - ez;
  norm(zx, zy, zz);
  double xx = uy * zz - uz * zy, xy = uz * zx - ux * zz, xz = ux * zy - uy * zx;
  norm(xx, xy, xz);
  double yx = zy * xz - zz * xy, yy = zz * xx - zx * xz, yz = zx * xy - zy * xx;
  gfx::Matrix m;
  float v[16] = {float(xx), float(yx), float(zx), 0, float(xy), float(yy), float(zy), 0, float(xz), float(yz),
                 float(zz), 0, float(-(xx * ex + xy * ey + xz * ez)), float(-(yx * ex + yy * ey + yz * ez)),
                 float(-(zx * ex + zy * ey + zz * ez)), 1};
  std::copy(v, v + 16, m.m);
  return m;
}

// Sets only the orthographic entries. Depth maps as (z - zn)/(zf - zn), so zn goes to 0 and zf to
// 1. Callers pass a negative h so that y grows downward on screen.
gfx::Matrix Display_OrthoLH(double w, double h, double zn, double zf) {
  gfx::Matrix m;
  m.at(0, 0) = static_cast<float>(2 / w);
  m.at(1, 1) = static_cast<float>(2 / h);
  m.at(2, 2) = static_cast<float>(1 / (zf - zn));
  m.at(3, 2) = static_cast<float>(zn / (zn - zf));
  return m;
}

// ---- device start-up and shutdown ----

GraphicsInitResult GR_D3D_Init(int width, int height, uint32_t flags, bool forceSoftware, bool vanillaGfx) {
  GraphicsState& s = g_state;
  GraphicsInitResult r;
  DisplayMode desk = Desktop();
  s.gameWidth = std::max(1, width);
  s.gameHeight = std::max(1, height);
  // The port size is the game size clamped to the desktop, so a game larger than the desktop still
  // gets a port that fits.
  s.portWidth = std::min(s.gameWidth, desk.width);
  s.portHeight = std::min(s.gameHeight, desk.height);
  if (desk.bitsPerPixel != 16 && desk.bitsPerPixel != 32 && desk.bitsPerPixel != 8) {
    Platform_ShowMessage("", "This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change "
                             "this in your display properties and run again.");
    return r;
  }
  Log("Create D3D9 interface");
  s.flags = flags;
  s.vsync = s.vsyncRequested = (flags & kDisplayVsync) != 0;
  s.interpolate = (flags & kDisplayInterpolate) != 0;
  s.keepAspect = (flags & kDisplayKeepAspect) != 0;
  s.softwareVP = (flags & kDisplaySoftwareVP) != 0 || forceSoftware;
  s.fullScreenApplied = s.fullScreenRequested = (flags & kDisplayFullScreen) != 0;
  // Every texture stage starts with the interpolate setting taken from the flags.
  for (int st = 0; st < gfx::kStages; ++st) Texture_Switches().interpolate[st] = s.interpolate;
  Log("Enumerate Adapters");
  Window_GetClientSize(s.clientWidth, s.clientHeight);
  // Fullscreen uses the desktop resolution for the back buffer; windowed mode uses the client area
  // clamped to the desktop.
  s.backWidth = s.fullScreenApplied ? desk.width : std::min(s.clientWidth, desk.width);
  s.backHeight = s.fullScreenApplied ? desk.height : std::min(s.clientHeight, desk.height);
  OutputConsole.Output("Selected Resolution: %dx%d\n", s.backWidth, s.backHeight);
  Log("Get Current Desktop Display Mode");
  Log("Prepare to create device");
  OutputConsole.Output("Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, %s\n",
                       s.softwareVP ? "Software vertex processing" : "Hardware vertex processing");
  std::string error;
  if (g_hooks.createDevice) s.device = g_hooks.createDevice(s.backWidth, s.backHeight, error);
  if (!s.device) {
    OutputConsole.Output("Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex Processing\n");
    // A second call to createDevice with the same arguments, made after the fallback line is
    // logged. The error text from the last attempt is what gets reported.
    if (g_hooks.createDevice) s.device = g_hooks.createDevice(s.backWidth, s.backHeight, error);
  }
  if (!s.device) {
    OutputConsole.Output("Device creation failed: %s\n", error.c_str());
    Platform_ShowMessage("", "Failed to create Direct3D Screen requirements and that your drivers are up-to-date. If "
                             "your graphics card has little memory, try switching your computer to a lower resolution.");
    r.exitCode = -1;
    return r;
  }
  OutputConsole.Output("Renderer: %s\n", s.device->Renderer().c_str());
  if (!vanillaGfx) {
    std::string desc = s.device->Renderer();
    std::transform(desc.begin(), desc.end(), desc.begin(), [](unsigned char c) { return std::tolower(c); });
    // Renderer names containing "intel" in any case turn on manual clears and one range per batch.
    // The vanillaGfx flag skips this check.
    if (desc.find("intel") != std::string::npos) {
      s.manualClears = s.oneRangePerBatch = true;
      Log("Switching to manual clears");
    }
  }
  Texture_SetDevice(s.device.get());
  s.device->SetPresentInterval(s.vsync ? 1 : 0);
  Log("Creating screen render target");
  if (!CreateScreen(s.gameWidth, s.gameHeight)) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "Unable to create a screen that is %d x %d - please ensure settings are correct",
                  width, height);
    Platform_ShowMessage("", msg);
    r.exitCode = -1;
    return r;
  }
  Log("Get Device Caps");
  // With the mask at zero, Graphics_WindowedMode drops any requested antialias level.
  s.multisampleSupport = 0;  // no multisampled targets on this device
  s.pendingWidth = s.pendingHeight = -1;
  Log("Graphics initialisation end...");
  // The identity goes into batcher matrix slot 2. Slots 0 and 1 (view and projection) are filled
  // by Graphics_SetViewProjection below.
  Batch_SetMatrix(2, gfx::Matrix::Identity());
  if (g_hooks.applyDefaultRenderState) g_hooks.applyDefaultRenderState();
  Texture_ApplyStageStates();
  ClearTarget(ScreenTarget(), 0xFF000000u);
  // The screen is bound only long enough to set its viewport and projection, then target 0 is
  // bound again until a frame begins.
  s.device->SetRenderTarget(ScreenTarget());
  Graphics_SetViewport(0, 0, s.gameWidth, s.gameHeight);
  Graphics_SetViewProjection(0, 0, s.gameWidth, s.gameHeight, 0);
  s.device->SetRenderTarget(0);
  r.ok = true;
  return r;
}

// Frees texture pages and the screen while the device is still attached, and only then detaches
// the texture code, shuts down the batcher and releases the device. Clearing frameOpen and rtDepth
// lets a later init start from an empty target stack.
void Graphics_Shutdown() {
  GraphicsState& s = g_state;
  TPage_FreeAll();
  TPE_Clear();
  if (s.screen) Texture_Free(s.screen);
  s.screen = nullptr;
  Texture_SetDevice(nullptr);
  Batch_Shutdown();
  s.device.reset();
  s.frameOpen = false;
  s.rtDepth = 0;
}

// ---- render-target stack ----

bool Graphics_PushTargets() {
  GraphicsState& s = g_state;
  if (!s.device) return false;
  if (s.rtDepth >= GraphicsState::kTargetStackLevels) {
    OutputConsole.Output("Render target stack full - target not set\n");
    return false;
  }
  Flush();
  GraphicsState::TargetLevel& level = s.rtStack[s.rtDepth++];
  level.slots[0] = s.device->RenderTarget();
  for (int i = 1; i < gfx::kTargetSlots; ++i) level.slots[i] = s.device->ExtraRenderTarget(i);
  return true;
}

bool Graphics_PushTarget(gfx::Texture t) {
  GraphicsState& s = g_state;
  if (!Graphics_PushTargets()) return false;
  s.device->SetRenderTarget(t);
  // Marks the screen texture so it is resolved before later use, since it is now being drawn into.
  if (t == ScreenTarget() && s.screen) s.screen->flags |= kTexFlagNeedsResolve;
  return true;
}

// Restores the most recent level: extra slots are set only where they differ, then the primary
// target. It does nothing on an empty stack.
void Graphics_PopTarget() {
  GraphicsState& s = g_state;
  if (!s.device || s.rtDepth == 0) return;
  Flush();
  const GraphicsState::TargetLevel& level = s.rtStack[--s.rtDepth];
  for (int i = 1; i < gfx::kTargetSlots; ++i)
    if (s.device->ExtraRenderTarget(i) != level.slots[i]) s.device->SetExtraRenderTarget(i, level.slots[i]);
  s.device->SetRenderTarget(level.slots[0]);
}

// A negative depth is treated as 0.
void Graphics_PopTargetsTo(int depth) {
  while (g_state.rtDepth > std::max(depth, 0)) Graphics_PopTarget();
}

void Graphics_PopAllTargets() { Graphics_PopTargetsTo(0); }

// ---- viewport and projections ----

void Graphics_SetViewport(int x, int y, int w, int h) {
  if (!g_state.device) return;
  Flush();
  g_state.device->SetViewport({x, y, w, h, 0, 1});
}

// The batcher keeps the matrix slots and adds the half-pixel shift in 2D mode.
void Graphics_SetProjection(gfx::Matrix m) { Batch_SetMatrix(1, m); }

// Places the camera at the view centre, at z = -16000 looking along +z. Its up vector is rotated
// by the view angle; for example, 90 degrees gives g = -pi/2 and up = (-1, 0). With depth 1 to
// 32000, the z = 0 plane sits inside the range.
void Graphics_SetViewProjection(double x, double y, double w, double h, double angle) {
  if (!g_state.device) return;
  double g = -angle * M_PI / 180.0;
  double cx = x + w / 2, cy = y + h / 2;
  Batch_SetMatrix(0, Display_LookAtLH(cx, cy, -16000, cx, cy, 0, std::sin(g), std::cos(g), 0));
  Graphics_SetProjection(Display_OrthoLH(w, -h, 1, 32000));
}

// ---- frames ----

void Graphics_FrameBegin() {
  GraphicsState& s = g_state;
  if (!s.device || s.frameOpen) return;
  Graphics_PopAllTargets();
  Graphics_PushTarget(ScreenTarget());
  Window_GetClientSize(s.clientWidth, s.clientHeight);
  s.device->ResetStats();
  s.frameOpen = true;
  s.frameStartMicros = GetTimeMicroseconds();
}

namespace {
struct StretchVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

// Draws the screen texture as one quad onto the back buffer. The whole back buffer is cleared to
// windowColour first, so the areas outside the stretch rectangle become the bars. Render, sampler
// and transform states it changes are saved and restored, and markStatesDirty lets cached state
// elsewhere be sent again.
void StretchToBackBuffer() {
  GraphicsState& s = g_state;
  gfx::Device* d = s.device.get();
  Flush();
  int W = d->BackBufferWidth(), H = d->BackBufferHeight();
  // Saved states, restored afterwards.
  const uint32_t kStates[] = {gfx::RS_ZENABLE, gfx::RS_LIGHTING, gfx::RS_FOGENABLE, gfx::RS_CULLMODE,
                              gfx::RS_ALPHABLENDENABLE, gfx::RS_ALPHATESTENABLE};
  uint32_t saved[std::size(kStates)];
  for (size_t i = 0; i < std::size(kStates); ++i) saved[i] = d->GetRenderState(kStates[i]);
  uint32_t savedMag = d->GetSamplerState(0, gfx::SAMP_MAGFILTER), savedMin = d->GetSamplerState(0, gfx::SAMP_MINFILTER);
  gfx::Matrix savedWorld = d->GetTransform(gfx::TS_WORLD), savedView = d->GetTransform(gfx::TS_VIEW),
              savedProj = d->GetTransform(gfx::TS_PROJECTION);

  d->SetRenderState(gfx::RS_ZENABLE, 0);
  d->SetRenderState(gfx::RS_LIGHTING, 0);
  d->SetRenderState(gfx::RS_FOGENABLE, 0);
  d->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
  d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
  d->SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
  d->SetTransform(gfx::TS_WORLD, gfx::Matrix::Identity());
  // interpolate chooses between linear and point filtering for the upscale.
  uint32_t filter = s.interpolate ? gfx::TEXF_LINEAR : gfx::TEXF_POINT;
  d->SetSamplerState(0, gfx::SAMP_MAGFILTER, filter);
  d->SetSamplerState(0, gfx::SAMP_MINFILTER, filter);

  d->SetViewport({0, 0, W, H, 0, 1});
  d->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, s.windowColour, 1.0f, 0);

  gfx::Matrix view;
  // Moves the origin to the back-buffer centre, and z = 16000 puts the quad at z 0 within the 1 to
  // 32000 depth range.
  view.at(3, 0) = -W / 2.0f;
  view.at(3, 1) = -H / 2.0f;
  view.at(3, 2) = 16000;
  d->SetTransform(gfx::TS_VIEW, view);
  gfx::Matrix proj = Display_OrthoLH(W, -H, 1, 32000);
  // One pixel is 2/W in clip space, so -1/W and +1/H shift by half a pixel so that texels line up
  // with pixels.
  proj.at(3, 0) += -1.0f / W;  // the back buffer stands in for the game screen here
  proj.at(3, 1) += 1.0f / H;
  d->SetTransform(gfx::TS_PROJECTION, proj);

  FloatRect r = Display_StretchRect(W, H, s.gameWidth, s.gameHeight, s.keepAspect);
  float x0 = static_cast<float>(r.x), y0 = static_cast<float>(r.y);
  float x1 = static_cast<float>(r.x + r.w), y1 = static_cast<float>(r.y + r.h);
  StretchVertex q[4] = {{x0, y0, 0, 0xFFFFFFFFu, 0, 0},
                        {x1, y0, 0, 0xFFFFFFFFu, 1, 0},
                        {x1, y1, 0, 0xFFFFFFFFu, 1, 1},
                        {x0, y1, 0, 0xFFFFFFFFu, 0, 1}};
  Texture_Bind(0, s.screen);
  d->DrawPrimitiveUP(gfx::PT_TRIANGLEFAN, 2, q, sizeof(StretchVertex), gfx::FVF_XYZ | gfx::FVF_DIFFUSE | gfx::FVF_TEX1);
  Texture_Bind(0, nullptr);

  for (size_t i = 0; i < std::size(kStates); ++i) d->SetRenderState(kStates[i], saved[i]);
  d->SetSamplerState(0, gfx::SAMP_MAGFILTER, savedMag);
  d->SetSamplerState(0, gfx::SAMP_MINFILTER, savedMin);
  d->SetTransform(gfx::TS_WORLD, savedWorld);
  d->SetTransform(gfx::TS_VIEW, savedView);
  d->SetTransform(gfx::TS_PROJECTION, savedProj);
  if (g_hooks.markStatesDirty) g_hooks.markStatesDirty();
}
}  // namespace

// The order matters. Queued draws are flushed and surface targets ended before the screen is
// popped. The stretch then draws onto whatever was bound under it, and the stack is emptied.
// fpsReal counts this frame's work plus the previous present. For example, 12000 us of work plus a
// 4000 us present gives 1000000/16000 = 62.5.
void Graphics_FrameEnd(bool present) {
  GraphicsState& s = g_state;
  if (!s.device || !s.frameOpen) return;
  Flush();
  if (g_hooks.endSurfaceTarget) g_hooks.endSurfaceTarget(0);
  s.frameOpen = false;
  Flush();
  Graphics_PopTarget();
  StretchToBackBuffer();
  Flush();
  Batch_EndFrame();
  Graphics_PopAllTargets();
  int64_t work = GetTimeMicroseconds() - s.frameStartMicros + s.lastPresentMicros;
  s.fpsReal = 1000000.0 / static_cast<double>(work > 0 ? work : 1);
  // With present false, as in LeaveFullScreenForDialog, lastPresentMicros keeps its old value.
  if (present) {
    int64_t presentStart = GetTimeMicroseconds();
    if (s.keepPresented) KeepPresented();
    Window_Show();
    s.device->Present();
    s.lastPresentMicros = GetTimeMicroseconds() - presentStart;
  }
}

// ---- reset ----

bool Graphics_WindowedMode() {
  GraphicsState& s = g_state;
  Log("--Reset Begin");
  Log("Restore Target");
  Graphics_PopAllTargets();
  if (!s.device) return false;
  Log("Check Display Mode");
  DisplayMode desk = Desktop();
  int aaBit = s.aaRequested;
  // The request is cleared unless its bit is set in multisampleSupport.
  if (aaBit && !(s.multisampleSupport & (1u << aaBit))) s.aaRequested = 0;  // unsupported: dropped silently
  s.vsync = s.vsyncRequested;
  s.device->SetPresentInterval(s.vsync ? 1 : 0);
  Log("Free Screen Texture");
  int oldW = s.gameWidth, oldH = s.gameHeight;
  if (s.screen) Texture_Free(s.screen);
  s.screen = nullptr;
  Log("Toggle Fullscreen/windowed mode settings");
  bool pending = s.pendingWidth > 0 && s.pendingHeight > 0;
  // Pending sizes come from GameWindow_Resize; values of -1 mean none is pending and the current
  // game size is kept.
  int newW = pending ? s.pendingWidth : oldW, newH = pending ? s.pendingHeight : oldH;
  s.fullScreenApplied = s.fullScreenRequested;
  int backW, backH;
  if (s.fullScreenApplied) {
    Window_SetFullScreen(true);
    backW = desk.width;
    backH = desk.height;
  } else {
    Window_SetFullScreen(false);
    Window_SetSizeable((s.flags & kDisplaySizeable) != 0);
    backW = std::min(newW, desk.width);
    backH = std::min(newH, desk.height);
  }
  s.aaApplied = s.aaRequested;
  Log("Execute Reset()");
  if (!s.device->ResizeBackBuffer(backW, backH)) {
    OutputConsole.Output("Reset() Failed: %X\n", 0x8876086Cu);  // invalid call
    // The retry runs with antialiasing off.
    s.aaApplied = 0;
    Log("Change SWAP+Multisample type effect, try Reset() again");
    if (!s.device->ResizeBackBuffer(backW, backH)) {
      OutputConsole.Output("Reset() Failed: %X\n", 0x8876086Cu);
      return false;
    }
  }
  s.backWidth = backW;
  s.backHeight = backH;
  if (pending) {
    s.portWidth = std::min(s.pendingWidth, desk.width);
    s.portHeight = std::min(s.pendingHeight, desk.height);
  }
  // The game size changes in windowed mode, or in fullscreen only when a size is pending. The
  // window is re-centred on the desktop unless a pending resize asked to keep its position.
  if (!s.fullScreenApplied) {
    Log("WindowedMode: Setup window prefs");
    s.gameWidth = newW;
    s.gameHeight = newH;
    int x = 0, y = 0;
    Window_GetPosition(x, y);
    Window_SetClientSize(backW, backH);
    if (pending && s.pendingKeepsPosition) Window_SetPosition(x, y);
    else Window_SetPosition((desk.width - backW) / 2, (desk.height - backH) / 2);
    Window_GetClientSize(s.clientWidth, s.clientHeight);
  } else if (pending) {
    s.gameWidth = newW;
    s.gameHeight = newH;
  }
  Log("Recreate screen texture");
  if (!CreateScreen(s.gameWidth, s.gameHeight)) return false;
  if (pending) {
    s.device->SetRenderTarget(ScreenTarget());
    Graphics_SetViewport(0, 0, s.gameWidth, s.gameHeight);
    Graphics_SetViewProjection(0, 0, s.gameWidth, s.gameHeight, 0);
    s.device->SetRenderTarget(0);
  }
  // PopAllTargets at the start removed the screen pushed by FrameBegin, so an open frame gets it
  // back here.
  if (s.frameOpen) Graphics_PushTarget(ScreenTarget());
  ClearTarget(ScreenTarget(), 0xFF000000u);
  s.pendingWidth = s.pendingHeight = -1;
  s.pendingKeepsPosition = false;
  Log("--Reset End");
  ResendStates();
  return true;
}

// Surfaces are released through the hook before the reset, which works on the device.
bool Graphics_Reset() {
  Log("Free all surfaces");
  if (g_hooks.freeAllSurfaces) g_hooks.freeAllSurfaces();
  Log("Graphics::Reset()");
  if (!Graphics_WindowedMode()) return false;
  Log("Graphics::Clear()");
  ClearTarget(ScreenTarget(), 0xFF000000u);
  Log("D3D Settings Init");
  ResendStates();
  return true;
}

void Graphics_RequestReset() {
  if (g_hooks.requestReset) g_hooks.requestReset();
}

// Shows the window first in every case. A fullscreen game ends its frame without presenting,
// switches to windowed mode, and starts a new frame.
void Graphics_LeaveFullScreenForDialog() {
  GraphicsState& s = g_state;
  Window_Show();
  if (!s.fullScreenApplied) return;
  s.fullScreenRequested = false;
  Graphics_FrameEnd(false);
  Graphics_WindowedMode();
  Graphics_FrameBegin();
}

void Graphics_OnWindowEvent(const WindowEvent& e) {
  GraphicsState& s = g_state;
  switch (e.kind) {
    case WindowEvent::MouseMove:
    case WindowEvent::ButtonDown:
    case WindowEvent::ButtonUp:
      s.mouseX = e.x;
      s.mouseY = e.y;
      break;
    case WindowEvent::FocusGained: s.focus = true; break;
    case WindowEvent::FocusLost: s.focus = false; break;
    // Only the stored client size changes; no reset is requested.
    case WindowEvent::Resized:
      s.clientWidth = e.x;
      s.clientHeight = e.y;
      break;
    case WindowEvent::AltEnter:
      if (s.altEnterAllowed) {
        // Toggles against the applied mode, not the requested one, so repeated presses before the
        // reset lands keep asking for the same change.
        s.fullScreenRequested = !s.fullScreenApplied;
        Graphics_RequestReset();
      }
      break;
    default: break;
  }
}

// ---- views ----

void Graphics_LayoutViews(const ViewDesc views[8], int roomWidth, int roomHeight, bool clearDisplay) {
  GraphicsState& s = g_state;
  s.views.Clear();
  s.roomWidth = roomWidth;
  s.roomHeight = roomHeight;
  s.roomRunning = true;
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (int i = 0; i < 8; ++i) {
    const ViewDesc& v = views[i];
    if (!v.visible) continue;
    ViewPortSlot& slot = s.views.slots[i];
    slot = ViewPortSlot{1, v.xview, v.yview, v.wview, v.hview, v.xport, v.yport, v.wport, v.hport, v.angle,
                        v.surfaceId};
    s.views.activeCount++;
    left = std::min(left, v.xport);
    top = std::min(top, v.yport);
    right = std::max(right, v.xport + v.wport);
    bottom = std::max(bottom, v.yport + v.hport);
  }
  if (clearDisplay && s.device) {
    Flush();
    gfx::Viewport vp = s.device->GetViewport();
    // Clears the whole game area to windowColour, then puts back the viewport that was set.
    s.device->SetViewport({0, 0, s.gameWidth, s.gameHeight, 0, 1});
    s.device->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, s.windowColour, 1.0f, 0);
    s.device->SetViewport(vp);
  }
  s.portScaleX = s.portScaleY = 1;
  if (s.views.activeCount > 0) {
    if (right > left) s.portScaleX = s.gameWidth / (right - left);
    if (bottom > top) s.portScaleY = s.gameHeight / (bottom - top);
  }
}

// A negative index shows the whole room on the whole screen. Otherwise the view gets its scaled
// port as the viewport, or an unscaled one when it draws to a surface. The returned rectangle is
// also published as the draw cull rectangle.
FloatRect Graphics_BeginView(int i, const ViewDesc& v) {
  GraphicsState& s = g_state;
  auto publish = [](const FloatRect& r) {
    Draw_SetCullRect({r.x, r.y, r.x + r.w, r.y + r.h});
    return r;
  };
  if (i < 0) {  // no views: the whole room on the whole screen
    s.currentView = -1;
    Graphics_SetViewport(0, 0, s.gameWidth, s.gameHeight);
    Graphics_SetViewProjection(0, 0, s.roomWidth, s.roomHeight, 0);
    return publish({0, 0, static_cast<double>(s.roomWidth), static_cast<double>(s.roomHeight)});
  }
  s.currentView = i;
  double sx = s.portScaleX, sy = s.portScaleY;
  gfx::Texture surface = 0;
  s.viewTargetDepth = -1;
  if (v.surfaceId != -1 && g_hooks.surfaceTarget && g_hooks.surfaceTarget(v.surfaceId, surface) && surface) {
    Flush();
    int depth = s.rtDepth;
    // The depth before the push is stored, so EndView can pop back to exactly this point even if
    // draws push more.
    if (Graphics_PushTarget(surface)) s.viewTargetDepth = depth;
    sx = sy = 1;
  }
  Graphics_SetViewport(static_cast<int>(v.xport * sx), static_cast<int>(v.yport * sy), static_cast<int>(v.wport * sx),
                       static_cast<int>(v.hport * sy));
  Graphics_SetViewProjection(v.xview, v.yview, v.wview, v.hview, v.angle);
  if (std::fabs(v.angle) < 0.001) return publish({v.xview, v.yview, v.wview, v.hview});
  // For a rotated view the cull rectangle grows by half of the other dimension on each side. For
  // example, a 640x480 view becomes 1120 wide and tall, starting at xview - 240, yview - 320.
  return publish({v.xview - v.hview / 2, v.yview - v.wview / 2, v.wview + v.hview, v.hview + v.wview});
}

// Pops what the view pushed, whatever its draw events did to view_surface_id or
// the surface meanwhile; a surface target they left bound is reset first.
void Graphics_EndView(int, const ViewDesc&) {
  GraphicsState& s = g_state;
  if (s.viewTargetDepth < 0) return;
  int depth = s.viewTargetDepth;
  s.viewTargetDepth = -1;
  // The hook gets the stack depth just above the view's own push.
  if (g_hooks.endSurfaceTarget) g_hooks.endSurfaceTarget(depth + 1);
  Graphics_PopTargetsTo(depth);
}

void Graphics_BeginGui() {
  GraphicsState& s = g_state;
  s.currentView = -1;
  // A GUI size of 0 or less falls back to the game size.
  double w = s.guiWidth > 0 ? s.guiWidth : s.gameWidth, h = s.guiHeight > 0 ? s.guiHeight : s.gameHeight;
  Graphics_SetViewport(0, 0, s.gameWidth, s.gameHeight);
  Graphics_SetViewProjection(0, 0, w, h, 0);
  Draw_SetCullRect({0, 0, w, h});  // the last view's rectangle means nothing in GUI space
}

// ---- read-back ----

bool Graphics_ReadScreen(int x, int y, int w, int h, std::vector<uint32_t>& out, int& outW, int& outH) {
  GraphicsState& s = g_state;
  outW = outH = 0;
  if (!s.device || !s.screen) return false;
  Flush();
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(s.gameWidth, x + std::max(0, w)), y1 = std::min(s.gameHeight, y + std::max(0, h));
  if (x1 <= x0 || y1 <= y0) return false;
  out.resize(static_cast<size_t>(x1 - x0) * (y1 - y0));
  if (!s.device->ReadPixels(s.screen->texture, x0, y0, x1 - x0, y1 - y0, out.data())) return false;
  outW = x1 - x0;
  outH = y1 - y0;
  return true;
}

// Prefers the copy KeepPresented took at the last present, and reads the screen only when that
// copy is empty.
bool Graphics_SaveScreenshot(const std::string& path) {
  GraphicsState& s = g_state;
  std::vector<uint32_t> px = s.presented;
  int w = s.presentedWidth, h = s.presentedHeight;
  if (px.empty() && !Graphics_ReadScreen(0, 0, s.gameWidth, s.gameHeight, px, w, h)) return false;
  std::string renderer = s.device ? s.device->Renderer() : "";
  return Image_WritePngFile(path, px.data(), w, h, {{"Renderer", renderer}});
}

// ---- the desktop, window and screen as game code sees them ----

double Display_Width() { return Desktop().width; }
double Display_Height() { return Desktop().height; }
double Display_ColourDepth() {
  DisplayMode m;
  return Display_GetDesktopMode(m) ? m.bitsPerPixel : -1;
}
double Display_Frequency() {
  DisplayMode m;
  return Display_GetDesktopMode(m) ? m.frequency : -1;
}
double Display_Orientation() { return 0; }
double Display_DpiX() { return 96; }
double Display_DpiY() { return 96; }

namespace {
// The graphics reset runs whether or not the mode change succeeded; only the returned 1 or 0
// reflects the change itself.
double ChangeMode(DisplayMode m) {
  bool ok = Display_ChangeMode(m, false);
  Graphics_Reset();
  return ok ? 1 : 0;
}
// The two numbers a platform query gives (a position or a size).
std::pair<int, int> Query(void (*query)(int&, int&)) {
  int a = 0, b = 0;
  query(a, b);
  return {a, b};
}
}  // namespace
// The fields that are not being requested are passed as 0.
double Display_RequestSize(double w, double h) { return ChangeMode({RoundToInt32(w), RoundToInt32(h), 0, 0}); }
double Display_RequestColourDepth(double bpp) { return ChangeMode({0, 0, RoundToInt32(bpp), 0}); }
double Display_RequestFrequency(double hz) { return ChangeMode({0, 0, 0, RoundToInt32(hz)}); }
double Display_RequestMode(double w, double h, double hz, double bpp) {
  return ChangeMode({RoundToInt32(w), RoundToInt32(h), RoundToInt32(bpp), RoundToInt32(hz)});
}
// Calls Display_ChangeMode with its second argument set to true and returns 1 or 0; unlike the
// request functions, no reset follows.
double Display_TestMode(double w, double h, double hz, double bpp) {
  return Display_ChangeMode({RoundToInt32(w), RoundToInt32(h), RoundToInt32(bpp), RoundToInt32(hz)}, true) ? 1 : 0;
}
// Only the levels 2, 4, 8 and 16 are kept; anything else asks for no antialiasing. Both values
// take effect at the next reset.
double Display_ResetDevice(double aa, double vsync) {
  int level = RoundToInt32(aa);
  g_state.aaRequested = (level == 2 || level == 4 || level == 8 || level == 16) ? level : 0;
  g_state.vsyncRequested = vsync > 0;
  Graphics_RequestReset();
  return 0;
}
double Display_AntialiasLevels() { return g_state.multisampleSupport; }
double Display_MouseX() { return Query(Window_GetGlobalMouse).first; }
double Display_MouseY() { return Query(Window_GetGlobalMouse).second; }
double Display_WarpMouse(double x, double y) {
  if (g_state.focus) Window_WarpMouseGlobal(RoundToInt32(x), RoundToInt32(y));
  return 0;
}
double Display_SetGuiSize(double w, double h) {
  g_state.guiWidth = RoundToInt32(w);
  g_state.guiHeight = RoundToInt32(h);
  return 0;
}
double Display_GuiWidth() { return g_state.guiWidth > 0 ? g_state.guiWidth : g_state.gameWidth; }
double Display_GuiHeight() { return g_state.guiHeight > 0 ? g_state.guiHeight : g_state.gameHeight; }

// A reset is requested only when the value differs from the applied mode.
double GameWindow_SetFullScreen(double b) {
  g_state.fullScreenRequested = TruthOf(b);
  if (g_state.fullScreenRequested != g_state.fullScreenApplied) Graphics_RequestReset();
  return 0;
}
double GameWindow_FullScreen() { return g_state.fullScreenRequested ? 1 : 0; }
double GameWindow_SetCaption(const std::string& c) {
  g_state.caption = c;
  Window_SetCaption(c.c_str());
  return 0;
}
std::string GameWindow_Caption() { return g_state.caption; }

// The code is stored even when it matches no case, in which case the system cursor stays as it is.
// Several codes share a cursor, such as 0 and -2 for the arrow.
double GameWindow_SetCursor(double cr) {
  int c = RoundToInt32(cr);
  g_state.cursor = c;
  SystemCursor sc;
  switch (c) {
    case 0: case -2: sc = SystemCursor::Arrow; break;
    case -1: case -5: sc = SystemCursor::None; break;
    case -3: sc = SystemCursor::Cross; break;
    case -4: sc = SystemCursor::IBeam; break;
    case -6: sc = SystemCursor::SizeNESW; break;
    case -7: sc = SystemCursor::SizeNS; break;
    case -8: sc = SystemCursor::SizeNWSE; break;
    case -9: sc = SystemCursor::SizeWE; break;
    case -10: sc = SystemCursor::UpArrow; break;
    case -11: sc = SystemCursor::Wait; break;
    case -12: case -21: sc = SystemCursor::Hand; break;
    case -13: case -14: case -15: case -16: case -17: case -18: sc = SystemCursor::No; break;
    case -19: sc = SystemCursor::AppStarting; break;
    case -20: sc = SystemCursor::Help; break;
    case -22: sc = SystemCursor::SizeAll; break;
    default: return 0;  // stored, nothing changes
  }
  Window_SetCursor(sc);
  return 0;
}
double GameWindow_Cursor() { return g_state.cursor; }
double GameWindow_SetColour(double c) {
  // Only the low 24 bits are kept, and the alpha is always 255.
  g_state.windowColour = ColourToPixel(WrapToUInt32(c) & 0xFFFFFF, 255);
  return 0;
}
double GameWindow_Colour() { return PixelToColour(g_state.windowColour); }
double GameWindow_Move(double x, double y) {
  Window_SetPosition(RoundToInt32(x), RoundToInt32(y));
  return 0;
}
// Sizes of 0 or less are ignored. The request is compared with the live client size in windowed
// mode or the game size in fullscreen. A different size is stored as pending, keeps the window
// position, and takes effect at the next reset.
double GameWindow_Resize(double w, double h) {
  GraphicsState& s = g_state;
  int W = RoundToInt32(w), H = RoundToInt32(h);
  if (W <= 0 || H <= 0) return 0;
  int cw = s.fullScreenApplied ? s.gameWidth : s.clientWidth, ch = s.fullScreenApplied ? s.gameHeight : s.clientHeight;
  if (!s.fullScreenApplied) Window_GetClientSize(cw, ch);
  if (W == cw && H == ch) return 0;
  s.pendingWidth = W;
  s.pendingHeight = H;
  s.pendingKeepsPosition = true;
  Graphics_RequestReset();
  return 0;
}
double GameWindow_SetRectangle(double x, double y, double w, double h) {
  GameWindow_Move(x, y);
  return GameWindow_Resize(w, h);
}
double GameWindow_Centre() {
  DisplayMode d = Desktop();
  int w = 0, h = 0, l, t, r, b;
  Window_GetClientSize(w, h);
  Window_GetBorders(l, t, r, b);
  // Centres the outer frame, then offsets by the left and top borders to give the client position.
  // For example, on a 1920 desktop a 640 client with 8-pixel side borders gives (1920 - 656)/2 + 8
  // = 640.
  Window_SetPosition((d.width - (w + l + r)) / 2 + l, (d.height - (h + t + b)) / 2 + t);
  return 0;
}
double GameWindow_X() { return Query(Window_GetPosition).first; }
double GameWindow_Y() { return Query(Window_GetPosition).second; }
double GameWindow_Width() { return Query(Window_GetClientSize).first; }
double GameWindow_Height() { return Query(Window_GetClientSize).second; }
double GameWindow_MouseX() { return g_state.mouseX; }
double GameWindow_MouseY() { return g_state.mouseY; }
double GameWindow_WarpMouse(double x, double y) {
  if (g_state.focus) Window_WarpMouseInWindow(RoundToInt32(x), RoundToInt32(y));
  return 0;
}
double GameWindow_ViewMouseX(double v) {
  int i = RoundToInt32(v);
  // An index out of range or a view that is not active gives 0.
  if (i < 0 || i >= 32 || !g_state.views.slots[i].active) return 0;
  return Display_WindowToRoomThrough(MapContext(), g_state.views.slots[i], g_state.mouseX, g_state.mouseY).x;
}
double GameWindow_ViewMouseY(double v) {
  int i = RoundToInt32(v);
  if (i < 0 || i >= 32 || !g_state.views.slots[i].active) return 0;
  return Display_WindowToRoomThrough(MapContext(), g_state.views.slots[i], g_state.mouseX, g_state.mouseY).y;
}
double GameWindow_ViewsMouseX() { return Display_WindowToRoom(MapContext(), g_state.mouseX, g_state.mouseY).x; }
double GameWindow_ViewsMouseY() { return Display_WindowToRoom(MapContext(), g_state.mouseX, g_state.mouseY).y; }
double GameWindow_Handle() { return Window_Exists() ? 1 : 0; }  // a stable handle, never a pointer
double GameWindow_HasFocus() { return 1; }
double GameWindow_Visible() { return 1; }
double GameWindow_ShowsBorder() { return 0; }
double GameWindow_ShowsIcons() { return 0; }
double GameWindow_StaysOnTop() { return 0; }
double GameWindow_Sizeable() { return 0; }

// Returns 0 in every case. An empty name is reported through ReportError, and an area that cannot
// be read writes nothing.
double Screen_SavePartPng(const std::string& fname, double x, double y, double w, double h) {
  if (fname.empty()) {
    ReportError("Trying to save screen to empty image file name.");
    return 0;
  }
  std::vector<uint32_t> px;
  int ow = 0, oh = 0;
  if (!Graphics_ReadScreen(RoundToInt32(x), RoundToInt32(y), RoundToInt32(w), RoundToInt32(h), px, ow, oh)) return 0;
  Image_WritePngFile(fname, px.data(), ow, oh);
  return 0;
}
double Screen_SavePng(const std::string& fname) {
  return Screen_SavePartPng(fname, 0, 0, g_state.gameWidth, g_state.gameHeight);
}

namespace {
// Maps a room point through the current view into port pixels, scales it by the port scale when
// that view is active, and reads one pixel. With no current view the point is only rounded. The
// colour is converted from pixel form, and the pixel's alpha byte is added only when withAlpha is
// set.
double GetPixel(double x, double y, bool withAlpha) {
  GraphicsState& s = g_state;
  const ViewPortSlot* slot = s.currentView >= 0 && s.currentView < 32 ? &s.views.slots[s.currentView] : nullptr;
  IntPoint p = Display_RoomToPort(slot, x, y);
  int px = static_cast<int>(p.x * (slot && slot->active ? s.portScaleX : 1));
  int py = static_cast<int>(p.y * (slot && slot->active ? s.portScaleY : 1));
  std::vector<uint32_t> out;
  int w, h;
  if (!Graphics_ReadScreen(px, py, 1, 1, out, w, h) || w != 1 || h != 1) return 0;
  uint32_t c = PixelToColour(out[0]);
  if (withAlpha) c |= out[0] & 0xFF000000u;
  return static_cast<double>(c);
}
}  // namespace
double Screen_Pixel(double x, double y) { return GetPixel(x, y, false); }
double Screen_PixelWithAlpha(double x, double y) { return GetPixel(x, y, true); }

