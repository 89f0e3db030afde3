// The exchange on a full disk, in a read-only folder, killed in the middle, and from the command line.
#include "exchange_fixture.h"
#include "support/admin_tool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using Port = store::OperatorPort;

// Builds n records whose numbers run upward from 1000000, so all are seven digits and distinct.
// Each has a long Cyrillic name, which makes every row wide. The tests below rely on 30000 of them
// overflowing a 128k tmpfs in every format, and on 100000 of them taking long enough to save that
// a kill can land during the work.
std::vector<TestRecord> manyRows(int n) {
    std::vector<TestRecord> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({QString::number(1000000 + i), QStringLiteral("Абонент с длинным именем %1").arg(i),
                        QStringLiteral("ул."), QStringLiteral("Длинная улица"), QStringLiteral("1"),
                        QStringLiteral("2")});
    return rows;
}

// A mount that is undone when the test ends.
struct Mount {
    // The folder mounted over. ok turns true only once mount has returned 0, so a failed mount is
    // never undone.
    QString path;
    bool ok = false;
    // m is declared after the QTemporaryDir, so it is destroyed first. The folder is therefore
    // unmounted before the directory is removed. MNT_DETACH detaches it even if a file in it is
    // still open.
    ~Mount() {
        if (ok)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
};

TEST(Faults, AFullDiskLeavesTheEarlierFileOfEveryFormat) {
    QTemporaryDir dir;
    Mount m{dir.path()};
    // Flags 0 with the data "size=128k" cap the tmpfs at 128 KiB. Where the process may not mount,
    // mount returns nonzero and the test is skipped.
    m.ok = ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=128k") == 0;
    if (!m.ok)
        GTEST_SKIP() << "mounting a small tmpfs is not allowed here";
    ExchangeFixture f(manyRows(30000));
    // Each pair is the index of the save dialog's filter and the extension of the file written for
    // it.
    const std::vector<std::pair<int, QString>> kinds{{0, QStringLiteral("txt")}, {1, QStringLiteral("csv")},
                                                     {2, QStringLiteral("htm")}, {3, QStringLiteral("rtf")},
                                                     {4, QStringLiteral("xls")}, {5, QStringLiteral("xlsx")}};
    for (const auto& [filter, ext] : kinds) {
        SCOPED_TRACE(ext.toStdString());
        const QString target = dir.filePath(QStringLiteral("list.") + ext);
        // The target holds "earlier" beforehand, so finding it unchanged shows the failed save
        // left the earlier file in place.
        writeBytes(target, "earlier");
        // Messages from earlier rounds are cleared, so texts()[0] is this round's message alone.
        f.port.clear();
        f.port.answerFile(target, filter);
        f.room.saveSelection({true, {}});
        EXPECT_EQ(fileBytes(target), QByteArray("earlier"));
        ASSERT_EQ(f.port.texts().size(), 1);
        EXPECT_TRUE(f.port.texts()[0].startsWith(QStringLiteral("Не удалось сохранить файл ")))
            << f.port.texts()[0].toStdString();
        // The reason in the operator's words, never the system's "Unknown error".
        EXPECT_TRUE(f.port.texts()[0].contains(QStringLiteral("На диске нет свободного места.")))
            << f.port.texts()[0].toStdString();
        // Every earlier round left its own list.<ext>, so the round with filter k should find k+1
        // files. In the xls round (filter 4) these are list.txt, .csv, .htm, .rtf and .xls, five
        // in all. QDir::Hidden also counts dot-files, so a hidden temporary would make the count
        // too large.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), qsizetype(filter + 1))
            << "no temporary file is left";
    }

    // The TXT export meets the same full disk. value(0) gives an empty string when no message
    // came, so the check fails instead of indexing past the end.
    const QString exportFile = dir.filePath(QStringLiteral("Nomerix.txt"));
    writeBytes(exportFile, "earlier");
    f.port.clear();
    f.port.answerFile(exportFile);
    f.room.exportResult();
    EXPECT_EQ(fileBytes(exportFile), QByteArray("earlier"));
    EXPECT_TRUE(f.port.texts().value(0).startsWith(
        QStringLiteral("Ошибка при создании или переписывании в TXT-файл")));
    EXPECT_TRUE(f.port.texts().value(0).contains(QStringLiteral("На диске нет свободного места.")))
        << f.port.texts().value(0).toStdString();
    // A failed export adds no line to the log.
    EXPECT_TRUE(f.logLines().isEmpty());
}

// The target is written before the mount, because once the folder is read-only nothing can be
// created in it.
TEST(Faults, AReadOnlyFolderIsReportedAndKeepsItsFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Nomerix.txt"));
    writeBytes(target, "earlier");
    Mount m{dir.path()};
    const QByteArray path = QFile::encodeName(dir.path());
    // A read-only bind needs two calls: bind the folder onto itself, then remount that bind with
    // MS_RDONLY. ok is set after the first call succeeds. If the remount then fails, the test
    // skips and the destructor still undoes the bind.
    m.ok = ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0;
    if (!m.ok || ::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "a read-only bind mount is not allowed here";
    ExchangeFixture f(manyRows(3));
    f.port.answerFile(target);
    f.room.exportResult();
    EXPECT_EQ(fileBytes(target), QByteArray("earlier"));
    ASSERT_EQ(f.port.texts().size(), 1);
    // The caption line ends in \r\n, and the reason follows after it.
    EXPECT_TRUE(
        f.port.texts()[0].startsWith(QStringLiteral("Ошибка при создании или переписывании в TXT-файл\r\n")));
    EXPECT_EQ(f.port.boxes()[0].icon, Port::Icon::Error);
}

// Killed at some moment of its work, a save leaves either the earlier file or the whole new one.
TEST(Faults, AKilledSaveLeavesTheEarlierFileOrTheWholeNewOne) {
    const int rows = 100000;
    TestDb db(manyRows(rows));
    const QString out = db.folder() + QStringLiteral("/big.csv");
    int earlier = 0;
    // The kills come anywhere from at once to 300 ms after the start. A save that finishes before
    // its kill must leave the whole new file. One still running must leave "earlier".
    for (const int afterMs : {0, 60, 120, 200, 300}) {
        writeBytes(out, "earlier");
        QProcess p;
        // NOMERIX_DB_PROGRAM is a macro holding the program's path. "save" writes the database's
        // rows to out in the format its extension picks.
        p.start(QStringLiteral(NOMERIX_DB_PROGRAM), {QStringLiteral("save"), db.file(), out});
        ASSERT_TRUE(p.waitForStarted());
        QThread::msleep(afterMs);
        // On Unix, QProcess::kill sends SIGKILL, so the program gets no chance to clean up after
        // itself.
        p.kill();
        p.waitForFinished();
        const QByteArray bytes = fileBytes(out);
        if (bytes == "earlier") {
            ++earlier;
            continue;
        }
        // A whole file has a header line plus one line per row, 100001 line breaks for 100000
        // rows. Fewer means the file was cut short.
        EXPECT_EQ(bytes.count("\r\n"), rows + 1) << "killed after " << afterMs << " ms";
        EXPECT_TRUE(bytes.endsWith("\r\n"));
    }
    EXPECT_GT(earlier, 0) << "no kill came during the work";
    // filter("big") keeps every name containing "big", so a temporary named after the target would
    // make the count greater than 1.
    EXPECT_EQ(QDir(db.folder()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("big")).size(), 1)
        << "no temporary file is left";
    // Whatever the kills left behind, a full save run afterwards must still succeed.
    const ToolOutcome again = runTool({QStringLiteral("save"), db.file(), out});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(fileBytes(out).startsWith("\xD2\xE5\xEB\xE5\xF4\xEE\xED,")) << "Телефон, in Windows-1251";
}

// Whether the process has a file of the folder other than the directory's open, or a file of the
// folder named after the target has appeared: the .xlsx save has begun to write.
bool writingInto(qint64 pid, const QString& folder, const QString& name) {
    // A file named "<target>.<anything>" in the folder means a temporary has been created. The
    // pattern does not match a name that begins with a dot.
    if (!QDir(folder).entryList({name + QStringLiteral(".*")}, QDir::Files | QDir::Hidden).isEmpty())
        return true;
    // /proc/<pid>/fd lists the process's open descriptors, each a symbolic link to the path of
    // what it has open.
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        // readlink does not add a terminating NUL, so only its n bytes are used. A descriptor
        // closed between the listing and the readlink gives -1 and an empty string, which matches
        // nothing.
        const ssize_t n =
            ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof target - 1);
        const QString file = n > 0 ? QString::fromLocal8Bit(target, n) : QString();
        // contains() also matches "/nomerix.mdb-wal" and similar names. Database files of the
        // folder that the process keeps open therefore never count as writing.
        if (file.startsWith(folder + u'/') && !file.contains(QStringLiteral("/nomerix.mdb")))
            return true;
    }
    return false;
}

