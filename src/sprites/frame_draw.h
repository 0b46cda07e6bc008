// The geometry of every sprite and background draw form: textured quads cut from
// one image on a texture page, handed to the batcher. Callers do the culling (they
// know the culling radius) and the colour (vertex colours 0xAARRGGBB with alpha).
#pragma once
#include <cstdint>

struct CTexture;
struct TexturePageEntry;

// One image as drawing sees it: a rectangle of a page with the crop of its
// transparent border and the size it stands for.
struct FrameImage {
  CTexture* texture = nullptr;
  double texelWidth = 1, texelHeight = 1;  // 1 / page width, 1 / page height
  double x = 0, y = 0, width = 0, height = 0;  // rectangle on the page
  double xOffset = 0, yOffset = 0;              // crop of the border
  double targetWidth = 1, targetHeight = 1;     // size of the cropped image (1 when 0)
  double boundingWidth = 0, boundingHeight = 0; // size of the whole image
  bool ownPage = false;  // a run-time image on a page of its own
};
// False when the entry's page does not exist.
bool FrameImage_FromEntry(const TexturePageEntry& e, FrameImage& out);
// A whole page as the image (run-time sprites and backgrounds).
bool FrameImage_FromPage(int page, FrameImage& out);

// Angles in degrees, counter-clockwise on screen.
void Frame_DrawSimple(const FrameImage& f, double x, double y, double xorigin, double yorigin, uint32_t colour);
void Frame_DrawExt(const FrameImage& f, double x, double y, double xorigin, double yorigin, double xscale,
                   double yscale, double angle, uint32_t colour);
// Nothing when w <= 0, h <= 0 or the image size is not positive.
void Frame_DrawStretched(const FrameImage& f, double x, double y, double w, double h, double imageWidth,
                         double imageHeight, uint32_t colour);
void Frame_DrawPart(const FrameImage& f, double left, double top, double w, double h, double x, double y,
                    double xscale, double yscale, uint32_t colour);
void Frame_DrawGeneral(const FrameImage& f, double left, double top, double w, double h, double x, double y,
                       double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                       uint32_t c4);
void Frame_DrawPos(const FrameImage& f, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                   double y4, uint32_t colour);
// Tiled over the area (left, top, width, height) in the tiled directions.
void Frame_DrawTiled(const FrameImage& f, double x, double y, double xorigin, double yorigin, double xscale,
                     double yscale, bool htiled, bool vtiled, double left, double top, double width, double height,
                     uint32_t colour);
