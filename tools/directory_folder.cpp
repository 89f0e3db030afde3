/*
 * Picks the folder that holds the directory file and creates it when needed. takeFolderSwitch
 * pulls --folder out of the command line; chooseDirectoryFolder then weighs, in order, the given
 * folder, the program folder and the user data folder, using file checks and the facts it is
 * handed; makeDirectoryFolder creates a chosen folder that does not exist yet. Failures come back
 * as user-facing text with \r\n line breaks, and for makeDirectoryFolder an empty string means
 * success.
 */
#include "directory_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace tools {
namespace {

const QString kSwitch = QStringLiteral("--folder");

// A trailing slash lets folder names be joined with file names and compared as strings.
QString withSlash(QString folder) {
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// Relative and dotted spellings become one form: "data/../x" run from /home/u gives "/home/u/x/",
// so the installed-folder comparison below treats both spellings alike.
QString cleanFolder(const QString& folder) {
    return withSlash(QDir::cleanPath(QDir(folder).absolutePath()));
}

// Only a regular file under the directory file's name counts; a folder of that name does not.
bool holdsDirectory(const QString& folder) {
    return QFileInfo(folder + QString::fromUtf16(kDirectoryFileName)).isFile();
}

} // namespace

// Both "--folder X" and "--folder=X" are accepted; other arguments keep their order in rest. On
// the first error the result is returned at once, with rest only partly filled.
FolderSwitch takeFolderSwitch(const QStringList& arguments) {
    FolderSwitch result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        std::optional<QString> value;
        if (argument == kSwitch) {
            // The next argument is taken as the folder whatever it looks like, even when it begins
            // with "--".
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                result.error = QStringLiteral("После ключа --folder нужно указать папку справочника.");
                return result;
            }
            value = arguments[++i];
        } else if (argument.startsWith(kSwitch + u'=')) {
            value = argument.mid(kSwitch.size() + 1);
            if (value->isEmpty()) {
                result.error = QStringLiteral("После ключа --folder нужно указать папку справочника.");
                return result;
            }
        } else {
            result.rest.append(argument);
            continue;
        }
        // A second --folder is an error even when it repeats the same value.
        if (result.folder) {
            result.error = QStringLiteral("Ключ --folder указан больше одного раза.");
            return result;
        }
        result.folder = value;
    }
    return result;
}

bool isWritableFolder(const QString& folder) {
    // Write and search permission are both needed to create files inside; access checks them for
    // the real user.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

DirectoryFolder chooseDirectoryFolder(const DirectoryFolderFacts& facts) {
    DirectoryFolder result;
    // Without an isReadOnlyMedia callback no folder counts as read-only media.
    const auto readOnlyMedia = [&facts](const QString& folder) {
        return facts.isReadOnlyMedia && facts.isReadOnlyMedia(folder);
    };
    if (facts.givenFolder) {
        result.kind = DirectoryFolder::Kind::Given;
        const QFileInfo info(*facts.givenFolder);
        // The folder is filled in before the checks, so callers can name it even on error.
        result.folder = cleanFolder(*facts.givenFolder);
        if (!info.exists()) {
            result.error =
                QStringLiteral("Папка справочника %1 не найдена.\r\nПроверьте путь после ключа --folder.")
                    .arg(*facts.givenFolder);
            return result;
        }
        if (!info.isDir()) {
            result.error =
                QStringLiteral(
                    "%1 — это файл, а не папка.\r\nПосле ключа --folder укажите папку справочника.")
                    .arg(*facts.givenFolder);
            return result;
        }
        result.hasDirectory = holdsDirectory(result.folder);
        result.readOnly = readOnlyMedia(result.folder) || !isWritableFolder(result.folder);
        // A read-only folder is accepted when the directory file is already there; it fails only
        // when there is nothing to open and nothing can be created.
        if (result.readOnly && !result.hasDirectory)
            result.error =
                QStringLiteral("В папку справочника %1 нельзя записывать, а файла nomerix.mdb в ней "
                               "нет.\r\nУкажите другую папку или откройте доступ на запись.")
                    .arg(*facts.givenFolder);
        return result;
    }

    const QString program = cleanFolder(facts.programFolder);
    const bool installed =
        !facts.installedProgramFolder.isEmpty() && program == cleanFolder(facts.installedProgramFolder);
    // An existing directory file in the program folder wins, even in the installed location or on
    // read-only media.
    if (holdsDirectory(program)) {
        result.kind = DirectoryFolder::Kind::Program;
        result.folder = program;
        result.hasDirectory = true;
        result.readOnly = readOnlyMedia(program) || !isWritableFolder(program);
        return result;
    }
    // An empty program folder is used only when it is not the installed location and can be
    // written.
    if (!installed && !readOnlyMedia(program) && isWritableFolder(program)) {
        result.kind = DirectoryFolder::Kind::Program;
        result.folder = program;
        return result;
    }

    result.kind = DirectoryFolder::Kind::UserData;
    if (facts.userDataFolder.isEmpty()) {
        result.error = QStringLiteral("Не определена папка данных пользователя для справочника.\r\n"
                                      "Укажите папку ключом --folder.");
        return result;
    }
    result.folder = cleanFolder(facts.userDataFolder);
    const QFileInfo info(result.folder);
    if (info.exists() && !info.isDir()) {
        result.error =
            QStringLiteral("Папка данных пользователя %1 занята файлом.\r\nУкажите папку ключом --folder.")
                .arg(result.folder);
        return result;
    }
    result.hasDirectory = holdsDirectory(result.folder);
    // A user data folder not yet there gives no error: readOnly and hasDirectory stay false, and
    // makeDirectoryFolder can create it.
    if (info.exists()) {
        result.readOnly = readOnlyMedia(result.folder) || !isWritableFolder(result.folder);
        if (result.readOnly && !result.hasDirectory)
            result.error = QStringLiteral("В папку данных пользователя %1 нельзя записывать.\r\n"
                                          "Откройте доступ на запись или укажите папку ключом --folder.")
                               .arg(result.folder);
    }
    return result;
}

QString makeDirectoryFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    // The folders that do not exist yet, outermost first, so a failure removes exactly them.
    QStringList missing;
    // Walks up to the first existing ancestor: with only /home/u present, /home/u/a/b gives
    // missing = [/home/u/a, /home/u/a/b]. A path equal to its own parent is the root, which ends
    // the walk.
    for (QString f = clean; !QFileInfo::exists(f); f = QFileInfo(f).path()) {
        missing.prepend(f);
        if (f == QFileInfo(f).path())
            break;
    }
    for (const QString& f : missing) {
        if (!QDir().mkdir(f) || !isWritableFolder(f)) {
            // Removal runs innermost first, so each folder is empty when rmdir reaches it.
            for (auto it = missing.crbegin(); it != missing.crend(); ++it)
                QDir().rmdir(*it);
            return QStringLiteral("Не удалось создать папку справочника %1.\r\n"
                                  "Откройте доступ на запись или укажите папку ключом --folder.")
                .arg(clean);
        }
    }
    // When nothing was missing, the folder already existed and still has to be writable.
    if (!isWritableFolder(clean))
        return QStringLiteral("В папку справочника %1 нельзя записывать.\r\n"
                              "Откройте доступ на запись или укажите папку ключом --folder.")
            .arg(clean);
    return {};
}

} // namespace tools
