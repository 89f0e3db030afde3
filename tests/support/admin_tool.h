#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// nomerix-db as the administrator runs it: a child process, its exit code (-1 when it did not end
// normally) and what it wrote. The test target defines NOMERIX_DB_PROGRAM.
struct ToolOutcome {
    int exitCode = -1;
    QString out;
    QString err;
};

inline ToolOutcome finishTool(QProcess& p) {
    EXPECT_TRUE(p.waitForFinished(120'000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Runs the tool to its end with input on its standard input.
inline ToolOutcome runTool(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(QStringLiteral(NOMERIX_DB_PROGRAM), args);
    EXPECT_TRUE(p.waitForStarted());
    p.write(input);
    p.closeWriteChannel();
    return finishTool(p);
}
