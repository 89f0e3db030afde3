#pragma once

#include "exchange/row_source.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QSizeF>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace store {
class Query;
}

namespace exchange {

// Where things go on a sheet: the title "Абонтека г.Вельграда" on the first page, the column
// titles at the top of every page, then as many rows as fit, the columns fitted to the width.
// Everything is measured in pixels of the given resolution, with fonts of a pixel size, so the
// same pages come out on the screen, on a printer and in a PDF file.
class PageGeometry final {
public:
    PageGeometry(const QPageLayout& layout, int dpi);

    int dpi() const { return m_dpi; }
    // The whole sheet and the printable area inside its margins, in pixels.
    QSizeF sheet() const { return m_sheet; }
    QRectF paintRect() const { return m_paint; }
    // Rows on the first page (below the title) and on every other page; at least one each.
    int firstPageRows() const { return m_firstRows; }
    int pageRows() const { return m_rows; }
    // Pages for a result of the given rows (one page for an empty result: its titles).
    int pageCount(qint64 rows) const;
    // The first row of a page and its number of rows.
    qint64 firstRow(int page) const;
    int rowsOn(int page, qint64 rows) const;

    // Paints one page with its rows (each a list of the six texts); the painter's origin is the
    // top-left corner of the printable area.
    void paint(QPainter& painter, int page, const std::vector<QStringList>& rows) const;

private:
    int m_dpi;
    QSizeF m_sheet;
    QRectF m_paint;
    QFont m_font, m_bold, m_title;
    qreal m_rowHeight = 1;
    qreal m_titleHeight = 1;
    std::array<qreal, RowSource::kColumns + 1> m_left{};
    int m_firstRows = 1;
    int m_rows = 1;
};

// The rows of the result as the preview reads them: one walk of the result, in its order and as
// filtered, taken as far as the pages asked for so far need and no further. The texts of the rows
// passed are kept in blocks of compact UTF-8, so that any page read once comes back without a new
// walk. Throws store::EngineError.
class PreviewRows final {
public:
    explicit PreviewRows(const store::Query& query);
    ~PreviewRows();

    qint64 count() const { return m_count; }
    qint64 rowsRead() const { return m_read; }
    // Reads rows until `rows` of them are kept or the result ends. `keepGoing`, when given, is
    // called about every 30 ms (the window's events run there); false stops the reading. Returns
    // whether the rows are there.
    bool readUpTo(qint64 rows, const std::function<bool()>& keepGoing = {});
    // The texts of rows [first, first + n) already read.
    std::vector<QStringList> rows(qint64 first, int n) const;

private:
    static constexpr int kBlockRows = 256;

    std::unique_ptr<ResultRows> m_source;
    qint64 m_count = 0;
    qint64 m_read = 0;
    bool m_ended = false;
    std::vector<QByteArray> m_blocks; // rows of a block joined by '\n', fields by '\t'
};

// The preview's pages: the rows and the page geometry together.
class PreviewPages final {
public:
    PreviewPages(const store::Query& query, const PageGeometry& geometry);

    const PageGeometry& geometry() const { return m_geometry; }
    void setGeometry(const PageGeometry& geometry) { m_geometry = geometry; }
    int pageCount() const { return m_geometry.pageCount(m_rows.count()); }
    qint64 rowCount() const { return m_rows.count(); }
    // Reads the rows of pages up to the given one (see PreviewRows::readUpTo).
    bool reach(int page, const std::function<bool()>& keepGoing = {});
    // The whole sheet of a page, white, at the given width in pixels; the page is reached first.
    QImage image(int page, int width);
    // Paints every page on the device (its pages follow the device's own layout); `step` is called
    // before each page and may stop the painting. Returns the pages painted.
    int paintAll(QPagedPaintDevice& device, const std::function<bool(int page, int pages)>& step = {});

private:
    PreviewRows m_rows;
    PageGeometry m_geometry;
};

// Paints every page of the result on the device. Returns the pages painted.
int paintGridPages(const store::Query& query, QPagedPaintDevice& device);

} // namespace exchange
