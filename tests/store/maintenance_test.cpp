// Opening the file with its settings, compacting and repairing it, and finding the engine.

#include "store_helpers.h"

#include "store/engine_error.h"
#include "store/engine_registry.h"
#include "store/maintenance.h"
#include "store/statement.h"
#include "store/table.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace store;
using namespace Qt::Literals::StringLiterals;
using storetest::fileBytes;
using storetest::writeFile;

namespace {

// 300 subscribers numbered 5000 to 5299, every field filled, so that deleting the odd numbers
// later frees half the rows and a compacted copy has room to shrink.
std::vector<TestRecord> someRows() {
    std::vector<TestRecord> rows;
    for (int n = 0; n < 300; ++n)
        rows.push_back({QString::number(5000 + n),
                        u"Абонент %1"_s.arg(n),
                        u"001"_s,
                        u"Мира"_s,
                        QString::number(n % 40),
                        {}});
    return rows;
}

// Reads a file through the engine: its integrity verdict and its subscribers' names in number order.
struct Contents {
    QString integrity;
    QStringList names;
    // Index names in ascending order, plus "statistics" when sqlite_stat1 exists, so a rebuilt
    // file can be compared with its source index for index.
    QStringList indexes;
};

Contents readBack(const QString& fileName) {
    Contents c;
    sqlite3* db = openDirectoryFile(fileName, true, false);
    try {
        Statement check(db, u"PRAGMA integrity_check"_s);
        while (check.step())
            c.integrity += check.text(0);
    } catch (const EngineError& e) {
        c.integrity = e.message();
    }
    // A failure here replaces the names with the error message, so a comparison against the source
    // fails and shows why.
    try {
        Statement names(db, u"SELECT FIO FROM AB_DATA ORDER BY TEL"_s);
        while (names.step())
            c.names.append(names.text(0));
        Statement indexes(db, u"SELECT name FROM sqlite_master WHERE type = 'index'"
                              " UNION ALL SELECT 'statistics' FROM sqlite_master WHERE name = 'sqlite_stat1'"
                              " ORDER BY 1"_s);
        while (indexes.step())
            c.indexes.append(indexes.text(0));
    } catch (const EngineError& e) {
        c.names = QStringList{e.message()};
    }
    // Each Statement lives inside its try block and is destroyed before the handle is closed.
    sqlite3_close_v2(db);
    return c;
}

QByteArray notADatabase() {
    // 200 copies of a line of text: a file that exists but that the engine cannot read as a
    // database.
    return QByteArray("Абонентский справочник, выгрузка.\r\n").repeated(200);
}

TEST(DatabaseFile, AFileThatIsNotADatabaseFailsAndIsNotWritten) {
    QTemporaryDir dir;
    const QString text = dir.filePath(u"nomerix.mdb"_s);
    ASSERT_TRUE(writeFile(text, notADatabase()));
    const QString missing = dir.filePath(u"absent.mdb"_s);

    // A file that is not a database and a path with no file must both fail to open, and the
    // missing path must not be created.
    for (const QString& fileName : {text, missing}) {
        SCOPED_TRACE(fileName.toStdString());
        Database db;
        // Going by the settings used below, the third flag is exclusive and the fourth read-only:
        // this opens shared and writable.
        db.setSettings({fileName, u"35"_s, false, false});
        try {
            db.open();
            ADD_FAILURE() << "opened";
        } catch (const EngineError& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
        EXPECT_FALSE(db.isConnected());
        Query q(db);
        q.setSql({SqlText(baseStatement())});
        // A query on a connection that failed to open must throw as well, not open empty.
        EXPECT_THROW(q.open(), EngineError);
    }
    EXPECT_EQ(fileBytes(text), notADatabase());
    EXPECT_FALSE(QFileInfo::exists(missing));

    EXPECT_THROW(repairDatabase(text), EngineError);
    EXPECT_EQ(fileBytes(text), notADatabase());
    const QString copy = dir.filePath(u"copy.mdb"_s);
    EXPECT_THROW(compactDatabase(text, copy), EngineError);
    EXPECT_EQ(fileBytes(text), notADatabase());
    EXPECT_FALSE(QFileInfo::exists(copy));
    // Only the original file remains: no copy, journal or repair file was left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{u"nomerix.mdb"_s}));
}

TEST(DatabaseFile, ReadOnlyRefusesChangesAndExclusiveKeepsOthersOut) {
    TestDb file(someRows());
    {
        Database db;
        db.setSettings({file.file(), u"35"_s, false, true});
        db.open();
        // Read-only refuses both a direct statement and a posted edit; the count after the scope
        // shows nothing reached the file.
        EXPECT_THROW(db.execute(SqlText(u"DELETE * FROM AB_DATA"), Database::FailOnError), EngineError);
        Table t(db, u"AB_DATA"_s);
        t.open();
        t.edit();
        t.setValue(u"FIO"_s, u"Другой"_s);
        EXPECT_THROW(t.post(), EngineError);
    }
    EXPECT_EQ(file.count(u"AB_DATA"_s), 300);

    // Whether another connection can read the file while the program holds it.
    auto othersCanRead = [&file] {
        // A separate read-only connection; if the program holds the file exclusively, the SELECT
        // fails and so does the check.
        sqlite3* other = nullptr;
        sqlite3_open_v2(file.file().toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr);
        const int rc = sqlite3_exec(other, "SELECT count(*) FROM DBVER", nullptr, nullptr, nullptr);
        sqlite3_close_v2(other);
        return rc == SQLITE_OK;
    };
    Database shared;
    shared.setSettings({file.file(), u"35"_s, false, false});
    shared.open();
    EXPECT_TRUE(othersCanRead());
    shared.close();

    Database exclusive;
    exclusive.setSettings({file.file(), u"35"_s, true, false});
    exclusive.open();
    // While the exclusive connection is open, no one else can read the file; once it closes,
    // others can read again.
    EXPECT_FALSE(othersCanRead());
    Query q(exclusive);
    q.setSql({SqlText(baseStatement())});
    q.open();
    EXPECT_FALSE(q.isEmpty());
    exclusive.close();
    EXPECT_TRUE(othersCanRead());
}

TEST(Maintenance, CompactWritesACopyAndLeavesTheSourceAlone) {
    TestDb file(someRows());
    // Removes the 150 odd numbers, so the source keeps free pages that a compacted copy drops.
    file.exec(u"DELETE FROM AB_DATA WHERE CAST(TEL AS INTEGER) % 2 = 1"_s);
    const QByteArray before = fileBytes(file.file());
    const Contents source = readBack(file.file());

    const QString copy = QDir(file.folder()).filePath(u"compact.mdb"_s);
    // The copy is written beside the source; the source's bytes must stay as they were.
    compactDatabase(file.file(), copy);
    EXPECT_EQ(fileBytes(file.file()), before);
    const Contents compacted = readBack(copy);
    EXPECT_EQ(compacted.integrity, u"ok"_s);
    EXPECT_EQ(compacted.names, source.names);
    EXPECT_EQ(compacted.indexes, source.indexes);
    EXPECT_LT(QFileInfo(copy).size(), before.size());

    const QByteArray copyBytes = fileBytes(copy);
    // A target that already exists is refused, and the copy's bytes stay as they were.
    EXPECT_THROW(compactDatabase(file.file(), copy), EngineError);
    EXPECT_EQ(fileBytes(copy), copyBytes);
}

TEST(Maintenance, RepairRebuildsADamagedFileInPlace) {
    TestDb file(someRows());
    // A row in a second table checks that repair keeps tables other than AB_DATA.
    file.exec(u"INSERT INTO AB_TIZM (DATA_IZM, VID_IZM, TEL) VALUES ('2026-01-01', 'Удаление', '111')"_s);
    const Contents original = readBack(file.file());
    ASSERT_EQ(original.integrity, u"ok"_s);

    // An intact file comes back with the same rows.
    repairDatabase(file.file());
    EXPECT_EQ(readBack(file.file()).names, original.names);

    // Overwrite the page of the name index: the table's rows are whole, the index is garbage.
    qint64 pageSize = 0;
    qint64 root = 0;
    {
        sqlite3* db = openDirectoryFile(file.file(), true, false);
        {
            Statement size(db, u"PRAGMA page_size"_s);
            size.step();
            pageSize = size.integer(0);
            Statement page(db, u"SELECT rootpage FROM sqlite_master WHERE name = 'AB_DATA_FIO'"_s);
            page.step();
            root = page.integer(0);
        }
        sqlite3_close_v2(db);
    }
    // Page 1 holds the file header and schema, so the index root must lie past it.
    ASSERT_GT(root, 1);
    {
        QFile f(file.file());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek((root - 1) * pageSize));
        f.write(QByteArray(int(pageSize), '\x5a'));
    }
    // The damage must be visible before repair, or the checks after it would prove nothing.
    ASSERT_NE(readBack(file.file()).integrity, u"ok"_s);

    try {
        repairDatabase(file.file());
    } catch (const EngineError& e) {
        FAIL() << e.message().toStdString();
    }
    const Contents repaired = readBack(file.file());
    EXPECT_EQ(repaired.integrity, u"ok"_s);
    EXPECT_EQ(repaired.names, original.names);
    EXPECT_EQ(repaired.indexes, original.indexes);
    EXPECT_EQ(file.count(u"AB_TIZM"_s), 1);
    // Repair's working file beside the source must be gone once it succeeds.
    EXPECT_FALSE(QFileInfo::exists(file.file() + u".repair"_s));
}

// Another program with the file open keeps its write-ahead log beside it: the rebuilt file must not
// take the file's place under that log.
TEST(Maintenance, RepairLeavesAFileInUseAlone) {
    TestDb file(someRows());
    // The other connection uses a write-ahead log with automatic checkpoints off, so its deletion
    // stays in the log beside the file and not in the file itself.
    sqlite3* other = openDirectoryFile(file.file(), false, false);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA wal_autocheckpoint=0; DELETE FROM AB_DATA WHERE rowid = 1", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    const qint64 rows = file.count(u"AB_DATA"_s);
    // Repair must refuse while the file is in use; after the other connection closes, the file is
    // intact and the row count matches the one read before.
    EXPECT_THROW(repairDatabase(file.file()), EngineError);
    sqlite3_close_v2(other);
    EXPECT_EQ(readBack(file.file()).integrity, u"ok"_s);
    EXPECT_EQ(file.count(u"AB_DATA"_s), rows);
    EXPECT_FALSE(QFileInfo::exists(file.file() + u".repair"_s));
}

// Each case lists the installed class names and the version expected: with both 35 and 36 present,
// 35 is chosen, and an unknown version counts as none.
TEST(EngineRegistry, DetectsTheEngineVersionByClassName) {
    struct Case {
        QSet<QString> names;
        QString version;
    };
    const QString v35 = u"DAO.DBEngine.35"_s;
    const QString v36 = u"DAO.DBEngine.36"_s;
    const std::vector<Case> cases{
        {{v35, v36}, u"35"_s}, {{v36}, u"36"_s}, {{v35}, u"35"_s}, {{}, {}}, {{u"DAO.DBEngine.120"_s}, {}},
    };
    for (const Case& c : cases) {
        const EngineDetection d = detectEngine(EngineRegistry::of(c.names));
        EXPECT_EQ(d.version, c.version);
        EXPECT_EQ(d.found(), !c.version.isEmpty());
        // An error text is present exactly when no engine was found.
        EXPECT_EQ(d.error.isEmpty(), d.found());
    }
    // The machine's own registry is expected to offer version 35.
    EXPECT_EQ(detectEngine(EngineRegistry::installed()).version, u"35"_s);
    EXPECT_EQ(detectEngine(EngineRegistry::of({})).error, u"Недопустимая строка с указанием класса"_s);
}

} // namespace
