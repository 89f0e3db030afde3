// Another program writes to the directory between the reading of the result and its export, and
// again between the count and the rows: the count the operator is told, the progress bar's maximum
// and the rows written always agree.
#include "exchange_fixture.h"

#include <QFileInfo>

#include <freexl.h>

#include <gtest/gtest.h>

namespace {

using Port = store::OperatorPort;

std::vector<TestRecord> rows(int n) {
    std::vector<TestRecord> out;
    for (int i = 0; i < n; ++i)
        out.push_back({QString::number(100000 + i), QStringLiteral("Абонент %1").arg(i),
                       QStringLiteral("ул."), QStringLiteral("Мира"), QString::number(i), QString()});
    return out;
}

// Another program adds n rows (a connection of its own, committed at once).
void addRows(const TestDb& db, int n, int from) {
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2)"
                           " INSERT INTO AB_DATA (TEL, FIO) SELECT 200000 + i, 'Другая программа' FROM n")
                .arg(from)
                .arg(from + n - 1));
}

TEST(AnotherWriter, TheExportCountsAndWritesTheSameRows) {
    ExchangeFixture f(rows(5));
    f.query.last();
    ASSERT_TRUE(f.query.allFetched());
    addRows(f.db, 2, 0); // after the result was read in full
    f.progress.onBegin = [&] {
        addRows(f.db, 3, 10);
    };
    f.port.answerFile(f.path(QStringLiteral("out.txt")));
    f.room.exportResult();

    const QByteArray bytes = fileBytes(f.path(QStringLiteral("out.txt")));
    EXPECT_EQ(bytes.count("\r\n"), 1 + 7) << "the header and the rows as they stood when the count was taken";
    EXPECT_EQ(f.progress.totals, std::vector<qint64>{7});
    EXPECT_EQ(f.progress.last, 7);
    EXPECT_EQ(f.port.texts().last(),
              QStringLiteral("Экспортировано записей:  7 шт.\r\nПросмотреть результаты экспорта?"));
    EXPECT_EQ(f.logLines().last(), QStringLiteral("Всего: 7 шт."));
    EXPECT_EQ(f.db.count(QStringLiteral("AB_DATA")), 10) << "the other program's rows are all there";
}

TEST(AnotherWriter, EverySaveAsFormatCountsAndWritesTheSameRows) {
    ExchangeFixture f(rows(5));
    f.query.last();
    int added = 0;
    for (int filter = 0; filter < exchange::saveKinds().size(); ++filter) {
        const QString ext = QString::fromUtf16(exchange::saveKinds()[filter].extension);
        addRows(f.db, 1, added++);
        f.progress.onBegin = [&] {
            addRows(f.db, 2, 100 + 2 * added++);
        };
        f.port.answerFile(f.path(QStringLiteral("out.") + ext), filter);
        f.room.saveSelection({true, {}});
        EXPECT_TRUE(f.port.boxes().isEmpty()) << f.port.texts().join(u' ').toStdString();
        const qint64 before = f.db.count(QStringLiteral("AB_DATA")) - 2;
        ASSERT_FALSE(f.progress.totals.empty());
        EXPECT_EQ(f.progress.totals.back(), before) << ext.toStdString();
        EXPECT_EQ(f.progress.last, before) << ext.toStdString() << ": rows written";
    }
}

// The .xls writer lays out its sheets by the count: a row added by another program after the result
// was read in full must not find the workbook one sheet short.
TEST(AnotherWriter, AnXlsWorkbookGetsTheSheetOfARowAddedAfterTheResultWasRead) {
    ExchangeFixture f({});
    addRows(f.db, 65535, 0); // a full sheet under its titles
    f.openMain(QStringLiteral("ORDER BY AB_DATA.TEL ASC"));
    f.query.last();
    ASSERT_EQ(f.query.recordCount(), 65535);
    addRows(f.db, 1, 70000);
    f.port.answerFile(f.path(QStringLiteral("out.xls")), 4);
    f.room.saveSelection({true, {}});
    EXPECT_TRUE(f.port.boxes().isEmpty()) << f.port.texts().join(u' ').toStdString();

    const void* handle = nullptr;
    ASSERT_EQ(freexl_open(QFile::encodeName(f.path(QStringLiteral("out.xls"))).constData(), &handle),
              FREEXL_OK);
    unsigned int sheets = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
    EXPECT_EQ(sheets, 2u);
    ASSERT_EQ(freexl_select_active_worksheet(handle, 1), FREEXL_OK);
    unsigned int rowCount = 0;
    unsigned short columns = 0;
    freexl_worksheet_dimensions(handle, &rowCount, &columns);
    EXPECT_EQ(rowCount, 2u) << "the titles and the added row";
    freexl_close(handle);
}

TEST(AnotherWriter, TheClipboardCountsAndCopiesTheSameRows) {
    ExchangeFixture f(rows(5));
    f.query.last();
    addRows(f.db, 2, 0);
    f.progress.onBegin = [&] {
        addRows(f.db, 3, 10);
    };
    f.port.answer(Port::Ok);
    QString text;
    f.room.copyToClipboard({}, false, [&](const QString& t) { text = t; });
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 1 + 7);
    EXPECT_EQ(f.progress.totals, std::vector<qint64>{7});
    EXPECT_EQ(f.progress.last, 7);
}

} // namespace
