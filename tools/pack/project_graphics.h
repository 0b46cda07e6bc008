// The images of a project: "sprites" and "backgrounds" of the manifest, read from
// PNG files, and "fonts", rendered from font files; packed on texture pages and
// written as SPRT, BGND, FONT, TPAG and TXTR.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "pack/json.h"
#include "pack/project.h"
#include "pack/fonts_writer.h"
#include "pack/sprites_writer.h"
#include "pack/texture_pages.h"
#include "pack/writer.h"

class ProjectGraphics {
 public:
  ProjectGraphics(std::string projectDir, std::string projectFile, PackResult& result);
  void Read(const JsonValue& root);

  // Index by name, in manifest order.
  const std::map<std::string, int>& SpriteIndex() const { return spriteIndex_; }
  const std::map<std::string, int>& BackgroundIndex() const { return backgroundIndex_; }
  const std::map<std::string, int>& FontIndex() const { return fontIndex_; }
  const std::vector<SpriteDef>& Sprites() const { return sprites_; }
  const std::vector<BackgroundDef>& Backgrounds() const { return backgrounds_; }
  std::pair<int, int> EntrySize(int entry) const { return packer_.ImageSize(entry); }

  // SPRT, BGND and FONT, referring to entries of tpag (an empty chunk made for them, to
  // be filled by WriteTpag once it is in its place).
  void WriteResources(GameDataWriter& w, const ChunkBuilder& tpag);
  void WriteTpag(ChunkBuilder& tpag) { packer_.WriteTpag(tpag); }
  // False (with an error) when a page cannot be encoded.
  bool WriteTxtr(GameDataWriter& w);

 private:
  void Error(const JsonValue& at, const std::string& message);
  // Reads a PNG file named by a manifest string; false after an error at `at`.
  bool LoadImage(const JsonValue& at, PackImage& out);
  // A true/false value of a record's key; an error at item otherwise.
  void ReadBoolean(const std::string& key, const JsonValue& item, bool& out);
  void ReadSprite(const std::string& name, const JsonValue& v);
  void ReadBackground(const std::string& name, const JsonValue& v);
  void ReadFont(const std::string& name, const JsonValue& v);

  std::string dir_, file_;
  PackResult& r_;
  TexturePagePacker packer_;
  std::vector<SpriteDef> sprites_;
  std::vector<BackgroundDef> backgrounds_;
  std::vector<FontDef> fonts_;
  std::map<std::string, int> spriteIndex_, backgroundIndex_, fontIndex_;
};
