/*
 * Shows a dialog request as a small modal SDL window in a software renderer: the prompt text
 * wrapped to 48 columns, one field or a username and password pair for logins, and OK and Cancel
 * buttons, all drawn with a built-in bitmap font. Prompt_Run lays everything out once, then
 * repeats redraw and wait for one event until Enter, Escape, a button, a window close or a quit
 * ends it. Only an accepted answer carries field text. If the window or renderer cannot be made,
 * the request's default answer is returned unchanged.
 */
#include "platform/sdl/prompt_sdl.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sdl/driver_allocations.h"

namespace {

struct GlyphRows {
  const char* ch;
  const char* rows;
};
// RowsOf indexes this by character code minus 32, so it must list characters 32 to 126 in order.
constexpr GlyphRows kRows[] = {
#include "platform/glyphs.inc"
};

constexpr int kScale = 2;
constexpr int kCell = 6 * kScale;        // five columns and a gap
constexpr int kLine = 11 * kScale;       // nine rows and a gap
constexpr int kMargin = 12;
constexpr int kColumns = 48;             // text columns of the window
// With these values the window is 12*2 + 48*12 = 600 pixels wide.
constexpr int kWidth = kMargin * 2 + kColumns * kCell;
constexpr size_t kFieldLimit = 4096;     // bytes a field takes

struct Rect {
  int x, y, w, h;
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Characters outside printable ASCII are drawn with the glyph of '?'.
const char* RowsOf(unsigned char c) {
  if (c < 32 || c > 126) c = '?';
  return kRows[c - 32].rows;
}

// In a glyph's row string a space starts the next row and '#' fills one pixel, scaled by kScale;
// any other character leaves its column blank.
void DrawChar(SDL_Renderer* r, int x, int y, unsigned char c) {
  int row = 0, col = 0;
  for (const char* p = RowsOf(c); *p; ++p) {
    if (*p == ' ') {
      ++row;
      col = 0;
      continue;
    }
    if (*p == '#') {
      SDL_Rect px{x + col * kScale, y + row * kScale, kScale, kScale};
      SDL_RenderFillRect(r, &px);
    }
    ++col;
  }
}

// ASCII as it is; every other character as '?'.
std::string Shown(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Continuation bytes are skipped so each multi-byte UTF-8 character becomes exactly one '?'
    // and one cell.
    if ((c & 0xC0) == 0x80) continue;
    out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

void DrawText(SDL_Renderer* r, int x, int y, const std::string& text) {
  for (unsigned char c : Shown(text)) {
    DrawChar(r, x, y, c);
    x += kCell;
  }
}

// The prompt as lines of at most kColumns characters (carriage returns break lines).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : Shown(text)) {
    // Each CR or LF ends a line, so a CR LF pair leaves an empty line between the two parts.
    if (c == '\r' || c == '\n') {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
    // Lines are cut hard at kColumns characters, not at word boundaries.
    if (static_cast<int>(cur.size()) == kColumns) {
      out.push_back(cur);
      cur.clear();
    }
  }
  // Empty text still gives one empty line, so the layout always has at least one text row.
  if (!cur.empty() || out.empty()) out.push_back(cur);
  return out;
}

// Drops trailing continuation bytes and then the lead byte, so one Backspace removes a whole UTF-8
// character.
void RemoveLastCharacter(std::string& s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty()) s.pop_back();
}

// "Text|*.txt|All|*.*" as "Text (*.txt), All (*.*)".
std::string FilterText(const std::string& filter) {
  std::string out;
  size_t p = 0;
  // Parts alternate between name and pattern; the loop ends once p passes the end, after the last
  // part.
  for (int item = 0; p <= filter.size(); ++item) {
    size_t bar = filter.find('|', p);
    if (bar == std::string::npos) bar = filter.size();
    std::string part = filter.substr(p, bar - p);
    if (item % 2 == 0)
      out += (item > 0 ? ", " : "") + part;
    else
      out += " (" + part + ")";
    p = bar + 1;
  }
  return out;
}

struct Field {
  std::string label, text;
  bool masked = false;
  Rect box{};
};

}  // namespace

