/*
 * Measures the directory on a PostgreSQL server running as a throwaway durable cluster. It times
 * pushing a file up and seeding a local replica, against a reference of COPY out and a load. It
 * then times catching up 10,000 changes, the delay from one workstation's save until another's
 * search finds it, typing while a thread sends 100 changes a second, and four concurrent writers,
 * with a check that every last save reached the replica. After seeding, every phase shares one
 * replica connection and one Keystrokes object, so catch-ups and searches run on the same handle.
 */
#include "server_bench.h"

#include "bench_util.h"

#include "admin/directory_file.h"
#include "admin/stream_operator.h"
#include "admin/tsv_loader.h"
#include "edit/clock.h"
#include "search/result_model.h"
#include "search/search_command.h"
#include "server/pg_connection.h"
#include "server/replica.h"
#include "server/server_push.h"
#include "server/server_schema.h"
#include "server/server_writer.h"
#include "server/throwaway_cluster.h"
#include "store/database_file.h"
#include "store/query.h"
#include "store/schema.h"

#include <QFile>

#include <poll.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Takes the difference of two steady_clock points as fractional ms. Steady time is not moved by
// adjustments of the wall clock.
double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Waits up to timeoutMs for a notification on the connection; true when one came.
bool waitForNotify(server::PgConnection& pg, int timeoutMs) {
    // Notifications already received with an earlier reply are taken first, so they are not missed
    // while waiting on the socket. A timeout of 0 polls without blocking.
    if (!pg.takeNotifications().isEmpty())
        return true;
    pollfd fd{pg.socket(), POLLIN, 0};
    if (::poll(&fd, 1, timeoutMs) <= 0)
        return false;
    // The socket can be readable with data that is not a notification; in that case the result is
    // false.
    pg.consumeInput();
    return !pg.takeNotifications().isEmpty();
}

// The replica's rowid of the row whose number is tel (the number's index), or -1.
qint64 findByTel(store::Database& db, const QString& tel) {
    // If several rows share the number, the first row the statement returns is used.
    store::Statement find(db.handle(), QStringLiteral("SELECT rowid FROM AB_DATA WHERE TEL = ?"), {tel});
    return find.step() ? find.integer(0) : -1;
}

// The members are constructed in declaration order: query, model, port, state, command. The model
// and the command take the query, and the command also takes the port and the state. Reordering
// the fields would hand them objects not yet built.
struct Keystrokes {
    explicit Keystrokes(store::Database& db)
        : query(db)
        , model(query, store::abDataTitles())
        , port(stderr)
        , command(query, port, state, store::baseStatement()) {}
    // One keystroke: the search and its first screen through the grid's model.
    double type(const QString& fio) {
        // Only the fio field is set, so each keystroke searches by name alone.
        search::SearchFields fields;
        fields.fio = fio;
        QElapsedTimer t;
        t.start();
        command.run(fields);
        // The time includes fetching every column of up to 40 rows through the model, as the
        // grid's first screen does. A smaller result fetches fewer rows.
        const int shown = std::min(40, model.rowCount());
        for (int row = 0; row < shown; ++row)
            for (int col = 0; col < model.columnCount(); ++col)
                (void)model.data(model.index(row, col));
        return msSince(t);
    }
    store::Query query;
    search::ResultModel model;
    admin::StreamOperator port;
    search::SearchState state;
    search::SearchCommand command;
};

// Twelve field texts, each the whole text after one keystroke. The feed phase cycles through them
// by index, and the quiet reference types all twelve three times.
const QStringList kTyped{QStringLiteral("и"),       QStringLiteral("ив"),       QStringLiteral("ива"),
                         QStringLiteral("иван"),    QStringLiteral("ивано"),    QStringLiteral("иванов"),
                         QStringLiteral("иванова"), QStringLiteral("ова"),      QStringLiteral("ова а"),
                         QStringLiteral("ова ан"),  QStringLiteral("ова анна"), QStringLiteral("рыбаков п")};

} // namespace

