/*
 * Packs compiled code entries into the CODE chunk and links every use of each variable or function
 * name into a chain threaded through the instruction operands, recorded in VARI and FUNC so a
 * name's first use leads to all the others. WriteCodeChunks copies each entry's bytes, patches
 * string operands with pool indices and collects name uses as offsets in CODE data; WriteChains
 * must run afterwards because it patches those same bytes. AnnotateSource and Map insert #line
 * directives and translate code positions, which BuildDebugFile stores in a separate file.
 */
#include "pack/code_writer.h"

#include <algorithm>
#include <map>

namespace {

// The top three bits of a variable operand are kept as they are; the low 29 bits receive the
// distance to the next use.
constexpr uint32_t kVariableFlagMask = 0xE0000000u;  // target and index flags stay in the operand
constexpr uint32_t kVariableDistanceMask = 0x1FFFFFFFu;

// One name's uses as offsets inside the CODE chunk data.
struct Chain {
  std::vector<size_t> uses;
};

struct ChainSet {
  std::vector<std::string> order;  // names in order of first use
  std::map<std::string, Chain> chains;
  // try_emplace leaves an existing chain untouched, so order gets a name only on its first use and
  // every chain holds at least one use, which WriteChains relies on for uses.front().
  void Add(const std::string& name, size_t at) {
    auto [it, added] = chains.try_emplace(name);
    if (added) order.push_back(name);
    it->second.uses.push_back(at);
  }
};

void WriteChains(GameDataWriter& w, const char* tag, const ChunkBuilder& code, ByteWriter& codeOut,
                 const ChainSet& set, bool variables) {
  ChunkBuilder& chunk = w.AddChunk(tag);
  for (const std::string& name : set.order) {
    // Sorted copy: uses arrive in entry order and need ascending offsets so each distance is
    // positive. E.g. uses 100, 40, 160 sort to 40, 100, 160 and get distances 60, 60 and 0, where
    // 0 ends the chain.
    std::vector<size_t> uses = set.chains.at(name).uses;
    std::sort(uses.begin(), uses.end());
    for (size_t k = 0; k < uses.size(); ++k) {
      // The patched word sits four bytes past the recorded use, so the example above writes to 44,
      // 104 and 164.
      const size_t operand = uses[k] + 4;
      const uint32_t distance = k + 1 < uses.size() ? static_cast<uint32_t>(uses[k + 1] - uses[k]) : 0;
      if (variables) {
        uint32_t flags = 0;
        const uint8_t* p = codeOut.Bytes().data() + operand;
        // Reads the operand little-endian as written, so only its flag bits survive and a distance
        // over 29 bits is cut to fit.
        flags = (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24) & kVariableFlagMask;
        codeOut.PatchU32(operand, flags | (distance & kVariableDistanceMask));
      } else {
        codeOut.PatchU32(operand, distance);
      }
    }
    chunk.StringRef(name);
    chunk.Out().U32(static_cast<uint32_t>(uses.size()));
    // The record points at the first use; the rest are reached by adding each operand's distance.
    chunk.RefTo(code, uses.front());
  }
}

}  // namespace

void WriteCodeChunks(GameDataWriter& w, const std::vector<CodeEntryOut>& entries) {
  ChunkBuilder& code = w.AddChunk("CODE");
  ByteWriter& out = code.Out();
  ChainSet variables, functions;
  code.BeginList(static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const CodeEntryOut& e = entries[i];
    code.BeginRecord(static_cast<uint32_t>(i));
    code.StringRef(e.name);
    const size_t length = e.code ? e.code->bytes.size() : 0;
    out.U32(static_cast<uint32_t>(length));
    // start is the offset of the entry's first code byte in CODE data; the compiler's relative
    // offsets (at) are added to it.
    const size_t start = out.Size();
    // A null or empty code entry keeps only its name and a zero length, and contributes no names.
    if (!length) continue;
    out.Raw(e.code->bytes.data(), length);
    // String operands also sit four bytes past their recorded offset.
    for (const CompiledCode::StringUse& s : e.code->strings)
      out.PatchU32(start + s.at + 4, w.InternString(s.text));
    for (const CompiledCode::NameUse& v : e.code->variables) variables.Add(v.name, start + v.at);
    for (const CompiledCode::NameUse& f : e.code->functions) functions.Add(f.name, start + f.at);
  }
  // Chains are written after all entries so one chain spans uses across entries; both calls patch
  // out, the CODE chunk's own writer.
  WriteChains(w, "VARI", code, out, variables, true);
  WriteChains(w, "FUNC", code, out, functions, false);
}

uint32_t AnnotatedSource::Map(uint32_t position) const {
  // The directives inserted at or before the position's line shift it.
  auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), position);
  // Adds the bytes inserted up to the last directive at or before position. E.g. lineStarts {0,
  // 50} with added {12, 25}: position 30 gives 42 and position 50 gives 75; positions before the
  // first start stay unchanged.
  return it == lineStarts.begin() ? position : position + added[static_cast<size_t>(it - lineStarts.begin()) - 1];
}

AnnotatedSource AnnotateSource(const std::string& text, const SourcePlace& place) {
  AnnotatedSource out;
  if (place.sourceName.empty()) {
    out.text = text;
    return out;
  }
  // A name is one token of the directive.
  std::string name = place.sourceName;
  // Bytes at or below space become underscores.
  for (char& c : name)
    if (static_cast<unsigned char>(c) <= ' ') c = '_';
  uint32_t total = 0;
  int expected = 1;  // the user's line the next text line would have without a directive
  size_t lineIndex = 0;
  auto startLine = [&](uint32_t at) {
    int line = lineIndex < place.lines.size() ? place.lines[lineIndex] : expected;
    if (lineIndex == 0 || line != expected) {
      std::string directive = "#line " + name + " " + std::to_string(line) + "\n";
      out.text += directive;
      total += static_cast<uint32_t>(directive.size());
      out.lineStarts.push_back(at);
      out.added.push_back(total);
    }
    expected = line + 1;
    ++lineIndex;
  };
  startLine(0);
  for (size_t i = 0; i < text.size(); ++i) {
    out.text += text[i];
    // A newline ending the text starts no line, so no directive trails it; otherwise the directive
    // lands before the next line's first byte.
    if (text[i] == '\n' && i + 1 < text.size()) startLine(static_cast<uint32_t>(i + 1));
  }
  return out;
}

std::vector<uint8_t> BuildDebugFile(const std::vector<CodeEntryOut>& entries) {
  GameDataWriter w;
  std::vector<AnnotatedSource> sources;
  sources.reserve(entries.size());
  for (const CodeEntryOut& e : entries) sources.push_back(AnnotateSource(e.source, e.place));
  ChunkBuilder& dbgi = w.AddChunk("DBGI");
  dbgi.BeginList(static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    dbgi.BeginRecord(static_cast<uint32_t>(i));
    // Entries without code use this empty list and write a count of zero.
    const std::vector<CompiledCode::DebugPair> none;
    const auto& pairs = entries[i].code ? entries[i].code->debug : none;
    // The count is of 32-bit values, two per pair.
    dbgi.Out().U32(static_cast<uint32_t>(pairs.size() * 2));
    for (const CompiledCode::DebugPair& p : pairs) {
      dbgi.Out().U32(p.offset);
      dbgi.Out().U32(sources[i].Map(p.position));
    }
  }
  ChunkBuilder& scpt = w.AddChunk("SCPT");
  scpt.BeginList(static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    scpt.BeginRecord(static_cast<uint32_t>(i));
    scpt.StringRef(sources[i].text);
  }
  return w.Finish();
}
