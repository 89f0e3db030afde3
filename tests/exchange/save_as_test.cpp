/*
 * Tests that saving the grid's rows in each of six formats gives files that outside readers read
 * back as the same table: Python's csv and html.parser, libfreexl, unzip and unrtf. Each test
 * builds an ExchangeFixture from test records. It primes the fixture's port with the file and
 * filter the dialog will return (answerFile) and with the answer to the next question (answer).
 * Only then does it call room.saveSelection or room.copyToClipboard. Results are read from disk or
 * the clipboard, and the messages shown are read from port.texts(). Filter indexes follow the
 * dialog's filter list: 0 txt, 1 csv, 2 htm, 3 rtf, 4 xls, 5 xlsx.
 */
#include "exchange_fixture.h"

#include "exchange/output.h"
#include "exchange/row_source.h"
#include "exchange/table_file.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <optional>

#include <freexl.h>

#include <gtest/gtest.h>

namespace {

using Port = store::OperatorPort;
using Table = std::vector<std::vector<std::string>>;

// Values chosen to stress every writer: quotes, commas, markup with an entity, RTF braces and
// backslash, an embedded line break, ✓ (which Windows-1251 lacks, per the check below) and an
// empty last field.
std::vector<TestRecord> rows() {
    return {
        {QStringLiteral("112233"), QStringLiteral("Петров, \"Пётр\" <b>&amp;</b>"), QStringLiteral("пр."),
         QStringLiteral("Мира {1}\\"), QStringLiteral("1а"), QString()},
        {QStringLiteral("223344"), QStringLiteral("Gößl ✓ line\nbreak"), QStringLiteral("ул."),
         QStringLiteral("Ленина"), QStringLiteral("5"), QStringLiteral("12")},
    };
}

// The titles row, then the values of rows() as UTF-8, with the empty QString as "". The line break
// stays inside the cell here, while the txt and clipboard outputs make it a space.
Table expected() {
    return {
        {"Телефон", "Абонент", "Ул.", "Адрес", "Дом", "Кв."},
        {"112233", "Петров, \"Пётр\" <b>&amp;</b>", "пр.", "Мира {1}\\", "1а", ""},
        {"223344", "Gößl ✓ line\nbreak", "ул.", "Ленина", "5", "12"},
    };
}

// Runs a reader program and returns its standard output as UTF-8.
std::string runReader(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // Failures are recorded with EXPECT, so whatever output exists is still returned and the
    // comparison after it fails as well.
    EXPECT_TRUE(p.waitForFinished(60'000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
}

// Python's own parsers read the files back: the table as JSON rows.
Table readWithPython(const char* script, const QString& file) {
    const std::string json =
        runReader(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), file});
    // The script prints one row a line, cells separated by \x1f.
    Table table;
    std::string line;
    // Each \x1e ends a row, and the text gathered since the previous one is split at every \x1f.
    // For example, "a\x1fb\x1e" gives {"a","b"}, and a bare "\x1e" gives {""}. Text after the last
    // \x1e is dropped. These separators are used because the cells themselves contain commas, tabs
    // and line breaks.
    for (char c : json) {
        if (c == '\x1e') {
            std::vector<std::string> row;
            size_t from = 0;
            for (;;) {
                const size_t at = line.find('\x1f', from);
                // With at == npos, substr takes the rest of the line; otherwise it takes the at -
                // from characters before the separator.
                row.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
                if (at == std::string::npos)
                    break;
                from = at + 1;
            }
            table.push_back(row);
            line.clear();
        } else {
            line += c;
        }
    }
    return table;
}

// Strips a UTF-8 byte order mark and decodes as UTF-8 if the mark is there, else decodes as
// cp1251. newline='' lets csv keep a quoted line break inside its cell.
const char* kCsvReader = R"(
import csv, io, sys
raw = open(sys.argv[1], 'rb').read()
text = raw[3:].decode('utf-8') if raw.startswith(b'\xef\xbb\xbf') else raw.decode('cp1251')
for row in csv.reader(io.StringIO(text, newline='')):
    sys.stdout.write('\x1f'.join(row) + '\x1e')
)";

