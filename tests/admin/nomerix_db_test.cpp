/*
 * Drives the nomerix-db command-line tool through runTool and checks each command's exit code,
 * standard output and standard error. The commands covered are usage errors, create and info,
 * sample and load, search, and help and version text. Each test works in its own QTemporaryDir, so
 * files from one test never reach another. The expected exit codes follow one pattern: 0 for
 * success, 1 for a command that fails on its file or data, and 2 for bad arguments, which also
 * print the usage. Several tests also check that a failing command leaves its file as it was, or
 * never creates it.
 */
#include "admin_test_util.h"
#include "support/admin_tool.h"

#include "admin/directory_file.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns the file's bytes, or an empty array when the file can't be opened, so a missing file and
// an empty one read the same here.
QByteArray contentsOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(NomerixDb, BadArgumentsShowTheUsage) {
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("x.mdb"));
    const QString rows = QStringLiteral("--rows");
    // Each case is wrong in one way: no command, an unknown command, a missing or an extra FILE, a
    // missing --rows, --rows with no value, a non-number or a negative count, --seed with no
    // value, an unknown option, load without TSV, and info without FILE.
    const std::vector<QStringList> cases{
        {},
        {QStringLiteral("frobnicate"), f},
        {QStringLiteral("create")},
        {QStringLiteral("create"), f, f},
        {QStringLiteral("sample"), f},
        {QStringLiteral("sample"), f, rows},
        {QStringLiteral("sample"), f, rows, QStringLiteral("many")},
        {QStringLiteral("sample"), f, rows, QStringLiteral("-5")},
        {QStringLiteral("sample"), f, rows, QStringLiteral("10"), QStringLiteral("--seed")},
        {QStringLiteral("sample"), f, rows, QStringLiteral("10"), QStringLiteral("--colour"),
         QStringLiteral("red")},
        {QStringLiteral("load"), f},
        {QStringLiteral("info")},
    };
    for (const QStringList& args : cases) {
        const ToolOutcome o = runTool(args);
        EXPECT_EQ(o.exitCode, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(o.err.contains(QStringLiteral("nomerix-db sample FILE --rows N"))) << o.err.toStdString();
        // Bad arguments must be rejected before any file is touched, so no case may create f, not
        // even the create and sample cases that name it.
        EXPECT_FALSE(QFileInfo::exists(f)) << args.join(u' ').toStdString();
    }
}

TEST(NomerixDb, CreateRefusesAnExistingFileAndInfoShowsTheFile) {
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("nomerix.mdb"));
    ASSERT_EQ(runTool({QStringLiteral("create"), f}).exitCode, 0);

    const ToolOutcome info = runTool({QStringLiteral("info"), f});
    EXPECT_EQ(info.exitCode, 0);
    // The count must stand alone between whitespace and the line end, so a count such as 10 or 05
    // would not match.
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("AB_DATA\\s+0\\n"))))
        << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("AB_TIZM\\s+0\\n"))))
        << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("DBVER\\s+1\\n"))))
        << info.out.toStdString();
    // A file created by create carries the version admin::todaysVersion gives.
    EXPECT_TRUE(info.out.contains(admin::todaysVersion())) << info.out.toStdString();

    // Neither a second create nor a sample onto the existing file may change it. Both must exit
    // with 1, name the file in the error, and leave its bytes as they were.
    const QByteArray before = contentsOf(f);
    for (const QStringList& again :
         {QStringList{QStringLiteral("create"), f},
          QStringList{QStringLiteral("sample"), f, QStringLiteral("--rows"), QStringLiteral("5")}}) {
        const ToolOutcome o = runTool(again);
        EXPECT_EQ(o.exitCode, 1) << again.first().toStdString();
        EXPECT_TRUE(o.err.contains(f)) << o.err.toStdString();
    }
    EXPECT_EQ(contentsOf(f), before);
}

TEST(NomerixDb, SampleAndLoadReportTheirWork) {
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("nomerix.mdb"));
    // --seed comes before --rows here, so the options are accepted in either order.
    const ToolOutcome sample =
        runTool({QStringLiteral("sample"), f, QStringLiteral("--seed"), QStringLiteral("3"),
                 QStringLiteral("--rows"), QStringLiteral("500")});
    ASSERT_EQ(sample.exitCode, 0) << sample.err.toStdString();
    EXPECT_TRUE(sample.out.contains(QStringLiteral("500"))) << sample.out.toStdString();
    EXPECT_EQ(readRows(f).size(), 500u);

    const QString tsv = dir.filePath(QStringLiteral("rows.tsv"));
    QFile t(tsv);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("200001\tА\t\t\t\t\n200002\tБ\t\t\t\t\n200003\tВ\t\t\n200004\tГ\t\t\t\t\n");
    t.close();
    const ToolOutcome load = runTool({QStringLiteral("load"), f, tsv});
    EXPECT_EQ(load.exitCode, 1);
    // Only a 3 somewhere in the error is required, the number of the bad line.
    EXPECT_TRUE(load.err.contains(u'3')) << load.err.toStdString();
    EXPECT_EQ(readRows(f).size(), 502u);

    // Loading into a file that doesn't exist fails with 1 and must not create it.
    const ToolOutcome missing =
        runTool({QStringLiteral("load"), dir.filePath(QStringLiteral("absent.mdb")), tsv});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("absent.mdb"))));
}

} // namespace

