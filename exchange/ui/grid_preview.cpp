#include "grid_preview.h"

#include "exchange/row_source.h"

#include "store/engine_error.h"
#include "store/query.h"
#include "store/schema.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <array>
#include <numeric>

namespace exchange {
namespace {

// The grid's own column widths, scaled to the page.
constexpr std::array<int, RowSource::kColumns> kWidths{70, 222, 40, 196, 50, 40};

} // namespace

int paintGridPages(const store::Query& query, QPagedPaintDevice& device) {
    QPainter painter(&device);
    if (!painter.isActive())
        return 0;
    const QRectF page(QPointF(0, 0), device.pageLayout().paintRectPixels(device.logicalDpiX()).size());
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8);
    QFont bold = font;
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(12);

    const int total = std::accumulate(kWidths.begin(), kWidths.end(), 0);
    std::array<qreal, RowSource::kColumns + 1> left{};
    for (int c = 0; c < RowSource::kColumns; ++c)
        left[size_t(c) + 1] = left[size_t(c)] + page.width() * kWidths[size_t(c)] / total;

    painter.setFont(font);
    const qreal rowHeight = painter.fontMetrics().height() * 1.25;
    const QStringList titles = store::abDataTitles();
    qreal y = 0;
    int pages = 1;
    auto cellRow = [&](const QStringList& texts, const QFont& f) {
        painter.setFont(f);
        for (int c = 0; c < RowSource::kColumns; ++c) {
            const QRectF cell(left[size_t(c)], y, left[size_t(c) + 1] - left[size_t(c)], rowHeight);
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(2, 0, -2, 0),
                             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, texts.value(c));
        }
        y += rowHeight;
    };
    painter.setFont(title);
    const qreal titleHeight = painter.fontMetrics().height() * 1.5;
    painter.drawText(QRectF(0, 0, page.width(), titleHeight), Qt::AlignCenter,
                     QStringLiteral("Абонтека г.Вельграда"));
    y = titleHeight;
    cellRow(titles, bold);

    ResultRows rows(query);
    QStringList texts;
    while (rows.next()) {
        if (y + rowHeight > page.height()) {
            device.newPage();
            ++pages;
            y = 0;
            cellRow(titles, bold);
        }
        texts.clear();
        for (int c = 0; c < RowSource::kColumns; ++c)
            texts.append(oneLine(rows.field(c).utf8));
        cellRow(texts, font);
    }
    return pages;
}

void showGridPreview(const store::Query& query, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter);
    printer.setDocName(QStringLiteral("Абонтека г.Вельграда"));
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("Просмотр"));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&query](QPrinter* p) {
        try {
            paintGridPages(query, *p);
        } catch (const store::EngineError&) {
            // A result that cannot be read shows the pages painted so far.
        }
    });
    preview.exec();
}

} // namespace exchange
