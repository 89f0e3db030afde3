/*
 * Lays the result's grid out as pages and paints them. PageGeometry turns a page layout and a
 * resolution into fonts, a row height, column edges and rows per page. PreviewRows walks the
 * result once, only as far as asked, keeping each row's texts in UTF-8 blocks. PreviewPages joins
 * the two, reading up to a page before painting it on an image or on a paged device; the row
 * count, lowered when the walk ends early, decides the pages there are.
 */
#include "preview_pages.h"

#include "store/query.h"
#include "store/schema.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace exchange {
namespace {

// The grid's own column widths, scaled to the page.
constexpr std::array<int, RowSource::kColumns> kWidths{70, 222, 40, 196, 50, 40};

// How many rows of the given height fit in the height (a hair of rounding forgiven).
int rowsIn(qreal height, qreal rowHeight) {
    // The 1e-6 keeps a height that is a whole number of rows, minus a rounding hair, from losing a
    // row (9.9999999 counts as 10); the max keeps one row on a sheet shorter than a row.
    return std::max(1, int(std::floor(height / rowHeight + 1e-6)));
}

QFont pixelFont(qreal points, int dpi, bool bold) {
    QFont font(QStringLiteral("Arial"));
    // Points to pixels as points * dpi / 72: 8 pt at 96 dpi gives qRound(10.67) = 11 px.
    font.setPixelSize(std::max(1, qRound(points * dpi / 72.0)));
    font.setBold(bold);
    return font;
}

} // namespace

PageGeometry::PageGeometry(const QPageLayout& layout, int dpi)
    : m_dpi(dpi)
    , m_sheet(layout.fullRectPixels(dpi).size())
    , m_paint(layout.paintRectPixels(dpi))
    , m_font(pixelFont(8, dpi, false))
    , m_bold(pixelFont(8, dpi, true))
    , m_title(pixelFont(12, dpi, true)) {
    m_rowHeight = QFontMetricsF(m_font).height() * 1.25;
    m_titleHeight = QFontMetricsF(m_title).height() * 1.5;
    const int total = std::accumulate(kWidths.begin(), kWidths.end(), 0);
    // The kColumns + 1 edges start at 0 and split the width in proportion to kWidths over their
    // total of 618: a 700-px width gives the first column 700 * 70 / 618 ≈ 79.3 px.
    for (int c = 0; c < RowSource::kColumns; ++c)
        m_left[size_t(c) + 1] = m_left[size_t(c)] + m_paint.width() * kWidths[size_t(c)] / total;
    // Every page starts with the column titles; the first one has the title above them.
    m_rows = rowsIn(m_paint.height() - m_rowHeight, m_rowHeight);
    m_firstRows = rowsIn(m_paint.height() - m_titleHeight - m_rowHeight, m_rowHeight);
}

int PageGeometry::pageCount(qint64 rows) const {
    if (rows <= m_firstRows)
        return 1;
    // Ceiling division of the rows past the first page: with 50 rows on the first page and 60 on
    // the others, 171 rows give 1 + (121 + 59) / 60 = 4 pages.
    return int(1 + (rows - m_firstRows + m_rows - 1) / m_rows);
}

qint64 PageGeometry::firstRow(int page) const {
    // In the same example page 2 starts at row 50 + 60 = 110.
    return page <= 0 ? 0 : m_firstRows + qint64(page - 1) * m_rows;
}

int PageGeometry::rowsOn(int page, qint64 rows) const {
    const qint64 left = rows - firstRow(page);
    // A page past the result gets 0 rows, a full one its capacity; page 0 has the first page's
    // capacity.
    return int(std::clamp<qint64>(left, 0, page <= 0 ? m_firstRows : m_rows));
}

void PageGeometry::paint(QPainter& painter, int page, const std::vector<QStringList>& rows) const {
    qreal y = 0;
    auto cellRow = [&](const QStringList& texts, const QFont& f) {
        painter.setFont(f);
        for (int c = 0; c < RowSource::kColumns; ++c) {
            const QRectF cell(m_left[size_t(c)], y, m_left[size_t(c) + 1] - m_left[size_t(c)], m_rowHeight);
            painter.drawRect(cell);
            // The text is inset by an eighth of the row height on each side; texts.value gives an
            // empty text for a missing field.
            painter.drawText(cell.adjusted(m_rowHeight / 8, 0, -m_rowHeight / 8, 0),
                             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, texts.value(c));
        }
        y += m_rowHeight;
    };
    if (page == 0) {
        painter.setFont(m_title);
        painter.drawText(QRectF(0, 0, m_paint.width(), m_titleHeight), Qt::AlignCenter,
                         QStringLiteral("Абонтека г.Вельграда"));
        y = m_titleHeight;
    }
    cellRow(store::abDataTitles(), m_bold);
    for (const QStringList& texts : rows)
        cellRow(texts, m_font);
}

