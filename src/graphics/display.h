// The game screen and the device around it: start-up of the device, frame begin and
// end with the stretch of the screen texture into the window, the reset sequence,
// views mapped onto ports and back (the mouse mapping), read-back and screen_save,
// and the logic of the window_* and display_* built-ins.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gfx.h"
#include "platform/window.h"

struct CTexture;

constexpr uint32_t kDisplayFullScreen = 0x01;
constexpr uint32_t kDisplayVsync = 0x02;
constexpr uint32_t kDisplaySoftwareVP = 0x04;
constexpr uint32_t kDisplayInterpolate = 0x08;
constexpr uint32_t kDisplayKeepAspect = 0x10;
constexpr uint32_t kDisplayShowCursor = 0x20;
constexpr uint32_t kDisplaySizeable = 0x40;

struct ViewPortSlot {
  uint8_t active = 0;
  double xview = 0, yview = 0, wview = 0, hview = 0;  // room units
  double xport = 0, yport = 0, wport = 0, hport = 0;  // pixels
  double angle = 0;
  int32_t surfaceId = -1;
};
struct ViewPortMapping {
  ViewPortSlot slots[32];
  int activeCount = 0;
  void Clear() { *this = ViewPortMapping{}; }
};

// Everything the window-to-room mapping reads, so that it is a pure function.
struct MouseMapContext {
  int clientWidth = 0, clientHeight = 0;
  int backWidth = 0, backHeight = 0;
  int gameWidth = 0, gameHeight = 0;
  bool keepAspect = false;
  double portScaleX = 1, portScaleY = 1;
  bool roomRunning = false;
  int roomWidth = 0, roomHeight = 0;
  const ViewPortMapping* views = nullptr;
};
struct IntPoint {
  int x = 0, y = 0;
  bool operator==(const IntPoint&) const = default;
};
// Letterbox offsets of the image in the back buffer.
IntPoint Display_LetterboxOffsets(const MouseMapContext& c);
// The mapping context of the running display (the views of the last frame).
MouseMapContext Graphics_MouseMapContext();
// Window client point -> room, through the topmost active view containing it.
IntPoint Display_WindowToRoom(const MouseMapContext& c, int wx, int wy);
// Window client point -> room through one slot (the slot must be active with ports).
IntPoint Display_WindowToRoomThrough(const MouseMapContext& c, const ViewPortSlot& s, int wx, int wy);
// Room -> port pixels through a slot; unchanged without an active slot.
IntPoint Display_RoomToPort(const ViewPortSlot* s, double x, double y);

// Destination of the game image in a back buffer (keep-aspect bars or all of it).
struct IntRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const IntRect&) const = default;
};
struct FloatRect {
  double x = 0, y = 0, w = 0, h = 0;
};
FloatRect Display_StretchRect(int backW, int backH, int gameW, int gameH, bool keepAspect);

// The 2D view projection matrices.
gfx::Matrix Display_LookAtLH(double ex, double ey, double ez, double tx, double ty, double tz, double ux, double uy,
                             double uz);
gfx::Matrix Display_OrthoLH(double w, double h, double zn, double zf);

// One view of the room as the view loop hands it over.
struct ViewDesc {
  bool visible = false;
  double xview = 0, yview = 0, wview = 0, hview = 0;
  double xport = 0, yport = 0, wport = 0, hport = 0;
  double angle = 0;
  int32_t surfaceId = -1;
};

struct GraphicsState {
  std::unique_ptr<gfx::Device> device;
  // fps_real: 1,000,000 over the microseconds of the last frame's work plus the
  // present before it.
  double fpsReal = 0;
  int64_t frameStartMicros = 0, lastPresentMicros = 0;
  CTexture* screen = nullptr;  // the game screen render target
  uint32_t flags = 0;
  bool vsync = false, interpolate = false, keepAspect = false, softwareVP = false;
  bool manualClears = false, oneRangePerBatch = false;
  uint32_t windowColour = 0xFF000000u;  // pixel, alpha forced to 255
  bool altEnterAllowed = false;
  bool fullScreenRequested = false, fullScreenApplied = false;
  int aaRequested = 0, aaApplied = 0;
  bool vsyncRequested = false;
  int pendingWidth = -1, pendingHeight = -1;
  bool pendingKeepsPosition = false;
  int clientWidth = 0, clientHeight = 0;
  int backWidth = 0, backHeight = 0;
  int gameWidth = 0, gameHeight = 0;
  int portWidth = 0, portHeight = 0;
  int guiWidth = -1, guiHeight = -1;
  double portScaleX = 1, portScaleY = 1;
  bool frameOpen = false;
  bool mode2D = true;
  // Render-target stack: each level keeps the targets of every slot.
  struct TargetLevel {
    gfx::Texture slots[gfx::kTargetSlots] = {};
  };
  static constexpr int kTargetStackLevels = 8;
  TargetLevel rtStack[kTargetStackLevels];
  int rtDepth = 0;
  int viewTargetDepth = -1;  // the stack depth before the view being drawn pushed its surface; -1 none
  ViewPortMapping views;
  int currentView = -1;
  std::string caption;
  int cursor = 0;
  bool focus = true;
  int mouseX = 0, mouseY = 0;  // raw client position
  uint32_t multisampleSupport = 0;
  bool keepPresented = false;  // keep a copy of each presented game screen
  std::vector<uint32_t> presented;
  int presentedWidth = 0, presentedHeight = 0;
  int roomWidth = 0, roomHeight = 0;
  bool roomRunning = false;
};
GraphicsState& Graphics();

