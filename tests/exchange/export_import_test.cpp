/*
 * Tests the TXT export and import of the exchange room end to end on a throwaway directory. Each
 * test queues the operator's answers on the scripted port in the order the command asks for them.
 * It then runs exportResult, importRecords or copyToClipboard and checks the file bytes, the
 * stored rows, the texts and icons of the boxes, the change log and the progress totals.
 * storedRows reads every AB_DATA row back through a fresh query, so two directories can be
 * compared whatever order their rows went in. answerImport queues the answers an import needs up
 * to and including the first-line question.
 */
#include "exchange_fixture.h"

#include "exchange/import_file.h"
#include "store/statement.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using Port = store::OperatorPort;

// Captions the boxes must carry. The import caption is checked on every box an import shows.
const QString kExportCaption = QStringLiteral("Экспорт в TXT файл");
const QString kImportCaption = QStringLiteral("Импорт записей из txt файла");

// Produces the exact bytes the export writes when every character fits Windows-1251. No byte-order
// mark is added.
QByteArray cp1251(const QString& s) {
    QStringEncoder e("windows-1251");
    return e(s);
}

// The rows are given out of TEL order so the export's ordering shows. The second name keeps its
// surrounding spaces. The third record has only a number, so every other column is null.
std::vector<TestRecord> sampleRows() {
    return {
        {QStringLiteral("223344"), QStringLiteral("Иванов И.И."), QStringLiteral("ул."),
         QStringLiteral("Ленина"), QStringLiteral("5"), QStringLiteral("12")},
        {QStringLiteral("112233"), QStringLiteral(" Петров П.П. "), QStringLiteral("пр."),
         QStringLiteral("Мира"), QStringLiteral("1а"), QString()},
        {QStringLiteral("334455"), QString(), QString(), QString(), QString(), QString()},
    };
}

// Every AB_DATA row as six texts (missing values empty), in TEL, FIO order.
using Rows = std::vector<std::vector<std::string>>;

// Orders by TEL and then FIO so the order is fully fixed for comparison. Each field is read as
// text, so a null shows as an empty string.
Rows storedRows(ExchangeFixture& f) {
    store::Query q(f.database);
    q.setSql({store::SqlText(store::baseStatement()),
              store::SqlText(QStringLiteral("ORDER BY AB_DATA.TEL, AB_DATA.FIO"))});
    q.open();
    Rows rows;
    for (q.first(); !q.eof(); q.next()) {
        std::vector<std::string> r;
        for (const QString& field : store::abDataFields())
            r.push_back(q.text(field).toStdString());
        rows.push_back(r);
    }
    return rows;
}

// Answers the import's questions: no backup, no help, the file, then whether the first line is a
// record.
void answerImport(ScriptedOperator& port, const QString& file, bool firstLineIsRecord) {
    // The first two Cancels decline the backup and the help.
    port.answer(Port::Cancel);
    port.answer(Port::Cancel);
    port.answerFile(file);
    // Ok takes the first line as a record. Cancel treats it as a header and skips it.
    port.answer(firstLineIsRecord ? Port::Ok : Port::Cancel);
}

// Checks the exact bytes: a header line, rows in TEL order, tabs between values, a single space
// for each null and CRLF after every line. Also checked: one file dialog with the default name,
// three log lines, the box asking about viewing the result with Cancel as its default, the
// document opened after Ok, the query back on record 0, one bar of 3, and the bar hidden with an
// empty status at the end.
TEST(Export, WritesTheFileInTheQueryOrderWithTheHeaderNullsAndLineEnds) {
    ExchangeFixture f(sampleRows());
    // Moves off the first row, so the recNo check afterwards shows that the export leaves the
    // query on its first record.
    f.query.moveTo(2);
    const QString out = f.path(QStringLiteral("Nomerix.txt"));
    f.port.answerFile(out);
    f.port.answer(Port::Ok);
    f.room.exportResult();

    // The spaces around the second name are written as stored. The third row is a number followed
    // by five single spaces, one for each null.
    const QByteArray expected = cp1251(QStringLiteral("Tel\tFio\tId_Ul\tUl\tDom\tKv\r\n"
                                                      "112233\t Петров П.П. \tпр.\tМира\t1а\t \r\n"
                                                      "223344\tИванов И.И.\tул.\tЛенина\t5\t12\r\n"
                                                      "334455\t \t \t \t \t \r\n"));
    EXPECT_EQ(fileBytes(out), expected);
    ASSERT_EQ(f.port.fileDialogs.size(), 1);
    const Port::FileDialog& d = f.port.fileDialogs[0];
    EXPECT_EQ(d.title, kExportCaption);
    EXPECT_EQ(d.folder, f.db.folder());
    EXPECT_EQ(d.fileName, QStringLiteral("Nomerix.txt"));
    EXPECT_EQ(d.filters, QStringList{QStringLiteral("Text files (*.txt)")});
    EXPECT_EQ(f.logLines(), (QStringList{QStringLiteral("- Save Records to txt: 13.12.2026 10:20:30"),
                                         QStringLiteral("Сохранение записей в файл - ") +
                                             QDir::toNativeSeparators(out) + u'.',
                                         QStringLiteral("Всего: 3 шт.")}));
    ASSERT_EQ(f.port.boxes().size(), 1);
    EXPECT_EQ(f.port.boxes()[0].text,
              QStringLiteral("Экспортировано записей:  3 шт.\r\nПросмотреть результаты экспорта?"));
    EXPECT_EQ(f.port.boxes()[0].defaultButton, Port::Cancel);
    EXPECT_EQ(f.port.openedDocuments, QStringList{out});
    EXPECT_EQ(f.query.recNo(), 0);
    EXPECT_EQ(f.progress.totals, std::vector<qint64>{3});
    EXPECT_TRUE(
        f.progress.statuses.contains(QStringLiteral("Экспортирую, приложение временно неактивно...")));
    EXPECT_FALSE(f.progress.shown);
    EXPECT_EQ(f.progress.statuses.last(), QString());
}