// A save of an .xlsx killed while it writes leaves the earlier workbook and nothing beside it; what
// killed saves of earlier versions left ("name.XXXXXX", cut short) is removed by the next save, a
// whole workbook of that pattern is kept.
TEST(Faults, AKilledXlsxSaveLeavesNothingBehind) {
    TestDb db(manyRows(100000));
    // The path is made canonical because the /proc links show resolved paths. A folder reached
    // through a symbolic link would otherwise never match the prefix.
    const QString folder = QFileInfo(db.folder()).canonicalFilePath();
    const QString out = folder + QStringLiteral("/big.xlsx");
    writeBytes(out, "earlier");
    QProcess p;
    p.start(QStringLiteral(NOMERIX_DB_PROGRAM), {QStringLiteral("save"), db.file(), out});
    ASSERT_TRUE(p.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    // The loop polls until writing is seen, 30 s have passed, or the process ends.
    // waitForFinished(1) waits at most 1 ms on each pass.
    while (!writingInto(p.processId(), folder, QStringLiteral("big.xlsx")) && waited.elapsed() < 30000 &&
           !p.waitForFinished(1)) {
    }
    ASSERT_EQ(p.state(), QProcess::Running) << "the save ended before it was seen writing";
    p.kill();
    p.waitForFinished();
    EXPECT_EQ(fileBytes(out), QByteArray("earlier"));
    // The *big* pattern together with QDir::Hidden also catches a hidden temporary, so big.xlsx
    // must be the only one left.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*big*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("big.xlsx")});

    // Both Ab3xQ9 and backup match the six-character pattern. Ab3xQ9 has a ZIP start and no end
    // record, and must be removed. backup ends with a 22-byte end-of-central-directory record like
    // a whole ZIP, and is kept. The empty zz0000 and the hidden .part file must go too.
    writeBytes(folder + QStringLiteral("/big.xlsx.Ab3xQ9"),
               QByteArray("PK\x03\x04", 4) + QByteArray(5000, 'x'));
    writeBytes(folder + QStringLiteral("/big.xlsx.zz0000"), {});
    writeBytes(folder + QStringLiteral("/big.xlsx.backup"),
               QByteArray("PK\x03\x04", 4) + QByteArray(100, 'x') + QByteArray("PK\x05\x06", 4) +
                   QByteArray(18, '\0'));
    writeBytes(folder + QStringLiteral("/.big.xlsx.part"), "killed after the flush");
    const ToolOutcome again = runTool({QStringLiteral("save"), db.file(), out});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(fileBytes(out).startsWith("PK\x03\x04"));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*big*")}, QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("big.xlsx"), QStringLiteral("big.xlsx.backup")}));
}

TEST(CommandLine, ExportImportAndSaveRunTheWindowsCode) {
    TestDb from(manyRows(5));
    // A NULL KV for 1000001 shows how the export writes a missing value.
    from.exec(QStringLiteral("UPDATE AB_DATA SET KV = NULL WHERE TEL = '1000001'"));
    const QString out = from.folder() + QStringLiteral("/out.txt");
    // "100000" occurs in all five numbers, 1000000 to 1000004. The output is the header plus five
    // rows, six line breaks.
    ToolOutcome o = runTool(
        {QStringLiteral("export"), from.file(), out, QStringLiteral("--tel"), QStringLiteral("100000")});
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    const QByteArray bytes = fileBytes(out);
    EXPECT_TRUE(bytes.startsWith("Tel\tFio\tId_Ul\tUl\tDom\tKv\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), 6);
    EXPECT_TRUE(bytes.contains("1000001\t\xC0\xE1\xEE\xED\xE5\xED\xF2")) << "Абонент in Windows-1251";
    EXPECT_TRUE(bytes.contains("\t \r\n")) << "a missing value is one space";

    TestDb to;
    // Imported with the header skipped, five records arrive in the empty database.
    o = runTool({QStringLiteral("import"), to.file(), out, QStringLiteral("--skip-first-line")});
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(o.out.trimmed(), QStringLiteral("Добавлено записей в количестве: 5 шт."));
    EXPECT_EQ(to.count(QStringLiteral("AB_DATA")), 5);
    // Without the option, the header becomes a record as well: 5 + 6 = 11.
    o = runTool({QStringLiteral("import"), to.file(), out});
    EXPECT_EQ(o.exitCode, 0) << "the header is a record without --skip-first-line";
    EXPECT_EQ(to.count(QStringLiteral("AB_DATA")), 11);

    const QString bad = from.folder() + QStringLiteral("/bad.txt");
    writeBytes(bad, "1\ta\tb\tc\td\te\n2\tonly\n");
    o = runTool({QStringLiteral("import"), to.file(), bad});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(
        o.err.contains(QStringLiteral("Строка 2: полей 2, а нужно не меньше 6. Добавлено записей: 1 шт.")))
        << o.err.toStdString();
    EXPECT_EQ(to.count(QStringLiteral("AB_DATA")), 12);

    // "имен" occurs in every generated name, so each format saves all five rows.
    for (const char* ext : {"txt", "csv", "htm", "rtf", "xls", "xlsx"}) {
        const QString file = from.folder() + QStringLiteral("/s.") + QString::fromLatin1(ext);
        o = runTool(
            {QStringLiteral("save"), from.file(), file, QStringLiteral("--fio"), QStringLiteral("имен")});
        EXPECT_EQ(o.exitCode, 0) << ext << o.err.toStdString();
        EXPECT_GT(QFileInfo(file).size(), 0) << ext;
    }
    // Each is a usage error with exit 2: an unknown extension, a missing output path, or an
    // unknown option.
    for (const QStringList& args :
         {QStringList{QStringLiteral("save"), from.file(), QStringLiteral("x.doc")},
          QStringList{QStringLiteral("export"), from.file()},
          QStringList{QStringLiteral("import"), from.file(), bad, QStringLiteral("--x")},
          QStringList{QStringLiteral("export"), from.file(), out, QStringLiteral("--colour")}})
        EXPECT_EQ(runTool(args).exitCode, 2) << args.join(u' ').toStdString();
}

// Nothing to import and nothing to export fail as in the window: the empty-file error and "Нет
// данных для экспортирования.", exit 1, no file and no log line.
TEST(CommandLine, NothingToImportOrExportFailsAsInTheWindow) {
    TestDb db(manyRows(3));
    const QString log = db.folder() + QStringLiteral("/logfile.txt");
    const QString in = db.folder() + QStringLiteral("/in.txt");
    // Three files without a record: a lone CRLF, two empty lines with the first skipped, and a
    // header alone with the first skipped.
    for (const auto& [bytes, skip] : std::vector<std::pair<QByteArray, bool>>{
             {"\r\n", false}, {"\n\n", true}, {"Tel\tFio\tId_Ul\tUl\tDom\tKv\r\n", true}}) {
        writeBytes(in, bytes);
        QStringList args{QStringLiteral("import"), db.file(), in};
        if (skip)
            args.append(QStringLiteral("--skip-first-line"));
        const ToolOutcome o = runTool(args);
        EXPECT_EQ(o.exitCode, 1) << bytes.toStdString();
        EXPECT_EQ(o.err.trimmed(), QStringLiteral("Файл не содержит записей! Операция импорта отменена."));
        EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
    }
    EXPECT_EQ(db.count(QStringLiteral("AB_DATA")), 3);
    // A run that adds nothing creates no log.
    EXPECT_FALSE(QFile::exists(log));

    // Values cut to their column's width are counted.
    writeBytes(in, "1234567890\ta\tb\tc\t123456\te\r\n");
    ToolOutcome o = runTool({QStringLiteral("import"), db.file(), in});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(
        o.out.trimmed(),
        QStringLiteral("Добавлено записей в количестве: 1 шт. Обрезано по ширине поля значений: 2 шт."));
    // The successful import wrote the log. It is removed so the check below sees only what the
    // failed export writes.
    QFile::remove(log);

    const QString out = db.folder() + QStringLiteral("/out.txt");
    // No stored number contains "999", so the export has nothing to write.
    o = runTool({QStringLiteral("export"), db.file(), out, QStringLiteral("--tel"), QStringLiteral("999")});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err.trimmed(), QStringLiteral("Нет данных для экспортирования."));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(log));
}

} // namespace
