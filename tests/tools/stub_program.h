#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

// A program for tests that records how it was started: each run writes a file "run.<pid>" into
// the record folder with its working folder on the first line and one argument a line after it.
struct StubRun {
    QString folder;
    QStringList arguments;
};

inline bool writeStubProgram(const QString& path, const QString& recordFolder) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "out='") +
                           recordFolder +
                           QStringLiteral("'/run.$$\n"
                                          "{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                                          "> \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    file.write(script.toUtf8());
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The runs recorded so far, after waiting up to `timeoutMs` for at least `expected` of them.
inline QList<StubRun> stubRuns(const QString& recordFolder, int expected, int timeoutMs = 10000) {
    const QDir dir(recordFolder);
    QDeadlineTimer deadline(timeoutMs);
    QStringList names;
    for (;;) {
        names = dir.entryList({QStringLiteral("run.*")}, QDir::Files);
        names.removeIf([](const QString& n) { return n.endsWith(QStringLiteral(".tmp")); });
        if (names.size() >= expected || deadline.hasExpired())
            break;
        QThread::msleep(20);
    }
    QList<StubRun> runs;
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        StubRun run;
        run.folder = lines.value(0);
        run.arguments = lines.mid(1);
        runs.append(run);
    }
    return runs;
}
