// No export, save-as or command-line writer may put its file in place of one of the directory's
// own files, whichever way the operator spells it.
#include "exchange_fixture.h"

#include "support/admin_tool.h"

#include "store/own_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Port = store::OperatorPort;

// A single record is enough, since no test here writes any data.
std::vector<TestRecord> rows() {
    return {{QStringLiteral("112233"), QStringLiteral("Петров"), QStringLiteral("ул."),
             QStringLiteral("Мира"), QStringLiteral("1"), QStringLiteral("2")}};
}

// A failed ASSERT in this void helper returns only from the helper, and the calling test goes on
// running.
void link(const QString& target, const QString& name) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0);
}

// The folder gains a backup, a subfolder, a symbolic link and a hard link to the database, and a
// dangling link to the -wal file. Elsewhere, a link named alias points to the whole folder. Each
// case is a spelling of a path and the kind of own file it must be refused as, or nullptr.
TEST(OwnFiles, EverySpellingOfTheDirectorysFilesIsRefusedAndOtherFilesAreNot) {
    TestDb db;
    const QDir folder(db.folder());
    writeBytes(folder.filePath(QStringLiteral("nomerix.bak")), "backup");
    ASSERT_TRUE(folder.mkdir(QStringLiteral("sub")));
    QTemporaryDir elsewhere;
    link(db.file(), folder.filePath(QStringLiteral("link.txt")));
    // The hard link shares the database's file but neither its name nor its path, and there is no
    // link to follow.
    ASSERT_EQ(::link(QFile::encodeName(db.file()).constData(),
                     QFile::encodeName(folder.filePath(QStringLiteral("hard.txt"))).constData()),
              0);
    // The -wal file does not exist, so this link dangles. It must still be refused as the journal.
    link(folder.filePath(QStringLiteral("nomerix.mdb-wal")), folder.filePath(QStringLiteral("dangling.txt")));
    link(db.folder(), elsewhere.filePath(QStringLiteral("alias")));

    struct Case {
        QString target;
        const char* what; // nullptr: the file may be written
    };
    // The allowed cases sit near the refused ones: another case of the letters, a longer name, the
    // same name in the subfolder, and a backup's name in another folder.
    const Case cases[] = {
        {db.file(), "база данных справочника"},
        {folder.filePath(QStringLiteral("link.txt")), "база данных справочника"},
        {folder.filePath(QStringLiteral("hard.txt")), "база данных справочника"},
        {folder.filePath(QStringLiteral("sub/../nomerix.mdb")), "база данных справочника"},
        {elsewhere.filePath(QStringLiteral("alias/nomerix.mdb")), "база данных справочника"},
        {folder.filePath(QStringLiteral("dangling.txt")), "файл журнала базы данных справочника"},
        {folder.filePath(QStringLiteral("nomerix.mdb-wal")), "файл журнала базы данных справочника"},
        {folder.filePath(QStringLiteral("nomerix.mdb-shm")), "файл журнала базы данных справочника"},
        {folder.filePath(QStringLiteral("sub/../nomerix.mdb-journal")),
         "файл журнала базы данных справочника"},
        {folder.filePath(QStringLiteral("nomerix.bak")), "резервная копия справочника"},
        {folder.filePath(QStringLiteral("logfile.txt")), "журнал изменений справочника"},
        {elsewhere.filePath(QStringLiteral("alias/compact.mdb")), "рабочий файл обслуживания справочника"},
        {folder.filePath(QStringLiteral("nomerix")), "файл программы"},
        {QCoreApplication::applicationFilePath(), "файл программы"},
        {folder.filePath(QStringLiteral("Nomerix.txt")), nullptr},
        {folder.filePath(QStringLiteral("nomerix.mdb.txt")), nullptr},
        {folder.filePath(QStringLiteral("sub/nomerix.mdb")), nullptr},
        {folder.filePath(QStringLiteral("sub/logfile.txt")), nullptr},
        {elsewhere.filePath(QStringLiteral("nomerix.bak")), nullptr},
    };
    for (const Case& c : cases) {
        // ownFileRefusal returns an empty string for a path that may be written, and otherwise the
        // operator's message.
        const QString refusal = store::ownFileRefusal(c.target, db.file());
        if (!c.what) {
            EXPECT_TRUE(refusal.isEmpty()) << c.target.toStdString() << ": " << refusal.toStdString();
            continue;
        }
        // The message shows the path as given, made absolute and cleaned. sub/../nomerix.mdb
        // appears as <folder>/nomerix.mdb, while link.txt keeps its own name because cleanPath
        // follows no links.
        EXPECT_EQ(
            refusal,
            QStringLiteral("Нельзя записать в файл «%1»: это %2.\r\nВыберите другое имя файла.")
                .arg(QDir::cleanPath(QFileInfo(c.target).absoluteFilePath()), QString::fromUtf8(c.what)))
            << c.target.toStdString();
    }
}