// A row starts at each tr, and a cell gathers all text between a td or th start and end tag.
// HTMLParser decodes character references by default, so cells come back as the literal
// "<b>&amp;</b>" only if the saved file escaped that markup.
const char* kHtmlReader = R"(
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(s):
        super().__init__(); s.rows = []; s.cell = None
    def handle_starttag(s, t, a):
        if t == 'tr': s.rows.append([])
        if t in ('td', 'th'): s.cell = ''
    def handle_endtag(s, t):
        if t in ('td', 'th'): s.rows[-1].append(s.cell); s.cell = None
    def handle_data(s, d):
        if s.cell is not None: s.cell += d
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read())
for r in p.rows: sys.stdout.write('\x1f'.join(r) + '\x1e')
)";

// libfreexl reads every sheet of an .xls file.
std::vector<Table> readXls(const QString& file) {
    // Returns one Table per worksheet. If the file cannot be opened, it records a failure and
    // returns none.
    std::vector<Table> sheets;
    const void* handle = nullptr;
    if (freexl_open(QFile::encodeName(file).constData(), &handle) != FREEXL_OK) {
        ADD_FAILURE() << "freexl cannot open the file";
        return sheets;
    }
    unsigned int count = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
    for (unsigned short s = 0; s < count; ++s) {
        EXPECT_EQ(freexl_select_active_worksheet(handle, s), FREEXL_OK);
        unsigned int rowCount = 0;
        unsigned short columns = 0;
        freexl_worksheet_dimensions(handle, &rowCount, &columns);
        Table t;
        for (unsigned int r = 0; r < rowCount; ++r) {
            std::vector<std::string> row;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                EXPECT_EQ(freexl_get_cell_value(handle, r, c, &cell), FREEXL_OK);
                // Only text and shared-string cells give their text; blanks, numbers and any other
                // type become "". Comparing against expected() therefore also checks that
                // telephone numbers were stored as text.
                row.push_back(cell.type == FREEXL_CELL_TEXT || cell.type == FREEXL_CELL_SST_TEXT
                                  ? std::string(cell.value.text_value)
                                  : std::string());
            }
            t.push_back(row);
        }
        sheets.push_back(t);
    }
    freexl_close(handle);
    return sheets;
}

// The cells of the first sheet of an .xlsx file, unzipped and read from its XML.
std::string xlsxSheetXml(const QString& file, int sheet) {
    // unzip -p writes the named archive member to standard output. Sheet numbering in the archive
    // starts at 1.
    return runReader(QStringLiteral("unzip"),
                     {QStringLiteral("-p"), file, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)});
}

// Replaces each decimal reference &#N; with code point N, for example &#1055; with П. Other text,
// named entities included, is copied unchanged.
std::string decodeReferences(const std::string& html) {
    QString text = QString::fromUtf8(html);
    static const QRegularExpression reference(QStringLiteral("&#(\\d+);"));
    QString out;
    qsizetype from = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        const char32_t c = m.captured(1).toUInt();
        out += QString::fromUcs4(&c, 1);
        from = m.capturedEnd();
    }
    out += text.mid(from);
    return out.toStdString();
}

// The grid's selection of both rows saved in one format.
QString saveAs(ExchangeFixture& f, int filter, const QString& name) {
    // Answers the dialog with this file and filter. {true, {}} saves every row of the result, as
    // the two data rows expected back show.
    f.port.answerFile(f.path(name), filter);
    f.room.saveSelection({true, {}});
    return f.path(name);
}

