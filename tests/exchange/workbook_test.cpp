// The workbooks (.xls and .xlsx) read back by independent readers: every value whole, however long,
// the titles bold and the columns wide enough in both.
#include "exchange_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <freexl.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

// Debian's own Python, which has the packaged readers.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Prints {"cells": rows of texts of the first sheet, "bold": the titles' boldness, "widths": the
// six columns' widths in characters}.
const char* kXlrdReader = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
cells = [[sheet.cell_value(r, c) for c in range(sheet.ncols)] for r in range(sheet.nrows)]
bold = [bool(book.font_list[book.xf_list[sheet.cell_xf_index(0, c)].font_index].bold) for c in range(6)]
widths = [sheet.colinfo_map[c].width / 256 if c in sheet.colinfo_map else None for c in range(6)]
print(json.dumps({'cells': cells, 'bold': bold, 'widths': widths, 'sheets': book.nsheets}))
)";

const char* kOpenpyxlReader = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
cells = [['' if v is None else v for v in row] for row in sheet.iter_rows(values_only=True)]
bold = [bool(sheet.cell(row=1, column=c + 1).font.b) for c in range(6)]
widths = [sheet.column_dimensions[chr(ord('A') + c)].width for c in range(6)]
print(json.dumps({'cells': cells, 'bold': bold, 'widths': widths, 'sheets': len(book.worksheets)}))
)";

