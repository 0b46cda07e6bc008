// Sounds of a project: the SOND records and AUDO images written, read back by
// the runtime's own readers, and the errors of bad sound entries.
#include <gtest/gtest.h>

#include "audio/audio.h"
#include "gamedata/gamedata.h"
#include "pack/project.h"
#include "project_folder.h"

namespace {

// TearDown resets the global Sound_Data as well as freeing the game data, because ReadBack fills
// those global sound tables and the next test must start empty.
class ProjectSoundsTest : public ProjectFolderTest {
 protected:
  void SetUp() override { MakeFolder("psnd_"); }
  void TearDown() override {
    Sound_Data() = SoundData{};
    GameData_Free();
  }
  // Only the SOND and AUDO chunks are passed to the runtime's readers. The checks then go through
  // Sound_Data().
  void ReadBack(const PackResult& r) {
    ASSERT_TRUE(r.Ok()) << r.errors[0].Format();
    GameData_SetBlock(r.bytes.data(), r.bytes.size());
    std::vector<GameDataChunk> chunks;
    std::string error;
    ASSERT_TRUE(GameData_WalkChunks(GameData_Get().View(), chunks, error)) << error;
    for (const GameDataChunk& c : chunks) {
      if (c.Is("SOND")) SoundData_ReadSond(c);
      if (c.Is("AUDO")) SoundData_ReadAudo(c);
    }
  }
};

TEST_F(ProjectSoundsTest, EngineSoundsAreNamedWithTheirExtension) {
  // The contents are not real audio. The packer copies the file's bytes into AUDO unchanged, as
  // the image checks at the end confirm.
  Write("a.wav", "RIFF-not-checked");
  Write("b.ogg", "OggS-bytes");
  Write("project.json", R"({"name": "s", "options": {"newAudio": true}, "sounds": {
    "sA": {"file": "a.wav", "volume": 0.5},
    "sB": {"file": "b.ogg", "kind": "decodeOnLoad", "preload": false},
    "sC": {"file": "music/c.ogg", "kind": "streamed"}},
    "scripts": {"which": "return sB;"}})");
  // music/c.ogg does not exist, yet packing succeeds, because a streamed sound's file is not read.
  PackResult r = PackProject(dir);
  ReadBack(r);
  const SoundData& d = Sound_Data();
  ASSERT_EQ(d.records.size(), 3u);
  struct Want {
    const char* name;
    uint32_t kind;
    const char* fileName;
    float volume;
    uint32_t preload, audio;
  };
  // With newAudio on, each name gains its file's extension. A streamed sound has no AUDO image
  // (index 0xFFFFFFFF) and keeps only the base name c.ogg. The embedded sounds take images 0 and 1
  // in manifest order.
  const Want want[] = {{"sA.wav", 101, "a.wav", 0.5f, 1, 0}, {"sB.ogg", 103, "b.ogg", 1, 0, 1},
                       {"sC.ogg", 100, "c.ogg", 1, 1, 0xFFFFFFFFu}};
  for (size_t i = 0; i < 3; ++i) {
    const SoundRecord& s = d.records[i];
    EXPECT_EQ(s.name, want[i].name);
    EXPECT_EQ(s.kind, want[i].kind) << i;
    EXPECT_EQ(s.fileName, want[i].fileName) << i;
    EXPECT_FLOAT_EQ(s.volume, want[i].volume) << i;
    EXPECT_EQ(s.preload, want[i].preload) << i;
    EXPECT_EQ(s.audioIndex, want[i].audio) << i;
  }
  ASSERT_EQ(d.images.size(), 2u) << "the streamed sound stays outside";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.images[0].data), d.images[0].size), "RIFF-not-checked");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.images[1].data), d.images[1].size), "OggS-bytes");
}

TEST_F(ProjectSoundsTest, LegacySoundsKeepTheirNamesAndMusicStaysOutside) {
  Write("a.wav", "RIFF");
  Write("project.json", R"({"name": "s", "sounds": {
    "sA": {"file": "a.wav", "kind": "3d"}, "sTune": {"file": "tune.mid"}, "sSong": {"file": "song.mp3"}}})");
  ReadBack(PackProject(dir));
  const SoundData& d = Sound_Data();
  ASSERT_EQ(d.records.size(), 3u);
  EXPECT_EQ(d.records[0].name, "sA");
  // "3d" is stored as kind 2. The MIDI sound, with no kind given, is stored as kind 1 with its
  // file type.
  EXPECT_EQ(d.records[0].kind, 2u);
  EXPECT_EQ(d.records[1].kind, 1u);
  EXPECT_EQ(d.records[1].fileType, ".mid");
  EXPECT_EQ(d.records[2].audioIndex, 0xFFFFFFFFu);
  // Only the WAV is embedded, so the MP3 has no image index.
  EXPECT_EQ(d.images.size(), 1u);
}

TEST_F(ProjectSoundsTest, BadSoundsAreReportedWhereTheyStand) {
  Write("a.wav", "RIFF");
  Write("b.ogg", "OggS");
  struct Case {
    const char* sounds;
    bool newAudio;
    const char* message;
  };
  const Case cases[] = {
      {R"({"s": {"file": "gone.wav"}})", false, "cannot open the sound file gone.wav"},
      {R"({"s": {"file": "a.flac"}})", false, "sound \"s\": the file must end in .wav, .ogg, .mp3, .mid or .midi"},
      {R"({"s": {}})", false, "sound \"s\" needs \"file\": a WAV, OGG, MP3 or MID file"},
      {R"({"s": {"file": "a.wav", "kind": "loud"}})", false,
       "\"kind\" must be one of streamed, uncompressed, compressed, decodeOnLoad (the audio engine) or normal, music, "
       "3d, multimedia (the legacy sounds)"},
      {R"({"s": {"file": "a.wav", "kind": "streamed"}})", false, "kind \"streamed\" needs \"newAudio\" on in the options"},
      {R"({"s": {"file": "a.wav", "kind": "normal"}})", true, "kind \"normal\" needs \"newAudio\" off in the options"},
      {R"({"s": {"file": "b.ogg", "kind": "uncompressed"}})", true, "sound \"s\": an uncompressed sound must be a WAV file"},
      {R"({"s": {"file": "a.wav", "kind": "compressed"}})", true,
       "sound \"s\": a compressed or streamed sound must be an Ogg Vorbis file"},
      {R"({"s": {"file": "a.wav", "volume": 2}})", false, "\"volume\" must be a number from 0 to 1"},
      {R"({"s": {"file": "a.wav", "loud": true}})", false, "unknown key \"loud\""},
      {R"({"s": {"file": "a.wav"}, "spr": 1})", false, "sound \"spr\" must be an object"},
  };
  // Each case rewrites project.json with newAudio on or off, and expects the first error's message
  // exactly, not a fragment.
  for (const Case& c : cases) {
    Write("project.json", std::string(R"({"name": "s", "options": {"newAudio": )") + (c.newAudio ? "true" : "false") +
                              R"(}, "sounds": )" + c.sounds + "}");
    PackResult r = PackProject(dir);
    ASSERT_FALSE(r.Ok()) << c.sounds;
    EXPECT_EQ(r.errors[0].message, c.message) << c.sounds;
  }
}

}  // namespace
