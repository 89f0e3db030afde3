#pragma once

#include <QString>
#include <QStringList>

namespace server {

class PgConnection;

struct PushResult {
    qint64 rows = 0;
    qint64 journalRows = 0;
    qint64 versionRows = 0;
    // Values the server cannot hold (NUL, text that is not UTF-8): one line each, at most
    // kMaxReportedProblems, and how many there were in all. Nothing is uploaded when there is any.
    QStringList problems;
    qint64 problemCount = 0;
    bool ok() const { return problemCount == 0; }
};

inline constexpr int kMaxReportedProblems = 100;

// Uploads the directory file fileName (AB_DATA, AB_TIZM, DBVER) into the server's empty directory
// in one transaction, by COPY: AB_DATA's rowids become the server's ids and AB_TIZM's codes stay,
// and the server's numbering goes on after them. The file is read first and every value the
// server could not hold is reported; then nothing is uploaded. A server directory that already
// holds rows is refused. Throws ServerError or store::EngineError.
PushResult pushDirectoryFile(PgConnection& server, const QString& fileName);

} // namespace server
