// The exchange commands driven through the main window's own menu items.
#include "support/window_fixture.h"

#include "exchange/ui/preview_pages.h"
#include "search/ui/db_grid.h"
#include "store/query.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPageLayout>
#include <QPdfWriter>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

using Port = store::OperatorPort;

// Makes 150 records with numbers 200000 to 200149 and house numbers cycling through 0 to 19 (i %
// 20). That is enough rows that the grid has not fetched them all when the window opens.
std::vector<TestRecord> rows() {
    std::vector<TestRecord> r;
    for (int i = 0; i < 150; ++i)
        r.push_back({QString::number(200000 + i),
                     QStringLiteral("Абонент %1").arg(i),
                     QStringLiteral("ул."),
                     QStringLiteral("Садовая"),
                     QString::number(i % 20),
                     {}});
    return r;
}

// Returns the whole file, or empty bytes when the file cannot be opened.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The answers are used in order: the save dialog gets the path, then the question about viewing
// the result gets Cancel, so no document is opened. 151 CRLFs are the header plus the 150 rows.
// Afterwards the window must be enabled again with its grid visible.
TEST(ExchangeWindow, ExportFromTheMenuWritesTheWholeResult) {
    WindowFixture f(rows());
    const QString out = f.db.folder() + QStringLiteral("/w.txt");
    f.port.answerFile(out);
    f.port.answer(Port::Cancel);
    f.w().invoke(QStringLiteral("txt1"));
    const QByteArray bytes = bytesOf(out);
    EXPECT_EQ(bytes.count("\r\n"), 151);
    EXPECT_TRUE(f.w().isEnabled());
    EXPECT_TRUE(f.w().grid()->isVisibleTo(&f.w()));
    EXPECT_EQ(f.port.texts().last(),
              QStringLiteral("Экспортировано записей:  150 шт.\r\nПросмотреть результаты экспорта?"));
}

// Uses save-as filter 2, which writes an .htm file: 151 table rows are the titles plus all 150
// records. recordCount stays below 150 both before and after. This shows the selection was written
// without fetching the main query to its end.
TEST(ExchangeWindow, SelectAllThenSaveAsWritesEveryRowOfTheResult) {
    WindowFixture f(rows());
    search::DBGrid* grid = f.w().grid();
    grid->setFocus();
    ASSERT_EQ(f.w().focusWidget(), grid);
    EXPECT_LT(f.w().qMain().recordCount(), 150) << "the rows are not all reached at start";
    // Refreshes the menu items' state after the grid takes focus, so the select-all item is
    // available for invoke.
    f.w().MainMenuChange();
    ASSERT_TRUE(f.w().invoke(QStringLiteral("ppmSelectAll")));
    EXPECT_TRUE(grid->allRowsSelected());
    // Called again after selecting, so the save-selection item is enabled to match the full
    // selection.
    f.w().MainMenuChange();
    EXPECT_TRUE(f.item(u"ppmSaveSelection")->isEnabled());
    const QString out = f.db.folder() + QStringLiteral("/all");
    f.port.answerFile(out, 2);
    ASSERT_TRUE(f.w().invoke(QStringLiteral("ppmSaveSelection")));
    const QByteArray html = bytesOf(out + QStringLiteral(".htm"));
    EXPECT_EQ(html.count("<tr>"), 151);
    EXPECT_LT(f.w().qMain().recordCount(), 150) << "save-as walked the result without reaching it";
}

// Import is refused until edit mode is on. The queued answers then decline the backup and the
// help, give the file, confirm its first line is a record, and keep the file.
TEST(ExchangeWindow, ImportInEditModeRefreshesTheResultAndCopyPutsTheTextOnTheClipboard) {
    WindowFixture f({{QStringLiteral("1"), QStringLiteral("Один"), {}, {}, {}, {}}});
    const QString in = f.db.folder() + QStringLiteral("/in.txt");
    QFile file(in);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QStringEncoder encode("windows-1251");
    // Six tab-separated values ending in CRLF, encoded as Windows-1251.
    file.write(encode(QStringLiteral("2\tДва\tул.\tЛесная\t3\t4\r\n")));
    file.close();
    EXPECT_FALSE(f.w().invoke(QStringLiteral("Import"))) << "edit mode only";
    ASSERT_TRUE(f.w().invoke(QStringLiteral("EdMode")));
    f.port.answer(Port::Cancel);
    f.port.answer(Port::Cancel);
    f.port.answerFile(in);
    f.port.answer(Port::Ok);
    f.port.answer(Port::Cancel);
    ASSERT_TRUE(f.w().invoke(QStringLiteral("Import")));
    EXPECT_EQ(f.db.count(QStringLiteral("AB_DATA")), 2);
    ASSERT_TRUE(f.w().qMain().isOpen());
    // Moves to the last row so recordCount counts the whole refreshed result.
    f.w().qMain().last();
    EXPECT_EQ(f.w().qMain().recordCount(), 2) << "the result shows the new record";

    // Confirms the clipboard question. The copied line keeps a tab after its last value, before
    // the CRLF.
    f.port.answer(Port::Ok);
    ASSERT_TRUE(f.w().invoke(QStringLiteral("PopClp")));
    EXPECT_TRUE(
        QApplication::clipboard()->text().contains(QStringLiteral("2\tДва\tул.\tЛесная\t3\t4\t\r\n")));
}

// The preview's pages, printed to a PDF file: the title, the titles on every page, every row.
TEST(ExchangeWindow, ThePreviewLaysEveryRowOutOnPortraitPages) {
    // Paints the main query's 150 rows onto portrait pages with 1 mm margins. The test accepts 2
    // to 5 pages, and the file must begin with the PDF signature.
    WindowFixture f(rows());
    const QString pdf = f.db.folder() + QStringLiteral("/p.pdf");
    QPdfWriter writer(pdf);
    writer.setPageOrientation(QPageLayout::Portrait);
    writer.setPageMargins(QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter);
    const int pages = exchange::paintGridPages(f.w().qMain(), writer);
    EXPECT_GE(pages, 2);
    EXPECT_LE(pages, 5);
    EXPECT_TRUE(bytesOf(pdf).startsWith("%PDF"));
}

} // namespace
