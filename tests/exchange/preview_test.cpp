// The preview's pages: the rows read page by page in the result's order, and the preview window
// driven through the main window's menu item.
#include "exchange_fixture.h"

#include "support/modal_dialog.h"
#include "support/window_fixture.h"

#include "exchange/ui/grid_preview.h"
#include "exchange/ui/preview_pages.h"
#include "search/ui/db_grid.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

std::vector<TestRecord> records(int n) {
    std::vector<TestRecord> r;
    for (int i = 0; i < n; ++i)
        r.push_back({QString::number(200000 + i),
                     QStringLiteral("Абонент %1").arg(i),
                     QStringLiteral("ул."),
                     QStringLiteral("Садовая"),
                     QString::number(i % 3),
                     {}});
    return r;
}

exchange::PageGeometry a4() {
    return exchange::PageGeometry(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                              QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter),
                                  1200);
}

int pdfPages(const QByteArray& pdf) {
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") + pdf.count("/Type /Page/"));
}

// More rows than one block of kept texts, filtered and in an order of the result's own: every page
// holds the next rows of the result, read without reaching them in the query, and a value with a
// tab or a line break stays one cell.
TEST(PreviewPages, PagesFollowTheResultOrderAndFilterAcrossTheKeptBlocks) {
    std::vector<TestRecord> rows = records(900);
    rows[598].fio = QStringLiteral("Иванов\tИван\r\nИванович");
    ExchangeFixture f(rows);
    f.openMain(QStringLiteral("ORDER BY AB_DATA.TEL DESC"), QStringLiteral("AB_DATA.DOM <> '1'"));
    const qsizetype reached = f.query.recordCount();

    exchange::PreviewPages pages(f.query, a4());
    ASSERT_EQ(pages.rowCount(), 600);
    const exchange::PageGeometry& g = pages.geometry();
    ASSERT_GE(pages.pageCount(), 3);
    EXPECT_EQ(pages.pageCount(), 1 + (600 - g.firstPageRows() + g.pageRows() - 1) / g.pageRows());

    exchange::PreviewRows read(f.query);
    // The last page first: the rows before it are read once, and every page comes back after.
    const int last = pages.pageCount() - 1;
    ASSERT_TRUE(read.readUpTo(g.firstRow(last) + g.rowsOn(last, 600)));
    EXPECT_EQ(read.rowsRead(), 600);
    std::vector<QStringList> all;
    qint64 rowsOnPages = 0;
    for (int page = 0; page <= last; ++page) {
        EXPECT_EQ(g.firstRow(page), rowsOnPages);
        const std::vector<QStringList> some = read.rows(g.firstRow(page), g.rowsOn(page, 600));
        rowsOnPages += g.rowsOn(page, 600);
        all.insert(all.end(), some.begin(), some.end());
    }
    ASSERT_EQ(all.size(), 600u);
    int at = 0;
    for (int i = 899; i >= 0; --i) {
        if (i % 3 == 1)
            continue;
        const QStringList expected{QString::number(200000 + i),
                                   i == 598 ? QStringLiteral("Иванов Иван  Иванович")
                                            : QStringLiteral("Абонент %1").arg(i),
                                   QStringLiteral("ул."),
                                   QStringLiteral("Садовая"),
                                   QString::number(i % 3),
                                   QString()};
        ASSERT_EQ(all[size_t(at)], expected) << "row " << at;
        ++at;
    }
    EXPECT_EQ(f.query.recordCount(), reached) << "the grid's rows are not reached";
}

// Every page painted on a PDF writer: as many pages as the preview counts, however the result
// divides into pages (an empty result still gets its page of titles).
// Another program adds rows after the result was read in full, and again while the preview is
// open: the pages hold every row of the count taken when the preview opened, none dropped.
TEST(PreviewPages, RowsAnotherProgramAddedAreCountedAndShown) {
    ExchangeFixture f(records(5));
    f.query.last();
    ASSERT_TRUE(f.query.allFetched());
    const auto add = [&](int from) {
        f.db.exec(QStringLiteral("INSERT INTO AB_DATA (TEL, FIO) VALUES ('%1', 'Другая'), ('%2', 'Другая')")
                      .arg(300000 + from)
                      .arg(300001 + from));
    };
    add(0);
    {
        exchange::PreviewPages pages(f.query, a4());
        add(10);
        EXPECT_EQ(pages.rowCount(), 7);
        ASSERT_TRUE(pages.reach(pages.pageCount() - 1));
        EXPECT_EQ(pages.rowCount(), 7);
        EXPECT_EQ(pages.image(0, 100).isNull(), false);
    }
    // A preview opened again sees every row.
    exchange::PreviewRows rows(f.query);
    EXPECT_EQ(rows.count(), 9);
    ASSERT_TRUE(rows.readUpTo(100));
    EXPECT_EQ(rows.rowsRead(), 9);
}

