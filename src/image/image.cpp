/*
 * Turns PNG, JPEG, GIF, BMP and a "RAW " format into width×height arrays of 32-bit 0xAARRGGBB
 * pixels. It writes such arrays back as PNG (with optional text chunks) or as BMP, and edits them
 * through CBitmap32. Image_Sniff picks the format from leading magic bytes and Image_Decode
 * dispatches on it; the PNG and JPEG helpers fill a malloc'd buffer that TakeDecoded copies out
 * and frees. Library errors return by longjmp to a setjmp in the calling helper, so those helpers
 * keep volatile pointers and plain C state across it.
 */
#include "image/image.h"

#include <gif_lib.h>
#include <png.h>
#include <setjmp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include "core/console.h"

namespace {

constexpr uint64_t kMaxPixels = 64ull << 20;  // 256 MiB of 32-bit pixels

bool SizeOk(uint64_t w, uint64_t h) {
  // The product is formed in 64 bits, so 70000×70000 cannot wrap. Capping at 64Mi pixels keeps
  // w*h*4 below 2^31, which the int sizeBytes fields rely on.
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxPixels;
}

// The top byte is widened before the shift, since an int with bit 7 set shifted by 24 would
// overflow.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// ---- PNG ----

struct PngSource {
  const uint8_t* data;
  size_t size, pos;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
  // A read past the end goes through png_error, which ends in PngError's longjmp instead of
  // returning short data.
  if (n > s->size - s->pos) png_error(png, "read past the end of the data");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}
// Every libpng error jumps back to the setjmp of the decode or encode in progress. Warnings are
// dropped.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Plain C state only between setjmp and any longjmp: no destructors are skipped.
bool DecodePngRaw(const uint8_t* data, size_t size, uint32_t** outPixels, int* outW, int* outH) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // volatile so the values assigned after setjmp are still defined when the error path frees them.
  uint32_t* volatile pixels = nullptr;
  png_bytep* volatile rows = nullptr;
  PngSource src{data, size, 0};
  // A failed info allocation and any later longjmp share this cleanup.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::free(pixels);
    std::free(rows);
    return false;
  }
  // Limits are set before png_read_info so oversized headers fail inside libpng. SizeOk then
  // applies the total pixel bound.
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_malloc_max(png, 64u << 20);
  png_set_read_fn(png, &src, PngRead);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
  if (!SizeOk(w, h)) png_error(png, "image too large");
  bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // The transforms below bring every colour type and depth to four 8-bit bytes per pixel with
  // alpha last, which the row-size check after png_read_update_info verifies.
  if (depth == 16) png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    if (hasTrns) png_set_tRNS_to_alpha(png);
    else png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  } else {
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
      if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
      png_set_gray_to_rgb(png);
    }
    // Grey and RGB images get an opaque filler; their transparency chunk is not used.
    if (!(colour & PNG_COLOR_MASK_ALPHA)) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  if (depth < 8 && colour == PNG_COLOR_TYPE_PALETTE) png_set_packing(png);
  // Bytes come out as B, G, R, A, the order the encoder also uses.
  png_set_bgr(png);
  // Lets png_read_image run all interlace passes into the full rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(w) * 4) png_error(png, "unexpected row size");
  pixels = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(w) * h * 4));
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
  if (!pixels || !rows) png_error(png, "out of memory");
  // Rows point into the single pixel buffer, so decoding fills it in place. On success only the
  // row table is freed and the pixels pass to the caller.
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(pixels + static_cast<size_t>(y) * w);
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(rows);
  *outPixels = pixels;
  *outW = static_cast<int>(w);
  *outH = static_cast<int>(h);
  return true;
}

// ---- JPEG ----

