/*
 * Turns start parameters into commands: toggle parameters name a menu item to invoke, the logging
 * flag follows each parameter, and a del_admin that ends the program stops the walk.
 */
#include "switches.h"

#include <array>
#include <utility>

namespace app {

QString switchItem(const QString& argument) {
    static const std::array<std::pair<const char16_t*, const char16_t*>, 5> toggles{{
        {u"tr", u"Tray"},
        {u"ed", u"EdMode"},
        {u"bm", u"PPMBitmapInMenu"},
        {u"fn", u"ColFont"},
        {u"ms", u"Multiselect"},
    }};
    for (const auto& [name, item] : toggles)
        if (argument == QStringView(name))
            return QString::fromUtf16(item);
    return {};
}

void actOnSwitches(const QStringList& arguments, const SwitchActions& actions) {
    for (const QString& argument : arguments) {
        if (const QString item = switchItem(argument); !item.isEmpty())
            actions.invoke(item);
        // Called for every parameter, so a later parameter clears what an earlier nl set.
        actions.setLoggingOff(argument == u"nl");
        if (argument == u"del_admin" && actions.delAdmin())
            return;
    }
}

} // namespace app