namespace {

// The search of the window, run from the command line on a file loaded from text.
TEST(NomerixDb, SearchPrintsWhatTheWindowWouldFind) {
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("nomerix.mdb"));
    const QString tsv = dir.filePath(QStringLiteral("rows.txt"));
    {
        QFile t(tsv);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        // Three rows: two whose names share the same letters in different case, and an
        // organisation whose name is in quotes. The search cases below run against these rows.
        t.write("2231111\tИВАНОВ И.И.\tул.\tЛенина\t12\t5\n"
                "2232222\tИванова Анна\tул.\tЛенина\t120к1\t\n"
                "5563333\tООО \"Ромашка\"\tпр.\tМира\t7\t\n");
    }
    ASSERT_EQ(runTool({QStringLiteral("create"), f}).exitCode, 0);
    ASSERT_EQ(runTool({QStringLiteral("load"), f, tsv}).exitCode, 0);
    const QString s = QStringLiteral("search");
    struct Case {
        QStringList args;
        int exitCode;
        QStringList lines; // sorted
    };
    // The cases show the following: --fio matches part of a name ignoring case, while --strict
    // asks for the whole name. --tel with --list takes a comma-separated list of quoted numbers,
    // and options combine. A value that looks like SQL is only text that matches nothing. A --list
    // value not in the quoted form fails with 1, and a search with no criterion is a usage error
    // with 2.
    const Case cases[] = {
        {{s, f, QStringLiteral("--fio"), QStringLiteral("иван")},
         0,
         {QStringLiteral("2231111\tИВАНОВ И.И.\tул.\tЛенина\t12\t5"),
          QStringLiteral("2232222\tИванова Анна\tул.\tЛенина\t120к1\t")}},
        {{s, f, QStringLiteral("--fio"), QStringLiteral("иванов и.и."), QStringLiteral("--strict")},
         0,
         {QStringLiteral("2231111\tИВАНОВ И.И.\tул.\tЛенина\t12\t5")}},
        {{s, f, QStringLiteral("--tel"), QStringLiteral("'5563333','2231111'"), QStringLiteral("--list")},
         0,
         {QStringLiteral("2231111\tИВАНОВ И.И.\tул.\tЛенина\t12\t5"),
          QStringLiteral("5563333\tООО \"Ромашка\"\tпр.\tМира\t7\t")}},
        {{s, f, QStringLiteral("--fio"), QStringLiteral("\"Ромашка\""), QStringLiteral("--dom"),
          QStringLiteral("7")},
         0,
         {QStringLiteral("5563333\tООО \"Ромашка\"\tпр.\tМира\t7\t")}},
        {{s, f, QStringLiteral("--fio"), QStringLiteral("x\"); DELETE FROM AB_DATA; --")}, 0, {}},
        {{s, f, QStringLiteral("--tel"), QStringLiteral("5563333"), QStringLiteral("--list")}, 1, {}},
        {{s, f}, 2, {}},
    };
    for (const Case& c : cases) {
        const ToolOutcome o = runTool(c.args);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.args.join(u' ').toStdString() << o.err.toStdString();
        // SkipEmptyParts drops only empty lines, so a row whose last value is missing still ends
        // with a tab, as the expected lines show.
        QStringList lines = o.out.split(u'\n', Qt::SkipEmptyParts);
        // The test doesn't rely on the tool's output order, so both sides are compared sorted.
        lines.sort();
        EXPECT_EQ(lines, c.lines) << c.args.join(u' ').toStdString();
    }
    const ToolOutcome info = runTool({QStringLiteral("info"), f});
    // The table still holds its three loaded rows after every search, including the one whose
    // value looks like a DELETE statement.
    EXPECT_TRUE(info.out.startsWith(QStringLiteral("AB_DATA  3"))) << info.out.toStdString();
}

} // namespace

namespace {

// Each command explains itself; a wrong argument is named before the usage.
TEST(NomerixDb, HelpVersionAndClearErrors) {
    struct Case {
        QStringList args;
        int exitCode;
        QString expected; // in standard output for 0, in standard error otherwise
    };
    // Every case that names f fails on its arguments, so this relative path is only text and no
    // file is made in the working directory.
    const QString f = QStringLiteral("x.mdb");
    // Each error names the program, the command and the wrong argument. The cases are an unknown
    // option, a missing --rows, a bad --rows value with its allowed range, a wrong argument count,
    // and an unknown command.
    const Case cases[] = {
        {{QStringLiteral("--version")}, 0, QStringLiteral("nomerix-db 1.0")},
        {{QStringLiteral("--help")}, 0, QStringLiteral("nomerix-db load FILE TSV")},
        {{QStringLiteral("sample"), QStringLiteral("--help")},
         0,
         QStringLiteral("Использование: nomerix-db sample FILE --rows N [--seed S]")},
        {{QStringLiteral("help"), QStringLiteral("search")}, 0, QStringLiteral("--strict")},
        {{QStringLiteral("search"), f, QStringLiteral("--colour"), QStringLiteral("red")},
         2,
         QStringLiteral("nomerix-db: search: неизвестный ключ colour")},
        {{QStringLiteral("sample"), f}, 2, QStringLiteral("nomerix-db: sample: не задан ключ --rows N")},
        {{QStringLiteral("sample"), f, QStringLiteral("--rows"), QStringLiteral("many")},
         2,
         QStringLiteral("--rows: нужно целое число от 0 до 20000000, а дано «many»")},
        {{QStringLiteral("load"), f}, 2, QStringLiteral("load: ожидается FILE TSV, а дано аргументов: 1")},
        {{QStringLiteral("frobnicate")}, 2, QStringLiteral("nomerix-db: нет команды «frobnicate»")},
    };
    for (const Case& c : cases) {
        const ToolOutcome o = runTool(c.args);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.args.join(u' ').toStdString();
        // Both streams go into the failure report, so a message written to the wrong stream shows
        // up there.
        EXPECT_TRUE((c.exitCode == 0 ? o.out : o.err).contains(c.expected))
            << c.args.join(u' ').toStdString() << "\n"
            << o.out.toStdString() << o.err.toStdString();
    }
}

} // namespace
