#pragma once

#include <QDialog>
#include <QImage>
#include <QPrinter>

#include <list>
#include <memory>

class QLabel;
class QScrollArea;
class QToolButton;

namespace store {
class OperatorPort;
class Query;
} // namespace store

namespace exchange {

class PreviewPages;

// The print preview of the result: portrait sheets with margins of 1 mm, the title
// "Абонтека г.Вельграда" and the grid's columns with their titles on every page, fitted to the
// width of the window. The page count is known at once (from the row count); a page is laid out
// only when it is shown, reading the result only as far as that page, and the last few pages shown
// are kept. Printing and saving to a PDF file paint every page, letting the window's events run
// between pages.
class GridPreview final : public QDialog {
    Q_OBJECT
public:
    // Throws store::EngineError when the result cannot be read.
    GridPreview(const store::Query& query, store::OperatorPort& port, QWidget* parent = nullptr);
    ~GridPreview() override;

    int pageCount() const;
    // The page shown, from 0.
    int currentPage() const { return m_page; }
    // The sheet shown, as painted.
    const QImage& currentImage() const { return m_image; }
    // Shows a page (clamped to the pages there are); while the rows up to it are read, the
    // window's events run, and a later call only changes the page to show.
    void showPage(int page);
    // Prints every page through the printer dialog; returns the pages printed.
    int print();
    // Asks for a file name and saves every page there as PDF; returns the pages saved.
    int savePdf();

    void done(int result) override;

protected:
    // PgUp and PgDn turn a page, Ctrl+Home and Ctrl+End go to the first and the last.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int imageWidth() const;
    void render();
    void setPrinting(bool on);
    bool paintAllPages(QPagedPaintDevice& device, const QString& what, int* pages);
    void warnFailure(const QString& text);

    store::OperatorPort& m_port;
    QPrinter m_printer;
    std::unique_ptr<PreviewPages> m_pages;
    std::list<std::pair<int, QImage>> m_cache; // the latest pages shown, newest first
    QImage m_image;
    int m_page = 0;
    int m_target = 0;
    bool m_reading = false;
    bool m_printing = false;
    bool m_closing = false;

    QScrollArea* m_scroll = nullptr;
    QLabel* m_sheet = nullptr;
    QLabel* m_pageLabel = nullptr;
    QToolButton* m_first = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_last = nullptr;
    QToolButton* m_print = nullptr;
    QToolButton* m_pdf = nullptr;
};

// Opens the preview of the result as a modal window; a result that cannot be read is reported to
// the operator instead.
void showGridPreview(const store::Query& query, store::OperatorPort& port, QWidget* parent);

} // namespace exchange
