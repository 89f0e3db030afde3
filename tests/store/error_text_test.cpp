// The operator reads Russian whatever failed: real faults of the engine and the system (a file
// another program keeps busy, a read-only medium, a folder in the file's place, another program's
// database, an empty file, a full disk) give Russian sentences, with the engine's own text kept
// apart as the detail.
#include "store_helpers.h"

#include "store/database.h"
#include "store/database_file.h"
#include "store/engine_error.h"
#include "store/error_text.h"
#include "store/query.h"
#include "store/schema.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace {

using namespace Qt::Literals::StringLiterals;

// The message without the file names it quotes holds no Latin word: nothing English reaches a box.
void expectRussian(const QString& message) {
    QString text = message;
    text.remove(QRegularExpression(u"/\\S+"_s)); // the file names quoted
    EXPECT_FALSE(text.contains(QRegularExpression(u"[A-Za-z]{3,}"_s))) << message.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(u"[А-Яа-яЁё]{3,}"_s))) << message.toStdString();
}

store::EngineError failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const store::EngineError& e) {
        return e;
    }
    ADD_FAILURE() << "no failure";
    return store::EngineError(QString());
}

void openConnection(store::Database& db, const QString& file) {
    store::Database::Settings settings;
    settings.fileName = file;
    db.setSettings(settings);
    db.open();
}

} // namespace

TEST(ErrorText, RealFaultsReadAsRussianSentences) {
    const struct {
        const char* name;
        const char16_t* sentence; // the start of the Russian text expected
        const char16_t* raw;      // the engine's own text, kept as the detail only
    } expected[] = {
        {"busy", u"Справочник занят", u"database is locked"},
        {"read-only medium", u"Справочник открыт только для чтения", u"attempt to write a readonly database"},
        {"folder", u"Не удаётся открыть справочник", u""},
        {"foreign", u"Файл", u"no such table"},
        {"empty file", u"Файл", u"no such table"},
        {"full disk", u"На диске нет свободного места", u""},
    };
    std::map<std::string, store::EngineError> found;

    TestDb busy({{u"1"_s, u"А"_s, {}, {}, {}, {}}});
    {
        store::Database db;
        openConnection(db, busy.file());
        sqlite3* other = store::openDirectoryFile(busy.file(), false, false);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        found.emplace(
            "busy", failureOf([&] { db.execute(u"DELETE * FROM AB_DATA"_s, store::Database::FailOnError); }));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(other);
    }
    TestDb medium({{u"1"_s, u"А"_s, {}, {}, {}, {}}});
    SmallDisk readOnly(0, true, medium.folder());
    if (readOnly.mounted()) {
        // A read-only mount is opened as such; a write through a statement still reaches the engine.
        sqlite3* db = store::openDirectoryFile(readOnly.file("nomerix.mdb"), false, false);
        found.emplace("read-only medium", failureOf([&] {
                          const int rc = sqlite3_exec(db, "DELETE FROM AB_DATA", nullptr, nullptr, nullptr);
                          if (rc != SQLITE_OK)
                              throw store::engineFailure(db, rc);
                      }));
        sqlite3_close_v2(db);
    }
    QTemporaryDir dir;
    {
        ASSERT_TRUE(QDir(dir.path()).mkdir(u"nomerix.mdb"_s));
        store::Database db;
        found.emplace("folder", failureOf([&] { openConnection(db, dir.filePath(u"nomerix.mdb"_s)); }));
    }
    {
        const QString file = dir.filePath(u"foreign.mdb"_s);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE notes (x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        store::Database connection;
        found.emplace("foreign", failureOf([&] { openConnection(connection, file); }));
    }
    {
        const QString file = dir.filePath(u"empty.mdb"_s);
        QFile(file).open(QIODevice::WriteOnly);
        store::Database connection;
        found.emplace("empty file", failureOf([&] { openConnection(connection, file); }));
    }
    SmallDisk disk(256 * 1024);
    if (disk.mounted()) {
        TestDb source({{u"1"_s, u"А"_s, {}, {}, {}, {}}});
        ASSERT_TRUE(QFile::copy(source.file(), disk.file("nomerix.mdb")));
        store::Database db;
        openConnection(db, disk.file("nomerix.mdb"));
        disk.fill();
        found.emplace("full disk", failureOf([&] {
                          for (int i = 0; i < 1000; ++i)
                              db.execute(store::SqlText(u"INSERT INTO AB_DATA (TEL, FIO) VALUES ('1', '"_s +
                                                        QString(40, u'ж') + u"')"_s),
                                         store::Database::FailOnError);
                      }));
    }

    for (const auto& c : expected) {
        SCOPED_TRACE(c.name);
        const auto it = found.find(c.name);
        if (it == found.end()) {
            std::printf("skipped: %s (cannot mount here)\n", c.name);
            continue;
        }
        const store::EngineError& e = it->second;
        EXPECT_TRUE(e.message().startsWith(QString::fromUtf16(c.sentence))) << e.message().toStdString();
        expectRussian(e.message());
        if (*c.raw) {
            EXPECT_TRUE(e.detail().contains(QString::fromUtf16(c.raw))) << e.detail().toStdString();
            EXPECT_FALSE(e.message().contains(QString::fromUtf16(c.raw)));
        }
    }
}

TEST(ErrorText, SystemAndFileErrorsAreRussian) {
    for (const int e : {ENOSPC, EACCES, EROFS, ENOENT, EISDIR, EIO, EMFILE, 12345}) {
        SCOPED_TRACE(e);
        expectRussian(store::systemErrorText(e));
    }
    for (const auto error : {QFileDevice::ReadError, QFileDevice::WriteError, QFileDevice::OpenError,
                             QFileDevice::ResourceError, QFileDevice::UnspecifiedError}) {
        SCOPED_TRACE(int(error));
        expectRussian(store::fileErrorText(error));
    }
    // A write to a full disk reads as the full disk, not as an unknown error.
    SmallDisk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here";
    disk.fill();
    QFile file(disk.file("out.txt"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray(1 << 20, 'x'));
        file.flush();
    }
    EXPECT_NE(file.error(), QFileDevice::NoError);
    EXPECT_EQ(store::fileErrorText(file), u"На диске нет свободного места."_s);
}