struct JpegError {
  // The libjpeg error manager must be the first member so JpegErrorExit can cast cinfo->err back
  // to JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
// Replaces libjpeg's exit on error with a jump to DecodeJpegRaw's setjmp. Messages are discarded.
void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegMessage(j_common_ptr) {}

bool DecodeJpegRaw(const uint8_t* data, size_t size, uint32_t** outPixels, int* outW, int* outH) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  uint32_t* volatile pixels = nullptr;
  uint8_t* volatile line = nullptr;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = JpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(pixels);
    std::free(line);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Checked on the header size before jpeg_start_decompress allocates, and again on the output
  // size after it.
  if (!SizeOk(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  int comps = cinfo.output_components;
  int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  // Only 1, 3 or 4 components are accepted. A single component is copied to R, G and B, a fourth
  // becomes alpha, and otherwise alpha is 0xFF.
  if ((comps != 1 && comps != 3 && comps != 4) || !SizeOk(w, h)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  pixels = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(w) * h * 4));
  line = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * comps));
  if (!pixels || !line) longjmp(err.jump, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW row = line;
    // Reading anything other than exactly one line is handled on the same cleanup path as a
    // library error.
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) longjmp(err.jump, 1);
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = line + x * comps;
      uint32_t r = p[0], g = comps == 1 ? p[0] : p[1], b = comps == 1 ? p[0] : p[2];
      uint32_t a = comps == 4 ? p[3] : 0xFF;
      pixels[static_cast<size_t>(y) * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(line);
  *outPixels = pixels;
  *outW = w;
  *outH = h;
  return true;
}

// ---- GIF ----

struct GifSource {
  const uint8_t* data;
  size_t size, pos;
};
// Copies at most what remains and treats a negative request as 0. The returned count tells giflib
// about a short read.
int GifRead(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<GifSource*>(gif->UserData);
  size_t take = std::min(static_cast<size_t>(n < 0 ? 0 : n), s->size - s->pos);
  std::memcpy(out, s->data + s->pos, take);
  s->pos += take;
  return static_cast<int>(take);
}

// A decoder's w x h pixels (malloc'd) become the image's own; the buffer is freed.
void TakeDecoded(DecodedImage& out, uint32_t* px, int w, int h) {
  out.pixels.assign(px, px + static_cast<size_t>(w) * h);
  out.width = w;
  out.height = h;
  std::free(px);
}

}  // namespace

ImageKind Image_Sniff(const uint8_t* d, size_t n) {
  // The length tests keep short inputs from being read past their end.
  if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageKind::Png;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageKind::Jpeg;
  if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return ImageKind::Gif;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageKind::Bmp;
  if (n >= 4 && std::memcmp(d, "RAW ", 4) == 0) return ImageKind::Raw;
  return ImageKind::Unknown;
}

bool Image_DecodePng(const uint8_t* data, size_t size, DecodedImage& out, bool halve) {
  out = DecodedImage{};
  // A wrong signature logs both messages, while a decode failure logs only the second.
  if (!data || size < 8 || Image_Sniff(data, size) != ImageKind::Png) {
    OutputConsole.Output("Not a PNG\n");
    OutputConsole.Output("ReadPNG :: a PNG error occured\n");
    return false;
  }
  uint32_t* px = nullptr;
  int w = 0, h = 0;
  if (!DecodePngRaw(data, size, &px, &w, &h)) {
    OutputConsole.Output("ReadPNG :: a PNG error occured\n");
    return false;
  }
  if (!halve) {
    TakeDecoded(out, px, w, h);
    return true;
  }
  // Halving keeps the top-left pixel of each 2×2 block, with at least one pixel per side. For
  // example, 5×3 becomes 2×1 from source (0,0) and (2,0); a side of one pixel reuses its only row
  // or column through the min clamps.
  int hw = std::max(1, w / 2), hh = std::max(1, h / 2);
  out.pixels.resize(static_cast<size_t>(hw) * hh);
  for (int y = 0; y < hh; ++y)
    for (int x = 0; x < hw; ++x)
      out.pixels[static_cast<size_t>(y) * hw + x] =
          px[static_cast<size_t>(std::min(2 * y, h - 1)) * w + std::min(2 * x, w - 1)];
  out.width = hw;
  out.height = hh;
  std::free(px);
  return true;
}

bool Image_DecodeJpeg(const uint8_t* data, size_t size, DecodedImage& out) {
  out = DecodedImage{};
  if (!data || size < 4) return false;
  uint32_t* px = nullptr;
  int w = 0, h = 0;
  if (!DecodeJpegRaw(data, size, &px, &w, &h)) return false;
  TakeDecoded(out, px, w, h);
  return true;
}

