/*
 * Works out where the directory file lives, turns engine failures into the operator's messages,
 * checks a file's integrity and copies a file into place. Network and read-only mounts are
 * recognised from the statvfs flags and the statfs type. engineFailure and checkDirectoryFile
 * build EngineError values from a connection's state, taking the shared sentences from error_text.
 * copyDatabaseFile chains the other helpers: createFileBeside reserves a temporary name, SQLite's
 * backup interface fills it, its header is patched and flushed, a rename puts it in place, and
 * syncPath flushes the folder. renameNoReplace is that same last step for callers that must not
 * overwrite an existing file.
 */
#include "database_file.h"

#include "directory_check.h"
#include "error_text.h"

#include "database.h"
#include "statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace store {
namespace {

// Encodes the path in the local file-system encoding for the POSIX calls below.
QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// Reads errno, so it must be called right after the failing call and before anything else can
// change errno.
QString systemError() {
    return systemErrorText(errno);
}

} // namespace

bool isNetworkFileSystemType(long fsType) {
    // Only the low 32 bits are compared, so a type that arrives sign-extended in a wider long
    // still matches the 32-bit case labels.
    switch (static_cast<unsigned long>(fsType) & 0xFFFFFFFFul) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x01021997: // 9p
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS
    case 0x6B414653: // kAFS
    case 0x73757245: // Coda
    case 0x564C:     // NCP
    case 0x7461636F: // OCFS2
    case 0x01161970: // GFS2
    case 0x0BD00BD0: // Lustre
    case 0x65735546: // FUSE: sshfs, GlusterFS and others; a local one cannot be told apart
        return true;
    default:
        return false;
    }
}

FileLocation locationOf(const QString& folder) {
    // An empty folder means the current directory. ST_RDONLY is tested first, so a read-only mount
    // of any type, a network one included, counts as ReadOnly.
    const QByteArray path = nativePath(folder.isEmpty() ? QStringLiteral(".") : folder);
    struct statvfs vfs {};
    if (statvfs(path.constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0)
        return FileLocation::ReadOnly;
    struct statfs fs {};
    if (statfs(path.constData(), &fs) == 0) {
        const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
        if (type == 0x9660 || type == 0x15013346) // iso9660, udf: CD and DVD
            return FileLocation::ReadOnly;
        if (isNetworkFileSystemType(long(fs.f_type)))
            return FileLocation::Network;
    }
    // A folder for which both stat calls fail also counts as Local.
    return FileLocation::Local;
}

QString busyMessage() {
    return QStringLiteral(
        "Справочник занят: другая программа сейчас записывает в него изменения. Повторите позже.");
}

// Takes the extended code and the message from the connection when there is one, and from rc alone
// when opening gave no handle. The cases are tried in order: an unfinished change that cannot be
// undone read-only, a damaged file, a lock conflict, a folder in the file's place, then the
// engine's sentence. Primary codes are compared after & 0xFF, so SQLITE_BUSY_SNAPSHOT also gets
// the busy message.
EngineError engineFailure(sqlite3* db, int rc, const QString& fileName) {
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const QString engineText =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    const QString sentence = db ? engineErrorText(db) : engineErrorText(rc);
    // With no file name given, the connection's main file is named in the messages; the final
    // sentence appends only a fileName that was passed.
    const QString file = fileName.isEmpty() && db && sqlite3_db_filename(db, "main")
                             ? QString::fromUtf8(sqlite3_db_filename(db, "main"))
                             : fileName;
    if (code == SQLITE_READONLY_ROLLBACK)
        return EngineError(
            QStringLiteral("В справочнике %1 осталось незавершённое изменение: программа, которая его "
                           "записывала, была прервана. Справочник открыт только для чтения и не может "
                           "отменить это изменение сам. Откройте его с правом записи (программой не в "
                           "режиме «только чтение» или командой «nomerix-db load %1 /dev/null»): "
                           "незавершённое изменение будет отменено, и справочник вернётся к последнему "
                           "сохранённому состоянию.")
                .arg(file),
            engineText, code);
    if (isDamagedFileCode(code))
        return EngineError(damagedFileMessage(file, sentence), engineText, code);
    if ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED)
        return EngineError(busyMessage(), engineText, code);
    if ((code & 0xFF) == SQLITE_CANTOPEN && !file.isEmpty() && QFileInfo(file).isDir())
        return EngineError(
            QStringLiteral("Не удаётся открыть справочник %1: на его месте папка, а не файл.").arg(file),
            engineText, code);
    return EngineError(fileName.isEmpty() ? sentence : sentence + QStringLiteral(" Файл: ") + fileName,
                       engineText, code);
}

// quick_check(20) returns the single row "ok" for a sound file, or up to 20 rows of problems.
// Anything other than that one row counts as damage, and the rows, joined by CRLF, become the
// detail. The inner block ends the statement before the result is judged and thrown.
void checkDirectoryFile(sqlite3* db) {
    QStringList problems;
    {
        Statement check(db, QStringLiteral("PRAGMA quick_check(20)"));
        while (check.step())
            problems.append(check.text(0));
    }
    if (problems == QStringList{QStringLiteral("ok")})
        return;
    const char* name = sqlite3_db_filename(db, "main");
    throw EngineError(QStringLiteral("Файл %1 повреждён: проверка нашла ошибки. Файл не изменён.")
                          .arg(name ? QString::fromUtf8(name) : QString()),
                      problems.join(QStringLiteral("\r\n")), SQLITE_CORRUPT);
}