QJsonObject readWorkbook(const char* script, const QString& file) {
    QProcess p;
    p.start(kPython, {QStringLiteral("-c"), QString::fromUtf8(script), file});
    EXPECT_TRUE(p.waitForFinished(120'000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

std::vector<QStringList> cellsOf(const QJsonObject& book) {
    std::vector<QStringList> rows;
    for (const QJsonValue& row : book[QStringLiteral("cells")].toArray()) {
        QStringList texts;
        for (const QJsonValue& cell : row.toArray())
            texts.append(cell.toString());
        rows.push_back(texts);
    }
    return rows;
}

// The first sheet's cells as libfreexl reads them.
std::vector<QStringList> freexlCells(const QString& file) {
    std::vector<QStringList> rows;
    const void* handle = nullptr;
    if (freexl_open(QFile::encodeName(file).constData(), &handle) != FREEXL_OK) {
        ADD_FAILURE() << "freexl cannot open the file";
        return rows;
    }
    EXPECT_EQ(freexl_select_active_worksheet(handle, 0), FREEXL_OK);
    unsigned int rowCount = 0;
    unsigned short columns = 0;
    freexl_worksheet_dimensions(handle, &rowCount, &columns);
    for (unsigned int r = 0; r < rowCount; ++r) {
        QStringList texts;
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            EXPECT_EQ(freexl_get_cell_value(handle, r, c, &cell), FREEXL_OK);
            texts.append(cell.type == FREEXL_CELL_TEXT || cell.type == FREEXL_CELL_SST_TEXT
                             ? QString::fromUtf8(cell.value.text_value)
                             : QString());
        }
        rows.push_back(texts);
    }
    freexl_close(handle);
    return rows;
}

QString repeated(const QString& piece, int times) {
    QString s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

// The first difference between two tables, told by place and length (the values are long); empty
// when they are the same.
std::string difference(const std::vector<QStringList>& got, const std::vector<QStringList>& want) {
    if (got.size() != want.size())
        return "rows " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
    for (size_t r = 0; r < got.size(); ++r) {
        if (got[r].size() != want[r].size())
            return "row " + std::to_string(r) + ": " + std::to_string(got[r].size()) + " cells";
        for (qsizetype c = 0; c < got[r].size(); ++c)
            if (got[r][c] != want[r][c])
                return "cell " + std::to_string(r) + "," + std::to_string(c) + ": " +
                       std::to_string(got[r][c].size()) + " UTF-16 units instead of " +
                       std::to_string(want[r][c].size()) + ", starting " + got[r][c].left(8).toStdString();
    }
    return {};
}

TEST(Workbooks, LongValuesAreWrittenWholeAndReadBackByEveryReader) {
    // 300 Latin letters (once, then again: the shared string is written once); a value of 5,202
    // UTF-16 units that goes on in a second record of the shared strings, where the first record
    // ends inside a character of two halves.
    const QString latin = repeated(QStringLiteral("abcdefghij"), 30);
    const QString emoji = QStringLiteral("яя") + repeated(QStringLiteral("😀"), 2600);
    ExchangeFixture f({
        {QStringLiteral("1"), latin, QStringLiteral("ул."), emoji, QStringLiteral("1"), QString()},
        {QStringLiteral("2"), latin, QString(), QStringLiteral("Ленина"), QStringLiteral("2"), QString()},
    });
    const std::vector<QStringList> want{
        store::abDataTitles(),
        {QStringLiteral("1"), latin, QStringLiteral("ул."), emoji, QStringLiteral("1"), QString()},
        {QStringLiteral("2"), latin, QString(), QStringLiteral("Ленина"), QStringLiteral("2"), QString()},
    };
    f.port.answerFile(f.path(QStringLiteral("long.xls")), 4);
    f.room.saveSelection({true, {}});
    ASSERT_TRUE(f.port.boxes().isEmpty()) << f.port.texts().join(u' ').toStdString();
    EXPECT_EQ(difference(freexlCells(f.path(QStringLiteral("long.xls"))), want), "");
    EXPECT_EQ(difference(cellsOf(readWorkbook(kXlrdReader, f.path(QStringLiteral("long.xls")))), want), "");

    f.port.answerFile(f.path(QStringLiteral("long.xlsx")), 5);
    f.room.saveSelection({true, {}});
    ASSERT_TRUE(f.port.boxes().isEmpty()) << f.port.texts().join(u' ').toStdString();
    EXPECT_EQ(difference(cellsOf(readWorkbook(kOpenpyxlReader, f.path(QStringLiteral("long.xlsx")))), want),
              "");
}

// The longest value a cell holds, 32,767 characters, goes on over eight records of the shared
// strings. libfreexl reads a string over two records only, so xlrd alone reads it back.
TEST(Workbooks, TheLongestValueACellHoldsIsWrittenWhole) {
    const QString longest = repeated(QStringLiteral("Ё"), 32767);
    ExchangeFixture f({{QStringLiteral("2"), longest, QStringLiteral("пр."), QStringLiteral("Мира"),
                        QString(), QStringLiteral("3")}});
    const std::vector<QStringList> want{store::abDataTitles(),
                                        {QStringLiteral("2"), longest, QStringLiteral("пр."),
                                         QStringLiteral("Мира"), QString(), QStringLiteral("3")}};
    for (const auto& [name, filter, reader] :
         {std::tuple{"l.xls", 4, kXlrdReader}, {"l.xlsx", 5, kOpenpyxlReader}}) {
        f.port.answerFile(f.path(QString::fromLatin1(name)), filter);
        f.room.saveSelection({true, {}});
        ASSERT_TRUE(f.port.boxes().isEmpty()) << f.port.texts().join(u' ').toStdString();
        EXPECT_EQ(difference(cellsOf(readWorkbook(reader, f.path(QString::fromLatin1(name)))), want), "")
            << name;
    }
}

// A value longer than a cell holds is never cut: the save fails, saying why, and an earlier file
// stays as it was.
TEST(Workbooks, AValueLongerThanACellHoldsFailsTheSaveAndKeepsTheEarlierFile) {
    ExchangeFixture f({{QStringLiteral("1"), QString(32768, u'ж'), {}, {}, {}, {}}});
    writeBytes(f.path(QStringLiteral("big.xls")), "earlier");
    f.port.answerFile(f.path(QStringLiteral("big.xls")), 4);
    f.room.saveSelection({true, {}});
    ASSERT_EQ(f.port.boxes().size(), 1);
    EXPECT_EQ(
        f.port.boxes()[0].text,
        QStringLiteral("Не удалось сохранить файл %1\r\nзначение из 32768 знаков не помещается в ячейку "
                       "книги Excel (не больше 32767 знаков)")
            .arg(f.path(QStringLiteral("big.xls"))));
    EXPECT_EQ(fileBytes(f.path(QStringLiteral("big.xls"))), QByteArray("earlier"));
}

// Both workbooks: the titles bold, the columns as wide as their values (a subscriber of 50
// characters and a street of 30 are not clipped).
TEST(Workbooks, TitlesAreBoldAndColumnsWideInBoth) {
    ExchangeFixture f({{QStringLiteral("2231111"), QString(50, u'Щ'), QStringLiteral("пер."),
                        QString(30, u'Ш'), QStringLiteral("12а"), QStringLiteral("101")}});
    f.port.answerFile(f.path(QStringLiteral("w.xls")), 4);
    f.room.saveSelection({true, {}});
    f.port.answerFile(f.path(QStringLiteral("w.xlsx")), 5);
    f.room.saveSelection({true, {}});
    ASSERT_TRUE(f.port.boxes().isEmpty()) << f.port.texts().join(u' ').toStdString();
    const QJsonArray widths{10, 52, 7, 32, 7, 6};
    for (const QJsonObject& book : {readWorkbook(kXlrdReader, f.path(QStringLiteral("w.xls"))),
                                    readWorkbook(kOpenpyxlReader, f.path(QStringLiteral("w.xlsx")))}) {
        EXPECT_EQ(book[QStringLiteral("bold")].toArray().toVariantList(),
                  QJsonArray({true, true, true, true, true, true}).toVariantList());
        const QJsonArray got = book[QStringLiteral("widths")].toArray();
        ASSERT_EQ(got.size(), 6);
        for (int c = 0; c < 6; ++c) // libxlsxwriter stores a width with the cell padding added
            EXPECT_NEAR(got[c].toDouble(), widths[c].toDouble(), 0.75) << c;
        EXPECT_EQ(cellsOf(book).at(1).at(1), QString(50, u'Щ'));
    }
}

} // namespace
