/*
 * Runs the three server commands: the first sets up the PostgreSQL schema, the second uploads a
 * directory file and lists the values the server refused, and the third brings a local replica in
 * line with the server. The replica is made from scratch when its file is missing, when catching
 * up throws ReseedNeeded, or when the engine reports a damaged file on the first try. Otherwise it
 * is caught up in place. With follow, sync listens on nomerix_feed, catches up after each
 * notification or poll timeout, and reconnects after a pause that keeps growing.
 */
#include "server_commands.h"

#include "command_line.h"

#include "server/pg_connection.h"
#include "server/replica.h"
#include "server/server_push.h"
#include "server/server_schema.h"
#include "store/database.h"
#include "store/database_file.h"
#include "store/engine_error.h"

#include <QDateTime>
#include <QFileInfo>

#include <sqlite3.h>

#include <poll.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace admin {
namespace {

// The longest wait for a notification; when it passes, the replica is caught up anyway.
constexpr int kPollSeconds = 30;
// The pause after a lost connection doubles from 1 s: 1, 2, 4, 8, 16, then 30 and 30 from then on.
constexpr int kMaxBackoffSeconds = 30;

// The timestamp that starts each line of follow mode.
QString now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// Whether opening failed because the file is not a sound directory file (then it is made again).
bool isDamaged(const store::EngineError& e) {
    // Masking keeps only the primary code, so an extended code counts as its base:
    // SQLITE_CORRUPT_VTAB (0x10B) & 0xFF is 11, SQLITE_CORRUPT. An error with code 0 and no detail
    // also counts as damage.
    const int code = e.code() & 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || (e.code() == 0 && e.detail().isEmpty());
}

// Writes a fresh replica into file from the server and prints its row, journal and feed-position
// counts.
void seed(server::PgConnection& pg, const QString& file) {
    const server::SeedResult r = server::seedReplica(pg, file);
    printLine(stdout, QStringLiteral("Реплика %1 создана: записей %2, строк журнала %3, позиция ленты %4")
                          .arg(file)
                          .arg(r.rows)
                          .arg(r.journalRows)
                          .arg(r.position));
}

// Makes the replica when there is none (or it cannot be caught up), else catches it up.
// checkFile runs the engine's check of the file first (once, when the command starts).
void bringUpToDate(server::PgConnection& pg, const QString& file, bool checkFile) {
    // With no file there is nothing to open or check, so the replica is seeded directly.
    if (!QFileInfo::exists(file)) {
        seed(pg, file);
        return;
    }
    // After a reseed the loop runs again to catch up the new file. Damage is forgiven only on
    // attempt 0, so a file that still fails after reseeding rethrows instead of looping.
    for (int attempt = 0;; ++attempt) {
        QString reason;
        {
            // db lives only in this block, so it has gone out of scope before seed() rewrites the
            // file.
            store::Database db;
            db.setSettings({.fileName = file});
            try {
                db.open();
                if (checkFile)
                    store::checkDirectoryFile(db.handle());
                // The callback prints each batch as it is applied, so a long catch-up shows
                // progress.
                server::catchUpReplica(pg, db.handle(), 5000, [](const server::BatchReport& b) {
                    printLine(stdout, QStringLiteral("Применено изменений: %1, позиция ленты %2")
                                          .arg(b.changes)
                                          .arg(b.position));
                });
                server::reportReplicaPosition(pg, db.handle());
                return;
            } catch (const server::ReseedNeeded& e) {
                reason = e.reason();
            } catch (const store::EngineError& e) {
                if (!isDamaged(e) || attempt > 0)
                    throw;
                reason = e.message();
            }
        }
        printLine(stdout, QStringLiteral("Реплика будет создана заново: ") + reason);
        seed(pg, file);
        // A freshly seeded file is not checked again on the next pass.
        checkFile = false;
    }
}

// Waits until the server notifies the feed's channel, the poll's time passes or the connection
// breaks (false).
bool waitForFeed(server::PgConnection& pg) {
    // ready is 0 on timeout and negative on a poll error. In both cases input is not consumed and
    // the result rests on isOk(), so a timeout still leads to a catch-up.
    pollfd fd{pg.socket(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, kPollSeconds * 1000);
    if (ready > 0 && !pg.consumeInput())
        return false;
    // The notifications are drained but not read: only the wake-up matters.
    pg.takeNotifications();
    return pg.isOk();
}

} // namespace

int serverInitCommand(const CommandArguments& args) {
    server::PgConnection pg(args.at(0), QStringLiteral("nomerix-db server-init"));
    server::initServerSchema(pg);
    printLine(stdout, QStringLiteral("Справочник на сервере %1 готов (версия схемы %2)")
                          .arg(server::connectionTarget(args.at(0)))
                          .arg(server::kServerSchemaVersion));
    return Success;
}

// The file's existence is checked before connecting, so a wrong path fails without touching the
// server.
int serverPushCommand(const CommandArguments& args) {
    if (!QFileInfo::exists(args.at(0))) {
        printLine(stderr, QStringLiteral("Нет файла %1").arg(args.at(0)));
        return Failure;
    }
    server::PgConnection pg(args.at(1), QStringLiteral("nomerix-db server-push"));
    const server::PushResult r = server::pushDirectoryFile(pg, args.at(0));
    if (!r.ok()) {
        printLine(stderr, QStringLiteral("Файл не загружен: значений, которые сервер не может хранить, %1.")
                              .arg(r.problemCount));
        for (const QString& line : r.problems)
            printLine(stderr, line);
        // When fewer problems are listed than counted, the rest is summed up, e.g. count 120 with
        // 100 lines gives "... и ещё 20".
        if (r.problemCount > r.problems.size())
            printLine(stderr, QStringLiteral("... и ещё %1").arg(r.problemCount - r.problems.size()));
        return Failure;
    }
    printLine(stdout, QStringLiteral("Загружено на сервер %1: записей %2, строк журнала %3, версий %4")
                          .arg(server::connectionTarget(args.at(1)))
                          .arg(r.rows)
                          .arg(r.journalRows)
                          .arg(r.versionRows));
    return Success;
}

int syncCommand(const CommandArguments& args) {
    const QString& uri = args.at(0);
    const QString& file = args.at(1);
    const QString target = server::connectionTarget(uri);
    const QString application = QStringLiteral("nomerix-db sync");
    // Without follow there is one pass with the file check, then the command ends.
    if (!args.isSet(QStringLiteral("follow"))) {
        server::PgConnection pg(uri, application);
        bringUpToDate(pg, file, true);
        printLine(stdout, QStringLiteral("Реплика %1 в ладу с сервером %2").arg(file, target));
        return Success;
    }
    // Following: caught up on every notification and every poll; a lost connection is made again
    // with a growing pause, and the replica is caught up first thing after.
    bool checkFile = true;
    int backoff = 1;
    for (;;) {
        try {
            server::PgConnection pg(uri, application);
            // LISTEN comes before the first catch-up, so a change made while catching up still
            // wakes the wait that follows.
            pg.execScript("LISTEN nomerix_feed");
            printLine(stdout, QStringLiteral("%1 подключено к %2").arg(now(), target));
            // A successful connection resets the pause to 1 s.
            backoff = 1;
            bool alive = true;
            while (alive) {
                bringUpToDate(pg, file, checkFile);
                checkFile = false;
                printLine(stdout, QStringLiteral("%1 в ладу с сервером").arg(now()));
                alive = waitForFeed(pg);
            }
        } catch (const server::ServerError& e) {
            // Only a lost connection is retried; any other server error ends the command.
            if (!e.connectionLost())
                throw;
            printLine(stderr,
                      QStringLiteral("%1 нет связи с сервером %2: %3").arg(now(), target, e.message()));
        }
        printLine(stderr, QStringLiteral("%1 новое подключение через %2 с").arg(now()).arg(backoff));
        std::this_thread::sleep_for(std::chrono::seconds(backoff));
        backoff = std::min(backoff * 2, kMaxBackoffSeconds);
    }
}

} // namespace admin
