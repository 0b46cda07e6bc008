/*
 * Reads the "sprites", "backgrounds" and "fonts" sections of the project manifest. It loads PNG
 * frames and font files from the project directory and adds every image, including each rendered
 * font atlas, to one texture packer. Every problem is appended to the shared PackResult with its
 * manifest line and column, and reading goes on, so one run reports all errors. Read must run
 * before WriteResources and WriteTxtr. Each record keeps the packer entry ids that the writers
 * later resolve against the TPAG chunk.
 */
#include "pack/project_graphics.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "image/image.h"
#include "core/suggest.h"

ProjectGraphics::ProjectGraphics(std::string dir, std::string file, PackResult& result)
    : dir_(std::move(dir)), file_(std::move(file)), r_(result) {}

// The file name is fixed per instance, and the position comes from the JSON value, so each message
// points at the offending manifest item.
void ProjectGraphics::Error(const JsonValue& at, const std::string& message) {
  r_.errors.push_back(PackError{file_, at.line, at.column, message});
}

// On any failure the error is reported, false is returned and out keeps its previous contents;
// callers rely on a zero width to notice an unloaded frame.
bool ProjectGraphics::LoadImage(const JsonValue& at, PackImage& out) {
  if (at.kind != JsonValue::Kind::String || at.text.empty()) {
    Error(at, "an image must be the name of a PNG file");
    return false;
  }
  std::string path = dir_ + "/" + at.text;
  struct stat st{};
  std::ifstream in;
  // The stat check keeps a directory or a missing path from being opened, so both end in the same
  // "cannot open" message.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    Error(at, "cannot open the image file " + at.text);
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string bytes = ss.str();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  DecodedImage img;
  // Sniffing before decoding gives a file that is not a PNG its own message instead of a generic
  // decode failure.
  if (Image_Sniff(data, bytes.size()) != ImageKind::Png) {
    Error(at, at.text + " is not a PNG image");
    return false;
  }
  if (!Image_DecodePng(data, bytes.size(), img) || !img.Valid()) {
    Error(at, "cannot decode the PNG image " + at.text);
    return false;
  }
  out.width = img.width;
  out.height = img.height;
  out.pixels = std::move(img.pixels);
  return true;
}

