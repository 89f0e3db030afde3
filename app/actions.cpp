/*
 * Fills and checks the Actions members through NOMERIX_ACTIONS, one macro expansion per name.
 */
#include "actions.h"

namespace app {

void Actions::bind(const QHash<QString, QAction*>& items) {
// A name missing from items leaves its member null, since QHash::value returns a default pointer.
#define NOMERIX_ACTION_BIND(name) name = items.value(QStringLiteral(#name));
    NOMERIX_ACTIONS(NOMERIX_ACTION_BIND)
#undef NOMERIX_ACTION_BIND
}

// Lists each member still null after bind().
QStringList Actions::unbound() const {
    QStringList out;
#define NOMERIX_ACTION_CHECK(name)                                                                           \
    if (!name)                                                                                               \
        out.append(QStringLiteral(#name));
    NOMERIX_ACTIONS(NOMERIX_ACTION_CHECK)
#undef NOMERIX_ACTION_CHECK
    return out;
}

} // namespace app
