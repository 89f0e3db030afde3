#include "own_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <optional>
#include <utility>
#include <vector>

namespace store {
namespace {

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> idOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// The path a new file written at `path` would get: a final link that points nowhere yet is
// followed to where it points, as a writer opening it would.
QString followDanglingLinks(QString path) {
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            break;
        path = info.symLinkTarget();
    }
    return QFileInfo(path).absoluteFilePath();
}

// The folder's canonical path and the name: the file meant, whatever the spelling of the folder.
std::pair<QString, QString> placeOf(const QString& path) {
    const QFileInfo info(path);
    return {QDir(info.absolutePath()).canonicalPath(), info.fileName()};
}

// Whether the folder's file system ignores the letter case of names: an existing file of it is
// found under its name in capitals.
bool foldsCase(const QString& existingFile) {
    const QFileInfo info(existingFile);
    const QString upper = info.fileName().toUpper();
    if (upper == info.fileName())
        return false;
    const std::optional<FileId> id = idOf(existingFile);
    return id && idOf(info.absolutePath() + u'/' + upper) == id;
}

struct OwnFile {
    QString path;
    QString what;
};

std::vector<OwnFile> ownFiles(const QString& databaseFile) {
    const QString database = QFileInfo(databaseFile).absoluteFilePath();
    const QDir folder = QFileInfo(database).absoluteDir();
    const QString side = QStringLiteral("файл журнала базы данных справочника");
    const QString scratch = QStringLiteral("рабочий файл обслуживания справочника");
    std::vector<OwnFile> files{
        {database, QStringLiteral("база данных справочника")},
        {database + QStringLiteral("-wal"), side},
        {database + QStringLiteral("-shm"), side},
        {database + QStringLiteral("-journal"), side},
        {folder.filePath(QStringLiteral("nomerix.bak")), QStringLiteral("резервная копия справочника")},
        {folder.filePath(QStringLiteral("nomerix.bak.tmp")), scratch},
        {folder.filePath(QStringLiteral("compact.mdb")), scratch},
        {database + QStringLiteral(".repair"), scratch},
        {database + QStringLiteral(".restore"), scratch},
        {folder.filePath(QStringLiteral("nomerix.before-restore.mdb")),
         QStringLiteral("справочник, заменённый при восстановлении из копии")},
        {folder.filePath(QStringLiteral("logfile.txt")), QStringLiteral("журнал изменений справочника")},
        {folder.filePath(QStringLiteral("nomerix")), QStringLiteral("файл программы")},
    };
    if (QCoreApplication::instance())
        files.push_back({QCoreApplication::applicationFilePath(), QStringLiteral("файл программы")});
    return files;
}

} // namespace

QString ownFileRefusal(const QString& target, const QString& databaseFile) {
    if (target.isEmpty() || databaseFile.isEmpty())
        return QString();
    const QString absolute = QFileInfo(target).absoluteFilePath();
    const bool ignoreCase = foldsCase(databaseFile);
    const std::vector<OwnFile> own = ownFiles(databaseFile);
    // The path as the system follows it and as Qt cleans it ("x/../name" is "name" to Qt's files
    // even where x does not exist).
    for (const QString& spelling : {absolute, QDir::cleanPath(absolute)}) {
        const QString resolved = followDanglingLinks(spelling);
        const std::optional<FileId> targetId = idOf(resolved);
        const auto [targetFolder, targetName] = placeOf(resolved);
        for (const OwnFile& file : own) {
            bool same = false;
            if (targetId) {
                const std::optional<FileId> ownId = idOf(file.path);
                same = ownId && *ownId == *targetId;
            }
            if (!same && !targetFolder.isEmpty()) {
                const auto [folder, name] = placeOf(file.path);
                same = folder == targetFolder &&
                       name.compare(targetName, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
            }
            if (same)
                return QStringLiteral("Нельзя записать в файл «%1»: это %2.\r\nВыберите другое имя файла.")
                    .arg(QDir::toNativeSeparators(QDir::cleanPath(absolute)), file.what);
        }
    }
    return QString();
}

} // namespace store
