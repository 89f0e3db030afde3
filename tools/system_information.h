#pragma once

#include <QString>

namespace tools {

class OsFunctions;

// The facts of the program the system information and the About box read.
struct ProgramFiles {
    QString programFile;   // the program file itself
    QString programFolder; // its folder, ending in '/' (where the city-map program is looked for)
    // The directory folder in use (tools/directory_folder.h), ending in '/': nomerix.mdb, the help
    // file and the files written beside the directory. Empty: the program folder.
    QString directoryFolder;
    const QString& dataFolder() const { return directoryFolder.isEmpty() ? programFolder : directoryFolder; }
};

// The system-information text: 27 lines joined by CR LF (the operating-system text spans two of
// them), no line end after the last. The program-folder line ("Текущая директория программы") names the
// directory folder in use, so the operator sees where the directory and its files are kept. recordCount is
// the number of all rows of AB_DATA.
QString systemInformationText(const OsFunctions& os, const ProgramFiles& files, qint64 recordCount);

// The three texts of the About box, read afresh at each showing.
struct AboutTexts {
    QString totalMemory;     // "Всего памяти: ... байт"
    QString availableMemory; // "Доступно памяти: ... байт"
    QString version;         // "Версия: major.minor.release.build"
};
AboutTexts aboutTexts(const OsFunctions& os, const QString& programFile);

} // namespace tools
