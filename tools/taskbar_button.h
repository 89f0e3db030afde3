#pragma once

class QWindow;

namespace tools {

// Shows or drops a window's task-bar button. On X11 this is the window manager's state
// _NET_WM_STATE_SKIP_TASKBAR (EWMH): a shown window asks the window manager for it with a message
// to the root window; a window not shown carries it in its own _NET_WM_STATE property, which the
// window manager reads when the window is shown again. On other platforms nothing happens.
// Returns whether the request was made.
bool setTaskbarButtonShown(QWindow* window, bool shown);

} // namespace tools
