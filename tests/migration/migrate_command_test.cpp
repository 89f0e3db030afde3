/*
 * Runs the tool's migrate subcommand end to end through runTool and checks its exit codes, its
 * Russian report and error text, and the files it leaves behind. Each test copies fixtures into
 * its own temporary folder and calls migrate with a source, a target and options. Where a run
 * succeeds, the test then calls the info subcommand on the new file to read back the row counts
 * and the version. The failure test also lists the folder after every case, hidden files included,
 * so a failed run can leave neither a target nor a temporary file.
 */
#include "jet_fixture.h"
#include "support/admin_tool.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace jetfixture;

namespace {

// Each test gets a fresh QTemporaryDir that is removed when the test ends; path() only joins a
// name onto that folder and creates nothing.
class MigrateCommandTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

TEST_F(MigrateCommandTest, ConvertsAndReportsEachTable) {
    const QString source = path("old.mdb");
    writeAll(source, readAll(fixture("directory-jet4.mdb")));
    // The target does not exist yet, so no --replace is needed; the arguments are the source and
    // then the target.
    const ToolOutcome run = runTool({QStringLiteral("migrate"), source, path("nomerix.mdb")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Only the start of the report is compared, because it ends with the time the run took, which
    // differs from run to run.
    EXPECT_TRUE(
        run.out.startsWith(QStringLiteral("Преобразован %1, формат Jet 4 (Access 2000–2003), в %2 за ")
                               .arg(source, path("nomerix.mdb"))))
        << run.out.toStdString();
    // Rows read, rows written and NULL values, counted in the fixture's expected rows.
    EXPECT_TRUE(run.out.contains(QStringLiteral("Таблица   Прочитано   Записано   NULL\n"
                                                "AB_DATA        2000       2000    386\n"
                                                "AB_TIZM          13         13      1\n"
                                                "DBVER             3          3      0\n"
                                                "Версия    15.09.2006\n")))
        << run.out.toStdString();
    // info opens the written file itself, so its counts confirm that the report matches what was
    // stored.
    const ToolOutcome info = runTool({QStringLiteral("info"), path("nomerix.mdb")});
    EXPECT_EQ(info.out, QStringLiteral("AB_DATA  2000\nAB_TIZM  13\nDBVER    3\nВерсия   15.09.2006\n"));
}

TEST_F(MigrateCommandTest, AnExistingTargetNeedsReplace) {
    const QString target = path("nomerix.mdb");
    // Any file already at the target blocks migrate, even one that is not a database at all.
    writeAll(target, "an earlier directory");
    const ToolOutcome refused =
        runTool({QStringLiteral("migrate"), fixture("directory-ace12-v2007.accdb"), target});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              QStringLiteral("Файл %1 уже существует и не заменён.\nЧтобы заменить его новым справочником, "
                             "укажите --replace.\nНовый справочник не записан.\n")
                  .arg(target));
    // A refused run must leave the earlier bytes exactly as they were.
    EXPECT_EQ(readAll(target), QByteArray("an earlier directory"));
    const ToolOutcome replaced = runTool({QStringLiteral("migrate"), fixture("directory-ace12-v2007.accdb"),
                                          target, QStringLiteral("--replace")});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    EXPECT_TRUE(replaced.out.contains(QStringLiteral("формат ACE (Access 2007 и новее)")));
    EXPECT_EQ(runTool({QStringLiteral("info"), target}).out,
              QStringLiteral("AB_DATA  2000\nAB_TIZM  13\nDBVER    3\nВерсия   15.09.2006\n"));
}

// Every case must exit with 1, print a message ending in the same closing line, print nothing on
// stdout, and leave the folder holding only notes.txt and old.mdb.
TEST_F(MigrateCommandTest, EveryFailureExitsWithOneARussianMessageAndNothingWritten) {
    const QString jet4 = path("old.mdb");
    writeAll(jet4, readAll(fixture("directory-jet4.mdb")));
    writeAll(path("notes.txt"), "TEL\tFIO\n");
    struct Case {
        QStringList args;
        QString message;
    };
    const Case cases[] = {
        {{path("missing.mdb"), path("nomerix.mdb")},
         QStringLiteral("Нет файла %1.").arg(path("missing.mdb"))},
        {{jet4, jet4}, QStringLiteral("один и тот же файл")},
        {{jet4, jet4, QStringLiteral("--replace")}, QStringLiteral("один и тот же файл")},
        {{path("notes.txt"), path("nomerix.mdb")}, QStringLiteral("не является базой данных Access")},
        {{fixture("codepage-1251-jet3.mdb"), path("nomerix.mdb")}, QStringLiteral("нет таблицы AB_DATA")},
        // The code page reaches the reader of a Jet 3 file.
        {{fixture("codepage-1251-jet3.mdb"), path("nomerix.mdb"), QStringLiteral("--codepage"),
          QStringLiteral("12345")},
         QStringLiteral("Кодовая страница 12345 не поддерживается.")},
    };
    // The source's raw bytes are captured once and compared after all cases, so no failing run may
    // alter it.
    const QByteArray before = readAll(jet4);
    for (const Case& c : cases) {
        const ToolOutcome run = runTool(QStringList{QStringLiteral("migrate")} + c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(QStringLiteral("Новый справочник не записан.\n")));
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(filesIn(m_dir.path()),
                  QStringList({QStringLiteral("notes.txt"), QStringLiteral("old.mdb")}));
    }
    EXPECT_EQ(readAll(jet4), before);
    // --codepage 0 is checked on its own because it exits with 2 rather than 1; its message is not
    // checked.
    const ToolOutcome wrong = runTool({QStringLiteral("migrate"), jet4, path("nomerix.mdb"),
                                       QStringLiteral("--codepage"), QStringLiteral("0")});
    EXPECT_EQ(wrong.exitCode, 2);
}

} // namespace
