/*
 * Fills a FrameImage for drawing in one of two ways. From a texture-page entry, it takes a
 * rectangle of a page along with its offsets and its target and bounding sizes. From a whole page,
 * the page's size serves as every size and ownPage is set. Both first reset out, then return
 * false, leaving it at its defaults, when the page is missing or has no texture.
 */
#include "graphics/frame_draw.h"

#include "graphics/texture.h"

namespace {

bool FromPage(int index, FrameImage& out) {
  const TexturePage* p = TPage_Get(index);
  if (!p || !p->texture) return false;
  out.texture = p->texture;
  out.texelWidth = p->texelWidth;
  out.texelHeight = p->texelHeight;
  return true;
}

}  // namespace

bool FrameImage_FromEntry(const TexturePageEntry& e, FrameImage& out) {
  out = FrameImage{};
  if (!FromPage(e.texturePage, out)) return false;
  out.x = e.x;
  out.y = e.y;
  out.width = e.width;
  out.height = e.height;
  out.xOffset = e.xOffset;
  out.yOffset = e.yOffset;
  // A zero target size becomes 1.
  out.targetWidth = e.targetWidth != 0 ? e.targetWidth : 1;
  out.targetHeight = e.targetHeight != 0 ? e.targetHeight : 1;
  out.boundingWidth = e.boundingWidth;
  out.boundingHeight = e.boundingHeight;
  return true;
}

bool FrameImage_FromPage(int page, FrameImage& out) {
  out = FrameImage{};
  if (!FromPage(page, out)) return false;
  const TexturePage* p = TPage_Get(page);
  out.width = out.targetWidth = out.boundingWidth = p->width;
  out.height = out.targetHeight = out.boundingHeight = p->height;
  out.ownPage = true;
  return true;
}