// Hooks filled by the composition root and later layers.
struct GraphicsHooks {
  // Makes the device once the window exists (the OpenGL device, or a recording one).
  std::function<std::unique_ptr<gfx::Device>(int backW, int backH, std::string& error)> createDevice;
  std::function<void()> requestReset;            // the frame loop resets before the next frame
  std::function<void()> flushBatch;              // the batcher
  std::function<void()> markStatesDirty;         // the render-state cache
  std::function<void()> applyDefaultRenderState;
  std::function<void()> freeAllSurfaces;
  std::function<bool(int id, gfx::Texture& target)> surfaceTarget;  // a view's surface
  // A surface target the game left bound, pushed at stack depth >= depth, is reset
  // (at the end of a view drawn into a surface, and at frame end).
  std::function<void(int depth)> endSurfaceTarget;
  std::function<void(const char*)> reportError;  // the run-time error report
};
GraphicsHooks& Graphics_Hooks();

struct GraphicsInitResult {
  bool ok = false;
  int exitCode = 0;  // -1 when the process must end
};
// Start-up of the device (window must exist). Logs the start-up lines.
GraphicsInitResult GR_D3D_Init(int width, int height, uint32_t flags, bool forceSoftware, bool vanillaGfx);
void Graphics_Shutdown();

void Graphics_FrameBegin();
void Graphics_FrameEnd(bool present);
bool Graphics_Reset();
bool Graphics_WindowedMode();
void Graphics_RequestReset();
void Graphics_LeaveFullScreenForDialog();
// Window events the display itself acts on (size, focus, mouse position, Alt+Enter).
void Graphics_OnWindowEvent(const WindowEvent& e);

// Render-target stack (8 levels). Push refuses a ninth level with a log line.
// PushTargets saves the bindings of every slot; PushTarget also binds t to slot 0.
bool Graphics_PushTargets();
bool Graphics_PushTarget(gfx::Texture t);
void Graphics_PopTarget();
void Graphics_PopTargetsTo(int depth);  // pops until depth levels remain
void Graphics_PopAllTargets();

void Graphics_SetViewport(int x, int y, int w, int h);
void Graphics_SetViewProjection(double x, double y, double w, double h, double angle);
// Every projection goes through here: the half-pixel shift while in 2D mode.
void Graphics_SetProjection(gfx::Matrix m);

// The view loop of the room drawing. Fills the mapping, computes the port scale.
void Graphics_LayoutViews(const ViewDesc views[8], int roomWidth, int roomHeight, bool clearDisplay);
// Sets target, viewport and projection for view i (or the whole room when no views).
// Returns the room rectangle handed to drawing for culling.
FloatRect Graphics_BeginView(int i, const ViewDesc& v);
void Graphics_EndView(int i, const ViewDesc& v);
void Graphics_BeginGui();

// Read-back of the screen texture: rows of 0xAARRGGBB, clipped to the screen.
bool Graphics_ReadScreen(int x, int y, int w, int h, std::vector<uint32_t>& out, int& outW, int& outH);
bool Graphics_SaveScreenshot(const std::string& path);  // the last presented game screen

// The desktop, the game window, the GUI layer and the screen as game code sees
// them (numbers as it passes them; the handlers are in draw_device_builtins.cpp).
double Display_Width();
double Display_Height();
double Display_ColourDepth();
double Display_Frequency();
double Display_Orientation();
double Display_DpiX();
double Display_DpiY();
double Display_RequestSize(double w, double h);
double Display_RequestColourDepth(double bpp);
double Display_RequestFrequency(double hz);
double Display_RequestMode(double w, double h, double hz, double bpp);
double Display_TestMode(double w, double h, double hz, double bpp);
double Display_ResetDevice(double aa, double vsync);
double Display_AntialiasLevels();
double Display_MouseX();
double Display_MouseY();
double Display_WarpMouse(double x, double y);
double Display_SetGuiSize(double w, double h);
double Display_GuiWidth();
double Display_GuiHeight();
double GameWindow_SetFullScreen(double b);
double GameWindow_FullScreen();
double GameWindow_SetCaption(const std::string& s);
std::string GameWindow_Caption();
double GameWindow_SetCursor(double cr);
double GameWindow_Cursor();
double GameWindow_SetColour(double c);
double GameWindow_Colour();
double GameWindow_Move(double x, double y);
double GameWindow_Resize(double w, double h);
double GameWindow_SetRectangle(double x, double y, double w, double h);
double GameWindow_Centre();
double GameWindow_X();
double GameWindow_Y();
double GameWindow_Width();
double GameWindow_Height();
double GameWindow_MouseX();
double GameWindow_MouseY();
double GameWindow_WarpMouse(double x, double y);
double GameWindow_ViewMouseX(double v);
double GameWindow_ViewMouseY(double v);
double GameWindow_ViewsMouseX();
double GameWindow_ViewsMouseY();
double GameWindow_Handle();
double GameWindow_HasFocus();
double GameWindow_Visible();
double GameWindow_ShowsBorder();
double GameWindow_ShowsIcons();
double GameWindow_StaysOnTop();
double GameWindow_Sizeable();
double Screen_SavePng(const std::string& fname);
double Screen_SavePartPng(const std::string& fname, double x, double y, double w, double h);
double Screen_Pixel(double x, double y);
double Screen_PixelWithAlpha(double x, double y);

