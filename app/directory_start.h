#pragma once

#include "tools/directory_folder.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace store {
class OperatorPort;
}

namespace app {

// The directory the program starts on.
struct DirectoryStart {
    QString folder;        // the directory folder, ending in '/'
    bool readOnly = false; // the folder cannot be written: the directory is only read
};

std::optional<QString> chooseOldDirectoryFile(store::OperatorPort& port);
// Makes the replica target of the directory on the server `connection`; returns an empty text or
// the reason it failed (the connection text is not in it).
QString makeReplica(const QString& connection, const QString& target);
QString convertOldDirectoryFile(const QString& source, const QString& target);

// How the first start makes a directory.
struct FirstStart {
    // Asks what to make in the folder (the first-start dialog).
    std::function<int(const QString& folder)> ask; // a FirstStartDialog::Choice
    // Asks for the old directory file to convert (Jet 3, Jet 4, ACE); nothing when the operator
    // cancels. The default asks through the operator port's open-file dialog.
    std::function<std::optional<QString>(store::OperatorPort& port)> chooseOldFile = chooseOldDirectoryFile;
    // Converts an old directory file into the given new one; returns an empty text or the reason it
    // failed. The default is the program's conversion (migration::convert), the source only read.
    std::function<QString(const QString& source, const QString& target)> convert = convertOldDirectoryFile;
    std::int64_t sampleRows = 100000; // the rows of the sample directory
};

// Decides the directory folder (tools::chooseDirectoryFolder) and, when it holds no directory,
// makes the one the operator asks for (for a conversion, the old file is chosen before anything is
// made), the folder first when it does not exist. Returns nothing
// when the program must end: a message has been shown (a bad --folder, a folder that cannot be
// made or written, a directory that could not be made), or the operator cancelled, in which case
// nothing was written. A failed creation leaves no file and no folder it made.
std::optional<DirectoryStart> startDirectory(const tools::DirectoryFolderFacts& facts,
                                             store::OperatorPort& port, const FirstStart& first);

} // namespace app
