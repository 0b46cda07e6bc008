// The window system's dialog provider (interactive runs).
#pragma once
#include <memory>

#include "platform/dialogs.h"

std::unique_ptr<IDialogProvider> Dialogs_CreateSdl();
