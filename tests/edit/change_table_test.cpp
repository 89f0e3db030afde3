// The change table's commands: clearing it and saving it to a text file.
#include "edit_fixture.h"

#include "store/operator_port.h"

#include <QProcess>
#include <QTemporaryDir>

#include <sys/mount.h>

#include <gtest/gtest.h>

using namespace edittest;
using namespace Qt::Literals::StringLiterals;

namespace {

// In the first row only KV is NULL; in the second every value is NULL except KV, which is an empty
// text. The export test shows that a NULL becomes one space, while an empty text stays empty.
const char* kJournalRows = "INSERT INTO AB_TIZM (DATA_IZM, VID_IZM, TEL, FIO, ID_UL, UL, DOM, KV) VALUES"
                           " ('2026-12-13 10:05:07', 'OLDREC', '223', 'Иванов', 'ул.', 'Садовая', '1', NULL),"
                           " ('2026-12-14 00:00:00', 'DELETE', NULL, NULL, NULL, NULL, NULL, '')";

} // namespace

TEST(ChangeTable, ClearingEmptiesItAndCountsTheRows) {
    RoomFixture f({});
    // With no answer queued, the question is refused and nothing is cleared. Only the question's
    // text is checked.
    f.room->clearChangeTable(); // cancelled
    EXPECT_EQ(f.port.boxes()[0].text,
              u"Удалить записи из таблицы изменений?\r\nВосстановить их будет невозможно!"_qs);
    // Each queued answer is used by one question, so another Ok is queued before the third clear.
    f.port.answer(store::OperatorPort::Ok);
    f.room->clearChangeTable();
    EXPECT_EQ(f.port.texts().last(), u"Удалено записей: 0 шт."_qs);
    f.db.exec(QString::fromUtf8(kJournalRows));
    f.port.answer(store::OperatorPort::Ok);
    f.room->clearChangeTable();
    EXPECT_EQ(f.port.texts().last(), u"Удалено записей: 2 шт."_qs);
    EXPECT_EQ(f.port.boxes().last().caption, u"Таблица изменений"_qs);
    EXPECT_EQ(f.port.boxes().last().icon, store::OperatorPort::Icon::Information);
    // The busy hint appears only for the two confirmed clears, not for the refused one.
    EXPECT_EQ(f.hints, (QStringList{u"Удаляю записи..."_qs, u"Удаляю записи..."_qs}));
    EXPECT_EQ(f.db.count(u"AB_TIZM"_qs), 0);
    // Clearing writes nothing to the log: the file never appears.
    EXPECT_FALSE(QFile::exists(f.logFile()));
}

TEST(ChangeTable, ExportWritesTheRowsInWindows1251AndLogsThem) {
    RoomFixture f({});
    f.db.exec(QString::fromUtf8(kJournalRows));
    const QString path = QDir(f.db.folder()).filePath(u"журнал.txt"_qs);
    // answerFile supplies the save dialog's result. The Ok that follows answers the question after
    // the export, which is why openedDocuments then holds the path.
    f.port.answerFile(path);
    f.port.answer(store::OperatorPort::Ok);
    f.room->exportChangeTable(f.db.folder());

    ASSERT_EQ(f.port.fileDialogs.size(), 1);
    EXPECT_EQ(f.port.fileDialogs[0].title, u"Экспорт в TXT файл"_qs);
    EXPECT_EQ(f.port.fileDialogs[0].fileName, u"Nomerix_tbl_izm.txt"_qs);
    // The dialog starts in the folder passed to exportChangeTable and suggests a fixed file name.
    EXPECT_EQ(f.port.fileDialogs[0].folder, f.db.folder());
    // Kod numbers the rows from 1, and DATA_IZM is rewritten day-first with the time left out at
    // midnight. NULL values become a single space, the empty KV nothing between its tab and CR LF,
    // and Cyrillic values are code-page bytes.
    const QByteArray expected = "Kod\tDATA_IZM\tVID_IZM\tTel\tFio\tId_Ul\tUl\tDom\tKv\r\n"
                                "1\t13.12.2026 10:05:07\tOLDREC\t223\t\xC8\xE2\xE0\xED\xEE\xE2\t\xF3\xEB.\t"
                                "\xD1\xE0\xE4\xEE\xE2\xE0\xFF\t1\t \r\n"
                                "2\t14.12.2026\tDELETE\t \t \t \t \t \t\r\n";
    EXPECT_EQ(bytesOf(path), expected);
    // The log's moment is the fixture clock's, not a row's. The log line names the chosen path and
    // the row count.
    EXPECT_EQ(f.logText(), u"- Save Records to txt: 13.12.2026 10:05:07\r\n"
                           "Сохранение записей в файл - "_qs +
                               path + u".\r\nВсего: 2 шт.\r\n"_qs);
    EXPECT_EQ(f.port.texts().last(),
              u"Экспортировано записей:  2 шт.\r\nПросмотреть результаты экспорта?"_qs);
    EXPECT_EQ(f.port.openedDocuments, QStringList{path});
    // The status is cleared, set to the busy text, progress begins with the row count and ends,
    // and the status is cleared again; the last advance reaches 2, the row count.
    EXPECT_EQ(f.progress.events,
              (QStringList{u"status "_qs, u"status Экспортирую, приложение временно неактивно..."_qs,
                           u"begin 2"_qs, u"end"_qs, u"status "_qs}));
    EXPECT_EQ(f.progress.last, 2);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(f.db.folder()).entryList({u"*.txt*"_qs}, QDir::Files).size(), 2); // the file and the log
}