TEST(PreviewPages, PaintingAllPagesGivesThePagesCounted) {
    const exchange::PageGeometry g = a4();
    for (const int n : {0, g.firstPageRows(), g.firstPageRows() + 1, g.firstPageRows() + 2 * g.pageRows()}) {
        ExchangeFixture f(records(n));
        const QString pdf = f.path(QStringLiteral("p.pdf"));
        int painted = 0;
        {
            QPdfWriter writer(pdf);
            writer.setResolution(1200);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                             QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter));
            painted = exchange::paintGridPages(f.query, writer);
        }
        EXPECT_EQ(painted, g.pageCount(n)) << n << " rows";
        EXPECT_EQ(pdfPages(fileBytes(pdf)), painted) << n << " rows";
    }
    EXPECT_EQ(g.pageCount(0), 1);
    EXPECT_EQ(g.pageCount(g.firstPageRows()), 1);
    EXPECT_EQ(g.pageCount(g.firstPageRows() + 1), 2);
}

bool anyDarkPixel(const QImage& image) {
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

// "Просмотр" with the grid focused opens the preview on its first page at once; the last page
// and a PDF of every page follow from the window's own buttons.
TEST(PreviewWindow, OpensOnTheFirstPageGoesToTheLastAndSavesEveryPageAsPdf) {
    WindowFixture f(records(400));
    search::DBGrid* grid = f.w().grid();
    grid->setFocus();
    f.w().MainMenuChange();
    const qsizetype reached = f.w().qMain().recordCount();
    const QString pdf = f.db.folder() + QStringLiteral("/preview.pdf");
    f.port.answerFile(pdf);
    int pages = 0;
    int saved = 0;
    const bool driven = driveModal<exchange::GridPreview>(
        [&] { ASSERT_TRUE(f.w().invoke(QStringLiteral("ppmPreview"))); },
        [&](exchange::GridPreview& preview) {
            EXPECT_EQ(preview.windowTitle(), QStringLiteral("Просмотр"));
            pages = preview.pageCount();
            EXPECT_EQ(pages, a4().pageCount(400));
            EXPECT_EQ(preview.currentPage(), 0);
            ASSERT_FALSE(preview.currentImage().isNull());
            EXPECT_TRUE(anyDarkPixel(preview.currentImage())) << "the first page is painted";
            EXPECT_GT(preview.currentImage().height(), preview.currentImage().width()) << "portrait";
            const QImage first = preview.currentImage();

            preview.findChild<QToolButton*>(QStringLiteral("lastPage"))->click();
            EXPECT_EQ(preview.currentPage(), pages - 1);
            EXPECT_NE(preview.currentImage(), first);
            EXPECT_FALSE(preview.findChild<QToolButton*>(QStringLiteral("nextPage"))->isEnabled());
            QTest::keyClick(&preview, Qt::Key_PageUp);
            EXPECT_EQ(preview.currentPage(), pages - 2);
            QTest::keyClick(&preview, Qt::Key_Home, Qt::ControlModifier);
            EXPECT_EQ(preview.currentPage(), 0);
            EXPECT_EQ(preview.currentImage().size(), first.size());
            EXPECT_EQ(preview.currentImage(), first) << "the first page comes back the same";

            saved = preview.savePdf();
            preview.reject();
        });
    ASSERT_TRUE(driven);
    EXPECT_GE(pages, 5);
    EXPECT_EQ(saved, pages);
    const QByteArray bytes = fileBytes(pdf);
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(pdfPages(bytes), pages);
    EXPECT_EQ(f.w().qMain().recordCount(), reached) << "the grid did not move";
}

// A cancelled file dialog writes nothing.
TEST(PreviewWindow, ACancelledPdfWritesNothing) {
    WindowFixture f(records(10));
    f.port.answerFile(std::nullopt);
    const bool driven = driveModal<exchange::GridPreview>(
        [&] {
            f.w().grid()->setFocus();
            f.w().MainMenuChange();
            f.w().invoke(QStringLiteral("ppmPreview"));
        },
        [&](exchange::GridPreview& preview) {
            EXPECT_EQ(preview.pageCount(), 1);
            EXPECT_EQ(preview.savePdf(), 0);
            preview.reject();
        });
    ASSERT_TRUE(driven);
    EXPECT_TRUE(QDir(f.db.folder()).entryList({QStringLiteral("*.pdf")}).isEmpty());
}

} // namespace