// The filter drops 223344 and the order is descending, so the rows must be 334455 and then 112233.
// Four pieces are the header, two rows and the empty text after the final CRLF.
TEST(Export, KeepsTheFilterAndTheDescendingOrderOfTheResult) {
    ExchangeFixture f(sampleRows());
    f.openMain(QStringLiteral("ORDER BY AB_DATA.TEL DESC"), QStringLiteral("AB_DATA.TEL <> '223344'"));
    const QString out = f.path(QStringLiteral("o.txt"));
    f.port.answerFile(out);
    f.room.exportResult();
    // Latin-1 decoding is enough here because only the leading digits are compared.
    const QStringList lines = QString::fromLatin1(fileBytes(out)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("334455")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("112233")));
}

// An open but empty result gives an error box. A closed query gives a warning box. Neither case
// reaches the file dialog.
TEST(Export, RefusesAClosedOrEmptyResultAndACancelledDialog) {
    ExchangeFixture f({});
    f.room.exportResult();
    f.query.close();
    f.room.exportResult();
    EXPECT_EQ(f.port.texts(),
              (QStringList{
                  QStringLiteral("Нет данных для экспортирования."),
                  QStringLiteral("Выполните запрос, чтобы данные можно было экспортировать в TXT-формат.")}));
    EXPECT_EQ(f.port.boxes()[0].icon, Port::Icon::Error);
    EXPECT_EQ(f.port.boxes()[1].icon, Port::Icon::Warning);
    EXPECT_TRUE(f.port.fileDialogs.isEmpty());

    ExchangeFixture g(sampleRows());
    // A dialog answered with no file ends the export without any box or log line.
    g.port.answerFile(std::nullopt);
    g.room.exportResult();
    EXPECT_TRUE(g.port.boxes().isEmpty());
    EXPECT_TRUE(g.logLines().isEmpty());
}

// With logging off, four CRLFs are the header and three rows. No question is asked and no log file
// is created.
TEST(Export, WithLoggingOffWritesNoLogAndAsksNothing) {
    ExchangeFixture f(sampleRows(), true);
    const QString out = f.path(QStringLiteral("n.txt"));
    f.port.answerFile(out);
    f.room.exportResult();
    EXPECT_EQ(fileBytes(out).count("\r\n"), 4);
    EXPECT_TRUE(f.port.boxes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f.log.fileName()));
}

// A tab, a CR and an LF inside a value each become one space, so "a\tb\r\nc" is written as "a b
// c". Plain ASCII gets no byte-order mark.
TEST(Export, ValuesWithTabsAndLineBreaksStayOneLineAndForeignCharactersSwitchToUtf8) {
    ExchangeFixture f({{QStringLiteral("1"), QStringLiteral("a\tb\r\nc"), {}, {}, {}, {}}});
    const QString out = f.path(QStringLiteral("t.txt"));
    f.port.answerFile(out);
    f.room.exportResult();
    EXPECT_EQ(fileBytes(out), QByteArray("Tel\tFio\tId_Ul\tUl\tDom\tKv\r\n1\ta b  c\t \t \t \t \r\n"));

    // Ł and ✓ are not in Windows-1251, so the whole file switches to UTF-8 with a byte-order mark.
    // Ё, which the code page has, is then written in UTF-8 as well.
    ExchangeFixture g({{QStringLiteral("1"), QStringLiteral("Łukasz ✓ Ёж"), {}, {}, {}, {}}});
    g.port.answerFile(out);
    g.room.exportResult();
    EXPECT_EQ(fileBytes(out), QByteArray("\xEF\xBB\xBF") + QStringLiteral("Tel\tFio\tId_Ul\tUl\tDom\tKv\r\n"
                                                                          "1\tŁukasz ✓ Ёж\t \t \t \t \r\n")
                                                               .toUtf8());
}

