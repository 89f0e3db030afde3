/*
 * Builds the two texts the operator reads about the program and the machine: the
 * system-information report and the About box's three lines. Each call reads its facts afresh
 * through the OsFunctions interface and keeps no state between calls. The report reads the program
 * file's version and size, the directory database's size and three file times, several system
 * folders and the user and computer names, then joins the lines into one string. The database and
 * help-file paths come from ProgramFiles::dataFolder(), so they follow the directory folder in use
 * and fall back to the program folder when it is empty.
 */
#include "system_information.h"

#include "os_functions.h"

#include "edit/change_log.h"

#include <QStringList>

namespace tools {
namespace {

const QString kDivider = QStringLiteral("-------------------");

} // namespace

QString systemInformationText(const OsFunctions& os, const ProgramFiles& files, qint64 recordCount) {
    FileVersion version;
    // version starts default-constructed and ReadFileVersion fills it; the lines below read its
    // four parts.
    os.ReadFileVersion(files.programFile, version);
    // dataFolder() ends in '/', so plain concatenation gives a full path, e.g. "/home/u/dir/"
    // becomes "/home/u/dir/nomerix.mdb".
    const QString database = files.dataFolder() + QStringLiteral("nomerix.mdb");
    // The line holds no more than the system's name buffer, whoever supplied the name.
    QString user = os.GetUserNameText();
    // A name that is too long is dropped whole rather than cut, so the user line then ends right
    // after its caption.
    if (user.size() > MaxUserNameLength)
        user.clear();

    // The first line of each group is a bare caption with nothing after it, and kDivider separates
    // the groups. The version shows here as major.minor, with release and build on lines of their
    // own.
    const QStringList lines{
        QStringLiteral("Исполнимый файл (Nomerix.exe): "),
        QStringLiteral("Version: ") + QString::number(version.major()) + u'.' +
            QString::number(version.minor()),
        QStringLiteral("Release: ") + QString::number(version.release()),
        QStringLiteral("Build: ") + QString::number(version.build()),
        QStringLiteral("Размер exe файла: ") + QString::number(os.GetFileSizeOf(files.programFile)) +
            QStringLiteral(" байт"),
        kDivider,
        QStringLiteral("Файл базы данных (Nomerix.mdb): "),
        QStringLiteral("Всего записей в таблице абонентов: ") + QString::number(recordCount) +
            QStringLiteral(" шт."),
        QStringLiteral("Размер файла: ") + QString::number(os.GetFileSizeOf(database)) +
            QStringLiteral(" байт"),
        QStringLiteral("Создан: ") + edit::dateTimeText(os.GetFileDateTime(database, FileTimeKind::Created)),
        QStringLiteral("Изменен: ") +
            edit::dateTimeText(os.GetFileDateTime(database, FileTimeKind::LastWritten)),
        QStringLiteral("Открыт: ") +
            edit::dateTimeText(os.GetFileDateTime(database, FileTimeKind::LastAccessed)),
        kDivider,
        QStringLiteral("Файл справки: ") + files.dataFolder() + QStringLiteral("Nomerix.hlp"),
        kDivider,
        QStringLiteral("Версия операционной системы: ") + os.GetOSVersionText(),
        kDivider,
        QStringLiteral("Текущая директория программы: ") + files.dataFolder(),
        QStringLiteral("Полный путь: ") + os.GetFullPath(files.programFile),
        kDivider,
        QStringLiteral("Размещение временных файлов: ") + os.GetTempFolder(),
        QStringLiteral("Директория Windows: ") + os.GetWindowsFolder(),
        QStringLiteral("Системная директория: ") + os.GetSystemFolder(),
        kDivider,
        QStringLiteral("Имя пользователя: ") + user,
        QStringLiteral("Имя компьютера: ") + os.GetComputerNameText(),
    };
    // join puts a separator only between lines, so the text has no line end after the last one.
    return lines.join(QStringLiteral("\r\n"));
}

// Memory is read once, so both memory lines come from the same reading; the version is one
// four-part line, unlike the report's split lines.
AboutTexts aboutTexts(const OsFunctions& os, const QString& programFile) {
    const MemoryFigures memory = os.memory();
    FileVersion version;
    os.ReadFileVersion(programFile, version);
    return {
        QStringLiteral("Всего памяти: ") + QString::number(memory.total) + QStringLiteral(" байт"),
        QStringLiteral("Доступно памяти: ") + QString::number(memory.available) + QStringLiteral(" байт"),
        QStringLiteral("Версия: ") + QString::number(version.major()) + u'.' +
            QString::number(version.minor()) + u'.' + QString::number(version.release()) + u'.' +
            QString::number(version.build()),
    };
}

} // namespace tools
