/*
 * Supplies the operating system facts on Linux through Qt, POSIX calls and /proc/meminfo. Each
 * method queries the system afresh and keeps no state, turning any failure into the fixed
 * substitute the interface promises. Private helpers parse text: the leading numbers of the kernel
 * version, figures from /proc/meminfo, and the dotted application version that versionFromText
 * packs into the record ReadFileVersion returns, for the running program's own file alone.
 */
#include "os_functions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace tools {
namespace {

// The substitute time for unreadable files: the current local date at 00:00.
QDateTime todayAtMidnight() {
    return QDateTime(QDate::currentDate(), QTime(0, 0));
}

// The leading decimal number of a text ("18-amd64" gives 18), 0 when there is none.
std::uint32_t leadingNumber(const QString& text) {
    // Counts leading digits only: "18-amd64" stops at '-' giving "18"; an empty text or one
    // starting with a non-digit gives an empty left part, which toUInt turns into 0.
    qsizetype digits = 0;
    while (digits < text.size() && text[digits].isDigit())
        ++digits;
    return text.left(digits).toUInt();
}

// One figure of /proc/meminfo in bytes ("MemAvailable:  123456 kB"), -1 when absent.
qint64 meminfoBytes(const QByteArray& meminfo, const QByteArray& key) {
    // The prefix includes the colon, so only the exact key matches; the first matching line
    // decides, and a non-numeric value gives -1 without trying later lines.
    for (const QByteArray& line : meminfo.split('\n')) {
        const QByteArray prefix = key + ':';
        if (!line.startsWith(prefix))
            continue;
        // Example: "MemAvailable:  123456 kB" leaves "123456 kB" after simplified(), split into
        // "123456" and "kB", so 123456 * 1024 = 126418944 bytes; any other unit leaves the number
        // unscaled.
        const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
        bool ok = false;
        const qint64 value = parts.value(0).toLongLong(&ok);
        if (!ok)
            return -1;
        return parts.value(1) == "kB" ? value * 1024 : value;
    }
    return -1;
}

} // namespace

// At most four dotted parts are read; extra parts are ignored and missing ones stay 0. A part that
// is not a number or exceeds 65535 makes the whole record zeros, as does an empty text, whose
// single empty part fails to parse.
FileVersion versionFromText(const QString& text) {
    FileVersion version;
    const QStringList parts = text.split(u'.');
    std::uint32_t p[4] = {0, 0, 0, 0};
    bool any = false;
    for (qsizetype i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok);
        if (!ok || value > 0xFFFF)
            return FileVersion{};
        p[i] = value;
        any = true;
    }
    if (!any)
        return version;
    version.fields[0] = 0xFEEF04BD; // the signature of a version record
    version.fields[1] = 0x00010000; // structure version 1.0
    // Example: "1.2.3" gives p = {1, 2, 3, 0}, so fields[2] = 0x00010002 and fields[3] =
    // 0x00030000, which major(), minor(), release() and build() read back as 1, 2, 3, 0.
    version.fields[2] = (p[0] << 16) | p[1];
    version.fields[3] = (p[2] << 16) | p[3];
    // The product version is set equal to the file version; the flag, system and type fields stay
    // zero.
    version.fields[4] = version.fields[2];
    version.fields[5] = version.fields[3];
    return version;
}

bool SystemOsFunctions::ReadFileVersion(const QString& fileName, FileVersion& version) const {
    // Linux programs carry no version resource. The one file whose version is known is the
    // running program itself: its application version stands for it.
    if (fileName.isEmpty() || QCoreApplication::instance() == nullptr)
        return false;
    // Canonical paths let a link or relative name to the program file match; a name that does not
    // exist has an empty canonical path and never matches.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString asked = QFileInfo(fileName).canonicalFilePath();
    if (self.isEmpty() || asked != self)
        return false;
    const FileVersion read = versionFromText(QCoreApplication::applicationVersion());
    // A zero signature means the application version text was unparsable, so the caller's record
    // is left untouched.
    if (read.fields[0] == 0)
        return false;
    version = read;
    return true;
}

QString SystemOsFunctions::GetUserNameText() const {
    // The account of the effective user, not $USER, which a service or su may leave unset or stale.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 when there is no fixed limit; 16384 bytes is then the starting size, and
    // the loop below doubles it while getpwuid_r reports ERANGE.
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // An effective uid with no account entry gives empty text.
    if (found == nullptr || found->pw_name == nullptr)
        return {};
    const QString name = QString::fromLocal8Bit(found->pw_name);
    // The length is counted in UTF-16 units: a 21-unit name gives empty text, never a shortened
    // one.
    return name.size() > MaxUserNameLength ? QString() : name;
}

QString SystemOsFunctions::GetComputerNameText() const {
    return QSysInfo::machineHostName();
}

QString SystemOsFunctions::GetWindowsFolder() const {
    return QFileInfo::exists(QStringLiteral("/usr")) ? QStringLiteral("/usr") : QString();
}

