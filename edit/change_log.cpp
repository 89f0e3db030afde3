/*
 * Formats date-times and record text for the journal and the log, and appends lines to logfile.txt
 * in the program folder. writeAlways picks each line's encoding from the file's first three bytes:
 * UTF-8 when the byte-order mark is there, otherwise Windows-1251. When the code page cannot hold
 * a line, toUtf8 first rewrites the whole existing file as UTF-8. write, writeExport and
 * writeImport obey the logging-off flag, while writeAlways ignores it. Failures to open or write
 * reach callers as store::EngineError.
 */
#include "change_log.h"

#include "store/error_text.h"

#include "clock.h"

#include "store/code_page.h"
#include "store/engine_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace edit {

QString dateTimeText(const QDateTime& moment) {
    const QTime t = moment.time();
    // Milliseconds are not checked, so a moment at 00:00:00.500 still prints as the date alone.
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return moment.toString(QStringLiteral("dd.MM.yyyy"));
    return moment.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

QString recordText(const store::Record& r) {
    // Empty values still get their separators: six values with the second one empty give two
    // spaces in a row.
    return r.values().join(u' ');
}

ChangeLog::ChangeLog(QString programFolder, bool loggingOff, const Clock& clock)
    : m_folder(std::move(programFolder))
    , m_loggingOff(loggingOff)
    , m_clock(clock) {}

QString ChangeLog::fileName() const {
    // The path is rebuilt on every call from the folder given at construction.
    return QDir(m_folder).filePath(QStringLiteral("logfile.txt"));
}

QString ChangeLog::head(const QString& operation) const {
    return QStringLiteral("- ") + operation + QStringLiteral(": ") + dateTimeText(m_clock.now());
}

void ChangeLog::write(const QString& line) const {
    if (!m_loggingOff)
        writeAlways(line);
}

namespace {

// Whether the log is kept in UTF-8: it starts with the byte-order mark.
bool utf8Log(const QString& fileName) {
    QFile file(fileName);
    // A missing or unreadable file, or one shorter than three bytes, counts as not UTF-8, so a new
    // log starts in Windows-1251.
    return file.open(QIODevice::ReadOnly) && file.read(3) == store::utf8Mark();
}

} // namespace

// The log follows the rule of the directory's text files (store/code_page.h): Windows-1251 until
// a line holds a character the code page lacks; then the lines written so far are turned into UTF-8
// under a byte-order mark, whole or not at all, and every line from then on is UTF-8.
void ChangeLog::toUtf8() const {
    QFile old(fileName());
    QByteArray text;
    if (old.exists()) {
        // A missing log is treated as empty, and the rewrite then holds only the byte-order mark.
        // Existing bytes are read as Windows-1251, because writeAlways calls this only after the
        // mark was not found.
        if (!old.open(QIODevice::ReadOnly))
            throw store::EngineError(
                QStringLiteral("Не удается открыть файл журнала \"%1\": %2")
                    .arg(QDir::toNativeSeparators(fileName()), store::fileErrorText(old)));
        text = old.readAll();
        old.close();
    }
    // QSaveFile writes to a temporary file and replaces the log only on commit, so a failed
    // rewrite leaves the old log untouched.
    QSaveFile file(fileName());
    const QByteArray bytes =
        store::utf8Mark() + QString(QStringDecoder("windows-1251").decode(text)).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw store::EngineError(QStringLiteral("Не удается записать в файл журнала \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(fileName()), store::fileErrorText(file)));
}

void ChangeLog::writeAlways(const QString& line) const {
    const QString text = line + QStringLiteral("\r\n");
    QByteArray bytes;
    // The file head is checked on every line, so once the mark is written, all later lines stay
    // UTF-8.
    if (utf8Log(fileName())) {
        bytes = text.toUtf8();
    } else if (std::optional<QByteArray> codePage = store::Windows1251().encode(text)) {
        bytes = *std::move(codePage);
    } else {
        // After the conversion, the line that did not fit the code page is appended below as
        // UTF-8.
        toUtf8();
        bytes = text.toUtf8();
    }
    QFile file(fileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw store::EngineError(QStringLiteral("Не удается открыть файл журнала \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(fileName()), store::fileErrorText(file)));
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    // The error text is taken while the file is still open, and the file is closed before anything
    // is thrown.
    const QString reason = store::fileErrorText(file);
    file.close();
    if (!written)
        throw store::EngineError(QStringLiteral("Не удается записать в файл журнала \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(fileName()), reason));
}

namespace {

QString fullPath(const QString& fileName) {
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

} // namespace

// Each of the three lines goes through write, so with the flag set nothing is written. Each line
// reopens the file.
void ChangeLog::writeExport(const QString& fileName, qint64 records) const {
    write(head(QStringLiteral("Save Records to txt")));
    write(QStringLiteral("Сохранение записей в файл - ") + fullPath(fileName) + u'.');
    write(QStringLiteral("Всего: ") + QString::number(records) + QStringLiteral(" шт."));
}

void ChangeLog::writeImport(const QString& fileName, qint64 records) const {
    write(head(QStringLiteral("Add Records from txt")));
    write(QStringLiteral("Файл: ") + fullPath(fileName));
    write(QStringLiteral("Добавлено записей в количестве: ") + QString::number(records) +
          QStringLiteral(" шт."));
}

} // namespace edit