bool Image_DecodeGif(const uint8_t* data, size_t size, DecodedImage& out) {
  out = DecodedImage{};
  // 13 bytes cover the 6-byte signature and the 7-byte logical screen descriptor.
  if (!data || size < 13) return false;
  GifSource src{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, GifRead, &error);
  if (!gif) return false;
  bool ok = false;
  // -1 matches no palette index, so without a graphic control block every pixel is opaque.
  int transparent = -1;
  std::vector<GifByteType> raster;
  int sw = gif->SWidth, sh = gif->SHeight;
  if (SizeOk(sw, sh)) {
    GifRecordType type;
    // Extensions before the first image are read for their transparency. The first image ends the
    // loop, and any other record type stops it.
    while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
        // Graphic control: 4 data bytes, flag bit 0 of the first, index in the fourth.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
        // Drains the remaining sub-blocks; a read error there ends the outer loop through type.
        while (ext) {
          if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
            ext = nullptr;
            type = TERMINATE_RECORD_TYPE;
          }
        }
        if (type == TERMINATE_RECORD_TYPE) break;
      } else if (type == IMAGE_DESC_RECORD_TYPE) {
        if (DGifGetImageDesc(gif) != GIF_OK) break;
        const GifImageDesc& d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0 || !SizeOk(d.Width, d.Height)) break;
        raster.assign(static_cast<size_t>(d.Width) * d.Height, 0);
        bool rowsOk = true;
        if (d.Interlace) {
          // The four GIF interlace passes read rows 0, 8, ...; then 4, 12, ...; then 2, 6, ...;
          // then the odd rows.
          static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
          for (int pass = 0; pass < 4 && rowsOk; ++pass)
            for (int y = kStart[pass]; y < d.Height && rowsOk; y += kStep[pass])
              rowsOk = DGifGetLine(gif, &raster[static_cast<size_t>(y) * d.Width], d.Width) == GIF_OK;
        } else {
          for (int y = 0; y < d.Height && rowsOk; ++y)
            rowsOk = DGifGetLine(gif, &raster[static_cast<size_t>(y) * d.Width], d.Width) == GIF_OK;
        }
        if (!rowsOk) break;
        // The global colour table takes precedence over the frame's local one when both exist.
        const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : d.ColorMap;
        if (!map) break;
        // The logical screen is the image; the first frame sits at its own position in it.
        out.width = sw;
        out.height = sh;
        out.pixels.assign(static_cast<size_t>(sw) * sh, 0);
        for (int y = 0; y < d.Height; ++y)
          for (int x = 0; x < d.Width; ++x) {
            // Frame pixels are offset by Left/Top and clipped. A 4-wide frame at Left 8 on a
            // 10-wide screen loses its last two columns, and screen pixels the frame does not
            // cover stay 0.
            int tx = d.Left + x, ty = d.Top + y;
            if (tx < 0 || ty < 0 || tx >= sw || ty >= sh) continue;
            int idx = raster[static_cast<size_t>(y) * d.Width + x];
            uint32_t p = 0;
            // An index beyond the table gives black RGB; only the transparent index gets alpha 0.
            if (idx < map->ColorCount) {
              const GifColorType& c = map->Colors[idx];
              p = (static_cast<uint32_t>(c.Red) << 16) | (c.Green << 8) | c.Blue;
            }
            if (idx != transparent) p |= 0xFF000000u;
            out.pixels[static_cast<size_t>(ty) * sw + tx] = p;
          }
        ok = true;
        break;
      } else {
        break;
      }
    }
  }
  DGifCloseFile(gif, &error);
  // A failed or imageless file leaves the output empty.
  if (!ok) out = DecodedImage{};
  return ok;
}

bool Image_DecodeBmp(const uint8_t* data, size_t size, DecodedImage& out) {
  out = DecodedImage{};
  CBitmap32 b = CBitmap32::FromBmp(data, size);
  if (!b.valid) return false;
  out.width = b.width;
  out.height = b.height;
  out.pixels = std::move(b.pixels);
  return true;
}