PreviewRows::PreviewRows(const store::Query& query)
    : m_source(std::make_unique<ResultRows>(query)) {
    // The count is taken before any row is read, so the page count is known at once.
    m_count = m_source->count();
}

PreviewRows::~PreviewRows() = default;

bool PreviewRows::readUpTo(qint64 rows, const std::function<bool()>& keepGoing) {
    QElapsedTimer timer;
    timer.start();
    while (m_read < rows && !m_ended) {
        if (!m_source->next()) {
            // The walk is the truth: a result that ended early has no more pages.
            m_ended = true;
            // Lowering the count to the rows passed lowers pageCount too.
            m_count = m_read;
            break;
        }
        // A new block every kBlockRows rows; inside a block the rows are joined by '\n', which
        // rows() splits on.
        if (m_read % kBlockRows == 0)
            m_blocks.emplace_back();
        else
            m_blocks.back().append('\n');
        QByteArray& block = m_blocks.back();
        for (int c = 0; c < RowSource::kColumns; ++c) {
            if (c > 0)
                block.append('\t');
            const Field f = m_source->field(c);
            const qsizetype from = block.size();
            block.append(f.utf8.data(), qsizetype(f.utf8.size()));
            // One line of text per cell, the separators of the block kept for the block.
            for (qsizetype i = from; i < block.size(); ++i)
                if (block[i] == '\t' || block[i] == '\r' || block[i] == '\n')
                    block[i] = ' ';
        }
        ++m_read;
        // keepGoing runs only once 30 ms have passed; when it stops the reading, the result tells
        // whether enough rows were already read.
        if (keepGoing && timer.elapsed() >= 30) {
            if (!keepGoing())
                return m_read >= rows;
            timer.restart();
        }
    }
    if (m_ended)
        m_source.reset(); // ends the read transaction at once
    // True also when the result ended short of `rows`.
    return m_read >= rows || m_ended;
}

std::vector<QStringList> PreviewRows::rows(qint64 first, int n) const {
    std::vector<QStringList> out;
    // Rows not yet read are left out, so fewer than n may come back.
    const qint64 end = std::min(first + n, m_read);
    for (qint64 at = first; at < end;) {
        const QList<QByteArray> lines = m_blocks[size_t(at / kBlockRows)].split('\n');
        for (qint64 i = at % kBlockRows; i < lines.size() && at < end; ++i, ++at)
            out.push_back(QString::fromUtf8(lines[i]).split(u'\t'));
    }
    return out;
}

PreviewPages::PreviewPages(const store::Query& query, const PageGeometry& geometry)
    : m_rows(query)
    , m_geometry(geometry) {}

bool PreviewPages::reach(int page, const std::function<bool()>& keepGoing) {
    // The page is reached when its last row is read.
    return m_rows.readUpTo(m_geometry.firstRow(page) + m_geometry.rowsOn(page, m_rows.count()), keepGoing);
}

QImage PreviewPages::image(int page, int width) {
    reach(page);
    const QSizeF sheet = m_geometry.sheet();
    // The scale maps sheet pixels to the image width; the height keeps the sheet's proportions.
    const qreal scale = width / sheet.width();
    QImage image(width, std::max(1, qCeil(sheet.height() * scale)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    painter.translate(m_geometry.paintRect().topLeft());
    // A pen of width 0 is cosmetic: one pixel whatever the scale.
    painter.setPen(QPen(Qt::black, 0));
    const qint64 count = m_rows.count();
    m_geometry.paint(painter, page, m_rows.rows(m_geometry.firstRow(page), m_geometry.rowsOn(page, count)));
    return image;
}

int PreviewPages::paintAll(QPagedPaintDevice& device, const std::function<bool(int, int)>& step) {
    // The pages follow the device's own layout and resolution, so their rows per page can differ
    // from the preview's; the page count is taken again each turn because an early end lowers it.
    const PageGeometry geometry(device.pageLayout(), device.logicalDpiX());
    QPainter painter(&device);
    if (!painter.isActive())
        return 0;
    int painted = 0;
    for (int page = 0; page < geometry.pageCount(m_rows.count()); ++page) {
        if (step && !step(page, geometry.pageCount(m_rows.count())))
            break;
        const qint64 first = geometry.firstRow(page);
        m_rows.readUpTo(first + geometry.rowsOn(page, m_rows.count()));
        // Page 0 is always painted, so an empty result still gets its titles.
        if (page > 0 && first >= m_rows.count())
            break; // the result ended early
        // The device starts on a page, so a new one is opened only before later pages.
        if (page > 0)
            device.newPage();
        geometry.paint(painter, page, m_rows.rows(first, geometry.rowsOn(page, m_rows.count())));
        ++painted;
    }
    return painted;
}

int paintGridPages(const store::Query& query, QPagedPaintDevice& device) {
    // paintAll measures the pages again from the device.
    PreviewPages pages(query, PageGeometry(device.pageLayout(), device.logicalDpiX()));
    return pages.paintAll(device);
}

} // namespace exchange
