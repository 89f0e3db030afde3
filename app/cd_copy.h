#pragma once

#include <QString>

#include <functional>

namespace store {
class OperatorPort;
}

namespace app {

// Copies the program, its database and help file (and the log, when there is one) from a
// read-only medium to a folder the operator chooses.
class CdCopy final {
public:
    CdCopy(store::OperatorPort& port, QString programFolder, QString programFileName);
    // Lets pending window messages run once the folder is chosen.
    void setProcessEvents(std::function<void()> processEvents) { m_processEvents = std::move(processEvents); }
    void run();

private:
    store::OperatorPort& m_port;
    QString m_folder;
    QString m_programFileName;
    std::function<void()> m_processEvents;
};

} // namespace app