namespace {
// The round trip through int64_t rejects fractions: 3.0 passes, but 3.5 truncates to 3, which
// differs from 3.5.
bool WholeNumber(const JsonValue& v, double lo, double hi) {
  return v.kind == JsonValue::Kind::Number && v.number == static_cast<double>(static_cast<int64_t>(v.number)) &&
         v.number >= lo && v.number <= hi;
}

// A list of n whole numbers, such as an origin or a box.
bool Numbers(const JsonValue& v, size_t n, int32_t* out) {
  // All items are checked before any is written, so out is untouched when the list is rejected.
  if (v.kind != JsonValue::Kind::Array || v.items.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (!WholeNumber(v.items[i], -1000000, 1000000)) return false;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<int32_t>(v.items[i].number);
  return true;
}
}  // namespace

void ProjectGraphics::Read(const JsonValue& root) {
  // "<kind>s": an object of name: record; every name has its index before any record is read.
  auto section = [&](const std::string& kind, std::map<std::string, int>& index,
                     void (ProjectGraphics::*readOne)(const std::string&, const JsonValue&)) {
    const JsonValue* list = root.Find(kind + "s");
    if (!list) return;
    if (!list->IsObject()) {
      Error(*list, "\"" + kind + "s\" must be an object of name: " + kind);
      return;
    }
    // Indices are assigned for the whole section first, so {"a": …, "b": …} maps a to 0 and b to 1
    // even when a's record fails to read.
    for (size_t i = 0; i < list->keys.size(); ++i) index[list->keys[i]] = static_cast<int>(i);
    for (size_t i = 0; i < list->keys.size(); ++i) (this->*readOne)(list->keys[i], list->items[i]);
  };
  // Sprites, then backgrounds, then fonts are added to the packer in that order; a missing section
  // is simply skipped.
  section("sprite", spriteIndex_, &ProjectGraphics::ReadSprite);
  section("background", backgroundIndex_, &ProjectGraphics::ReadBackground);
  section("font", fontIndex_, &ProjectGraphics::ReadFont);
}

void ProjectGraphics::ReadBoolean(const std::string& key, const JsonValue& item, bool& out) {
  // On a wrong kind out keeps its default, and only an error is added.
  if (item.kind == JsonValue::Kind::Bool) out = item.boolean;
  else Error(item, "\"" + key + "\" must be true or false");
}

void ProjectGraphics::ReadSprite(const std::string& name, const JsonValue& v) {
  SpriteDef s;
  s.name = name;
  const size_t index = sprites_.size();
  // The name-only placeholder keeps this index, and later code replaces it only when the sprite
  // reads without error.
  sprites_.push_back(s);  // keeps the indices in manifest order even after an error
  if (!v.IsObject()) {
    Error(v, "sprite \"" + name + "\" must be an object");
    return;
  }
  const JsonValue* frames = nullptr;
  const JsonValue* bbox = nullptr;
  const JsonValue* mode = nullptr;
  // This baseline tells errors raised by this sprite apart from earlier ones.
  size_t errors = r_.errors.size();
  for (size_t k = 0; k < v.keys.size(); ++k) {
    const std::string& key = v.keys[k];
    const JsonValue& item = v.items[k];
    if (key == "frames") frames = &item;
    else if (key == "bbox") bbox = &item;
    else if (key == "bboxMode") mode = &item;
    else if (key == "origin") {
      int32_t o[2];
      if (Numbers(item, 2, o)) s.originX = o[0], s.originY = o[1];
      else Error(item, "\"origin\" must be a list of two whole numbers [x, y]");
    } else if (key == "precise") ReadBoolean(key, item, s.precise);
    else if (key == "transparent") ReadBoolean(key, item, s.transparent);
    else if (key == "smooth") ReadBoolean(key, item, s.smooth);
    else if (key == "preload") ReadBoolean(key, item, s.preload);
    else Error(item, Suggest_UnknownKey(key, {"frames", "bbox", "bboxMode", "origin", "precise", "transparent", "smooth", "preload"}));
  }
  // The mode is resolved after the loop, so the "bbox" check below sees it whatever order the keys
  // had in the manifest.
  if (mode) {
    if (mode->kind == JsonValue::Kind::String && mode->text == "automatic") s.bboxMode = kBBoxAutomatic;
    else if (mode->kind == JsonValue::Kind::String && mode->text == "full") s.bboxMode = kBBoxFull;
    else if (mode->kind == JsonValue::Kind::String && mode->text == "manual") s.bboxMode = kBBoxManual;
    else Error(*mode, "\"bboxMode\" must be \"automatic\", \"full\" or \"manual\"");
  }
  if (bbox) {
    int32_t box[4];
    if (s.bboxMode != kBBoxManual) Error(*bbox, "\"bbox\" is only used with \"bboxMode\": \"manual\"");
    else if (Numbers(*bbox, 4, box)) s.left = box[0], s.top = box[1], s.right = box[2], s.bottom = box[3];
    else Error(*bbox, "\"bbox\" must be a list of four whole numbers [left, top, right, bottom]");
  } else if (s.bboxMode == kBBoxManual && r_.errors.size() == errors) {
    Error(v, "sprite \"" + name + "\" has \"bboxMode\": \"manual\" but no \"bbox\"");
  }
  if (!frames || frames->kind != JsonValue::Kind::Array || frames->items.empty()) {
    Error(frames ? *frames : v, "sprite \"" + name + "\" needs \"frames\": a list of one or more PNG files");
    return;
  }
  std::vector<PackImage> images(frames->items.size());
  for (size_t f = 0; f < images.size(); ++f) {
    // A failed frame is skipped, but the other frames are still loaded, so every bad file is
    // reported in one pass.
    if (!LoadImage(frames->items[f], images[f])) continue;
    // Frames are compared against the first frame only when it loaded (nonzero width); a 32x32
    // first frame followed by a 32x16 one is an error.
    if (f > 0 && images[0].width > 0 && (images[f].width != images[0].width || images[f].height != images[0].height)) {
      Error(frames->items[f], "the frames of a sprite must have the same size: " + frames->items[f].text + " is " +
                                  std::to_string(images[f].width) + "x" + std::to_string(images[f].height) +
                                  ", the first frame " + std::to_string(images[0].width) + "x" +
                                  std::to_string(images[0].height));
    }
  }
  // After any error the placeholder stays in sprites_ with no frames and no size.
  if (r_.errors.size() != errors) return;
  s.width = images[0].width;
  s.height = images[0].height;
  // These pointers refer into images, which lives until this function returns, past both
  // Sprite_Compute calls.
  std::vector<const PackImage*> pointers;
  for (const PackImage& img : images) {
    pointers.push_back(&img);
    // Frames are added to the packer in manifest order, so s.frames[i] is the entry for frame i.
    s.frames.push_back(packer_.Add(img));
  }
  Sprite_ComputeBBox(s, pointers);
  Sprite_ComputeMasks(s, pointers);
  sprites_[index] = std::move(s);
}

void ProjectGraphics::ReadBackground(const std::string& name, const JsonValue& v) {
  BackgroundDef b;
  b.name = name;
  const size_t index = backgrounds_.size();
  backgrounds_.push_back(b);
  if (!v.IsObject()) {
    Error(v, "background \"" + name + "\" must be an object");
    return;
  }
  for (size_t k = 0; k < v.keys.size(); ++k) {
    const std::string& key = v.keys[k];
    const JsonValue& item = v.items[k];
    if (key == "image") {
      PackImage img;
      // An image is optional; without one, or when loading fails, b.entry keeps its default.
      if (LoadImage(item, img)) b.entry = packer_.Add(img);
    } else if (key == "transparent") ReadBoolean(key, item, b.transparent);
    else if (key == "smooth") ReadBoolean(key, item, b.smooth);
    else if (key == "preload") ReadBoolean(key, item, b.preload);
    else Error(item, Suggest_UnknownKey(key, {"image", "transparent", "smooth", "preload"}));
  }
  backgrounds_[index] = std::move(b);
}

void ProjectGraphics::WriteResources(GameDataWriter& w, const ChunkBuilder& tpag) {
  // Each writer gets the packer's total entry count along with the TPAG chunk; the font list is
  // written only when at least one font was read.
  WriteSprites(w, sprites_, tpag, packer_.EntryCount());
  WriteBackgrounds(w, backgrounds_, tpag, packer_.EntryCount());
  if (!fonts_.empty()) WriteFonts(w, fonts_, tpag, packer_.EntryCount());
}

void ProjectGraphics::ReadFont(const std::string& name, const JsonValue& v) {
  FontDef f;
  f.name = name;
  const size_t index = fonts_.size();
  fonts_.push_back(f);
  if (!v.IsObject()) {
    Error(v, "font \"" + name + "\" must be an object");
    return;
  }
  // This baseline works as in ReadSprite: any error after this point stops the font before
  // rendering.
  const size_t errors = r_.errors.size();
  const JsonValue* file = nullptr;
  // A value outside the range reports both bounds, for example "size": 0 gives "from 1 to 1000".
  auto whole = [&](const JsonValue& item, const std::string& key, double lo, double hi, int& out) {
    if (WholeNumber(item, lo, hi)) out = static_cast<int>(item.number);
    else Error(item, "\"" + key + "\" must be a whole number from " + std::to_string(static_cast<int64_t>(lo)) +
                         " to " + std::to_string(static_cast<int64_t>(hi)));
  };
  for (size_t k = 0; k < v.keys.size(); ++k) {
    const std::string& key = v.keys[k];
    const JsonValue& item = v.items[k];
    if (key == "file") file = &item;
    else if (key == "face") {
      if (item.kind == JsonValue::Kind::String) f.faceName = item.text;
      else Error(item, "\"face\" must be a string");
    } else if (key == "size") whole(item, key, 1, 1000, f.size);
    else if (key == "first") whole(item, key, 0, 65535, f.first);
    else if (key == "last") whole(item, key, 0, 65535, f.last);
    else if (key == "antialias") whole(item, key, 0, 254, f.antiAlias);
    else if (key == "bold") ReadBoolean(key, item, f.bold);
    else if (key == "italic") ReadBoolean(key, item, f.italic);
    else Error(item, Suggest_UnknownKey(key, {"file", "face", "size", "first", "last", "antialias", "bold", "italic"}));
  }
  if (!file || file->kind != JsonValue::Kind::String || file->text.empty()) {
    Error(file ? *file : v, "font \"" + name + "\" needs \"file\": the name of a TTF or OTF file");
    return;
  }
  // For example, "first": 127 with "last": 32 is rejected here, before the file is opened.
  if (f.last < f.first) Error(v, "font \"" + name + "\" has \"last\" below \"first\"");
  if (r_.errors.size() != errors) return;
  // Relative to the project, or an absolute path (a font installed on the system).
  const std::string path = file->text[0] == '/' ? file->text : dir_ + "/" + file->text;
  struct stat st{};
  std::ifstream in;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    Error(*file, "cannot open the font file " + file->text);
    return;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // Without "face", the file's base name is used, so "fonts/Sans.ttf" becomes "Sans"; the dot > 0
  // check keeps a name such as ".ttf" whole.
  if (f.faceName.empty()) {
    const size_t slash = file->text.find_last_of('/');
    f.faceName = file->text.substr(slash == std::string::npos ? 0 : slash + 1);
    if (const size_t dot = f.faceName.find_last_of('.'); dot != std::string::npos && dot > 0) f.faceName.resize(dot);
  }
  PackImage atlas;
  std::string why;
  // Font_Render fills the atlas from the font bytes and the FontDef settings, and on failure why
  // holds the reason appended to the message.
  if (!Font_Render(bytes, f, atlas, why)) {
    Error(*file, "the font file " + file->text + " " + why);
    return;
  }
  f.entry = packer_.Add(atlas);
  fonts_[index] = std::move(f);
}

bool ProjectGraphics::WriteTxtr(GameDataWriter& w) {
  if (packer_.WriteTxtr(w)) return true;
  r_.errors.push_back(PackError{file_, 1, 1, "cannot encode a texture page"});
  return false;
}
