#pragma once

#include "support/scripted_operator.h"
#include "support/test_db.h"

#include "edit/change_log.h"
#include "edit/clock.h"
#include "edit/edit_commands.h"
#include "store/database.h"
#include "store/progress_port.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/statement.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace edittest {

// Every row a statement gives, its values as text joined by "|" (a missing value as "∅").
inline QStringList rowsOf(const TestDb& db, const QString& sql) {
    sqlite3* handle = store::openDirectoryFile(db.file(), true, false);
    QStringList rows;
    {
        store::Statement s(handle, sql);
        while (s.step()) {
            QStringList values;
            for (int c = 0; c < s.columnCount(); ++c)
                values.append(s.isNull(c) ? QStringLiteral("∅") : s.text(c));
            rows.append(values.join(u'|'));
        }
    }
    sqlite3_close_v2(handle);
    return rows;
}

inline QStringList directory(const TestDb& db) {
    return rowsOf(db, QStringLiteral("SELECT TEL, FIO, ID_UL, UL, DOM, KV FROM AB_DATA ORDER BY rowid"));
}

inline QStringList journal(const TestDb& db) {
    return rowsOf(db, QStringLiteral("SELECT DATA_IZM, VID_IZM, TEL, FIO, ID_UL, UL, DOM, KV FROM AB_TIZM"
                                     " ORDER BY KOD"));
}

inline QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Progress as the status bar would show it.
struct RecordingProgress final : store::ProgressPort {
    void begin(qint64 total) override { events.append(QStringLiteral("begin %1").arg(total)); }
    void advance(qint64 done) override {
        last = done;
        if (onAdvance)
            onAdvance();
    }
    void end() override { events.append(QStringLiteral("end")); }
    void setStatus(const QString& text) override { events.append(QStringLiteral("status ") + text); }
    QStringList events;
    qint64 last = 0;
    std::function<void()> onAdvance; // what the window might run while events are handled
};

// The editing room on a test directory: a connection, the main query on the base statement, the
// scripted operator, a fixed clock and the log in the directory's folder.
struct RoomFixture {
    explicit RoomFixture(const std::vector<TestRecord>& rows, bool loggingOff = false)
        : db(rows)
        , clock(QDateTime(QDate(2026, 12, 13), QTime(10, 5, 7)))
        , log(db.folder(), loggingOff, clock) {
        store::Database::Settings settings;
        settings.fileName = db.file();
        connection.setSettings(settings);
        connection.open();
        qMain = std::make_unique<store::Query>(connection);
        qMain->setSql({store::SqlText(store::baseStatement())});
        qMain->open();
        room = std::make_unique<edit::EditCommands>(connection, *qMain, port, log, progress,
                                                    [this](const QString& text) { hints.append(text); });
    }

    QString logFile() const { return QDir(db.folder()).filePath(QStringLiteral("logfile.txt")); }
    QString logText() const { return QStringDecoder("windows-1251").decode(bytesOf(logFile())); }
    // Opens the main query on a search for numbers that start with the prefix.
    void searchTel(const QString& prefix) {
        qMain->close();
        qMain->setSql({store::SqlText(store::baseStatement()), store::SqlText(QStringLiteral("WHERE ")),
                       store::SqlText(QStringLiteral("(AB_DATA.TEL LIKE ")) +
                           store::SqlText::value(prefix + u'*') + store::SqlText(QStringLiteral(")"))});
        qMain->open();
    }

    TestDb db;
    edit::FixedClock clock;
    edit::ChangeLog log;
    ScriptedOperator port;
    RecordingProgress progress;
    QStringList hints;
    store::Database connection;
    std::unique_ptr<store::Query> qMain;
    std::unique_ptr<edit::EditCommands> room;
};

} // namespace edittest