bool Image_Decode(const uint8_t* data, size_t size, DecodedImage& out) {
  switch (Image_Sniff(data, size)) {
    case ImageKind::Png: return Image_DecodePng(data, size, out);
    case ImageKind::Jpeg: return Image_DecodeJpeg(data, size, out);
    case ImageKind::Gif: return Image_DecodeGif(data, size, out);
    case ImageKind::Bmp: return Image_DecodeBmp(data, size, out);
    case ImageKind::Raw: {
      RawImage raw;
      // Only kind 0 carries 32-bit pixels, so a kind 1 file with 16-bit values is rejected here.
      if (!Image_DecodeRaw(data, size, raw) || raw.kind != 0) return false;
      out.width = raw.width;
      out.height = raw.height;
      out.pixels = std::move(raw.pixels);
      return true;
    }
    default: out = DecodedImage{}; return false;
  }
}

bool Image_DecodeRaw(const uint8_t* data, size_t size, RawImage& out) {
  out = RawImage{};
  if (!data || size < 16 || std::memcmp(data, "RAW ", 4) != 0) return false;
  // Header: "RAW ", then width, height and kind as little-endian 32-bit words; pixels start at
  // byte 16.
  uint32_t w = Le32(data + 4), h = Le32(data + 8), kind = Le32(data + 12);
  if (kind > 1 || !SizeOk(w, h)) return false;
  uint64_t bpp = kind == 0 ? 4 : 2;
  // The size, at 4 or 2 bytes per pixel, is taken in 64 bits and checked against the bytes after
  // the header. Trailing bytes beyond it are allowed.
  if (static_cast<uint64_t>(w) * h * bpp > size - 16) return false;
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.kind = kind;
  const uint8_t* p = data + 16;
  size_t n = static_cast<size_t>(w) * h;
  if (kind == 0) {
    out.pixels.resize(n);
    for (size_t i = 0; i < n; ++i, p += 4)  // R, G, B, A -> 0xAARRGGBB
      out.pixels[i] = (static_cast<uint32_t>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
  } else {
    out.raw16.resize(n);
    for (size_t i = 0; i < n; ++i, p += 2) {
      uint16_t v = Le16(p);  // nibbles 0..3 reversed
      // For example, 0x1234 becomes 0x4321.
      out.raw16[i] = static_cast<uint16_t>(((v & 0xF) << 12) | ((v & 0xF0) << 4) | ((v >> 4) & 0xF0) | (v >> 12));
    }
  }
  return true;
}

namespace {
// Appends encoded bytes to the vector passed as the io pointer; there is nothing to flush.
void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  v->insert(v->end(), data, data + n);
}
void PngFlush(png_structp) {}

bool EncodePngRaw(const uint32_t* pixels, int w, int h, std::vector<uint8_t>* out, png_text* texts, int textCount,
                  PngWriteStage* failed) {
  PngWriteStage ignored;
  // When the caller wants no stage, the stage writes go to a local.
  PngWriteStage& stage = failed ? *failed : ignored;
  stage = PngWriteStage::CreateWriteStruct;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  stage = PngWriteStage::CreateInfoStruct;
  png_infop info = png_create_info_struct(png);
  png_bytep* volatile rows = nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  stage = PngWriteStage::InitIo;
  if (setjmp(png_jmpbuf(png))) {  // stage names the step that failed
    png_destroy_write_struct(&png, &info);
    std::free(rows);
    return false;
  }
  png_set_write_fn(png, out, PngWrite, PngFlush);
  stage = PngWriteStage::Header;
  // Always 8-bit RGBA and not interlaced.
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Text goes into the info before png_write_info so it is written ahead of the image data.
  if (textCount) png_set_text(png, info, texts, textCount);
  png_write_info(png, info);
  stage = PngWriteStage::Bytes;
  png_set_bgr(png);  // 0xAARRGGBB words are B, G, R, A in memory
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
  if (!rows) png_error(png, "out of memory");
  for (int y = 0; y < h; ++y)
    rows[y] = reinterpret_cast<png_bytep>(const_cast<uint32_t*>(pixels + static_cast<size_t>(y) * w));
  png_write_image(png, rows);
  stage = PngWriteStage::End;
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::free(rows);
  // None marks success; on failure stage keeps the last step entered.
  stage = PngWriteStage::None;
  return true;
}
}  // namespace

