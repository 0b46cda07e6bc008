// The runner's game start, game end, room change and step, as the rooms and the
// step carry them out.
#pragma once

void Step_InstallRunnerHooks();
