#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace app {

// The start switches and the commands they invoke. This is the one place where a switch meets
// its command: tr, ed, bm, fn and ms invoke a menu item (a toggle, so twice is off); nl sets the
// logging-off flag and every other parameter clears it; del_admin clears the change table.
struct SwitchActions {
    std::function<void(const QString& itemName)> invoke;
    std::function<void(bool off)> setLoggingOff;
    // Returns true when the program ended.
    std::function<bool()> delAdmin;
};

// Switches are compared exactly (case-sensitive), each parameter at most once, first to last.
void actOnSwitches(const QStringList& arguments, const SwitchActions& actions);

// The item a toggle switch invokes; empty for other parameters.
QString switchItem(const QString& argument);

} // namespace app