TEST(SaveAs, EachFormatIsReadBackByAnIndependentReader) {
    ExchangeFixture f(rows());
    const Table want = expected();

    const QString csv = saveAs(f, 1, QStringLiteral("list.csv"));
    EXPECT_EQ(readWithPython(kCsvReader, csv), want);
    // The file must be UTF-8 with a byte order mark because one value cannot be written in
    // Windows-1251.
    EXPECT_TRUE(fileBytes(csv).startsWith("\xEF\xBB\xBF")) << "✓ is not in Windows-1251";

    const QString htm = saveAs(f, 2, QStringLiteral("list.htm"));
    EXPECT_EQ(readWithPython(kHtmlReader, htm), want);

    const QString xls = saveAs(f, 4, QStringLiteral("list.xls"));
    const std::vector<Table> sheets = readXls(xls);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0], want);

    const QString xlsx = saveAs(f, 5, QStringLiteral("list.xlsx"));
    const std::string xml = xlsxSheetXml(xlsx, 1);
    // In the sheet XML, < > and & are escaped, so the value's own &amp; appears as &amp;amp;. Only
    // the part of the second value before its line break is searched for.
    for (const char* text : {"Телефон", "Петров, \"Пётр\" &lt;b&gt;&amp;amp;&lt;/b&gt;", "Gößl ✓", "Ленина"})
        EXPECT_NE(xml.find(text), std::string::npos) << text;
    // F2 is the Кв. cell of the first data row, whose value is empty, so no c element may be
    // written for it at all.
    EXPECT_EQ(xml.find("<c r=\"F2\""), std::string::npos) << "a missing value leaves its cell empty";

    const QString rtf = saveAs(f, 3, QStringLiteral("list.rtf"));
    const QByteArray rtfBytes = fileBytes(rtf);
    EXPECT_TRUE(rtfBytes.contains("\\'cf\\'e5\\'f2\\'f0\\'ee\\'e2")) << "Петров as \\'xx of Windows-1251";
    EXPECT_TRUE(rtfBytes.contains("\\u10003?")) << "✓ is outside the code page";
    // unrtf turns the \\'xx of the document's code page and the \\uN into character references.
    const std::string text =
        decodeReferences(runReader(QStringLiteral("unrtf"), {QStringLiteral("--html"), rtf}));
    // " {1}\\" coming back literally shows the braces and backslash were escaped rather than read
    // as RTF groups or control words.
    for (const char* t : {"Петров", "Мира", " {1}\\", "Ленина", "Телефон", "✓"})
        EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;

    const QString txt = saveAs(f, 0, QStringLiteral("list.txt"));
    // mid(3) skips the byte order mark. Cells are tab-separated, rows end in CRLF, and the
    // embedded line break becomes a space.
    EXPECT_EQ(QString::fromUtf8(fileBytes(txt).mid(3)),
              QStringLiteral("Телефон\tАбонент\tУл.\tАдрес\tДом\tКв.\r\n"
                             "112233\tПетров, \"Пётр\" <b>&amp;</b>\tпр.\tМира {1}\\\t1а\t\r\n"
                             "223344\tGößl ✓ line break\tул.\tЛенина\t5\t12\r\n"));
}

// The writers turn the values' UTF-8 into the file's bytes without a QString in between: the bytes
// are those the encoder gives for the same text, in both encodings, for Cyrillic, characters the
// code page lacks (in a surrogate pair too), line breaks made spaces, and bytes that are not UTF-8.
TEST(SaveAs, ValuesAreEncodedAsTheEncoderEncodesTheirText) {
    // Covers empty and ASCII text, Cyrillic with ё Ё and №, tabs and every line-break form, Latin
    // letters, ✓, a four-byte character that is a surrogate pair in UTF-16, truncated, stray and
    // overlong sequences, and a NUL kept by giving the length 13.
    const std::vector<std::string> values{
        "",
        "abc 123",
        "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 \xD1\x91\xD0\x81 \xE2\x84\x96",
        "tab\there\r\nand\rthere\n",
        "G\xC3\xB6\xC3\x9F\x6C",
        "\xE2\x9C\x93",
        "\xF0\x9F\x98\x80 emoji",
        "bad \xD0 byte",
        "cut \xE2\x9C",
        "\xC0\xAF overlong",
        std::string("nul \0 inside", 13)};
    for (const exchange::Encoding encoding : {exchange::Encoding::Windows1251, exchange::Encoding::Utf8}) {
        for (const bool oneLine : {true, false}) {
            for (const std::string& v : values) {
                SCOPED_TRACE(v);
                exchange::TextEncoder direct(encoding);
                exchange::TextEncoder viaText(encoding);
                // The reference path decodes through QString, optionally applies oneLine, then
                // encodes. append must give the same bytes straight from UTF-8 after the existing
                // "before " text, and must throw NeedsUnicode exactly when encode does.
                QString text = QString::fromUtf8(v.data(), qsizetype(v.size()));
                if (oneLine)
                    text = exchange::oneLine(v);
                std::optional<QByteArray> want;
                try {
                    want = viaText.encode(text);
                } catch (const exchange::NeedsUnicode&) {
                }
                std::string got = "before ";
                try {
                    direct.append(got, v, oneLine);
                    ASSERT_TRUE(want.has_value());
                    EXPECT_EQ(got, "before " + want->toStdString());
                } catch (const exchange::NeedsUnicode&) {
                    EXPECT_FALSE(want.has_value());
                }
            }
        }
    }
}