// Export, then import the file into an empty directory: the same rows come back, whatever the
// encoding and the line ends of the file.
TEST(RoundTrip, ExportedRowsComeBackForEveryEncodingAndLineEnd) {
    // The first set fits Windows-1251. The second needs UTF-8 and carries a value that looks like
    // SQL, which must come back as plain text.
    const std::vector<std::pair<const char*, std::vector<TestRecord>>> sets{
        {"cp1251", sampleRows()},
        {"utf8",
         {{QStringLiteral("5"), QStringLiteral("Gößl ✓"), QStringLiteral("ул."), QStringLiteral("Ёлочная"),
           QStringLiteral("7"), QStringLiteral("8")},
          {QStringLiteral("6"), QStringLiteral("'); DROP TABLE AB_DATA;--"), {}, {}, {}, {}}}},
    };
    for (const auto& [name, rows] : sets) {
        // Each file is imported with CRLF, LF alone and CR alone as its line ends.
        for (const QByteArray& lineEnd : {QByteArray("\r\n"), QByteArray("\n"), QByteArray("\r")}) {
            SCOPED_TRACE(std::string(name) + " line end " + QByteArray::number(lineEnd.size()).toStdString() +
                         (lineEnd == "\r" ? " CR" : ""));
            ExchangeFixture from(rows);
            const QString out = from.path(QStringLiteral("rt.txt"));
            from.port.answerFile(out);
            from.port.answer(Port::Cancel);
            from.room.exportResult();
            QByteArray bytes = fileBytes(out);
            EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), std::string(name) == "utf8");
            // The export always writes CRLF, so its line ends are rewritten to the case's line end
            // before import.
            bytes.replace("\r\n", lineEnd);

            ExchangeFixture to({});
            const QString in = to.path(QStringLiteral("in.txt"));
            writeBytes(in, bytes);
            // Cancel at the first-line question skips the exported header.
            answerImport(to.port, in, false);
            to.port.answer(Port::Cancel); // keep the file
            to.room.importRecords({});
            // Equal stored rows mean that a null exported as a single space comes back empty,
            // while the spaces around a real name survive.
            EXPECT_EQ(storedRows(to), storedRows(from));
            EXPECT_EQ(fileBytes(in), bytes) << "the import file is never written";
        }
    }
}

// Both Ok answers accept the backup and the help, so each callback runs once, and the refresh runs
// once at the end. The first line has eight fields, and the two after the sixth are ignored. The
// second line's values are cut to their field widths: 1234567890 becomes 12345678 and 123456
// becomes 12345. Those are the two cut values counted in the message. A name of one space is
// stored empty. The file is deleted after the final Ok.
TEST(Import, AddsTheLinesLogsCountsRefreshesAndOffersToDeleteTheFile) {
    ExchangeFixture f({});
    const QString in = f.path(QStringLiteral("imp.txt"));
    writeBytes(in, cp1251(QStringLiteral("1\tА\tул.\tБ\t1\t2\t7th\t8th\r\n"
                                         "1234567890\t \t\tЩ\t123456\t1\r\n")));
    int backups = 0, helps = 0, refreshes = 0;
    f.port.answer(Port::Ok);
    f.port.answer(Port::Ok);
    f.port.answerFile(in);
    f.port.answer(Port::Ok); // the first line is a record
    f.port.answer(Port::Ok); // delete the file
    // The backup callback returns true, so the backup counts as made.
    f.room.importRecords({[&] { return ++backups > 0; }, [&] { ++helps; },
                          [&] {
                              ++refreshes;
                          }});

    EXPECT_EQ(backups, 1);
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(storedRows(f), (Rows{
                                 {"1", "А", "ул.", "Б", "1", "2"},
                                 {"12345678", "", "", "Щ", "12345", "1"},
                             }));
    // Import writes only AB_DATA, and the other table stays empty.
    EXPECT_EQ(f.db.count(QStringLiteral("AB_TIZM")), 0);
    const QStringList texts = f.port.texts();
    ASSERT_EQ(texts.size(), 6);
    EXPECT_EQ(texts[0],
              QStringLiteral("Создать резервную копию базы данных?\r\n\"Ok\" - Создать,\r\n\"Отмена\" - Не "
                             "создавать."));
    EXPECT_EQ(texts[2],
              QStringLiteral("Внимание! Просмотрите содержимое первой строки.\r\nПервая строка файла: "
                             "1\tА\tул.\tБ\t1\t2\t7th\t8th"));
    EXPECT_EQ(texts[4], QStringLiteral("Добавлено записей в количестве: 2 шт.\r\nОбрезано по ширине поля "
                                       "значений: 2 шт."));
    EXPECT_EQ(texts[5],
              QStringLiteral("Удалить файл импорта?\r\n\"Ok\" - Удалить,\r\n\"Отмена\" - Не удалять."));
    for (const auto& box : f.port.boxes())
        EXPECT_EQ(box.caption, kImportCaption);
    EXPECT_FALSE(QFileInfo::exists(in));
    EXPECT_EQ(f.logLines(), (QStringList{QStringLiteral("- Add Records from txt: 13.12.2026 10:20:30"),
                                         QStringLiteral("Файл: ") + QDir::toNativeSeparators(in),
                                         QStringLiteral("Добавлено записей в количестве: 2 шт.")}));
    ASSERT_EQ(f.port.fileDialogs.size(), 1);
    EXPECT_EQ(f.port.fileDialogs[0].title, QStringLiteral("Импортировать из файла"));
    // One bar whose maximum is the file's two lines.
    EXPECT_EQ(f.progress.totals, std::vector<qint64>{2});
}

