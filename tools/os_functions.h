#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>

namespace tools {

// The fixed version information of a file: eleven 32-bit fields in the order signature, structure
// version, file version high, file version low, product version high, product version low, flags
// mask, flags, operating system, file type, file subtype. All zeros when the file has none.
struct FileVersion {
    std::array<std::uint32_t, 11> fields{};

    std::uint32_t fileVersionHigh() const { return fields[2]; }
    std::uint32_t fileVersionLow() const { return fields[3]; }
    int major() const { return int(fileVersionHigh() >> 16); }
    int minor() const { return int(fileVersionHigh() & 0xFFFF); }
    int release() const { return int(fileVersionLow() >> 16); }
    int build() const { return int(fileVersionLow() & 0xFFFF); }
};

// The kinds of file time: 0 created, 1 last accessed, 2 last written.
enum class FileTimeKind { Created = 0, LastAccessed = 1, LastWritten = 2 };

// Free and total bytes of a file system. Both -1 when the file system cannot be read.
struct DiskSpace {
    qint64 available = -1; // what the user can actually write
    qint64 total = -1;
    QString rootPath; // where the file system is mounted ("/", "/media/cdrom")

    bool readable() const { return available >= 0 && total > 0; }
};

// Physical memory in bytes; 0 when the system does not tell.
struct MemoryFigures {
    qint64 total = 0;
    qint64 available = 0;
};

// Stateless facts about the operating system and its files. No function raises an error: a fact
// that cannot be obtained comes back as a fixed substitute (empty text, "ERROR", -1, a version of
// zeros, today at midnight). All sizes are 64-bit.
//
// The program uses SystemOsFunctions; a test derives from it to replace one fact (the free space
// of a nearly full disk, for example) and passes that object instead.
class OsFunctions {
public:
    virtual ~OsFunctions() = default;

    // Fills the record from the file's version information; leaves it as it is (zeros) when there
    // is none. Returns whether anything was read.
    virtual bool ReadFileVersion(const QString& fileName, FileVersion& version) const = 0;
    // The logged-on user's name, at most 20 characters; a longer name gives empty text.
    virtual QString GetUserNameText() const = 0;
    virtual QString GetComputerNameText() const = 0;
    // Where the operating system is installed, and where its libraries lie.
    virtual QString GetWindowsFolder() const = 0;
    virtual QString GetSystemFolder() const = 0;
    virtual QString GetCurrentFolder() const = 0;
    // The folder for temporary files, with its trailing separator.
    virtual QString GetTempFolder() const = 0;
    // The absolute, cleaned path of the name; "ERROR" when none can be formed.
    virtual QString GetFullPath(const QString& fileName) const = 0;
    // The size in bytes of a file that can be opened for reading; -1 otherwise.
    virtual qint64 GetFileSizeOf(const QString& fileName) const = 0;
    // The file's time of that kind in local time with milliseconds; today at midnight when the
    // file or its time cannot be read.
    virtual QDateTime GetFileDateTime(const QString& fileName, FileTimeKind kind) const = 0;
    // "<platform> Version <major>.<minor>\r\n (Build <build>: <distribution text>)"; empty when the
    // version cannot be read.
    virtual QString GetOSVersionText() const = 0;
    // Free and total bytes of the file system that holds the folder.
    virtual DiskSpace diskSpace(const QString& folder) const = 0;
    virtual MemoryFigures memory() const = 0;
};

// The facts as this system reports them.
class SystemOsFunctions : public OsFunctions {
public:
    bool ReadFileVersion(const QString& fileName, FileVersion& version) const override;
    QString GetUserNameText() const override;
    QString GetComputerNameText() const override;
    QString GetWindowsFolder() const override;
    QString GetSystemFolder() const override;
    QString GetCurrentFolder() const override;
    QString GetTempFolder() const override;
    QString GetFullPath(const QString& fileName) const override;
    qint64 GetFileSizeOf(const QString& fileName) const override;
    QDateTime GetFileDateTime(const QString& fileName, FileTimeKind kind) const override;
    QString GetOSVersionText() const override;
    DiskSpace diskSpace(const QString& folder) const override;
    MemoryFigures memory() const override;
};

// The version record of the running program: its application version ("1.0", "1.2.3.4") as the
// four parts. Used by ReadFileVersion for the program's own file.
FileVersion versionFromText(const QString& text);

// The longest user name the functions give; longer names give empty text.
inline constexpr int MaxUserNameLength = 20;

} // namespace tools