bool Image_EncodePng(const uint32_t* pixels, int w, int h, std::vector<uint8_t>& out,
                     const std::vector<std::pair<std::string, std::string>>& text) {
  out.clear();
  if (!pixels || w <= 0 || h <= 0) return false;
  // The png_text entries point into the caller's strings, which outlive the encode, and each is
  // written uncompressed.
  std::vector<png_text> t(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    t[i] = png_text{};
    t[i].compression = PNG_TEXT_COMPRESSION_NONE;
    t[i].key = const_cast<char*>(text[i].first.c_str());
    t[i].text = const_cast<char*>(text[i].second.c_str());
    t[i].text_length = text[i].second.size();
  }
  return EncodePngRaw(pixels, w, h, &out, t.data(), static_cast<int>(t.size()), nullptr);
}

bool Image_EncodePngStaged(const uint32_t* pixels, int w, int h, std::vector<uint8_t>& out, PngWriteStage& failed) {
  out.clear();
  // failed stays None when the arguments are rejected before any libpng step.
  failed = PngWriteStage::None;
  if (!pixels || w <= 0 || h <= 0) return false;
  return EncodePngRaw(pixels, w, h, &out, nullptr, 0, &failed);
}

bool Image_WritePngFile(const std::string& path, const uint32_t* pixels, int w, int h,
                        const std::vector<std::pair<std::string, std::string>>& text) {
  std::vector<uint8_t> bytes;
  // Encoding happens in memory first, so a failed encode creates no file. Success also needs every
  // byte written and fclose to succeed.
  if (!Image_EncodePng(pixels, w, h, bytes, text)) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string Image_PngText(const uint8_t* data, size_t size, const std::string& key) {
  // Walk the chunks: length, type, data, CRC.
  if (Image_Sniff(data, size) != ImageKind::Png) return {};
  size_t pos = 8;
  while (pos + 8 <= size) {
    // Lengths are big-endian. The bound is checked by subtraction from the bytes left after the
    // 8-byte chunk head, so pos + len cannot wrap.
    uint32_t len = (static_cast<uint32_t>(data[pos]) << 24) | (data[pos + 1] << 16) | (data[pos + 2] << 8) | data[pos + 3];
    if (len > size - pos - 8) return {};
    const uint8_t* type = data + pos + 4;
    const char* body = reinterpret_cast<const char*>(data + pos + 8);
    if (std::memcmp(type, "tEXt", 4) == 0) {
      // A tEXt body is keyword, zero byte, text, and klen < len requires the separator. The first
      // matching keyword wins; an absent key and an empty text both give an empty string.
      size_t klen = strnlen(body, len);
      if (klen < len && std::string(body, klen) == key) return std::string(body + klen + 1, len - klen - 1);
    }
    if (std::memcmp(type, "IEND", 4) == 0) break;
    // Skips the length, type and CRC fields around the data.
    pos += 12 + static_cast<size_t>(len);
  }
  return {};
}

// ---- CBitmap32 ----

CBitmap32::CBitmap32(const uint32_t* px, int w, int h) {
  // Rejected input returns before any field, valid included, is set.
  if (!px || !SizeOk(w, h)) return;
  width = w;
  height = h;
  sizeBytes = w * h * 4;
  pixels.assign(px, px + static_cast<size_t>(w) * h);
  valid = true;
}

CBitmap32::CBitmap32(const CBitmap32& src, int x, int y, int w, int h) {
  // Written as x > width - w rather than x + w > width so the sum cannot overflow. The rectangle
  // must lie fully inside the source.
  if (!src.valid || w <= 0 || h <= 0 || x < 0 || y < 0 || x > src.width - w || y > src.height - h) return;
  width = w;
  height = h;
  sizeBytes = w * h * 4;
  pixels.resize(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r)
    std::copy_n(&src.pixels[static_cast<size_t>(y + r) * src.width + x], w, &pixels[static_cast<size_t>(r) * w]);
  valid = true;
}

CBitmap32 CBitmap32::Solid(int w, int h, uint32_t colour) {
  CBitmap32 b;
  // Sizes below 1 become 1 before the size check.
  w = std::max(1, w);
  h = std::max(1, h);
  if (!SizeOk(w, h)) return b;
  b.width = w;
  b.height = h;
  b.sizeBytes = w * h * 4;
  b.pixels.assign(static_cast<size_t>(w) * h, ColourToPixel(colour));
  b.valid = true;
  return b;
}

CBitmap32 CBitmap32::FromBmp(const uint8_t* d, size_t n) {
  CBitmap32 b;
  // 54 bytes are the 14-byte file header plus the 40-byte info header.
  if (!d || n < 54 || d[0] != 'B' || d[1] != 'M') return b;
  // Fields sit at fixed offsets: data offset 10, header size 14, width 18, height 22, bit count
  // 28, compression 30, colours used 46.
  uint32_t dataOff = Le32(d + 10), headerSize = Le32(d + 14);
  if (headerSize < 40 || headerSize > n - 14) return b;
  int32_t w = static_cast<int32_t>(Le32(d + 18)), hRaw = static_cast<int32_t>(Le32(d + 22));
  uint16_t bits = Le16(d + 28);
  uint32_t compression = Le32(d + 30), coloursUsed = Le32(d + 46);
  // A negative height means rows are stored top-down. It is negated in 64 bits so the most
  // negative int32 does not overflow.
  bool topDown = hRaw < 0;
  int64_t h = topDown ? -static_cast<int64_t>(hRaw) : hRaw;
  if (w <= 0 || h <= 0 || !SizeOk(w, h)) return b;
  if (bits != 8 && bits != 24 && bits != 32) return b;
  if (compression != 0 && !(compression == 3 && bits == 32)) return b;  // BI_RGB, or BI_BITFIELDS read as BGRA
  // Rows are padded to four bytes.
  uint64_t pitch = ((static_cast<uint64_t>(w) * bits + 31) / 32) * 4;
  // For example, 3 pixels at 24 bits give (72+31)/32*4 = 12 bytes per row: 9 of pixels and 3 of
  // padding. All rows must fit after dataOff.
  if (dataOff > n || pitch * h > n - dataOff) return b;
  const uint8_t* palette = d + 14 + headerSize;
  uint32_t paletteCount = 0;
  if (bits == 8) {
    // coloursUsed 0 means all 256 entries, and larger counts are capped at 256. The palette must
    // end before the pixel data.
    paletteCount = coloursUsed ? std::min<uint32_t>(coloursUsed, 256) : 256;
    if (static_cast<uint64_t>(14) + headerSize + 4ull * paletteCount > dataOff) return b;
  }
  b.width = w;
  b.height = static_cast<int>(h);
  b.sizeBytes = w * b.height * 4;
  b.pixels.resize(static_cast<size_t>(w) * h);
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* row = d + dataOff + pitch * (topDown ? y : h - 1 - y);
    uint32_t* dst = &b.pixels[static_cast<size_t>(y) * w];
    for (int x = 0; x < w; ++x) {
      if (bits == 8) {
        uint32_t i = row[x];
        // Palette entries are B, G, R, unused; an index past the palette uses the last entry.
        const uint8_t* c = palette + 4 * std::min(i, paletteCount - 1);
        dst[x] = 0xFF000000u | (c[2] << 16) | (c[1] << 8) | c[0];
      } else if (bits == 24) {
        const uint8_t* c = row + 3 * x;
        dst[x] = 0xFF000000u | (c[2] << 16) | (c[1] << 8) | c[0];
      } else {
        // 32-bit pixels are taken as stored, including the file's fourth byte as alpha, while 8-
        // and 24-bit ones are opaque.
        dst[x] = Le32(row + 4 * x);
      }
    }
  }
  b.valid = true;
  return b;
}