// Files that stop the import: what was added before the bad line stays, the message names the
// line and the count, the result is refreshed.
TEST(Import, BadLinesStopWithTheLineAndTheCount) {
    // Each case records the rows that stay added before the bad line, and the whole message shown.
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 added;
        QString message;
    };
    // The empty-file wording also starts the message for an empty line in the middle of a file.
    const QString empty =
        QStringLiteral("Файл не содержит строк для импорта\r\nили первая строка не содержит "
                       "записей\r\nИсправьте ошибки в файле!");
    // Traced: an empty second line stops after one row. A second line of two fields stops after
    // one row. A first line of five or one fields adds nothing. A NUL byte on the second line
    // stops after the first row.
    const std::vector<Case> cases{
        {"empty line inside", "1\ta\tb\tc\td\te\r\n\r\n2\ta\tb\tc\td\te\r\n", 1,
         empty + QStringLiteral("\r\nСтрока 2 пустая.\r\nДобавлено записей: 1 шт.")},
        {"too few fields", "1\ta\tb\tc\td\te\n2\ta\n", 1,
         QStringLiteral(
             "Строка 2: полей 2, а нужно не меньше 6.\r\nДобавлено записей: 1 шт.\r\nИсправьте ошибки в "
             "файле!")},
        {"five fields", "1\ta\tb\tc\td\r\n", 0,
         QStringLiteral(
             "Строка 1: полей 5, а нужно не меньше 6.\r\nДобавлено записей: 0 шт.\r\nИсправьте ошибки в "
             "файле!")},
        {"one field", "garbage\n", 0,
         QStringLiteral(
             "Строка 1: полей 1, а нужно не меньше 6.\r\nДобавлено записей: 0 шт.\r\nИсправьте ошибки в "
             "файле!")},
        {"NUL byte", QByteArray("1\ta\tb\tc\td\te\n2\ta\0b\tc\td\te\tf\n", 29), 1,
         QStringLiteral(
             "Строка 2: строка содержит нулевой байт (файл не текстовый?).\r\nДобавлено записей: 1 "
             "шт.\r\nИсправьте ошибки в файле!")},
    };
    // Each case uses a fresh directory. The refresh runs once even when the import stops, and a
    // stopped import writes no log line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExchangeFixture f({});
        const QString in = f.path(QStringLiteral("bad.txt"));
        writeBytes(in, c.bytes);
        answerImport(f.port, in, true);
        int refreshes = 0;
        f.room.importRecords({{}, {}, [&] {
                                  ++refreshes;
                              }});
        EXPECT_EQ(f.db.count(QStringLiteral("AB_DATA")), c.added);
        EXPECT_EQ(refreshes, 1);
        EXPECT_EQ(f.port.texts().last(), c.message);
        EXPECT_EQ(f.port.boxes().last().icon, Port::Icon::Error);
        EXPECT_TRUE(f.logLines().isEmpty());
    }
}

