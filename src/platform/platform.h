// Left while its includers move to the headers of the facilities they use;
// removed once none includes it.
#pragma once

#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/file_info.h"
#include "platform/folder.h"
#include "platform/game_command.h"
#include "platform/install_location.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "platform/refusal.h"
#include "platform/rendering.h"
#include "platform/shared_read_file.h"
#include "platform/shortcut_folders.h"
#include "platform/text.h"
#include "platform/ui_languages.h"
