// The folder keeps a good database whatever happens: nomerix-db killed in the middle of each
// command, a disk that fills up, a medium that cannot be written.
#include "maintenance_fixture.h"
#include "support/small_disk.h"

#include "store/maintenance.h"
#include "tools/drive_type.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/mount.h>

#include <gtest/gtest.h>

using namespace maintenancetest;

namespace {

// Every scratch name a command may create; after a successful run none of them may remain.
const QStringList Scratch{
    QStringLiteral("nomerix.bak.tmp"),     QStringLiteral("compact.mdb"),
    QStringLiteral("nomerix.mdb.repair"),  QStringLiteral("nomerix.mdb-journal"),
    QStringLiteral("compact.mdb-journal"), QStringLiteral("nomerix.mdb.repair-journal"),
    QStringLiteral("nomerix.mdb.restore"), QStringLiteral("nomerix.before-restore.mdb.tmp")};

// QFile::copy does not overwrite an existing file, so the target is removed first.
bool copyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::copy(from, to);
}

QStringList leftovers(const QString& folder) {
    QStringList found;
    for (const QString& name : Scratch)
        if (QFileInfo::exists(QDir(folder).filePath(name)))
            found.append(name);
    return found;
}

// Runs the command-line tool for up to 120 s and returns its exit code, or -1 if it crashed or was
// killed.
int runTool(const QStringList& args, QString* output = nullptr) {
    QProcess tool;
    tool.start(QStringLiteral(NOMERIX_DB_PROGRAM), args);
    tool.waitForFinished(120000);
    if (output)
        *output = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// A directory of 50,000 rows made by nomerix-db, and an older state of it with half the rows.
class MaintenanceFaultsTest : public ::testing::Test {
protected:
    // Built once per suite: the tool makes 50,000 rows, and deleting the even rowids leaves the
    // 25,000 that the tests expect in the older state.
    static void SetUpTestSuite() {
        s_templates = new QTemporaryDir;
        ASSERT_EQ(
            runTool({QStringLiteral("sample"), full(), QStringLiteral("--rows"), QStringLiteral("50000")}),
            0);
        ASSERT_TRUE(QFile::copy(full(), half()));
        sqlite3* db = store::openDirectoryFile(half(), false, false);
        sqlite3_exec(db, "DELETE FROM AB_DATA WHERE rowid % 2 = 0; VACUUM", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
    static void TearDownTestSuite() {
        delete s_templates;
        s_templates = nullptr;
    }
    static QString full() { return s_templates->filePath(QStringLiteral("full.mdb")); }
    static QString half() { return s_templates->filePath(QStringLiteral("half.mdb")); }

    static QTemporaryDir* s_templates;
};

// Set in SetUpTestSuite and freed in TearDownTestSuite.
QTemporaryDir* MaintenanceFaultsTest::s_templates = nullptr;

TEST_F(MaintenanceFaultsTest, AKilledCommandLeavesTheOldOrTheNewDatabaseAndTheNextRunSucceeds) {
    const qint64 fullRows = 50000;
    const qint64 halfRows = 25000;
    for (const char* command : {"backup", "restore", "compact", "repair"}) {
        // The delays spread the kill over different stages of each command's run.
        for (int delay : {5, 20, 40, 70, 110, 170, 260}) {
            SCOPED_TRACE(std::string(command) + " killed after " + std::to_string(delay) + " ms");
            QTemporaryDir dir;
            const QString mdb = dir.filePath(QStringLiteral("nomerix.mdb"));
            const QString bak = dir.filePath(QStringLiteral("nomerix.bak"));
            ASSERT_TRUE(copyFile(full(), mdb));
            ASSERT_TRUE(copyFile(half(), bak)); // an older backup
            const bool restoring = qstrcmp(command, "restore") == 0;

            QProcess tool;
            tool.start(QStringLiteral(NOMERIX_DB_PROGRAM), {QString::fromLatin1(command), mdb});
            ASSERT_TRUE(tool.waitForStarted());
            QThread::msleep(delay);
            // On Unix, QProcess::kill sends SIGKILL, so the tool gets no chance to clean up.
            tool.kill();
            tool.waitForFinished();

            // Whatever the moment of the kill, the database must pass quick_check. Only restore
            // may change it, to the backup's 25,000 rows; every other command must leave 50,000.
            const FileState state = inspect(mdb);
            EXPECT_EQ(state.check, QStringLiteral("ok"));
            if (restoring) {
                EXPECT_TRUE(state.rows == fullRows || state.rows == halfRows) << state.rows;
                // The backup is copied: it stays whatever happened, and a replaced database is kept.
                EXPECT_TRUE(QFileInfo::exists(bak));
                // If the kill came after the switch, the replaced database of 50,000 rows must be
                // kept beside the restored one.
                if (state.rows == halfRows) {
                    const FileState replaced =
                        inspect(dir.filePath(QStringLiteral("nomerix.before-restore.mdb")));
                    EXPECT_EQ(replaced.check, QStringLiteral("ok"));
                    EXPECT_EQ(replaced.rows, fullRows);
                }
            } else {
                EXPECT_EQ(state.rows, fullRows);
            }
            // A backup left by a killed backup command must be either the old one or the complete
            // new one, never partial.
            if (QFileInfo::exists(bak)) {
                const FileState backup = inspect(bak);
                EXPECT_EQ(backup.check, QStringLiteral("ok"));
                EXPECT_TRUE(backup.rows == fullRows || backup.rows == halfRows) << backup.rows;
            }

            QString output;
            // Running the same command again must succeed and must clear every scratch file that
            // the killed run left.
            EXPECT_EQ(runTool({QString::fromLatin1(command), mdb}, &output), 0) << output.toStdString();
            EXPECT_EQ(leftovers(dir.path()), QStringList());
            EXPECT_EQ(inspect(mdb).check, QStringLiteral("ok"));
        }
    }
}

TEST_F(MaintenanceFaultsTest, TheToolSaysWhyAndExitsWithOneWhenNothingWasDone) {
    QTemporaryDir dir;
    const QString mdb = dir.filePath(QStringLiteral("nomerix.mdb"));
    ASSERT_TRUE(copyFile(half(), mdb));
    QString output;
    // Exit code 1 means the command refused and did nothing; the text names the reason.
    EXPECT_EQ(runTool({QStringLiteral("restore"), mdb}, &output), 1);
    EXPECT_EQ(output.trimmed(), QStringLiteral("Резервная копия не была создана или она удалена!"));

    // A text file in place of the database; no command may change it or leave scratch behind.
    const QByteArray text("Абонентский справочник, выгрузка.\r\n");
    {
        QFile f(mdb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.repeated(200));
    }
    for (const char* command : {"backup", "compact", "repair"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(runTool({QString::fromLatin1(command), mdb}, &output), 1);
        EXPECT_TRUE(
            output.startsWith(QStringLiteral("Файл ") + mdb +
                              QStringLiteral(" не является базой данных справочника или повреждён.")) ||
            output.contains(QStringLiteral("не является базой данных справочника или повреждён.")))
            << output.toStdString();
        EXPECT_EQ(bytes(mdb), text.repeated(200));
        EXPECT_EQ(leftovers(dir.path()), QStringList());
    }
    // With no file argument the tool exits with 2.
    EXPECT_EQ(runTool({QStringLiteral("backup")}), 2);
}

TEST_F(MaintenanceFaultsTest, AFullDiskStopsEachCommandWithTheOriginalUntouched) {
    // Room for the database and a little more: no second copy fits.
    SmallDisk disk(QFileInfo(full()).size() + 2 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    ASSERT_TRUE(copyFile(full(), disk.file("nomerix.mdb")));
    const QByteArray original = bytes(disk.file("nomerix.mdb"));

    Room room(disk.path(), true);
    // The free-space rule is passed by an injected figure, so that the copy meets the real full disk.
    room.os.space = tools::DiskSpace{Q_INT64_C(1) << 40, Q_INT64_C(1) << 41, disk.path()};
    struct Case {
        const char* name;
        std::function<bool()> run;
        QString failure;
    };
    // Each failure box starts with its own text, followed by "\r\n" and the details.
    const std::vector<Case> cases{
        {"backup", [&] { return room.commands.backup(); }, QStringLiteral("Резервная копия не создана.")},
        {"compact", [&] { return room.commands.compact(); },
         QStringLiteral("База данных не упакована, файл базы не изменён.")},
        {"repair", [&] { return room.commands.repair(); },
         QStringLiteral("База данных не восстановлена, файл базы не изменён.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        room.port.clear();
        room.connection.events.clear();
        EXPECT_FALSE(c.run());
        ASSERT_EQ(room.port.boxes().size(), 1);
        EXPECT_TRUE(room.port.boxes()[0].text.startsWith(c.failure + QStringLiteral("\r\n")))
            << room.port.boxes()[0].text.toStdString();
        EXPECT_EQ(room.port.boxes()[0].icon, store::OperatorPort::Icon::Error);
        EXPECT_EQ(bytes(disk.file("nomerix.mdb")), original);
        EXPECT_EQ(leftovers(disk.path()), QStringList());
        EXPECT_FALSE(QFileInfo::exists(disk.file("nomerix.bak")));
        EXPECT_FALSE(room.progress.shown);
        EXPECT_EQ(room.connection.events,
                  (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect")}));
        EXPECT_TRUE(room.connection.db.isConnected());
    }

    // A damaged file on a full disk: the salvage cannot write its rows, and says so.
    room.connection.disconnect();
    qint64 pageSize = 0;
    qint64 root = 0;
    {
        sqlite3* db = store::openDirectoryFile(disk.file("nomerix.mdb"), true, false);
        store::Statement size(db, QStringLiteral("PRAGMA page_size"));
        size.step();
        pageSize = size.integer(0);
        store::Statement page(
            db, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'AB_DATA_FIO'"));
        page.step();
        root = page.integer(0);
        sqlite3_close_v2(db);
    }
    {
        QFile f(disk.file("nomerix.mdb"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Fills the root page of the index AB_DATA_FIO with 0x5a bytes, damaging the index while
        // the table stays readable.
        ASSERT_TRUE(f.seek((root - 1) * pageSize));
        f.write(QByteArray(int(pageSize), '\x5a'));
    }
    const QByteArray damaged = bytes(disk.file("nomerix.mdb"));
    room.connection.connect();
    room.port.clear();
    // The salvage can read the rows but cannot write them on the full disk; it must say so and
    // leave the damaged bytes and no scratch.
    EXPECT_FALSE(room.commands.repair());
    EXPECT_EQ(room.port.boxes().size(), 1);
    EXPECT_EQ(bytes(disk.file("nomerix.mdb")), damaged);
    EXPECT_EQ(leftovers(disk.path()), QStringList());
}

TEST_F(MaintenanceFaultsTest, AReadOnlyMediumIsRecognisedAndNothingOnItChanges) {
    QTemporaryDir folder;
    ASSERT_TRUE(copyFile(full(), folder.filePath(QStringLiteral("nomerix.mdb"))));
    ASSERT_TRUE(copyFile(half(), folder.filePath(QStringLiteral("nomerix.bak"))));
    SmallDisk medium(0, true, folder.path());
    if (!medium.mounted())
        GTEST_SKIP() << "a read-only bind mount is not allowed here";
    // The read-only mount is recognised, while the same folder reached directly is not.
    EXPECT_TRUE(tools::isReadOnlyMedia(medium.path()));
    EXPECT_FALSE(tools::isReadOnlyMedia(folder.path()));

    const QByteArray database = bytes(medium.file("nomerix.mdb"));
    const QByteArray backup = bytes(medium.file("nomerix.bak"));
    Room room(medium.path(), true);
    // Answers Ok to the replace question, so backup goes on to the write and fails there.
    room.port.answer(store::OperatorPort::Ok);
    EXPECT_FALSE(room.commands.backup());
    EXPECT_FALSE(room.commands.restore());
    EXPECT_FALSE(room.commands.compact());
    EXPECT_FALSE(room.commands.repair());
    EXPECT_EQ(room.port.boxes().size(), 5); // the replace question and four failures
    EXPECT_EQ(bytes(medium.file("nomerix.mdb")), database);
    EXPECT_EQ(bytes(medium.file("nomerix.bak")), backup);
    EXPECT_TRUE(room.connection.db.isConnected());
}

} // namespace