// Files that import: trailing empty lines, a byte-order mark, a final Ctrl+Z, Windows-1251 that is
// not UTF-8, a value that looks like SQL.
TEST(Import, ReadsEncodingsAndIgnoresEmptyLinesAtTheEnd) {
    // Files that import in full. Trailing empty lines and a final tab are dropped. An empty sixth
    // value stays empty. A byte-order mark and a final Ctrl+Z are removed, but a Ctrl+Z inside a
    // value is kept. Bytes without a mark that are not valid UTF-8 are read as Windows-1251, so a
    // lone 0xD0 becomes Р. An SQL-like value is stored verbatim.
    struct Case {
        const char* name;
        QByteArray bytes;
        Rows rows;
    };
    const std::vector<Case> cases{
        {"trailing empty lines", "1\ta\tb\tc\td\te\r\n\r\n\n", {{"1", "a", "b", "c", "d", "e"}}},
        {"an empty last value, and the clipboard's tab at the end",
         "1\ta\tb\tc\td\t\n2\ta\tb\tc\td\te\t\r\n",
         {{"1", "a", "b", "c", "d", ""}, {"2", "a", "b", "c", "d", "e"}}},
        {"UTF-8 mark and Ctrl+Z",
         "\xEF\xBB\xBF"
         "1\t\xD0\xAF\tb\tc\td\te\r\n\x1A",
         {{"1", "Я", "b", "c", "d", "e"}}},
        {"Windows-1251", "1\t\xDF\xE1\tb\tc\td\te", {{"1", "Яб", "b", "c", "d", "e"}}},
        {"invalid UTF-8 is Windows-1251", "1\t\xD0\tb\tc\td\te\n", {{"1", "Р", "b", "c", "d", "e"}}},
        {"SQL as a value",
         "1\t'); DROP TABLE AB_DATA;--\tb\tc\td\te\n",
         {{"1", "'); DROP TABLE AB_DATA;--", "b", "c", "d", "e"}}},
        {"Ctrl+Z inside a value",
         "1\ta\x1A"
         "b\tb\tc\td\te\n",
         {{"1",
           "a\x1A"
           "b",
           "b", "c", "d", "e"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExchangeFixture f({});
        const QString in = f.path(QStringLiteral("good.txt"));
        writeBytes(in, c.bytes);
        answerImport(f.port, in, true);
        // Cancel keeps the file after the import.
        f.port.answer(Port::Cancel);
        f.room.importRecords({});
        EXPECT_EQ(storedRows(f), c.rows);
        // The count message comes second to last, just before the delete question. value() gives
        // an empty text if there are fewer than two texts, so the check fails rather than
        // crashing.
        EXPECT_EQ(f.port.texts().value(f.port.texts().size() - 2),
                  QStringLiteral("Добавлено записей в количестве: ") + QString::number(c.rows.size()) +
                      QStringLiteral(" шт."));
    }
}

// A file without a record is the empty-file error whatever its bytes: nothing added, no count, no
// log line, no offer to delete it.
TEST(Import, AFileWithoutARecordIsTheEmptyFileError) {
    // A line of real text is shown and the header question is asked. Cancel there leaves no
    // record. Files made of nothing but line ends or a mark never reach that question.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool firstLineAsked; // the first line is shown and the header question asked
    };
    const std::vector<Case> cases{
        {"no byte", {}, false},
        {"a line end", "\r\n", false},
        {"line ends", "\n\r\n\r", false},
        {"a byte-order mark and a line end", "\xEF\xBB\xBF\r\n", false},
        {"the header alone, left out", "Tel\tFio\tId_Ul\tUl\tDom\tKv\r\n", true},
        {"the header alone without a line end, left out", "Tel\tFio\tId_Ul\tUl\tDom\tKv", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExchangeFixture f({});
        const QString in = f.path(QStringLiteral("nothing.txt"));
        writeBytes(in, c.bytes);
        if (c.firstLineAsked) {
            answerImport(f.port, in, false);
        } else {
            f.port.answer(Port::Cancel);
            f.port.answer(Port::Cancel);
            f.port.answerFile(in);
        }
        int refreshes = 0;
        f.room.importRecords({{}, {}, [&] {
                                  ++refreshes;
                              }});
        // Two more texts are shown when the first line is shown and the question asked.
        EXPECT_EQ(f.port.texts().size(), c.firstLineAsked ? 5 : 3) << f.port.texts().join(u'|').toStdString();
        EXPECT_EQ(f.port.texts().last(),
                  QStringLiteral("Файл не содержит записей!\r\nОперация импорта отменена."));
        EXPECT_EQ(f.port.boxes().last().icon, Port::Icon::Error);
        EXPECT_EQ(f.db.count(QStringLiteral("AB_DATA")), 0);
        EXPECT_TRUE(f.logLines().isEmpty());
        // The file is neither deleted nor offered for deletion, so its bytes are unchanged.
        EXPECT_EQ(fileBytes(in), c.bytes);
    }
}

// A file marked as UTF-8 by its byte-order mark is read as UTF-8 and checked line by line: the first
// line that is not UTF-8 stops the import, as it stops a load.
TEST(Import, AFileMarkedAsUtf8StopsAtTheFirstLineThatIsNot) {
    // The first line is valid UTF-8, and its 10-digit number is cut to 8. The second line is not
    // valid UTF-8. With the mark present, that line stops the import instead of being read as
    // Windows-1251. The third line is never added, and the message counts one added row and one
    // cut value.
    ExchangeFixture f({});
    const QString in = f.path(QStringLiteral("bom.txt"));
    writeBytes(in, "\xEF\xBB\xBF"
                   "1234567890\t\xD0\xAF\tb\tc\td\te\r\n2\t\xCF\xF0\xE8\tb\tc\td\te\r\n3\ta\tb\tc\td\te\r\n");
    answerImport(f.port, in, true);
    f.room.importRecords({});
    EXPECT_EQ(storedRows(f), (Rows{{"12345678", "Я", "b", "c", "d", "e"}}));
    EXPECT_EQ(f.port.texts().last(),
              QStringLiteral("Строка 2: текст не в кодировке UTF-8.\r\nДобавлено записей: 1 "
                             "шт.\r\nОбрезано по ширине поля значений: 1 шт.\r\nИсправьте "
                             "ошибки в файле!"));
    EXPECT_TRUE(f.logLines().isEmpty());
}

// A 20-million-byte line is shown cut to end in 1000 x's and an ellipsis. It is then refused as a
// line of one field.
TEST(Import, AHugeSingleLineIsCutInItsMessageAndRefused) {
    ExchangeFixture f({});
    const QString in = f.path(QStringLiteral("long.txt"));
    writeBytes(in, QByteArray(20'000'000, 'x') + "\n");
    answerImport(f.port, in, true);
    f.room.importRecords({});
    // texts[2] is the box showing the first line.
    const QString shown = f.port.texts()[2];
    EXPECT_TRUE(shown.endsWith(QString(1000, u'x') + u'…')) << shown.size();
    EXPECT_TRUE(f.port.texts().last().startsWith(QStringLiteral("Строка 1: полей 1, а нужно не меньше 6.")));
}

// On a read-only connection the engine refuses the insert. The count stays at the one existing
// row, so neither file line is kept. The refresh still runs, and the message starts with the
// engine error and ends by saying nothing was added.
TEST(Import, AnEngineFailureAddsNothingAtAll) {
    ExchangeFixture f({{QStringLiteral("9"), {}, {}, {}, {}, {}}});
    f.database.close();
    f.database.setSettings({f.db.file(), QStringLiteral("35"), false, true}); // read-only connection
    f.database.open();
    f.openMain(QString());
    const QString in = f.path(QStringLiteral("ro.txt"));
    writeBytes(in, "1\ta\tb\tc\td\te\n2\ta\tb\tc\td\te\n");
    answerImport(f.port, in, true);
    int refreshes = 0;
    f.room.importRecords({{}, {}, [&] {
                              ++refreshes;
                          }});
    EXPECT_EQ(f.db.count(QStringLiteral("AB_DATA")), 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(f.port.texts().last().startsWith(QStringLiteral("Ошибка базы данных при импорте: ")));
    EXPECT_TRUE(f.port.texts().last().endsWith(QStringLiteral("Записи из файла не добавлены.")));
}

// Imports lines "1 … n" with subscribers "Имя 1" … "Имя n" through the window's command, the file
// kept afterwards.
void importNumberedNames(ExchangeFixture& f, int n) {
    // Each line i reads "i, Имя i, ул., Улица, 1, 2", six fields ending in LF.
    QByteArray bytes;
    for (int i = 1; i <= n; ++i)
        bytes += QByteArray::number(i) + "\tИмя " + QByteArray::number(i) + "\tул.\tУлица\t1\t2\n";
    const QString in = f.path(QStringLiteral("big.txt"));
    writeBytes(in, bytes);
    answerImport(f.port, in, true);
    // Cancel keeps the file.
    f.port.answer(Port::Cancel);
    f.room.importRecords({});
}

// A large import rebuilds the indexes once; they are all there afterwards, and the rows are found
// through them.
TEST(Import, ALargeImportKeepsTheIndexes) {
    // 12000 imported rows plus the starting one make 12001. Reopening the database and counting
    // AB_DATA's entries in sqlite_master must find all 7 indexes after the rebuild.
    ExchangeFixture f({{QStringLiteral("0"), {}, {}, {}, {}, {}}});
    importNumberedNames(f, 12000);
    EXPECT_EQ(f.db.count(QStringLiteral("AB_DATA")), 12001);
    f.database.close();
    f.database.open();
    store::Query q(f.database);
    q.setSql(
        {store::SqlText(QStringLiteral("SELECT count(*) AS N FROM sqlite_master WHERE type = 'index' AND "
                                       "tbl_name = 'AB_DATA'"))});
    q.open();
    EXPECT_EQ(q.value(QStringLiteral("N")).toInt(), 7);
}

// So large an import is not named row by row in the file's change feed: the feed records the rows
// as replaced wholesale (a new identity), so another window copies the directory again and finds
// them, and rows written afterwards are named again one by one.
TEST(Import, ALargeImportRenewsTheChangeFeedInsteadOfNamingEachRow) {
    ExchangeFixture f({{QStringLiteral("0"), QStringLiteral("Петров"), {}, {}, {}, {}}});
    // Returns the number of feed rows, the FILE_ID of the feed's file row, and the number of
    // triggers whose names start with NX_FEED_. If the file row is missing it returns -1, empty
    // and -1.
    const auto feedState = [&f] {
        store::Statement s(
            f.database.handle(),
            QStringLiteral("SELECT (SELECT count(*) FROM NX_FEED), FILE_ID, (SELECT count(*) FROM"
                           " sqlite_master WHERE type = 'trigger' AND substr(name, 1, 8) = 'NX_FEED_')"
                           " FROM NX_FEED_FILE"));
        return s.step() ? std::tuple{s.integer(0), s.text(1), s.integer(2)}
                        : std::tuple{qint64(-1), QString(), qint64(-1)};
    };
    // A second Database on the same settings acts as another window. otherFinds reads its result
    // to the end so recordCount is the full match count.
    store::Database other;
    other.setSettings(f.database.settings());
    const auto otherFinds = [&other](const QString& text) {
        store::Query q(other);
        q.setSql({store::SqlText(store::baseStatement()), store::SqlText(QStringLiteral("WHERE ")),
                  store::SqlText(QStringLiteral("(AB_DATA.FIO LIKE ")) + store::SqlText::value(text) +
                      store::SqlText(QStringLiteral(")"))});
        q.open();
        q.last();
        return q.recordCount();
    };
    ASSERT_EQ(otherFinds(QStringLiteral("*петров*")), 1); // its copy is made
    f.database.open();
    const auto [rowsBefore, identityBefore, triggersBefore] = feedState();
    ASSERT_EQ(triggersBefore, 4);

    importNumberedNames(f, 12000);
    ASSERT_EQ(f.db.count(QStringLiteral("AB_DATA")), 12001);
    // After the import the feed holds no rows, FILE_ID has changed and the four triggers remain.
    const auto [rowsAfter, identityAfter, triggersAfter] = feedState();
    EXPECT_EQ(rowsAfter, 0);
    EXPECT_NE(identityAfter, identityBefore);
    EXPECT_EQ(triggersAfter, 4);
    // Names containing 1199 are Имя 1199 and Имя 11990 to 11999, so 11 rows.
    EXPECT_EQ(otherFinds(QStringLiteral("*имя 1199*")), 11); // 1199 and 11990 … 11999
    // A single insert after the import adds exactly one feed row, and the other connection finds
    // it.
    f.db.exec(QStringLiteral("INSERT INTO AB_DATA (TEL, FIO) VALUES ('x', 'Сидоров')"));
    EXPECT_EQ(std::get<0>(feedState()), 1);
    EXPECT_EQ(otherFinds(QStringLiteral("*сидоров*")), 1);
}

// A file of several megabytes is read in steps (its pages let go behind the reading): a character
// split by a step's end is read whole, so a UTF-8 file stays UTF-8, and every line comes in once,
// in either encoding.
TEST(Import, AFileReadInStepsComesInWhole) {
    // A step is 4 MiB, 4194304 bytes. The file grows past two steps plus 1000 bytes, so the
    // reading crosses at least two step ends.
    constexpr qsizetype kStep = qsizetype(4) << 20;
    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "Windows-1251");
        ExchangeFixture f({});
        // The first value of the first line is padded until the byte at the first step's end is
        // the second byte of a Cyrillic character (in UTF-8).
        QByteArray bytes;
        int lines = 0;
        // Each extra 'a' in the first line shifts every later byte by one. Padding continues until
        // the byte at the step's end is a UTF-8 continuation byte, whose top two bits are 10. A
        // Windows-1251 file needs no padding and stops at pad 0.
        for (int pad = 0; pad < 16; ++pad) {
            bytes.clear();
            lines = 0;
            while (bytes.size() < 2 * kStep + 1000) {
                ++lines;
                const QString text = QString::number(lines) + QStringLiteral("\t") +
                                     QString(lines == 1 ? pad : 0, u'a') +
                                     QStringLiteral("Щукина Ж.Э.\tул.\tЁлочная\t1\t2\r\n");
                bytes += utf8 ? text.toUtf8() : cp1251(text);
            }
            if (!utf8 || (uchar(bytes.at(kStep)) & 0xC0) == 0x80)
                break;
        }
        // Fails the test outright if no padding up to 15 put a continuation byte at the step's
        // end.
        ASSERT_TRUE(!utf8 || (uchar(bytes.at(kStep)) & 0xC0) == 0x80);
        const QString in = f.path(QStringLiteral("big.txt"));
        writeBytes(in, bytes);
        answerImport(f.port, in, true);
        f.port.answer(Port::Cancel);
        f.room.importRecords({});
        // Every line must arrive once, and every row must hold the full name, street and flat. A
        // character broken at a step's end would spoil one of them or switch the file's encoding.
        EXPECT_EQ(f.db.count(QStringLiteral("AB_DATA")), lines);
        store::Statement rows(
            f.database.handle(),
            QStringLiteral("SELECT count(*) FROM AB_DATA WHERE instr(FIO, 'Щукина Ж.Э.') > 0"
                           " AND UL = 'Ёлочная' AND KV = '2'"));
        ASSERT_TRUE(rows.step());
        EXPECT_EQ(rows.integer(0), lines);
    }
}

} // namespace

// The help's topic on import tells what the import does: a value is cut to its field's width and
// the final message counts the cut values; a short or empty line stops the import (nothing is
// skipped).
TEST(Import, TheHelpSaysWhatTheImportDoes) {
    // Takes the help topic from its bold title up to the next closing paragraph tag, with
    // whitespace collapsed. It must contain each listed phrase and must not contain the phrase
    // about lines not loading.
    const QString help = QString::fromUtf8(fileBytes(QStringLiteral(NOMERIX_HELP_FILE)));
    const qsizetype from = help.indexOf(QStringLiteral("<b>Импорт из txt файла</b>"));
    ASSERT_GE(from, 0);
    const QString topic = help.mid(from, help.indexOf(QStringLiteral("</p>"), from) - from).simplified();
    for (const char* said : {"обрезается по его ширине", "телефон — 8 знаков", "сколько значений обрезано",
                             "меньше шести полей, останавливает импорт", "записи выше неё уже добавлены"})
        EXPECT_TRUE(topic.contains(QString::fromUtf8(said))) << said << "\n" << topic.toStdString();
    EXPECT_FALSE(topic.contains(QStringLiteral("не загружаются")));
}

// OK at "Просмотреть результаты экспорта?" on a desktop without a program for the file: the
// operator is told that the file could not be opened.
TEST(Export, AFileNoProgramCanOpenIsReported) {
    // With documentsOpen false the port records the attempt to open the file but fails it. That
    // failure gives a second box, an error under the export caption, naming the file.
    ExchangeFixture f(sampleRows());
    f.port.documentsOpen = false;
    const QString out = f.path(QStringLiteral("Nomerix.txt"));
    f.port.answerFile(out);
    f.port.answer(Port::Ok);
    f.room.exportResult();
    EXPECT_EQ(f.port.openedDocuments, QStringList{out});
    ASSERT_EQ(f.port.boxes().size(), 2);
    EXPECT_EQ(f.port.boxes()[1].text,
              QStringLiteral("Не удалось открыть файл «%1»: нет программы для его просмотра.").arg(out));
    EXPECT_EQ(f.port.boxes()[1].caption, QStringLiteral("Экспорт в TXT файл"));
    EXPECT_EQ(f.port.boxes()[1].icon, Port::Icon::Error);
}

// The clipboard's warning quotes the rows of the result, not those of the whole directory.
TEST(Clipboard, TheWarningQuotesTheResultsOwnCount) {
    // 40 records numbered 500000 to 500039. The filter LIKE '50000*' keeps 500000 to 500009, so
    // the warning must quote 10 and not 40.
    std::vector<TestRecord> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({QString::number(500000 + i), QStringLiteral("Абонент"), {}, {}, {}, {}});
    ExchangeFixture f(many);
    f.openMain(QStringLiteral("ORDER BY AB_DATA.TEL ASC"), QStringLiteral("AB_DATA.TEL LIKE '50000*'"));
    f.port.answer(Port::Cancel);
    // Cancel at the warning means nothing is copied, so the callback fails the test if it is ever
    // called.
    f.room.copyToClipboard({}, false, [](const QString&) { ADD_FAILURE() << "nothing is copied"; });
    ASSERT_EQ(f.port.texts().size(), 1);
    EXPECT_TRUE(f.port.texts()[0].startsWith(QStringLiteral("Внимание!\r\nНайдено записей: 10.\r\n")))
        << f.port.texts()[0].toStdString();
}