void runServerBench(const QString& fileName, const QString& folder) {
    // If the cluster does not start, the error is printed and the server figures are skipped.
    server::ThrowawayCluster cluster(server::ThrowawayCluster::Options{.durable = true});
    if (!cluster.isRunning()) {
        std::fprintf(stderr, "no cluster: %s\n", qUtf8Printable(cluster.error()));
        return;
    }
    const QString uri = cluster.connectionString();
    server::PgConnection admin(uri, QStringLiteral("bench"));
    // The server schema is created before the push, which writes into it.
    server::initServerSchema(admin);
    QElapsedTimer timer;
    timer.start();
    const server::PushResult pushed = server::pushDirectoryFile(admin, fileName);
    report("server_push", msSince(timer), "ms");
    // Later phases pick random ids as 1 + random % rows, which spans 1..rows.
    const qint64 rows = pushed.rows;
    std::printf("# %lld rows on the server\n", static_cast<long long>(rows));

    // Reference: COPY of the rows out to text and nomerix-db load of that text into a new file.
    {
        const QString tsv = folder + QStringLiteral("/server_rows.tsv");
        const QString loaded = folder + QStringLiteral("/server_loaded.mdb");
        timer.restart();
        QFile out(tsv);
        out.open(QIODevice::WriteOnly);
        // NULL '' writes nulls as empty fields, in the tab-separated text that COPY produces and
        // loadFile reads.
        admin.copyOut("COPY (SELECT tel, fio, id_ul, ul, dom, kv FROM ab_data) TO STDOUT WITH (NULL '')",
                      [&](const char* data, int size) { out.write(data, size); });
        out.close();
        const double copyOut = msSince(timer);
        timer.restart();
        // The reference time covers creating the empty file as well as loading the rows into it.
        admin::createDirectoryFile(loaded);
        admin::loadFile(loaded, tsv);
        const double load = msSince(timer);
        report("server_copy_out", copyOut, "ms");
        report("server_reference_copy_out_and_load", copyOut + load, "ms");
        QFile::remove(tsv);
        QFile::remove(loaded);

        timer.restart();
        // The replica is written to the same path that the rest of the bench opens.
        server::seedReplica(admin, folder + QStringLiteral("/replica.mdb"));
        const double seed = msSince(timer);
        report("server_seed_replica", seed, "ms");
        report("server_seed_vs_reference", seed / (copyOut + load), "x");
    }
    const QString replica = folder + QStringLiteral("/replica.mdb");
    store::Database db;
    openDirectory(db, replica);
    Keystrokes keys(db);
    // One keystroke, then a wait for the search copy, so the catch-up below runs with the folded
    // copy already loaded.
    keys.type(QStringLiteral("и"));
    waitForSearchCopy(db);

    // Catching up 10,000 changes (one statement's worth) on the searching connection, with the
    // folded copy loaded; reference: the same rows updated in the file directly.
    {
        edit::SystemClock clock;
        // Ordering by md5 of the id picks the same 10,000 scattered rows on every run. The
        // appended space changes each of those rows.
        admin.execScript("UPDATE ab_data SET fio = fio || ' ' WHERE id IN"
                         " (SELECT id FROM ab_data ORDER BY md5(id::text) LIMIT 10000)");
        // The difference of the server's position and the replica's is printed beside the time as
        // the number of feed rows caught up.
        const qint64 pending = server::serverPosition(admin) - server::readReplicaState(db.handle()).position;
        timer.restart();
        server::catchUpReplica(admin, db.handle());
        report("server_catchup_10k", msSince(timer), "ms");
        std::printf("# %lld feed rows caught up\n", static_cast<long long>(pending));
        // The reference runs on a copy of the replica, so the searching connection's copy counts
        // only the feed's changes.
        const QString copy = folder + QStringLiteral("/reference.mdb");
        // The reference works on a copy, so its update leaves the replica and its folded copy
        // untouched.
        store::copyDatabaseFile(replica, copy);
        store::Database reference;
        openDirectory(reference, copy);
        timer.restart();
        sqlite3_exec(reference.handle(),
                     "BEGIN; UPDATE AB_DATA SET FIO = FIO || ' ' WHERE rowid IN"
                     " (SELECT rowid FROM AB_DATA ORDER BY random() LIMIT 10000); COMMIT",
                     nullptr, nullptr, nullptr);
        report("server_catchup_reference_local_update_10k", msSince(timer), "ms");
    }

    // A change committed by one workstation until another workstation's search finds it: the
    // follower waits for the notification, catches up on its searching connection and looks the
    // number up; 200 changes one after another.
    {
        edit::SystemClock clock;
        server::PgConnection follower(uri, QStringLiteral("bench follower"));
        // The follower is a second connection that listens on the feed's channel, standing in for
        // another workstation.
        follower.execScript("LISTEN nomerix_feed");
        server::ServerWriter writer(uri, QStringLiteral("bench writer"), clock);
        std::vector<double> latencies, commits;
        std::mt19937 random(7);
        for (int i = 0; i < 200; ++i) {
            // The numbers L0 to L199 are unique to each iteration, so findByTel finds only this
            // iteration's change.
            const QString tel = QStringLiteral("L%1").arg(i);
            // Seed 7 makes the sequence of rows the same on every run.
            const qint64 key = 1 + qint64(random() % quint64(rows));
            const auto t0 = Clock::now();
            // The shown record is read from the replica, and the row version passed to saveChange
            // also comes from the replica.
            const store::Record stored = [&] {
                store::Statement read(
                    db.handle(),
                    QStringLiteral("SELECT TEL, FIO, ID_UL, UL, DOM, KV FROM AB_DATA WHERE rowid = ?"),
                    {QString()});
                read.bind(1, QVariant(key));
                read.step();
                QStringList v;
                for (int c = 0; c < 6; ++c)
                    v.append(read.text(c));
                return store::Record::fromValues(v);
            }();
            store::Record typed = stored;
            typed.tel = tel;
            writer.saveChange(key, *server::replicaRowVersion(db.handle(), key), stored, typed);
            // The time taken by saveChange counts as the commit time. The latency is measured from
            // this point until the search finds the number.
            const auto committed = Clock::now();
            // If no notification comes within 1 s, the loop catches up anyway, so a missed
            // notification delays a pass by at most a second.
            while (findByTel(db, tel) < 0) {
                waitForNotify(follower, 1000);
                server::catchUpReplica(follower, db.handle());
            }
            latencies.push_back(msBetween(committed, Clock::now()));
            commits.push_back(msBetween(t0, committed));
        }
        report("server_change_to_search_p50", percentile(latencies, 0.5), "ms");
        report("server_change_to_search_p99", percentile(latencies, 0.99), "ms");
        report("server_save_commit_p50", percentile(commits, 0.5), "ms");
    }

    // Typing while changes arrive at 100 a second: between keystrokes (every 20 ms) the window
    // catches up what was notified, on the connection it searches. Reference: the same typing with
    // no changes arriving.
    {
        std::vector<double> quiet;
        for (int round = 0; round < 3; ++round)
            for (const QString& text : kTyped)
                quiet.push_back(keys.type(text));
        report("server_keystroke_quiet_max", *std::max_element(quiet.begin(), quiet.end()), "ms");

        std::atomic<bool> stop = false;
        std::atomic<int> sent = 0;
        // sleep_until on a schedule advancing in 10 ms steps keeps the average at 100 updates a
        // second. An update slower than 10 ms is followed at once by the next one, and the
        // schedule catches up. Each UPDATE leaves the value as it is.
        std::thread changes([&] {
            server::PgConnection w(uri, QStringLiteral("bench 100/s"));
            std::mt19937 random(11);
            auto next = Clock::now();
            while (!stop) {
                next += std::chrono::milliseconds(10);
                w.exec("UPDATE ab_data SET fio = fio WHERE id = $1",
                       {QByteArray::number(1 + qint64(random() % quint64(rows)))});
                ++sent;
                std::this_thread::sleep_until(next);
            }
        });
        server::PgConnection follower(uri, QStringLiteral("bench follower"));
        follower.execScript("LISTEN nomerix_feed");
        std::vector<double> typing, catchUps, gaps;
        // Each pass sleeps until 20 ms after its start. If catch-up and typing take longer than
        // that, the next pass starts at once.
        const auto end = Clock::now() + std::chrono::seconds(10);
        for (int i = 0; Clock::now() < end; ++i) {
            const auto tick = Clock::now();
            double caught = 0;
            // A timeout of 0 only checks for a notification, so the loop never blocks waiting for
            // the feed.
            if (waitForNotify(follower, 0)) {
                QElapsedTimer c;
                c.start();
                server::catchUpReplica(follower, db.handle());
                caught = msSince(c);
                catchUps.push_back(caught);
            }
            const double typed = keys.type(kTyped[i % kTyped.size()]);
            typing.push_back(typed);
            // The operator's wait for this keystroke: the catch-up that ran before it plus the
            // search itself.
            gaps.push_back(caught + typed);
            std::this_thread::sleep_until(tick + std::chrono::milliseconds(20));
        }
        stop = true;
        changes.join();
        std::printf("# %d changes sent in 10 s, %zu keystrokes, %zu catch-ups\n", sent.load(), typing.size(),
                    catchUps.size());
        report("server_keystroke_under_feed_max", *std::max_element(typing.begin(), typing.end()), "ms");
        report("server_keystroke_under_feed_p99", percentile(typing, 0.99), "ms");
        // With no notification in the 10 s there are no catch-ups, and 0 is reported.
        report("server_catchup_under_feed_max",
               catchUps.empty() ? 0 : *std::max_element(catchUps.begin(), catchUps.end()), "ms");
        report("server_keystroke_with_catchup_max", *std::max_element(gaps.begin(), gaps.end()), "ms");
        store::Statement state(db.handle(), QStringLiteral("SELECT folded_state()"));
        state.step();
        report("server_folded_copy_changed_rows", double(state.integer(0)), "rows");
    }

    // Sustained feed throughput with durable commits: four workstations save records (each its own
    // rows, journal rows included) for 10 s; then the replica catches up and every last saved value
    // is checked in it. Reference: one bare durable autocommit UPDATE a time on one connection.
    {
        timer.restart();
        int bare = 0;
        // Cycles through ids 1..1000 for 3 s. The rate is count·1000/elapsed ms: for example, 1500
        // updates in 3000 ms gives 500/s.
        while (timer.elapsed() < 3000) {
            admin.exec("UPDATE ab_data SET fio = fio WHERE id = $1", {QByteArray::number(1 + bare % 1000)});
            ++bare;
        }
        report("server_reference_bare_commits_per_s", bare * 1000.0 / double(timer.elapsed()), "1/s");

        constexpr int kWriters = 4;
        std::atomic<bool> stop = false;
        // Each writer fills only its own map; the maps are read only after every thread is joined.
        std::vector<std::map<qint64, QString>> last(kWriters);
        std::vector<std::thread> writers;
        std::atomic<int> saved = 0;
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                edit::SystemClock clock;
                server::ServerWriter writer(uri, QStringLiteral("bench ws %1").arg(w), clock);
                server::PgConnection reader(uri, QStringLiteral("bench reader"));
                for (int i = 0; !stop; ++i) {
                    // Writer w uses keys 2000+w·1000 to 2999+w·1000, so writer 0 uses 2000–2999
                    // and writer 3 uses 5000–5999. The ranges never overlap.
                    const qint64 key = 2000 + w * 1000 + i % 1000;
                    // Reads the version and the values from the server rather than the replica, so
                    // each save starts from the row's latest stored state.
                    const server::PgResult r =
                        reader.exec("SELECT ver, tel, fio, id_ul, ul, dom, kv FROM ab_data WHERE id = $1",
                                    {QByteArray::number(key)});
                    QStringList v;
                    for (int c = 1; c < 7; ++c)
                        v.append(r.text(0, c));
                    const store::Record shown = store::Record::fromValues(v);
                    store::Record typed = shown;
                    // A key comes round again every 1000 saves, with i larger by 1000. i % 10000
                    // therefore writes a different value on each of the ten visits in a cycle.
                    typed.kv = QStringLiteral("%1").arg(i % 10000);
                    writer.saveChange(key, r.number(0, 0), shown, typed);
                    last[size_t(w)][key] = typed.kv;
                    ++saved;
                }
            });
        std::this_thread::sleep_for(std::chrono::seconds(10));
        stop = true;
        for (auto& t : writers)
            t.join();
        // The count is divided by the fixed 10 s of sleep, not by a measured time, and the time
        // spent joining the threads is left out.
        report("server_feed_saves_per_s", saved / 10.0, "1/s");
        // The replica catches up once, after every writer has stopped, so the check below sees the
        // final state.
        server::catchUpReplica(admin, db.handle());
        int lost = 0;
        for (const auto& values : last)
            for (const auto& [key, kv] : values) {
                store::Statement read(db.handle(), QStringLiteral("SELECT KV FROM AB_DATA WHERE rowid = ?"),
                                      {QString()});
                read.bind(1, QVariant(key));
                // A key whose row is missing or holds another value than the last one saved counts
                // as lost.
                if (!read.step() || read.text(0) != kv)
                    ++lost;
            }
        report("server_feed_lost", lost, "changes");
    }
}
