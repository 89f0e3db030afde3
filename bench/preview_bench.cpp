/*
 * Builds a 100,000-row sample directory in a child process, opens it sorted by number and times
 * the print preview: the first page, the last page, a middle page, and then every page written as
 * PDF into memory by a second preview over the same query. Before each phase the peak memory is
 * reset and the resident size is read. Each memory figure is therefore the growth caused by that
 * phase alone, not by the sample or the open query.
 */
#include "preview_bench.h"

#include "bench_util.h"

#include "admin/directory_file.h"
#include "exchange/ui/preview_pages.h"
#include "store/database.h"
#include "store/query.h"
#include "store/schema.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace {

// Also checked against the preview's row count, to confirm that the pages cover every row of the
// result.
constexpr std::int64_t kRows = 100'000;
// The width of the sheet in the preview window, in screen pixels.
constexpr int kSheetWidth = 720;

// The sample is made in a child process, so that its memory does not count as the preview's.
void createSample(const QString& fileName) {
    // A failed child throws, so the bench stops instead of timing a preview of a missing or
    // partial file.
    if (!createSampleInChild(fileName, kRows, 7))
        throw std::runtime_error("could not create the 100,000-row sample");
}

// A4 portrait with 1 mm margins. The same layout feeds both the page geometry and the PDF writer,
// so the page counts of the preview and the PDF can be compared below.
QPageLayout sheet() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(1, 1, 1, 1),
                       QPageLayout::Millimeter);
}

} // namespace

void runPreviewBench(const QString& folder) {
    const QString fileName = folder + QStringLiteral("/preview100k.mdb");
    createSample(fileName);

    store::Database db;
    openDirectory(db, fileName);
    store::Query query(db);
    query.setSql(
        {store::SqlText(store::baseStatement()), store::SqlText(QStringLiteral("ORDER BY AB_DATA.TEL ASC"))});
    query.open();

    // The current resident size is read before the peak is reset. peakRssMb() minus this value is
    // then the growth during the preview alone.
    const double before = rssMb();
    resetPeakRss();
    QElapsedTimer timer;
    timer.start();
    // 1200 is the same resolution that is given to the PDF writer below.
    exchange::PreviewPages pages(query, exchange::PageGeometry(sheet(), 1200));
    const QImage first = pages.image(0, kSheetWidth);
    const double firstMs = msSince(timer);
    const double firstMb = peakRssMb() - before;
    timer.restart();
    // Jumping to the last page right after the first one times how long it takes to reach the end
    // of the result without showing the pages in between.
    const QImage last = pages.image(pages.pageCount() - 1, kSheetWidth);
    const double lastMs = msSince(timer);
    timer.restart();
    // Integer division: with 2,500 pages this paints page 1250.
    const QImage again = pages.image(pages.pageCount() / 2, kSheetWidth);
    const double againMs = msSince(timer);
    const double browsedMb = peakRssMb() - before;
    // A null image, or any row count other than kRows, throws rather than reporting times for
    // pages that were never painted.
    if (first.isNull() || last.isNull() || again.isNull() || pages.rowCount() != kRows)
        throw std::runtime_error("the preview pages were not painted");

    // Every page as PDF into memory, from a preview of its own: the work a preview that lays out
    // all pages before showing the first one does, and what saving the PDF costs.
    resetPeakRss();
    const double beforePdf = rssMb();
    timer.restart();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    int painted = 0;
    {
        exchange::PreviewPages all(query, exchange::PageGeometry(sheet(), 1200));
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setPageLayout(sheet());
        painted = all.paintAll(writer);
    }
    const double pdfMs = msSince(timer);
    const double pdfMb = peakRssMb() - beforePdf;

    report("preview_100k_pages", pages.pageCount(), "pages");
    report("preview_100k_first_page", firstMs, "ms");
    report("preview_100k_first_page_extra_memory", firstMb, "MB");
    report("preview_100k_last_page", lastMs, "ms");
    report("preview_100k_middle_page_again", againMs, "ms");
    report("preview_100k_extra_memory", browsedMb, "MB");
    report("preview_100k_all_pages_pdf", pdfMs, "ms");
    report("preview_100k_all_pages_pdf_extra_memory", pdfMb, "MB");
    report("preview_100k_pdf_size", double(buffer.size()) / (1024.0 * 1024.0), "MB");
    // For example, 40 ms for the first page against 4000 ms for all pages gives 0.01.
    report("preview_first_page_vs_all_pages", firstMs / pdfMs, "x");
    // A mismatch is only printed; the figures above have already been reported.
    if (painted != pages.pageCount())
        std::fprintf(stderr, "the PDF has %d pages, the preview %d\n", painted, pages.pageCount());
}
