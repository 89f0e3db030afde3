/*
 * Decides at start-up which folder holds the directory and, when it holds none, makes one.
 * startDirectory takes the folder from tools::chooseDirectoryFolder and returns at once if a
 * directory is already there. Otherwise it asks through FirstStart what to make, and for a
 * conversion it chooses the old file before anything touches the disk. It then makes the folder
 * and creates an empty, sample or converted file under a wait cursor, removing the folders it made
 * if that fails. The three free helpers serve as FirstStart's defaults and as the server replica
 * maker.
 */
#include "directory_start.h"

#include "first_start_dialog.h"

#include "admin/directory_file.h"
#include "migration/conversion.h"
#include "server/pg_connection.h"
#include "server/replica.h"
#include "store/engine_error.h"
#include "store/operator_port.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace app {
namespace {

const QString kCaption = QStringLiteral("Папка справочника");

// The folder and its parents that do not exist yet, innermost first.
QStringList missingFolders(const QString& folder) {
    QStringList missing;
    // Walks up through the parents while they do not exist: for /a/b/c where only /a exists, the
    // result is ["/a/b/c", "/a/b"].
    for (QString f = QDir::cleanPath(folder); !QFileInfo::exists(f); f = QFileInfo(f).path()) {
        missing.append(f);
        // At the root, the parent path equals the path itself, so a path with no existing ancestor
        // cannot loop forever.
        if (f == QFileInfo(f).path())
            break;
    }
    return missing;
}

} // namespace

std::optional<QString> chooseOldDirectoryFile(store::OperatorPort& port) {
    return port.openFile(
        {QStringLiteral("Старый файл справочника"),
         QDir::homePath(),
         QString(),
         {QStringLiteral("Справочник прежней версии (*.mdb *.accdb)"), QStringLiteral("Все файлы (*)")},
         QStringLiteral("mdb")});
}

QString convertOldDirectoryFile(const QString& source, const QString& target) {
    const migration::Result result = migration::convert(source, target);
    return result.ok ? QString() : result.error;
}

QString makeReplica(const QString& connection, const QString& target) {
    try {
        // Both opening the connection and seeding the replica are inside the try; server errors
        // get the server's target as a prefix, while engine errors pass their own message.
        server::PgConnection pg(connection, QStringLiteral("nomerix"));
        server::seedReplica(pg, target);
        return {};
    } catch (const server::ServerError& e) {
        return QStringLiteral("Сервер %1: %2").arg(server::connectionTarget(connection), e.message());
    } catch (const store::EngineError& e) {
        return e.message();
    }
}

std::optional<DirectoryStart> startDirectory(const tools::DirectoryFolderFacts& facts,
                                             store::OperatorPort& port, const FirstStart& first) {
    const tools::DirectoryFolder chosen = tools::chooseDirectoryFolder(facts);
    if (!chosen.ok()) {
        port.error(chosen.error, kCaption);
        return std::nullopt;
    }
    // An existing directory is used as it is, keeping the chooser's read-only verdict.
    if (chosen.hasDirectory)
        return DirectoryStart{chosen.folder, chosen.readOnly};

    using Choice = FirstStartDialog::Choice;
    const auto choice = Choice(first.ask(chosen.folder));
    if (choice == Choice::Cancel)
        return std::nullopt;
    std::optional<QString> oldFile;
    if (choice == Choice::Convert) {
        // The old file is chosen before any folder is made, so cancelling here leaves the disk as
        // it was.
        oldFile = first.chooseOldFile(port);
        if (!oldFile || oldFile->isEmpty())
            return std::nullopt;
    }

    // The missing folders are listed before makeDirectoryFolder creates them, so a failure can
    // remove exactly those.
    const QStringList made = missingFolders(chosen.folder);
    if (const QString error = tools::makeDirectoryFolder(chosen.folder); !error.isEmpty()) {
        port.error(error, kCaption);
        return std::nullopt;
    }
    const QString file = chosen.directoryFile();
    QString error;
    // A sample of many rows or a conversion takes a while.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (choice == Choice::Empty)
            admin::createDirectoryFile(file);
        else if (choice == Choice::Sample)
            admin::createSampleFile(file, first.sampleRows, 1);
        else
            error = first.convert(*oldFile, file);
    } catch (const admin::AdminError& e) {
        error = e.message();
    } catch (const store::EngineError& e) {
        error = e.message();
    }
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty()) {
        // The list runs innermost first, and rmdir removes only empty folders, so a folder that
        // still holds files stays.
        for (const QString& folder : made)
            QDir().rmdir(folder);
        port.error(QStringLiteral("Справочник не создан в папке %1.\r\n%2").arg(chosen.folder, error),
                   kCaption);
        return std::nullopt;
    }
    // A directory made here is always opened writable.
    return DirectoryStart{chosen.folder, false};
}

} // namespace app
