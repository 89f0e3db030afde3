/*
 * Turns system errno values, SQLite result codes and Qt file errors into the Russian sentences
 * shown to the operator. engineErrorText(sqlite3*) reads a connection's extended code, message and
 * system errno, picks out a few cases by their message text, and passes the rest on to
 * engineErrorText(int, int). That function and fileErrorText both fall back on systemErrorText
 * when an errno is known. A full disk outranks every other cause: ENOSPC or EDQUOT wins on the
 * engine path, and fileErrorText checks free space before it looks at errno. The one-argument
 * fileErrorText and deviceErrorText take the error and the name from a device.
 */
#include "error_text.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <sqlite3.h>

#include <cerrno>

namespace store {
namespace {

// ENOSPC, SQLITE_FULL and the free-space check all return this text, so every full-disk path reads
// alike.
const QString kDiskFull = QStringLiteral("На диске нет свободного места.");

// Judges the disk full from the free space of the volume that would hold fileName; false for an
// empty name or when the volume cannot be queried.
bool noSpaceLeft(const QString& fileName) {
    if (fileName.isEmpty())
        return false;
    QFileInfo info(fileName);
    QString folder = info.absolutePath();
    // The file, or folders above it, may not exist yet, so the loop climbs to the nearest existing
    // folder: /mnt/usb/new/dir.db with no "new" folder gives /mnt/usb. The size > 1 test stops the
    // loop at the root.
    while (!QFileInfo(folder).exists() && folder.size() > 1)
        folder = QFileInfo(folder).absolutePath();
    const QStorageInfo storage(folder);
    // Fewer than 65536 bytes available counts as full.
    return storage.isValid() && storage.bytesAvailable() < 64 * 1024;
}

} // namespace

// A value of 0 means no errno was recorded; an unlisted value is shown with its number.
QString systemErrorText(int e) {
    switch (e) {
    case 0:
        return QStringLiteral("Причина неизвестна.");
    case ENOSPC:
        return kDiskFull;
    case EDQUOT:
        return QStringLiteral("Исчерпана дисковая квота пользователя.");
    case EACCES:
    case EPERM:
        return QStringLiteral("Нет прав доступа к файлу или папке.");
    case EROFS:
        return QStringLiteral("Носитель доступен только для чтения.");
    case ENOENT:
        return QStringLiteral("Файл или папка не найдены.");
    case EISDIR:
        return QStringLiteral("На этом месте папка, а не файл.");
    case ENOTDIR:
        return QStringLiteral("Часть пути не является папкой.");
    case EEXIST:
        return QStringLiteral("Файл уже существует.");
    case EIO:
        return QStringLiteral("Ошибка ввода-вывода: носитель неисправен или отключён.");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("Файл занят другой программой.");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Открыто слишком много файлов.");
    case ENAMETOOLONG:
        return QStringLiteral("Слишком длинное имя файла.");
    case EXDEV:
        return QStringLiteral("Файлы лежат на разных файловых системах.");
    case ENOMEM:
        return QStringLiteral("Не хватает памяти.");
    case EFBIG:
        return QStringLiteral("Файл слишком велик для этой файловой системы.");
    case EINVAL:
        return QStringLiteral("Недопустимое действие с файлом.");
    case ELOOP:
        return QStringLiteral("Слишком много символических ссылок в пути.");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("Устройство недоступно.");
    default:
        return QStringLiteral("Системная ошибка %1.").arg(e);
    }
}

// systemErrno is the OS error behind the engine code and may be 0.
QString engineErrorText(int code, int systemErrno) {
    // A full disk or an exhausted quota wins over whatever the engine code says.
    if (systemErrno == ENOSPC || systemErrno == EDQUOT)
        return systemErrorText(systemErrno);
    // Extended codes that have a text of their own are matched whole first;
    // SQLITE_READONLY_ROLLBACK would otherwise get the generic read-only sentence of its primary
    // code.
    switch (code) {
    case SQLITE_READONLY_ROLLBACK:
        return QStringLiteral(
            "В справочнике осталось незавершённое изменение, а файл открыт только для чтения.");
    case SQLITE_READONLY_DBMOVED:
        return QStringLiteral("Файл справочника был переименован или удалён, пока программа работала с ним.");
    case SQLITE_IOERR_NOMEM:
        return systemErrorText(ENOMEM);
    case SQLITE_CONSTRAINT_COMMITHOOK:
        return QStringLiteral("Завершение изменения отвергнуто; ничего не записано.");
    default:
        break;
    }
    // Every other code is handled by its primary code in the low byte: SQLITE_IOERR_WRITE, which
    // is (3 << 8) | 10, lands in the SQLITE_IOERR case.
    switch (code & 0xFF) {
    case SQLITE_OK:
        return QString();
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("Справочник занят: другая программа сейчас записывает в него изменения. "
                              "Повторите позже.");
    case SQLITE_FULL:
        return kDiskFull;
    case SQLITE_READONLY:
        return QStringLiteral("Справочник открыт только для чтения: в файл или его папку нельзя записывать.");
    case SQLITE_IOERR:
        // EIO, or no errno at all, adds nothing to the generic sentence; any other errno is
        // spelled out after the prefix.
        return systemErrno != 0 && systemErrno != EIO
                   ? QStringLiteral("Ошибка ввода-вывода при работе с файлом справочника: ") +
                         systemErrorText(systemErrno)
                   : QStringLiteral("Ошибка ввода-вывода при работе с файлом справочника: носитель "
                                    "неисправен, отключён или переполнен.");
    case SQLITE_CANTOPEN:
        return systemErrno != 0
                   ? QStringLiteral("Не удаётся открыть файл справочника: ") + systemErrorText(systemErrno)
                   : QStringLiteral("Не удаётся открыть файл справочника.");
    case SQLITE_NOTADB:
        return QStringLiteral("Файл не является базой данных.");
    case SQLITE_CORRUPT:
        return QStringLiteral("Файл базы данных повреждён.");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("Нет доступа к файлу справочника.");
    case SQLITE_NOMEM:
        return systemErrorText(ENOMEM);
    case SQLITE_CONSTRAINT:
        return QStringLiteral("Изменение отвергнуто ограничением базы данных.");
    case SQLITE_TOOBIG:
        return QStringLiteral("Значение слишком велико для базы данных.");
    case SQLITE_SCHEMA:
        return QStringLiteral("Структура базы данных изменилась во время работы; повторите.");
    case SQLITE_INTERRUPT:
    case SQLITE_ABORT:
        return QStringLiteral("Действие с базой данных прервано.");
    case SQLITE_PROTOCOL:
        return QStringLiteral("Не удалось согласовать доступ к справочнику с другой программой; повторите.");
    case SQLITE_NOLFS:
        return QStringLiteral("Файл справочника слишком велик для этой системы.");
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_MISUSE:
    case SQLITE_INTERNAL:
        return QStringLiteral("Внутренняя ошибка обращения к базе данных.");
    case SQLITE_ERROR:
        return QStringLiteral("База данных отвергла запрос.");
    default:
        // An unknown code is shown whole, its extended bits included.
        return QStringLiteral("Ошибка базы данных (код %1).").arg(code);
    }
}

QString engineErrorText(sqlite3* db) {
    // A null handle gets the out-of-memory sentence.
    if (!db)
        return systemErrorText(ENOMEM);
    const int code = sqlite3_extended_errcode(db);
    const QString raw = QString::fromUtf8(sqlite3_errmsg(db));
    // A trigger's refusal (RAISE) carries the text its author wrote for the operator.
    if (code == SQLITE_CONSTRAINT_TRIGGER)
        return QStringLiteral("Изменение отвергнуто базой данных: ") + raw;
    // Within SQLITE_ERROR only the engine's English message tells a missing table or collation
    // apart, so these cases match its prefix.
    if ((code & 0xFF) == SQLITE_ERROR && raw.startsWith(QLatin1String("no such table")))
        return QStringLiteral("В файле нет таблиц справочника.");
    if ((code & 0xFF) == SQLITE_ERROR && raw.startsWith(QLatin1String("no such collation")))
        return QStringLiteral("База данных использует неизвестное программе правило сравнения текста.");
    // Every other case goes by code, together with the OS errno the engine recorded for its last
    // I/O failure.
    return engineErrorText(code, sqlite3_system_errno(db));
}

// A non-zero errnoValue outranks the Qt error category. The only exception is a write-like failure
// on a nearly full volume, which is reported as a full disk first.
QString fileErrorText(QFileDevice::FileError error, const QString& fileName, int errnoValue) {
    // Called for a failure: a device that no longer knows its error (QSaveFile after a failed
    // commit) is a failed write.
    if (error == QFileDevice::NoError)
        error = QFileDevice::WriteError;
    // Only these categories trigger the free-space check; an OpenError or a ReadError never does.
    if ((error == QFileDevice::WriteError || error == QFileDevice::ResourceError ||
         error == QFileDevice::ResizeError || error == QFileDevice::CopyError ||
         error == QFileDevice::RenameError || error == QFileDevice::UnspecifiedError ||
         error == QFileDevice::FatalError) &&
        noSpaceLeft(fileName))
        return kDiskFull;
    if (errnoValue != 0)
        return systemErrorText(errnoValue);
    switch (error) {
    case QFileDevice::NoError:
    case QFileDevice::ReadError:
        return QStringLiteral("Ошибка чтения файла.");
    case QFileDevice::WriteError:
        return QStringLiteral("Ошибка записи в файл.");
    case QFileDevice::FatalError:
        return QStringLiteral("Неустранимая ошибка файла.");
    case QFileDevice::ResourceError:
        return QStringLiteral("Не хватает системных ресурсов (места на диске или памяти).");
    case QFileDevice::OpenError:
        // For OpenError, a folder at the path or a missing parent folder gets a precise sentence;
        // otherwise the sentence names missing permissions or a read-only medium as the causes.
        if (QFileInfo(fileName).isDir())
            return systemErrorText(EISDIR);
        // With an empty name the parent check is skipped.
        if (!fileName.isEmpty() && !QFileInfo(QFileInfo(fileName).absolutePath()).isDir())
            return systemErrorText(ENOENT);
        return QStringLiteral("Не удаётся открыть файл (нет прав доступа или носитель только для чтения).");
    case QFileDevice::AbortError:
        return QStringLiteral("Действие с файлом прервано.");
    case QFileDevice::TimeOutError:
        return QStringLiteral("Истекло время ожидания файла.");
    case QFileDevice::RemoveError:
        return QStringLiteral("Не удаётся удалить файл.");
    case QFileDevice::RenameError:
        return QStringLiteral("Не удаётся переименовать файл.");
    case QFileDevice::PositionError:
        return QStringLiteral("Ошибка перемещения по файлу.");
    case QFileDevice::ResizeError:
        return QStringLiteral("Не удаётся изменить размер файла.");
    case QFileDevice::PermissionsError:
        return QStringLiteral("Нет прав доступа к файлу.");
    case QFileDevice::CopyError:
        return QStringLiteral("Не удаётся скопировать файл.");
    case QFileDevice::UnspecifiedError:
        break;
    }
    // UnspecifiedError ends up here with the general sentence.
    return QStringLiteral("Ошибка работы с файлом.");
}

QString fileErrorText(const QFileDevice& file) {
    // Passes only the device's error and name, so the errno argument keeps its default.
    return fileErrorText(file.error(), file.fileName());
}

QString deviceErrorText(const QIODevice& device) {
    if (const auto* file = qobject_cast<const QFileDevice*>(&device))
        return fileErrorText(*file);
    // A device that is not a file is reported as a write failure with no file name, so the
    // free-space check does not run.
    return fileErrorText(QFileDevice::WriteError);
}

} // namespace store