DialogAnswer Prompt_Run(const DialogRequest& request) {
  std::vector<std::string> lines = Lines(request.text);
  const bool file = request.kind == DialogKind::OpenFile || request.kind == DialogKind::SaveFile;
  if (file) {
    if (!request.filter.empty()) lines.push_back("Files: " + FilterText(request.filter));
    if (!request.directory.empty()) lines.push_back("Folder: " + request.directory);
    lines.push_back(request.kind == DialogKind::OpenFile ? "Name of an existing file:" : "Name to save as:");
  }
  std::vector<Field> fields;
  if (request.kind == DialogKind::Login) {
    fields.push_back({"Username", request.defaultText, false});
    fields.push_back({"Password", request.password, true});
  } else {
    // Every other kind has one unlabelled field starting from defaultText.
    fields.push_back({"", request.defaultText, false});
  }
  // With two text lines the single field starts at 12 + 2*22 + 12 = 68, is 30 high, and the
  // buttons then sit at y = 110 in a 152-pixel-high window.
  int y = kMargin + static_cast<int>(lines.size()) * kLine + kMargin;
  for (Field& f : fields) {
    // A labelled field leaves one text line above its box for the label.
    if (!f.label.empty()) y += kLine;
    f.box = {kMargin, y, kWidth - 2 * kMargin, kLine + 8};
    y += f.box.h + kMargin;
  }
  // Both buttons are 96 wide at the right edge with a margin between them: OK at x 384, Cancel at
  // x 492.
  Rect ok{kWidth - kMargin - 2 * (8 * kCell) - kMargin, y, 8 * kCell, kLine + 8};
  Rect cancel{kWidth - kMargin - 8 * kCell, y, 8 * kCell, kLine + 8};
  const int height = y + ok.h + kMargin;

  // The driver allocates for the window while it lives (drawing and events too).
  DriverAllocations scope;
  SDL_Window* window = SDL_CreateWindow(request.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kWidth, height, SDL_WINDOW_ALWAYS_ON_TOP);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer) {
    if (window) SDL_DestroyWindow(window);
    return Dialog_DefaultAnswer(request);
  }
  const Uint32 id = SDL_GetWindowID(window);
  size_t focus = 0;
  bool done = false, accepted = false, quit = false;
  SDL_StartTextInput();
  while (!done) {
    SDL_SetRenderDrawColor(renderer, 236, 236, 236, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    for (size_t i = 0; i < lines.size(); ++i) DrawText(renderer, kMargin, kMargin + static_cast<int>(i) * kLine, lines[i]);
    for (size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      if (!f.label.empty()) DrawText(renderer, kMargin, f.box.y - kLine, f.label);
      SDL_Rect box{f.box.x, f.box.y, f.box.w, f.box.h};
      SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
      SDL_RenderFillRect(renderer, &box);
      // The focused field gets a blue outline, the others grey.
      SDL_SetRenderDrawColor(renderer, i == focus ? 0 : 128, i == focus ? 90 : 128, i == focus ? 200 : 128, 255);
      SDL_RenderDrawRect(renderer, &box);
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      std::string shown = f.masked ? std::string(Shown(f.text).size(), '*') : Shown(f.text);
      const size_t fit = static_cast<size_t>(kColumns - 2);
      // Long text shows only its last 46 characters, leaving room for the cursor mark.
      if (shown.size() > fit) shown = shown.substr(shown.size() - fit);  // the end, where typing goes
      if (i == focus) shown += '_';
      DrawText(renderer, f.box.x + 4, f.box.y + 5, shown);
    }
    for (const auto& [rect, label] : {std::pair{ok, "OK"}, std::pair{cancel, "Cancel"}}) {
      SDL_Rect b{rect.x, rect.y, rect.w, rect.h};
      SDL_SetRenderDrawColor(renderer, 210, 210, 210, 255);
      SDL_RenderFillRect(renderer, &b);
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      SDL_RenderDrawRect(renderer, &b);
      const int w = static_cast<int>(std::char_traits<char>::length(label)) * kCell;
      DrawText(renderer, rect.x + (rect.w - w) / 2, rect.y + 5, label);
    }
    SDL_RenderPresent(renderer);

    SDL_Event e;
    // If waiting fails the loop ends with nothing accepted.
    if (!SDL_WaitEvent(&e)) break;
    switch (e.type) {
      case SDL_QUIT:
        quit = true;
        done = true;
        break;
      case SDL_WINDOWEVENT:
        // Closing this window is Cancel; a close of another window is ignored here.
        if (e.window.windowID == id && e.window.event == SDL_WINDOWEVENT_CLOSE) done = true;
        break;
      case SDL_TEXTINPUT:
        // Typing is refused once a field has reached kFieldLimit bytes, though one event's text
        // can take it a little past.
        if (e.text.windowID == id && fields[focus].text.size() < kFieldLimit) fields[focus].text += e.text.text;
        break;
      case SDL_KEYDOWN:
        if (e.key.windowID != id) break;
        if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) {
          accepted = true;
          done = true;
        } else if (e.key.keysym.sym == SDLK_ESCAPE) {
          done = true;
        } else if (e.key.keysym.sym == SDLK_BACKSPACE) {
          RemoveLastCharacter(fields[focus].text);
        } else if (e.key.keysym.sym == SDLK_TAB) {
          // Tab moves focus to the next field, wrapping to the first.
          focus = (focus + 1) % fields.size();
        } else if (e.key.keysym.sym == SDLK_v && (e.key.keysym.mod & KMOD_CTRL) && SDL_HasClipboardText()) {
          char* clip = SDL_GetClipboardText();
          if (clip) {
            fields[focus].text += clip;
            // A paste is cut back to kFieldLimit bytes.
            if (fields[focus].text.size() > kFieldLimit) fields[focus].text.resize(kFieldLimit);
            SDL_free(clip);
          }
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.windowID != id || e.button.button != SDL_BUTTON_LEFT) break;
        // OK and Cancel act on the press itself; a press on a field only moves the focus.
        if (ok.Contains(e.button.x, e.button.y)) {
          accepted = true;
          done = true;
        } else if (cancel.Contains(e.button.x, e.button.y)) {
          done = true;
        }
        for (size_t i = 0; i < fields.size(); ++i)
          if (fields[i].box.Contains(e.button.x, e.button.y)) focus = i;
        break;
      default:
        break;
    }
  }
  SDL_StopTextInput();
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  // A quit received here ended the prompt as a cancel, and it is pushed again after the window is
  // gone.
  if (quit) {
    // The game window's close request is still the game's to see.
    SDL_Event q{};
    q.type = SDL_QUIT;
    SDL_PushEvent(&q);
  }
  DialogAnswer a;
  a.ok = accepted;
  if (accepted) {
    // A cancelled answer leaves text and password empty even if fields were typed in.
    a.text = fields[0].text;
    if (fields.size() > 1) a.password = fields[1].text;
  }
  return a;
}
