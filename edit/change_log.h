#pragma once

#include "store/record.h"

#include <QDateTime>
#include <QString>

namespace edit {

class Clock;

// The date-time text of the journal and the log: "dd.MM.yyyy hh:mm:ss", the space and the time
// left out when the time of day is exactly 00:00:00.
QString dateTimeText(const QDateTime& moment);
// The six values joined by one space each (five spaces in all), nothing quoted or trimmed.
QString recordText(const store::Record& record);

// The text log logfile.txt in the program folder: one line a write, the text plus CR LF in
// Windows-1251 (in UTF-8 under a byte-order mark once a line needed a character the code page
// lacks), the file opened for appending and closed again for every line.
class ChangeLog final {
public:
    ChangeLog(QString programFolder, bool loggingOff, const Clock& clock);

    QString fileName() const;
    bool loggingOff() const { return m_loggingOff; }
    // The flag is settled at start (a start switch can set it after the window is made).
    void setLoggingOff(bool off) { m_loggingOff = off; }
    const Clock& clock() const { return m_clock; }

    // Appends one line unless the logging-off flag is set. Throws store::EngineError with a
    // Russian message when the file cannot be opened or written.
    void write(const QString& line) const;
    // Appends one line whatever the logging-off flag says (the record editor's lines).
    void writeAlways(const QString& line) const;
    // The head line of a group: "- " + operation + ": " + the date-time text of now.
    QString head(const QString& operation) const;

    // The group of a text export (of the result or of the change table): the file's full path and
    // the records written. Obeys the logging-off flag.
    void writeExport(const QString& fileName, qint64 records) const;
    // The group of an import: the file's full path and the records added. Obeys the flag.
    void writeImport(const QString& fileName, qint64 records) const;

private:
    void toUtf8() const;

    QString m_folder;
    bool m_loggingOff;
    const Clock& m_clock;
};

} // namespace edit
