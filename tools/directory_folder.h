#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tools {

// The directory's file name, the same in every folder.
inline constexpr char16_t kDirectoryFileName[] = u"nomerix.mdb";

// The start switch "--folder DIR" (or "--folder=DIR") taken out of the program's arguments, so the
// other switches act as before (every other parameter clears the logging-off flag).
struct FolderSwitch {
    std::optional<QString> folder; // the folder named, when the switch was given
    QStringList rest;              // the arguments without the switch and its value
    QString error;                 // not empty: the switch lacks its folder or is given twice
};
FolderSwitch takeFolderSwitch(const QStringList& arguments);

// What decides the directory folder.
struct DirectoryFolderFacts {
    std::optional<QString> givenFolder; // --folder
    QString programFolder;              // the folder of the program file
    QString userDataFolder;             // the user's data folder (QStandardPaths::AppDataLocation)
    // The folder the package installs the programs into: a program there never keeps its directory
    // beside itself, even when it runs as root and could write there.
    QString installedProgramFolder;
    std::function<bool(const QString& folder)> isReadOnlyMedia;
};

// The directory folder and how the program may use it.
struct DirectoryFolder {
    enum class Kind { Given, Program, UserData };
    Kind kind = Kind::Program;
    QString folder;            // ending in '/'
    bool readOnly = false;     // the folder cannot be written: the directory in it is only read
    bool hasDirectory = false; // nomerix.mdb is there
    QString error;             // not empty: the program cannot start; the operator's message
    bool ok() const { return error.isEmpty(); }
    QString directoryFile() const { return folder + QString::fromUtf16(kDirectoryFileName); }
};

// The one rule for the directory folder, used by the window and for every file written beside the
// directory (the log, the backup, the compacted copy, the exchange's default folder):
// 1. the folder given by --folder: it must exist and be a folder; a folder that cannot be written
//    is used read-only when it holds the directory, and refused otherwise;
// 2. else the program's own folder when it holds nomerix.mdb or can be written (a copy unpacked from
//    an archive, the build folder, a CD), unless it is the packaged programs' folder and holds no
//    directory;
// 3. else the user's data folder, which is made only when a directory is put in it
//    (makeDirectoryFolder()).
// Nothing is written while deciding.
DirectoryFolder chooseDirectoryFolder(const DirectoryFolderFacts& facts);

// Makes the directory folder with its parents when it does not exist. Returns an empty text, or the
// operator's message; on failure the folders it made are removed again.
QString makeDirectoryFolder(const QString& folder);

// Whether the process can create files in an existing folder (access(2), so a read-only mount is
// unwritable even for root).
bool isWritableFolder(const QString& folder);

} // namespace tools
