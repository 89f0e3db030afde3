#pragma once

#include <QString>

#include <functional>

namespace store {
class OperatorPort;
}

namespace app {

// Copies the program, its database and help file (and the log, when there is one) from a
// read-only medium to a folder the operator chooses.
//
// Each file is written beside its target under a temporary name and renamed into place only when
// it was copied whole, so an earlier copy is never lost to a failed one. Files that could not be
// copied are named in one message instead of the completion message.
class CdCopy final {
public:
    // Copies one file whole to `target`; returns the reason in Russian when it could not, empty
    // when the target now holds the copy.
    using FileCopy = std::function<QString(const QString& source, const QString& target)>;

    CdCopy(store::OperatorPort& port, QString programFolder, QString programFileName);
    // Lets pending window messages run once the folder is chosen.
    void setProcessEvents(std::function<void()> processEvents) { m_processEvents = std::move(processEvents); }
    // How nomerix.mdb is copied; a plain copy of the file by default.
    void setDatabaseCopy(FileCopy copy) { m_copyDatabase = std::move(copy); }
    void run();

    // Copies a file through a temporary name beside the target, replacing the target only when
    // every byte was written; the copy is left writable by its owner.
    static QString copyFileWhole(const QString& source, const QString& target);

private:
    store::OperatorPort& m_port;
    QString m_folder;
    QString m_programFileName;
    std::function<void()> m_processEvents;
    FileCopy m_copyDatabase;
};

} // namespace app