TEST(SaveAs, SelectedRowsComeInBookmarkOrder) {
    ExchangeFixture f(rows());
    // Descending telephone order lists 223344 first, yet the one selected bookmark saves 112233 as
    // the only row after the titles.
    f.openMain(QStringLiteral("ORDER BY AB_DATA.TEL DESC"));
    f.port.answerFile(f.path(QStringLiteral("sel.htm")), 2);
    f.room.saveSelection({false, {1}});
    const Table t = readWithPython(kHtmlReader, f.path(QStringLiteral("sel.htm")));
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1][0], "112233");
}

TEST(SaveAs, ExtensionRule) {
    // A name already ending in the extension, ignoring case, is kept even without a dot ("mycsv").
    // Otherwise a dot and the extension are appended, even after another extension ("book.xls"
    // becomes "book.xls.xlsx").
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        {"list", "csv", "list.csv"},         {"list.CSV", "csv", "list.CSV"},
        {"mycsv", "csv", "mycsv"},           {"a.txt", "csv", "a.txt.csv"},
        {"book.XLSX", "xlsx", "book.XLSX"},  {"book.xls", "xlsx", "book.xls.xlsx"},
        {"Абонтека", "htm", "Абонтека.htm"},
    };
    for (const auto& [name, ext, result] : cases)
        EXPECT_EQ(exchange::withExtension(QString::fromUtf8(name), QString::fromUtf8(ext)),
                  QString::fromUtf8(result));
}

TEST(SaveAs, TheDialogAndAskingBeforeReplacingAFileWhoseExtensionWasAdded) {
    ExchangeFixture f(rows());
    const QString target = f.path(QStringLiteral("list.csv"));
    // The answered name "list" gains .csv and so names this existing file, which makes the save
    // ask before replacing it. Cancel must leave the "old" bytes untouched.
    writeBytes(target, "old");
    f.port.answerFile(f.path(QStringLiteral("list")), 1);
    f.port.answer(Port::Cancel);
    f.room.saveSelection({true, {}});
    EXPECT_EQ(fileBytes(target), QByteArray("old"));
    ASSERT_EQ(f.port.fileDialogs.size(), 1);
    EXPECT_EQ(f.port.fileDialogs[0].fileName, QStringLiteral("Абонтека"));
    EXPECT_EQ(
        f.port.fileDialogs[0].filters,
        (QStringList{QStringLiteral("Text files (*.txt)"), QStringLiteral("Comma separated values (*.csv)"),
                     QStringLiteral("HTML file (*.htm)"), QStringLiteral("Rich Text Format (*.rtf)"),
                     QStringLiteral("Microsoft Excel Workbook (*.xls)"),
                     QStringLiteral("Microsoft Excel 2007+ Workbook (*.xlsx)")}));
    ASSERT_EQ(f.port.texts().size(), 1);
    EXPECT_TRUE(f.port.texts()[0].endsWith(QStringLiteral("уже существует.\r\nЗаменить его?")));

    // Answered Ok this time, so the file is overwritten with the full table.
    f.port.answerFile(f.path(QStringLiteral("list")), 1);
    f.port.answer(Port::Ok);
    f.room.saveSelection({true, {}});
    EXPECT_EQ(readWithPython(kCsvReader, target), expected());
}