// A read-only descriptor is enough for fsync and works on a folder too, which is how a rename is
// made durable. The callers here ignore the result.
bool syncPath(const QString& path) {
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Each attempt builds absolutePath + "/." + fileName + "." + a random 32-bit number in base 36, so
// /data/dir.db gives /data/.dir.db.<random>. O_EXCL makes the open fail on an existing name
// instead of reusing it. EEXIST tries again, up to 100 times, and any other errno stops at once
// and is reported. The process umask narrows mode 0666.
QString createFileBeside(const QString& target) {
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.' +
                             QString::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(nativePath(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            break;
    }
    throw EngineError(QStringLiteral("Не удалось создать файл рядом с %1: %2").arg(target, systemError()));
}

bool renameNoReplace(const QString& from, const QString& target) {
    const QByteArray a = nativePath(from);
    const QByteArray b = nativePath(target);
    // RENAME_NOREPLACE refuses an existing target with EEXIST in a single step. EINVAL or ENOSYS
    // means the call is unsupported, and link followed by unlink then gives the same refusal.
    int rc = ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link also refuses an existing name.
        rc = ::link(a.constData(), b.constData());
        if (rc == 0)
            ::unlink(a.constData());
    }
    // errno comes from whichever call failed last, renameat2 or link. EEXIST is the expected
    // refusal; any other value is a failure of the file system.
    if (rc != 0) {
        if (errno == EEXIST)
            return false;
        throw EngineError(
            QStringLiteral("Не удалось переименовать %1 в %2: %3").arg(from, target, systemError()));
    }
    // Flushes the folder so that the new name survives a crash; the result is not checked.
    syncPath(QFileInfo(target).absolutePath());
    return true;
}

void copyDatabaseFile(const QString& source, const QString& target) {
    const QFileInfo targetInfo(target);
    // The temporary name is reserved before anything else so that the Remover can clean it up, and
    // target is touched only by the final rename.
    const QString tempName = createFileBeside(target);
    // Removes the temporary file on every failure below.
    struct Remover {
        QString name;
        ~Remover() {
            if (!name.isEmpty())
                QFile::remove(name);
        }
    } remover{tempName};

    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    // Closes the destination, then the source. sqlite3_close_v2 accepts a null handle, so this may
    // run after either handle has already been released.
    auto closeBoth = [&] {
        sqlite3_close_v2(to);
        sqlite3_close_v2(from);
        to = from = nullptr;
    };
    try {
        // Opens the source for reading and without create.
        from = openDirectoryFile(source, true, false);
        // The temporary file already exists and is empty, so it is opened without
        // SQLITE_OPEN_CREATE; SQLite treats an empty file as an empty database.
        if (sqlite3_open_v2(nativePath(tempName).constData(), &to, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            throw engineFailure(to, SQLITE_CANTOPEN, tempName);
        // The temporary file is private and removed on any failure, so the copy runs without a
        // journal or syncs; durability comes from the fsync after the header patch. The result of
        // this call is not checked.
        sqlite3_exec(to, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        // A failing backup_init reports its error on the destination handle.
        if (!backup)
            throw engineFailure(to, sqlite3_errcode(to), target);
        // All pages in one step: one read transaction, so the copy is one moment of the source.
        const int rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        // With -1 the step copies every page and returns SQLITE_DONE when it finishes.
        // backup_finish runs before the check, so the backup object is freed either way.
        if (rc != SQLITE_DONE)
            throw engineFailure(from, rc, source);
        // The destination is closed on its own and the result checked. to is then nulled so that
        // closeBoth closes only the source.
        if (sqlite3_close_v2(to) != SQLITE_OK)
            throw EngineError(QStringLiteral("Не удалось закрыть файл ") + tempName);
        to = nullptr;
        closeBoth();
    } catch (...) {
        closeBoth();
        throw;
    }
    // The copy takes the source's header, which may name the write-ahead log: the file format's
    // read and write versions (bytes 18 and 19) become 1, the rollback journal, so that the copy
    // needs no side files and opens on read-only media.
    QFile copy(tempName);
    // ReadWrite opens without truncating. The two bytes are written at offset 18, the Qt buffer is
    // flushed, and fsync puts them on the disk before the rename can make the file visible.
    if (!copy.open(QIODevice::ReadWrite) || !copy.seek(18) || copy.write("\x01\x01", 2) != 2 ||
        !copy.flush() || ::fsync(copy.handle()) != 0)
        throw EngineError(QStringLiteral("Не удалось записать %1: %2").arg(tempName, fileErrorText(copy)));
    copy.close();
    // A POSIX rename replaces an existing target in one step, so a reader of target sees either
    // the old file or the whole new one.
    if (std::rename(nativePath(tempName).constData(), nativePath(target).constData()) != 0)
        throw EngineError(
            QStringLiteral("Не удалось переименовать %1 в %2: %3").arg(tempName, target, systemError()));
    // The temporary name is now target, so clearing it disarms the Remover.
    remover.name.clear();
    // Flushes the folder so that the rename survives a crash; a failure here is ignored.
    syncPath(targetInfo.absolutePath());
}

} // namespace store