// The window's export and every save-as format refuse before anything is written: the file keeps
// its bytes, no log line is written, the operator is told why.
TEST(OwnFiles, TheWindowsWritersRefuseTheDirectorysFiles) {
    ExchangeFixture f(rows());
    const QByteArray database = fileBytes(f.db.file());
    writeBytes(f.path(QStringLiteral("nomerix.bak")), "backup");
    // Checks the database bytes and the backup bytes, and that no log file was created.
    const auto untouched = [&] {
        EXPECT_EQ(fileBytes(f.db.file()), database);
        EXPECT_EQ(fileBytes(f.path(QStringLiteral("nomerix.bak"))), QByteArray("backup"));
        EXPECT_FALSE(QFile::exists(f.log.fileName()));
    };

    // The refusal names the cleaned path, <folder>/nomerix.mdb, and not the spelling through sub.
    f.port.answerFile(f.path(QStringLiteral("sub/../nomerix.mdb")));
    f.room.exportResult();
    ASSERT_EQ(f.port.boxes().size(), 1);
    EXPECT_EQ(f.port.boxes()[0].text,
              QStringLiteral("Нельзя записать в файл «%1»: это база данных справочника.\r\nВыберите другое "
                             "имя файла.")
                  .arg(f.path(QStringLiteral("nomerix.mdb"))));
    EXPECT_EQ(f.port.boxes()[0].caption, QStringLiteral("Экспорт в TXT файл"));
    EXPECT_EQ(f.port.boxes()[0].icon, Port::Icon::Error);
    // With no progress totals recorded, the refusal came before any work began.
    EXPECT_TRUE(f.progress.totals.empty()) << "nothing was started";
    untouched();

    // The name the save-as completes with its extension is the one checked.
    for (int filter = 0; filter < exchange::saveKinds().size(); ++filter) {
        f.port.clear();
        const QString ext = QString::fromUtf16(exchange::saveKinds()[filter].extension);
        const QString name = f.path(QStringLiteral("mine.") + ext);
        // mine.<ext> is made a link to the backup, while the dialog answers "mine" with no
        // extension. A refusal therefore shows the check ran on the name after the extension was
        // added. The message names the link.
        QFile::remove(name);
        link(f.path(QStringLiteral("nomerix.bak")), name);
        f.port.answerFile(f.path(QStringLiteral("mine")), filter);
        f.room.saveSelection({true, {}});
        ASSERT_EQ(f.port.boxes().size(), 1) << ext.toStdString();
        EXPECT_EQ(f.port.boxes()[0].text,
                  QStringLiteral("Нельзя записать в файл «%1»: это резервная копия справочника.\r\nВыберите "
                                 "другое имя файла.")
                      .arg(name))
            << ext.toStdString();
        EXPECT_EQ(f.port.boxes()[0].caption, QStringLiteral("Сохранить как..."));
        untouched();
    }
}

TEST(OwnFiles, TheCommandLineWritersRefuseTheDirectorysFiles) {
    TestDb db(rows());
    const QByteArray database = fileBytes(db.file());
    const QString log = db.folder() + QStringLiteral("/logfile.txt");
    writeBytes(log, "earlier log\r\n");
    // The output is spelled through x/.. (x need not exist), given as the log itself, and through
    // /./.
    for (const QStringList& args :
         {QStringList{QStringLiteral("export"), db.file(), db.folder() + QStringLiteral("/x/../nomerix.mdb")},
          QStringList{QStringLiteral("export"), db.file(), log},
          QStringList{QStringLiteral("save"), db.file(), db.folder() + QStringLiteral("/./logfile.txt")}}) {
        const ToolOutcome o = runTool(args);
        EXPECT_EQ(o.exitCode, 1) << args.join(u' ').toStdString();
        EXPECT_TRUE(o.err.startsWith(QStringLiteral("Нельзя записать в файл «"))) << o.err.toStdString();
    }
    EXPECT_EQ(fileBytes(db.file()), database);
    EXPECT_EQ(fileBytes(log), QByteArray("earlier log\r\n"));

    // A link named like an export file that leads to the database.
    link(db.file(), db.folder() + QStringLiteral("/list.xls"));
    // On the command line the message's two parts are joined by a space instead of \r\n. It names
    // the link list.xls, not the database it leads to.
    const ToolOutcome o =
        runTool({QStringLiteral("save"), db.file(), db.folder() + QStringLiteral("/list.xls")});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err.trimmed(),
              QStringLiteral("Нельзя записать в файл «%1/list.xls»: это база данных справочника. Выберите "
                             "другое имя файла.")
                  .arg(db.folder()));
    EXPECT_EQ(fileBytes(db.file()), database);
}

} // namespace