void CBitmap32::RemoveBackground() {
  if (!valid) return;
  // The bottom-left pixel's RGB is the key. Every pixel with that RGB, the key pixel included,
  // gets alpha 0 and keeps its colour.
  uint32_t key = At(0, height - 1) & 0xFFFFFF;
  for (auto& p : pixels)
    if ((p & 0xFFFFFF) == key) p &= 0xFFFFFF;
  BleedEdges();
}

void CBitmap32::BleedEdges() {
  if (!valid) return;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t& p = At(x, y);
      // Only fully transparent pixels change. Each takes the RGB of the first visible 4-neighbour
      // in the order left, right, up, down, and keeps alpha 0.
      if (p >> 24) continue;
      // Filled pixels keep alpha 0 and count as not visible, so colour spreads only one pixel from
      // visible ones.
      const int nx[] = {x - 1, x + 1, x, x}, ny[] = {y, y, y - 1, y + 1};
      for (int i = 0; i < 4; ++i) {
        if (nx[i] < 0 || ny[i] < 0 || nx[i] >= width || ny[i] >= height) continue;
        uint32_t q = At(nx[i], ny[i]);
        if (q >> 24) {
          p = q & 0xFFFFFF;
          break;
        }
      }
    }
}

void CBitmap32::SmoothEdges() {
  if (!valid) return;
  std::vector<uint8_t> clear(pixels.size());
  // The mask is taken before any change, so pixels faded to 0 during the pass do not fade their
  // own neighbours.
  for (size_t i = 0; i < pixels.size(); ++i) clear[i] = (pixels[i] >> 24) == 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (!clear[static_cast<size_t>(y) * width + x]) continue;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int qx = x + dx, qy = y + dy;
          if (qx < 0 || qy < 0 || qx >= width || qy >= height) continue;
          uint32_t& q = At(qx, qy);
          uint32_t a = q >> 24;
          // Each clear pixel in the 3×3 neighbourhood subtracts 32 once. Alpha 255 beside three
          // clear pixels ends at 159, and an alpha below 32 is left as it is.
          if (a >= 32) q = ((a - 32) << 24) | (q & 0xFFFFFF);
        }
    }
}

