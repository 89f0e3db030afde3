#pragma once

class QPainter;
class QPagedPaintDevice;
class QWidget;

namespace store {
class Query;
}

namespace exchange {

// Lays the result out on pages: the title "Абонтека г.Вельграда" on the first page, the column
// titles at the top of every page, then the rows, the columns fitted to the page width. Rows are
// read through a walk of the result (its order and filter kept). Returns the pages painted.
int paintGridPages(const store::Query& query, QPagedPaintDevice& device);

// Qt's print preview of the result: portrait, margins of 1 mm, with printing (and printing to a
// PDF file) from the preview window.
void showGridPreview(const store::Query& query, QWidget* parent);

} // namespace exchange
