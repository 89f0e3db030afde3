#pragma once

#include "store/engine_registry.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace store {
class OperatorPort;
}

namespace app {

// What the main window needs from its surroundings at start. The program fills it from the
// command line and the machine; tests fill it with their own folder, switches and answers.
struct StartupOptions {
    QString programFolder; // the folder of the program file, ending in '/'
    QString programFile;   // the program file itself (copied by the CD copy)
    QStringList arguments; // the start switches, without the program name
    store::EngineRegistry registry = store::EngineRegistry::installed();
    std::function<bool(const QString& folder)> isReadOnlyMedia;
    std::function<bool()> acquireInstance; // false when another instance already runs
    store::OperatorPort* port = nullptr;
};

} // namespace app