void CBitmap32::AlphaFromBrightness(const CBitmap32& other) {
  if (!valid || !other.valid) return;
  int w = std::min(width, other.width), h = std::min(height, other.height);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t o = other.At(x, y);
      // Alpha is capped at the mean of the other image's R, G and B, so (30, 60, 90) caps it at
      // 60. Pixels outside the shared area are unchanged.
      uint32_t bright = (((o >> 16) & 255) + ((o >> 8) & 255) + (o & 255)) / 3;
      uint32_t& p = At(x, y);
      p = (std::min(p >> 24, bright) << 24) | (p & 0xFFFFFF);
    }
}

void CBitmap32::Resize(int w, int h) {
  if (!valid || !SizeOk(w, h)) return;
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  // Nearest-neighbour sampling with 64-bit products; for example, width 4 to 2 samples columns 0
  // and 2.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out[static_cast<size_t>(y) * w + x] =
          At(static_cast<int>(static_cast<int64_t>(x) * width / w), static_cast<int>(static_cast<int64_t>(y) * height / h));
  pixels.swap(out);
  width = w;
  height = h;
  sizeBytes = w * h * 4;
}

void CBitmap32::BoundingBox(int& left, int& top, int& right, int& bottom) const {
  // With no visible pixel, or an invalid bitmap, the box keeps these starting values, so left
  // exceeds right whenever width > 1.
  left = width - 1;
  top = height - 1;
  right = 0;
  bottom = 0;
  if (!valid) return;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (At(x, y) >> 24) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
}

std::vector<uint8_t> CBitmap32::ToBmp() const {
  std::vector<uint8_t> f;
  if (!valid) return f;
  auto u16 = [&](uint32_t v) {
    f.push_back(v & 255);
    f.push_back((v >> 8) & 255);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  uint32_t dataSize = static_cast<uint32_t>(width) * height * 4;
  f.push_back('B');
  f.push_back('M');
  // File size, reserved word, pixel offset 54, info header size 40.
  u32(54 + dataSize);
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<uint32_t>(width));
  // A positive height means the rows are stored bottom-up.
  u32(static_cast<uint32_t>(height));
  u16(1);
  u16(32);
  // No compression, then the image size. The remaining fields are the two resolution values and
  // two zero colour counts.
  u32(0);
  u32(dataSize);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  // Written from the last row up, each pixel as a little-endian word, the layout FromBmp reads
  // back for 32 bits.
  for (int y = height - 1; y >= 0; --y)
    for (int x = 0; x < width; ++x) u32(At(x, y));
  return f;
}
