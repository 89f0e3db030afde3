#pragma once

#include "support/scripted_operator.h"
#include "support/test_db.h"

#include "edit/change_log.h"
#include "edit/clock.h"
#include "maintenance/connection_control.h"
#include "maintenance/maintenance_commands.h"
#include "store/database.h"
#include "store/engine_error.h"
#include "store/progress_port.h"
#include "store/statement.h"
#include "tools/os_functions.h"

#include <QFile>
#include <QStringDecoder>

#include <sqlite3.h>

#include <functional>
#include <optional>

namespace maintenancetest {

inline std::vector<TestRecord> rows(int count, int first = 0) {
    std::vector<TestRecord> out;
    for (int n = first; n < first + count; ++n)
        out.push_back({QString::number(100000 + n), QStringLiteral("Абонент %1").arg(n),
                       QStringLiteral("001"), QStringLiteral("Мира"), QString::number(n % 90),
                       QString::number(n % 7)});
    return out;
}

inline QByteArray bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file's quick_check verdict and its number of subscribers, read by a connection of its own.
struct FileState {
    QString check;
    qint64 rows = -1;
};

inline FileState inspect(const QString& path) {
    FileState state;
    sqlite3* db = nullptr;
    try {
        db = store::openDirectoryFile(path, true, false);
        store::Statement check(db, QStringLiteral("PRAGMA quick_check"));
        check.step();
        state.check = check.text(0);
        store::Statement count(db, QStringLiteral("SELECT count(*) FROM AB_DATA"));
        count.step();
        state.rows = count.integer(0);
    } catch (const store::EngineError& e) {
        state.check = e.message();
    }
    sqlite3_close_v2(db);
    return state;
}

// The log's lines, decoded from Windows-1251.
inline QStringList logLines(const QString& folder) {
    QStringDecoder decode("windows-1251");
    const QString text = decode(bytes(folder + QStringLiteral("/logfile.txt")));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The connection of the window: a real store::Database on the file; counts its closes and opens.
class DbConnection final : public maintenance::ConnectionControl {
public:
    explicit DbConnection(const QString& file) {
        db.setSettings({file, QStringLiteral("35"), false, false});
        db.open();
    }
    void disconnect() override {
        events.append(QStringLiteral("disconnect"));
        db.close();
    }
    void connect() override {
        events.append(QStringLiteral("connect"));
        db.open();
    }
    store::Database db;
    QStringList events;
};

// Records the status texts and the bar; runs an optional action at every step of the bar.
class RecordingProgress final : public store::ProgressPort {
public:
    void begin(qint64 range) override {
        shown = true;
        total = range;
    }
    void advance(qint64 done) override {
        last = done;
        if (onAdvance)
            onAdvance();
    }
    void end() override { shown = false; }
    void setStatus(const QString& text) override { statuses.append(text); }

    bool shown = false;
    qint64 total = -1;
    qint64 last = -1;
    QStringList statuses;
    std::function<void()> onAdvance;
};

// The system's facts, with the free space (and optionally a file size) as the test sets them.
class InjectedOs final : public tools::SystemOsFunctions {
public:
    tools::DiskSpace diskSpace(const QString& folder) const override {
        if (!space)
            return tools::SystemOsFunctions::diskSpace(folder);
        return *space;
    }
    qint64 GetFileSizeOf(const QString& fileName) const override {
        return size ? *size : tools::SystemOsFunctions::GetFileSizeOf(fileName);
    }
    std::optional<tools::DiskSpace> space;
    std::optional<qint64> size;
};

// The room with every collaborator real except the operator and the clock.
struct Room {
    explicit Room(const QString& folder, bool loggingOff = false)
        : connection(folder + QStringLiteral("/nomerix.mdb"))
        , log(folder, loggingOff, clock)
        , commands(maintenance::MaintenanceFiles::inFolder(folder), connection, port, progress, log, os) {}

    DbConnection connection;
    ScriptedOperator port;
    RecordingProgress progress;
    edit::FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(10, 20, 30))};
    edit::ChangeLog log;
    InjectedOs os;
    maintenance::MaintenanceCommands commands;
};

} // namespace maintenancetest