TEST(ChangeTable, ExportRefusesAnEmptyTableAndHonoursCancelAndLoggingOff) {
    RoomFixture f({}, /*loggingOff=*/true);
    f.room->exportChangeTable(f.db.folder());
    // An empty table stops at this message, before any file dialog opens.
    EXPECT_EQ(f.port.texts(), QStringList{u"Нет данных для экспортирования."_qs});
    EXPECT_TRUE(f.port.fileDialogs.isEmpty());

    f.db.exec(QString::fromUtf8(kJournalRows));
    // nullopt plays a cancelled save dialog: the dialog is counted, and nothing further happens.
    f.port.answerFile(std::nullopt);
    f.room->exportChangeTable(f.db.folder());
    EXPECT_EQ(f.port.fileDialogs.size(), 1);

    const QString path = QDir(f.db.folder()).filePath(u"out.txt"_qs);
    f.port.answerFile(path);
    f.room->exportChangeTable(f.db.folder());
    EXPECT_TRUE(QFile::exists(path));
    // The single box is still the empty-table message from the first call. The file itself is
    // written all the same.
    EXPECT_EQ(f.port.boxes().size(), 1); // no question with logging off
    EXPECT_FALSE(QFile::exists(f.logFile()));
}

// A write that fails (a full disk) leaves the earlier file as it was, with no partial file beside it.
TEST(ChangeTable, AFailedExportKeepsTheEarlierFile) {
    QTemporaryDir mountPoint;
    // Mounting needs privileges; where it fails, the test is skipped instead of failing. A 64 KiB
    // tmpfs is far too small for the export below.
    if (::mount("tmpfs", mountPoint.path().toUtf8().constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here";
    // The destructor unmounts even when an assertion returns early. Declared after mountPoint, it
    // runs first, so the mount is gone before the temporary folder is removed.
    struct Unmount {
        QString path;
        ~Unmount() { ::umount(path.toUtf8().constData()); }
    } unmount{mountPoint.path()};

    RoomFixture f({});
    // The recursive CTE inserts 3000 EDIT rows, each with a long name, several times what the 64
    // KiB mount can hold.
    f.db.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
              " INSERT INTO AB_TIZM (DATA_IZM, VID_IZM, TEL, FIO) SELECT '2026-12-13 10:05:07', 'EDIT', i,"
              " 'Абонент с длинным именем для полного диска' FROM n"_qs);
    const QString path = QDir(mountPoint.path()).filePath(u"Nomerix_tbl_izm.txt"_qs);
    {
        // The earlier file is written on the small mount first, and the failed export must leave
        // it byte for byte.
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export\r\n");
    }
    f.port.answerFile(path);
    f.room->exportChangeTable(f.db.folder());
    EXPECT_EQ(f.port.texts().last(), u"Ошибка при создании или переписывании в TXT-файл"_qs);
    EXPECT_EQ(bytesOf(path), QByteArray("earlier export\r\n"));
    // Hidden files are listed too, so a leftover temporary with a dot name would be counted.
    EXPECT_EQ(QDir(mountPoint.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"Nomerix_tbl_izm.txt"_qs});
    // A failed export logs nothing.
    EXPECT_FALSE(QFile::exists(f.logFile()));
}

// While the export lets window events run, no command of the room changes the tables.
TEST(ChangeTable, CommandsWaitWhileTheExportRuns) {
    RoomFixture f({{u"223"_qs, u"Иванов"_qs, {}, {}, {}, {}}});
    f.db.exec(QString::fromUtf8(kJournalRows));
    int attempts = 0;
    // onAdvance runs at each progress step, in place of the window events the export lets through.
    // Each command of the room that changes a table is tried from there.
    f.progress.onAdvance = [&] {
        ++attempts;
        f.room->clearChangeTable();
        f.room->deleteAll();
        f.room->deleteCurrent();
        // While the export runs, beginChange returns no session.
        EXPECT_FALSE(f.room->beginChange());
    };
    f.port.answerFile(QDir(f.db.folder()).filePath(u"out.txt"_qs));
    f.room->exportChangeTable(f.db.folder());
    // Without this, the checks inside the callback could have passed vacuously.
    EXPECT_GT(attempts, 0);
    // Both tables keep their rows: two journal rows and the one directory row.
    EXPECT_EQ(f.db.count(u"AB_TIZM"_qs), 2);
    EXPECT_EQ(f.db.count(u"AB_DATA"_qs), 1);
    EXPECT_EQ(f.port.boxes().size(), 1); // the question after the export alone
}

// The change table's export refuses the directory's own files before anything is written.
TEST(ChangeTable, ExportRefusesTheDirectorysOwnFiles) {
    RoomFixture f({});
    f.db.exec(QString::fromUtf8(kJournalRows));
    {
        QFile log(f.logFile());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("earlier log\r\n");
    }
    const QByteArray database = bytesOf(f.db.file());
    for (const QString& name : {u"nomerix.mdb"_qs, u"logfile.txt"_qs, u"nomerix.mdb-wal"_qs}) {
        // The port is cleared so that each pass counts its own boxes.
        f.port.clear();
        // Each name is reached through "x/../", and the expected text shows the resolved
        // folder/name. The refusal therefore works on the normalised path, not on the raw text.
        f.port.answerFile(QDir(f.db.folder()).filePath(u"x/../"_qs + name));
        f.room->exportChangeTable(f.db.folder());
        ASSERT_EQ(f.port.boxes().size(), 1) << name.toStdString();
        EXPECT_TRUE(f.port.boxes()[0].text.startsWith(u"Нельзя записать в файл «"_qs + f.db.folder() + u'/' +
                                                      name + u"»: это "_qs))
            << f.port.boxes()[0].text.toStdString();
        EXPECT_EQ(f.port.boxes()[0].caption, u"Экспорт в TXT файл"_qs);
    }
    // Neither the database nor the earlier log may change.
    EXPECT_EQ(bytesOf(f.db.file()), database);
    EXPECT_EQ(bytesOf(f.logFile()), QByteArray("earlier log\r\n"));
    // The write-ahead file may exist through the database's own use. It would only matter if it
    // began with the export's header.
    EXPECT_FALSE(QFile::exists(QDir(f.db.folder()).filePath(u"nomerix.mdb-wal"_qs)) &&
                 bytesOf(QDir(f.db.folder()).filePath(u"nomerix.mdb-wal"_qs)).startsWith("Kod"));
}

TEST(ChangeTable, AFileNoProgramCanOpenIsReported) {
    RoomFixture f({});
    f.db.exec(QString::fromUtf8(kJournalRows));
    // documentsOpen false makes opening the exported file fail, which produces an error box naming
    // the path.
    f.port.documentsOpen = false;
    const QString path = QDir(f.db.folder()).filePath(u"out.txt"_qs);
    f.port.answerFile(path);
    f.port.answer(store::OperatorPort::Ok);
    f.room->exportChangeTable(f.db.folder());
    EXPECT_EQ(f.port.texts().last(),
              u"Не удалось открыть файл «"_qs + path + u"»: нет программы для его просмотра."_qs);
    EXPECT_EQ(f.port.boxes().last().icon, store::OperatorPort::Icon::Error);
}

// Values outside Windows-1251 follow the export's rule: the file is written in UTF-8 with a
// byte-order mark, never with the code page's substitute (byte 26).
TEST(ChangeTable, ExportOfValuesOutsideTheCodePageIsUtf8) {
    RoomFixture f({});
    f.db.exec(u"INSERT INTO AB_TIZM (DATA_IZM, VID_IZM, TEL, FIO) VALUES ('2026-12-13 10:05:07', 'EDIT', "
              u"'1', 'Иванов'),"
              " ('2026-12-13 10:05:08', 'EDIT', '2', 'Gößl Ø ә 😀')"_qs);
    const QString path = QDir(f.db.folder()).filePath(u"utf8.txt"_qs);
    f.port.answerFile(path);
    // Cancel only declines viewing the result; the file has already been written.
    f.port.answer(store::OperatorPort::Cancel);
    f.room->exportChangeTable(f.db.folder());
    const QByteArray bytes = bytesOf(path);
    EXPECT_FALSE(bytes.contains('\x1A'));
    // The whole file is UTF-8 after the mark, including the row whose values would fit the code
    // page.
    EXPECT_EQ(bytes,
              "\xEF\xBB\xBF"_ba + u"Kod\tDATA_IZM\tVID_IZM\tTel\tFio\tId_Ul\tUl\tDom\tKv\r\n"
                                  "1\t13.12.2026 10:05:07\tEDIT\t1\tИванов\t \t \t \t \r\n"
                                  "2\t13.12.2026 10:05:08\tEDIT\t2\tGößl Ø ә 😀\t \t \t \t \r\n"_qs.toUtf8());
    EXPECT_EQ(f.port.texts().last(),
              u"Экспортировано записей:  2 шт.\r\nПросмотреть результаты экспорта?"_qs);
    const QByteArray log = bytesOf(f.logFile());
    // The log line written for this export is also free of byte 26.
    EXPECT_FALSE(log.contains('\x1A'));
}
