#pragma once

#include <QString>

namespace tools {

// Switches the keyboard to a layout given by its identifier ("00000409" English (United States),
// "00000419" Russian). On X11 with XKB it locks the group of the user's session whose name is that
// language; where the session has no such group, or on other platforms, nothing happens.
// Returns true when a group was switched.
bool activateKeyboardLayout(const QString& layoutId);

} // namespace tools
