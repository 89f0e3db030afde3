// The loadable extension in the standard sqlite3 shell: the directory file answers queries, sorts
// and takes new rows there as it does in the program.
#include "store_helpers.h"

#include "store/statement.h"

#include <QProcess>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

struct ShellRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the sqlite3 shell on a file with the given input; skips the test when there is no shell.
ShellRun runShell(const QString& file, const QByteArray& input) {
    QProcess shell;
    shell.start(u"sqlite3"_s, {u"-batch"_s, file});
    if (!shell.waitForStarted(10'000))
        return {};
    shell.write(input);
    shell.closeWriteChannel();
    EXPECT_TRUE(shell.waitForFinished(60'000));
    return {shell.exitCode(), QString::fromUtf8(shell.readAllStandardOutput()),
            QString::fromUtf8(shell.readAllStandardError())};
}

TEST(SqliteExtension, TheShellQueriesSortsAndInsertsWithIt) {
    TestDb file({{u"2231111"_s, u"ИВАНОВ И.И."_s, u"ул."_s, u"Ленина"_s, u"12"_s, u"5"_s},
                 {u"2232222"_s, u"Ёлкина Анна"_s, u"ул."_s, u"Ленина"_s, u"3"_s, {}},
                 {u"5563333"_s, u"Елисеев Б.В."_s, u"пр."_s, u"Мира"_s, u"7"_s, {}},
                 {u"5564444"_s, u"яковлев"_s, u"пр."_s, u"Мира"_s, u"9"_s, {}}});
    const ShellRun bare = runShell(file.file(), "SELECT count(*) FROM AB_DATA WHERE FIO = 'x';\n");
    if (bare.exitCode < 0)
        GTEST_SKIP() << "the sqlite3 shell is not installed";
    EXPECT_TRUE(bare.err.contains(u"no such collation sequence: RU"_s)) << bare.err.toStdString();

    const QByteArray load = ".load " + QByteArray(NOMERIX_SQLITE_EXTENSION) + "\n";
    const ShellRun run =
        runShell(file.file(), load + "SELECT TEL FROM AB_DATA WHERE FIO = 'иванов и.и.';\n"
                                     "SELECT count(*) FROM AB_DATA WHERE FIO LIKE 'ел*';\n"
                                     "INSERT INTO AB_DATA (TEL, FIO, UL) VALUES ('999999', "
                                     "'Ёжиков Пётр', 'Лесная');\n"
                                     "SELECT group_concat(FIO, '|') FROM (SELECT FIO FROM "
                                     "AB_DATA ORDER BY FIO);\n"
                                     "SELECT jet_first(TEL) FROM AB_DATA WHERE UL = 'ЛЕНИНА';\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.split(u'\n', Qt::SkipEmptyParts),
              QStringList({u"2231111"_s, u"1"_s,
                           u"Ёжиков Пётр|Елисеев Б.В.|Ёлкина Анна|ИВАНОВ И.И.|яковлев"_s, u"2231111"_s}))
        << run.err.toStdString();

    // The row the shell added is in the program's indexes, in their order.
    sqlite3* db = store::openDirectoryFile(file.file(), true, false);
    {
        store::Statement check(db, u"PRAGMA integrity_check"_s);
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.text(0), u"ok"_s);
        store::Statement found(db, u"SELECT TEL FROM AB_DATA WHERE FIO >= ? COLLATE RU ORDER BY FIO"_s,
                               {u"ЕЖИКОВ"_s});
        ASSERT_TRUE(found.step());
        EXPECT_EQ(found.text(0), u"999999"_s);
    }
    sqlite3_close_v2(db);
}

} // namespace
