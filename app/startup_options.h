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
    // The directory folder, ending in '/': nomerix.mdb and every file the program writes beside it
    // (logfile.txt, nomerix.bak, compact.mdb, Nomerix.hlp) and the exchange's starting folder. The
    // program takes it from one rule (tools/directory_folder.h); it is the program file's folder
    // when the directory is kept beside the program.
    QString programFolder;
    QString programFile; // the program file itself (copied by the CD copy; the city map beside it)
    // The folder cannot be written (a --folder without write access): the directory is only read,
    // as on read-only media.
    bool readOnlyFolder = false;
    QStringList arguments; // the start switches, without the program name
    store::EngineRegistry registry = store::EngineRegistry::installed();
    std::function<bool(const QString& folder)> isReadOnlyMedia;
    std::function<bool()> acquireInstance; // false when another instance already runs
    store::OperatorPort* port = nullptr;
    // The directory lives on a PostgreSQL server (--server): a libpq connection text or service name.
    // nomerix.mdb in the directory folder is then the replica the window searches.
    QString server;
};

} // namespace app
