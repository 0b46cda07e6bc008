// One-file games: a whole game in one source file. The code up to the first
// directive is the creation code of the game's single room. Directives, each at
// the start of a line:
//   #room width=W height=H speed=S        (defaults 640, 480, 30)
//   #define NAME                          a script, up to the next directive
//   #object NAME [parent=P] [depth=D] [visible=0|1] [solid=0|1] [persistent=0|1]
//   #event KIND                           an event of the last object: create, destroy,
//       begin_step, step, end_step, draw, draw_gui, alarm0..alarm11, user0..user15,
//       room_start, room_end, game_start, game_end, animation_end, outside_room,
//       collision:OTHER, keypress:KEY, keyrelease:KEY, keyboard:KEY (a vk_* name or a
//       single letter or digit), or "TYPE SUBTYPE" as the event tables number them.
// Instances are made by the code. Errors are located by the file's own lines.
#pragma once
#include <string>
#include <vector>

#include "pack/json.h"
#include "pack/project.h"

// Turns the file into the manifest a project folder would have. False when it
// cannot be read (root stays null) or with the errors of its directives (root is
// made all the same, without the pieces in error, so its code can be checked too).
bool OneFile_ToManifest(const std::string& path, JsonValue& root, std::vector<PackError>& errors);
// The same from the file's text; path names the file in errors and the game.
bool OneFile_TextToManifest(const std::string& path, const std::string& text, JsonValue& root,
                            std::vector<PackError>& errors);
