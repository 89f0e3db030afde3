/*
 * Builds the shared rig for the exchange tests: a test directory made from given records, a change
 * log in its folder driven by a fixed clock, a database opened on that directory's file, and a
 * main query opened on the base statement plus an order. RecordingProgress keeps what a status bar
 * would be told: every total, the last advance and each status. It can also run a hook as a bar
 * begins. The room is built last from all the other members. fileBytes and writeBytes read or
 * write a whole file, and do nothing when it cannot be opened.
 */
#pragma once

#include "support/scripted_operator.h"
#include "support/test_db.h"

#include "edit/change_log.h"
#include "edit/clock.h"
#include "exchange/exchange_commands.h"
#include "store/database.h"
#include "store/progress_port.h"
#include "store/query.h"
#include "store/schema.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <functional>
#include <vector>

// Progress as the status bar would show it.
struct RecordingProgress final : store::ProgressPort {
    // Each total is pushed, so a test can see both how many bars were shown and each bar's
    // maximum. The hook runs after the bar is marked shown, which is the point where a test can
    // change the directory between the count and the rows.
    void begin(qint64 total) override {
        totals.push_back(total);
        shown = true;
        if (onBegin)
            onBegin();
    }
    void advance(qint64 done) override { last = done; }
    void end() override { shown = false; }
    void setStatus(const QString& text) override { statuses.append(text); }
    std::vector<qint64> totals;
    qint64 last = 0;
    bool shown = false;
    QStringList statuses;
    std::function<void()> onBegin; // runs when the bar is shown: between the count and the rows
};

// The exchange room on a test directory, its main query open on the base statement plus an order.
struct ExchangeFixture {
    // The log takes the directory's folder and the clock, and loggingOff is passed straight to it.
    // The database is opened before openMain because the main query runs on that connection.
    explicit ExchangeFixture(const std::vector<TestRecord>& rows, bool loggingOff = false)
        : db(rows)
        , log(db.folder(), loggingOff, clock) {
        database.setSettings({db.file()});
        database.open();
        openMain(QStringLiteral("ORDER BY AB_DATA.TEL ASC"));
    }
    // The query is closed first so its SQL can be replaced. The where text gets "WHERE " in front
    // of it. An empty where or order adds no line, so openMain(QString()) opens the base statement
    // alone.
    void openMain(const QString& order, const QString& where = {}) {
        query.close();
        QList<store::SqlText> lines{store::SqlText(store::baseStatement())};
        if (!where.isEmpty())
            lines.append(store::SqlText(QStringLiteral("WHERE ") + where));
        if (!order.isEmpty())
            lines.append(store::SqlText(order));
        query.setSql(lines);
        query.open();
    }
    QString path(const QString& name) const { return db.folder() + u'/' + name; }
    // A missing log file gives an empty list. Splitting on CRLF leaves an empty piece after the
    // final line end, and removeLast drops it. An empty file therefore also gives an empty list.
    QStringList logLines() const {
        QFile f(log.fileName());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringDecoder decode("windows-1251");
        QStringList lines = QString(decode(f.readAll())).split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }

    // Members are built in declaration order. The room is declared last because it refers to the
    // database, the query, the port, the progress and the log.
    TestDb db;
    // The clock is fixed so that log header lines carry a known time.
    edit::FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(10, 20, 30))};
    edit::ChangeLog log;
    store::Database database;
    store::Query query{database};
    ScriptedOperator port;
    RecordingProgress progress;
    exchange::ExchangeCommands room{database, query, port, progress, log, db.folder()};
};

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}
