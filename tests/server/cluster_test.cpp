// The throwaway cluster the server tests run against.
#include "server_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A process that ended but was not yet reaped (its parent is the container's first process, which
// may not reap) counts as gone.
bool processExists(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("State:"))
            return !line.contains("zombie");
    return true;
}

using ClusterTest = ServerTest;

TEST_F(ClusterTest, RunsAsAnUnprivilegedUserOnTheLoopback) {
    const auto c = connect();
    EXPECT_EQ(c->exec("SELECT current_setting('listen_addresses')").text(0, 0), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c->exec("SELECT current_setting('port')").text(0, 0), QString::number(cluster().port()));
    EXPECT_EQ(c->exec("SELECT current_setting('unix_socket_directories')").text(0, 0),
              cluster().socketFolder());
    const qint64 pid = cluster().serverPid();
    ASSERT_GT(pid, 0);
    // The owner of /proc/<pid> is the user the process runs as, so stat's st_uid gives the
    // server's user without reading the status file.
    struct stat owner {};
    ASSERT_EQ(::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &owner), 0);
    EXPECT_NE(owner.st_uid, 0u) << "the server runs as root";
}

TEST(ClusterLifetime, AKilledOwnerTakesItsClusterWithIt) {
    QProcess holder;
    // The holder prints one line, "running <pid> <data folder>", once its cluster is up; starting
    // a cluster can be slow, so up to 120 seconds are allowed for that line.
    holder.start(QStringLiteral(CLUSTER_HOLDER_PROGRAM), {});
    ASSERT_TRUE(holder.waitForStarted());
    QString seen;
    readUntil(holder, seen, QStringLiteral("\n"), 120'000);
    const QStringList words = seen.trimmed().split(u' ');
    // The line must have exactly three words; on failure both what was read and the holder's error
    // output are shown.
    ASSERT_EQ(words.size(), 3) << seen.toStdString() << holder.readAllStandardError().toStdString();
    ASSERT_EQ(words[0], QStringLiteral("running"));
    const qint64 pid = words[1].toLongLong();
    const QString data = words[2];
    ASSERT_TRUE(processExists(pid));
    ASSERT_TRUE(QFileInfo::exists(data));

    // SIGKILL ends the holder at once, so the cluster's own teardown never runs and only whatever
    // the cluster set up beforehand can stop the server.
    holder.kill(); // SIGKILL: no destructor runs
    holder.waitForFinished();
    // Teardown happens some time after the holder dies, so poll every 100 ms for up to 60 seconds
    // until both the server process and the data folder are gone.
    const QDeadlineTimer deadline(60'000);
    while ((processExists(pid) || QFileInfo::exists(data)) && !deadline.hasExpired())
        QThread::msleep(100);
    EXPECT_FALSE(processExists(pid)) << "the server outlived the program that started it";
    EXPECT_FALSE(QFileInfo::exists(data)) << "the cluster's folder was left behind";
}

TEST(ClusterLifetime, StoppedAndRemovedWhenItGoes) {
    qint64 pid = 0;
    QString data;
    {
        // The cluster lives only inside this block; leaving it runs the destructor, which must
        // stop the server and delete its folder before the checks below.
        server::ThrowawayCluster cluster;
        ASSERT_TRUE(cluster.isRunning()) << cluster.error().toStdString();
        pid = cluster.serverPid();
        data = cluster.dataFolder();
        ASSERT_TRUE(processExists(pid));
    }
    EXPECT_FALSE(processExists(pid));
    EXPECT_FALSE(QFileInfo::exists(data));
}

} // namespace