QString SystemOsFunctions::GetSystemFolder() const {
    return QFileInfo::exists(QStringLiteral("/usr/lib")) ? QStringLiteral("/usr/lib") : QString();
}

QString SystemOsFunctions::GetCurrentFolder() const {
    const QString current = QDir::currentPath();
    // On Linux toNativeSeparators leaves '/' as it is; a current folder that has been removed
    // gives empty text.
    return QFileInfo::exists(current) ? QDir::toNativeSeparators(current) : QString();
}

QString SystemOsFunctions::GetTempFolder() const {
    const QString temp = QDir::tempPath();
    if (temp.isEmpty())
        return {};
    // Adds the trailing separator the interface promises: "/tmp" becomes "/tmp/".
    return QDir::toNativeSeparators(temp.endsWith(u'/') ? temp : temp + u'/');
}

QString SystemOsFunctions::GetFullPath(const QString& fileName) const {
    // A name with an embedded NUL character is refused like an empty one.
    if (fileName.isEmpty() || fileName.contains(QChar(0)))
        return QStringLiteral("ERROR");
    QString path = fileName;
    if (QDir::isRelativePath(path)) {
        const QString current = QDir::currentPath();
        if (current.isEmpty())
            return QStringLiteral("ERROR");
        // Example: current "/home/u" and "../x/./f" give "/home/u/../x/./f", which cleanPath
        // reduces to "/home/x/f"; whether the file exists is never checked.
        path = current + u'/' + path;
    }
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

qint64 SystemOsFunctions::GetFileSizeOf(const QString& fileName) const {
    QFile file(fileName);
    // The file must open for reading, so an existing file without read permission also gives -1.
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return -1;
    return file.size();
}

QDateTime SystemOsFunctions::GetFileDateTime(const QString& fileName, FileTimeKind kind) const {
    QFile file(fileName);
    // An absent or unreadable file gives today at midnight instead of an invalid time.
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return todayAtMidnight();
    QDateTime moment;
    switch (kind) {
    case FileTimeKind::Created:
        moment = file.fileTime(QFileDevice::FileBirthTime);
        break;
    case FileTimeKind::LastAccessed:
        moment = file.fileTime(QFileDevice::FileAccessTime);
        break;
    case FileTimeKind::LastWritten:
        moment = file.fileTime(QFileDevice::FileModificationTime);
        break;
    }
    // A file system that keeps no time of that kind gives an invalid QDateTime, which also falls
    // back to midnight.
    return moment.isValid() ? moment.toLocalTime() : todayAtMidnight();
}

QString SystemOsFunctions::GetOSVersionText() const {
    // Example: "6.1.0-18-amd64" splits into "6", "1" and "0-18-amd64", giving "Version 6.1" and
    // "Build 0"; a part that is absent reads as empty text and so gives 0.
    const QString kernel = QSysInfo::kernelVersion(); // "6.1.0-18-amd64"
    if (kernel.isEmpty())
        return {};
    const QStringList parts = kernel.split(u'.');
    QString word = QSysInfo::kernelType(); // "linux"
    // Only the first letter is raised: "linux" becomes "Linux".
    if (!word.isEmpty())
        word[0] = word[0].toUpper();
    // The distribution text is cut to 128 characters.
    const QString detail = QSysInfo::prettyProductName().left(128);
    return word + QStringLiteral(" Version ") + QString::number(leadingNumber(parts.value(0))) + u'.' +
           QString::number(leadingNumber(parts.value(1))) + QStringLiteral("\r\n (Build ") +
           QString::number(leadingNumber(parts.value(2))) + QStringLiteral(": ") + detail + u')';
}

DiskSpace SystemOsFunctions::diskSpace(const QString& folder) const {
    DiskSpace space;
    QStorageInfo storage(folder);
    // An invalid or not-ready file system leaves both figures at -1 and the root path empty.
    if (!storage.isValid() || !storage.isReady())
        return space;
    space.rootPath = storage.rootPath();
    space.available = storage.bytesAvailable();
    space.total = storage.bytesTotal();
    // Either negative figure makes both -1, so the pair always reads as unreadable together.
    if (space.available < 0 || space.total < 0) {
        space.available = -1;
        space.total = -1;
    }
    return space;
}

MemoryFigures SystemOsFunctions::memory() const {
    MemoryFigures figures;
    // The total stays 0 when sysconf cannot tell the page count or page size.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        figures.total = qint64(pages) * qint64(pageSize);
    // What can be given to programs without swapping: the kernel's own estimate.
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    qint64 available = -1;
    if (meminfo.open(QIODevice::ReadOnly))
        available = meminfoBytes(meminfo.readAll(), "MemAvailable");
    // Without /proc/meminfo or its MemAvailable line, the count of free physical pages from
    // sysconf stands in.
    if (available < 0) {
        const long free = sysconf(_SC_AVPHYS_PAGES);
        if (free > 0 && pageSize > 0)
            available = qint64(free) * qint64(pageSize);
    }
    // Negative or zero availability both become 0, the interface's value for a figure the system
    // does not tell.
    figures.available = available > 0 ? available : 0;
    return figures;
}

} // namespace tools