// A workbook of more rows than a sheet holds goes on over further sheets, each with the titles.
TEST(SaveAs, XlsContinuesOnFurtherSheets) {
    std::vector<TestRecord> many;
    // The title plus 65535 records fill the first sheet's 65536 rows, the .xls row limit. The
    // remaining 10 records go to a second sheet under its own title row, giving 11 rows there.
    const int n = 65535 + 10;
    for (int i = 0; i < n; ++i)
        many.push_back({QString::number(1000000 + i), QStringLiteral("Имя"), {}, {}, {}, {}});
    ExchangeFixture f(many);
    const QString xls = saveAs(f, 4, QStringLiteral("many.xls"));
    const std::vector<Table> sheets = readXls(xls);
    ASSERT_EQ(sheets.size(), 2u);
    ASSERT_EQ(sheets[0].size(), 65536u);
    ASSERT_EQ(sheets[1].size(), 11u);
    EXPECT_EQ(sheets[1][0][0], "Телефон");
    EXPECT_EQ(sheets[0][1][0], "1000000");
    EXPECT_EQ(sheets[1][10][0], std::to_string(1000000 + n - 1));
}

TEST(Clipboard, CopiesTheResultWithCaptionsAndTrailingTabs) {
    ExchangeFixture f(rows());
    f.query.moveTo(1);
    f.port.answer(Port::Ok);
    // The copied text goes out through the given setter. Every cell, the last included, is
    // followed by a tab, so unlike txt each line ends "\t\r\n".
    f.room.copyToClipboard({}, false, [](const QString& text) { QApplication::clipboard()->setText(text); });
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Телефон\tАбонент\tУл.\tАдрес\tДом\tКв.\t\r\n"
                             "112233\tПетров, \"Пётр\" <b>&amp;</b>\tпр.\tМира {1}\\\t1а\t\t\r\n"
                             "223344\tGößl ✓ line break\tул.\tЛенина\t5\t12\t\r\n"));
    // The first message is the confirmation, naming the two found records and answered Ok; the
    // second reports the copy.
    ASSERT_EQ(f.port.texts().size(), 2);
    EXPECT_EQ(f.port.texts()[0],
              QStringLiteral(
                  "Внимание!\r\nНайдено записей: 2.\r\nПроцесс копирования займет "
                  "много времени и ресурсов,\r\nпоэтому удобнее экспортировать их в текстовый (txt) "
                  "файл.\r\n\r\nСкопировать найденные, отфильтрованные записи в буффер обмена?\r\n\"Ok\" - "
                  "Выполнить операцию копирования,\r\n\"Отмена\" - Отменить операцию копирования."));
    EXPECT_EQ(f.port.texts()[1], QStringLiteral("Выбранные записи скопированы!"));
    EXPECT_EQ(f.query.recNo(), 1) << "the current record stays";
}

TEST(Clipboard, SelectionModeAnswers) {
    ExchangeFixture f(rows());
    QApplication::clipboard()->setText(QStringLiteral("before"));
    auto put = [](const QString& text) {
        QApplication::clipboard()->setText(text);
    };
    // With selection mode on, Yes copies only the bookmarks, so an empty selection reports there
    // is nothing to copy, and Cancel leaves the clipboard as it was.
    f.port.answer(Port::Yes);
    f.room.copyToClipboard({}, true, put);
    EXPECT_EQ(f.port.texts().last(), QStringLiteral("Нет записей для копирования!"));
    f.port.answer(Port::Cancel);
    f.room.copyToClipboard({false, {1}}, true, put);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

    f.port.answer(Port::Yes);
    f.room.copyToClipboard({false, {1}}, true, put);
    EXPECT_TRUE(QApplication::clipboard()->text().endsWith(
        QStringLiteral("\r\n223344\tGößl ✓ line break\tул.\tЛенина\t5\t12\t\r\n")));
    // Two CRLFs mean the titles plus one row.
    EXPECT_EQ(QApplication::clipboard()->text().count(QStringLiteral("\r\n")), 2);

    // No copies every found record: the titles and two rows, hence three CRLFs.
    f.port.answer(Port::No);
    f.room.copyToClipboard({false, {1}}, true, put);
    EXPECT_EQ(QApplication::clipboard()->text().count(QStringLiteral("\r\n")), 3);
}

} // namespace
