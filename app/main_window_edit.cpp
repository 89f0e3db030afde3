// The main window's editing commands: each handler forwards to the room that does the work.
#include "main_window.h"

namespace app {} // namespace app
