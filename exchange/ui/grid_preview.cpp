/*
 * A modal dialog shows the query's result as printed pages, one at a time, each painted by
 * PreviewPages to the width of the scroll area; it also prints all pages or saves them as PDF.
 * Turning pages goes through showPage(), which may read rows while keeping the dialog responsive
 * through processEvents(). The flags m_reading, m_printing and m_closing are shared between that
 * loop, the buttons and done(). A request made during a read therefore only moves the target, and
 * closing stops a read or a painting at its next step. Painted pages are kept in a small
 * most-recently-used cache keyed by page and width.
 */
#include "grid_preview.h"

#include "store/error_text.h"

#include "preview_pages.h"

#include "store/engine_error.h"
#include "store/operator_port.h"
#include "store/query.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMarginsF>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPixmap>
#include <QPrintDialog>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace exchange {
namespace {

const QString kCaption = QStringLiteral("Просмотр");
const QString kTitle = QStringLiteral("Абонтека г.Вельграда");
// Pages kept painted: the one shown and its neighbours just visited.
constexpr size_t kCachedPages = 4;

// A text-only tool button with an object name, text and tip; the dialog, as its parent, owns it.
QToolButton* button(QWidget* parent, const QString& name, const QString& text, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace

GridPreview::GridPreview(const store::Query& query, store::OperatorPort& port, QWidget* parent)
    : QDialog(parent)
    , m_port(port)
    , m_printer(QPrinter::HighResolution) {
    setWindowTitle(kCaption);
    m_printer.setPageOrientation(QPageLayout::Portrait);
    m_printer.setPageMargins(QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter);
    m_printer.setDocName(kTitle);
    // The pages are laid out for the printer's page layout and resolution, so the preview matches
    // what is printed; paintAllPages() lays them out again after printing.
    m_pages =
        std::make_unique<PreviewPages>(query, PageGeometry(m_printer.pageLayout(), m_printer.resolution()));

    m_first = button(this, QStringLiteral("firstPage"), QStringLiteral("|<"),
                     QStringLiteral("Первая страница (Ctrl+Home)"));
    m_previous = button(this, QStringLiteral("previousPage"), QStringLiteral("<"),
                        QStringLiteral("Предыдущая страница (PgUp)"));
    m_next = button(this, QStringLiteral("nextPage"), QStringLiteral(">"),
                    QStringLiteral("Следующая страница (PgDn)"));
    m_last = button(this, QStringLiteral("lastPage"), QStringLiteral(">|"),
                    QStringLiteral("Последняя страница (Ctrl+End)"));
    m_print = button(this, QStringLiteral("print"), QStringLiteral("Печать..."), QStringLiteral("Печать"));
    m_pdf = button(this, QStringLiteral("savePdf"), QStringLiteral("Сохранить в PDF..."),
                   QStringLiteral("Сохранить в файл PDF"));
    auto* close =
        button(this, QStringLiteral("closePreview"), QStringLiteral("Закрыть"), QStringLiteral("Закрыть"));
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));

    auto* bar = new QHBoxLayout;
    for (QWidget* w :
         {static_cast<QWidget*>(m_first), static_cast<QWidget*>(m_previous),
          static_cast<QWidget*>(m_pageLabel), static_cast<QWidget*>(m_next), static_cast<QWidget*>(m_last)})
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(m_print);
    bar->addWidget(m_pdf);
    bar->addWidget(close);

    m_sheet = new QLabel;
    m_sheet->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_sheet);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setFocusPolicy(Qt::NoFocus); // the page keys turn pages rather than scroll

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_scroll, 1);

    connect(m_first, &QToolButton::clicked, this, [this] { showPage(0); });
    // Previous and next step from m_target rather than m_page, so clicks made during a read keep
    // moving the page asked for.
    connect(m_previous, &QToolButton::clicked, this, [this] { showPage(m_target - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { showPage(m_target + 1); });
    connect(m_last, &QToolButton::clicked, this, [this] { showPage(pageCount() - 1); });
    connect(m_print, &QToolButton::clicked, this, [this] { print(); });
    connect(m_pdf, &QToolButton::clicked, this, [this] { savePdf(); });
    connect(close, &QToolButton::clicked, this, &QDialog::reject);

    // The width is at most 760 pixels, and the height is nine tenths of the available height but
    // at least 400; a 1920×1040 screen gives 760×936.
    const QRect screen = (parent ? parent->screen() : QApplication::primaryScreen())->availableGeometry();
    resize(std::min(screen.width(), 760), std::max(400, screen.height() * 9 / 10));
    layout->activate(); // the sheet is fitted to the width the window opens with
    showPage(0);
}

GridPreview::~GridPreview() = default;

int GridPreview::pageCount() const {
    return m_pages->pageCount();
}

void GridPreview::showPage(int page) {
    // The target is set before the m_reading check, so a call made from inside the progress
    // callback redirects the read under way instead of starting a nested one.
    m_target = std::clamp(page, 0, pageCount() - 1);
    if (m_reading)
        return; // the read under way goes on to the new page
    m_reading = true;
    // With m_reading set, this turns Print and PDF off while the read lasts.
    setPrinting(m_printing);
    try {
        for (;;) {
            const int want = m_target;
            // reach() calls the lambda as it reads. The lambda shows progress, lets events run,
            // and returns false when the dialog is closing or the target has moved below want; a
            // target further on lets the read go on.
            const bool there = m_pages->reach(want, [this, want] {
                m_pageLabel->setText(
                    QStringLiteral("Страница %1 из %2...").arg(m_target + 1).arg(pageCount()));
                QApplication::processEvents();
                return !m_closing && m_target >= want;
            });
            if (m_closing)
                break;
            // The page count may have grown during the read, so the target is clamped again; a
            // read that stopped short, or a target that changed, makes the loop read toward the
            // new target.
            m_target = std::clamp(m_target, 0, pageCount() - 1);
            if (there && want == m_target) {
                m_page = want;
                render();
                break;
            }
        }
    } catch (const store::EngineError& e) {
        // A failed read is reported, and the page shown stays as it was, since m_page is set only
        // once a page is reached.
        warnFailure(e.message());
    }
    m_reading = false;
    setPrinting(m_printing);
}

int GridPreview::imageWidth() const {
    // The width inside the frame and the vertical scroll bar, known before the window is shown.
    const int bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    // For example, a 760-pixel scroll area with a 1-pixel frame and a 16-pixel bar gives 760 − 2 −
    // 16 − 8 = 734; the result is never below 200.
    return std::max(200, m_scroll->width() - 2 * m_scroll->frameWidth() - bar - 8);
}

void GridPreview::render() {
    const int width = imageWidth();
    // A cached image is used only when both its page and its width match.
    auto it = std::find_if(m_cache.begin(), m_cache.end(), [this, width](const auto& p) {
        return p.first == m_page && p.second.width() == width;
    });
    if (it == m_cache.end()) {
        // On a miss the page is painted and put in front; past kCachedPages entries, the least
        // recently used image at the back is dropped.
        m_cache.emplace_front(m_page, m_pages->image(m_page, width));
        if (m_cache.size() > kCachedPages)
            m_cache.pop_back();
    } else {
        // On a hit the entry moves to the front without being painted again.
        m_cache.splice(m_cache.begin(), m_cache, it);
    }
    m_image = m_cache.front().second;
    m_sheet->setPixmap(QPixmap::fromImage(m_image));
    m_scroll->verticalScrollBar()->setValue(0);
    m_pageLabel->setText(QStringLiteral("Страница %1 из %2").arg(m_page + 1).arg(pageCount()));
    // The buttons are brought in line with the page now shown.
    setPrinting(m_printing);
}

void GridPreview::setPrinting(bool on) {
    m_printing = on;
    const bool navigate = !on;
    // Navigation follows m_target, so the buttons toward an end are off at that end; Print and PDF
    // also stay off while a page is read.
    m_first->setEnabled(navigate && m_target > 0);
    m_previous->setEnabled(navigate && m_target > 0);
    m_next->setEnabled(navigate && m_target < pageCount() - 1);
    m_last->setEnabled(navigate && m_target < pageCount() - 1);
    m_print->setEnabled(!on && !m_reading);
    m_pdf->setEnabled(!on && !m_reading);
}

void GridPreview::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_PageUp:
        // The keys go through the buttons, so a disabled button makes its key do nothing.
        m_previous->click();
        return;
    case Qt::Key_PageDown:
        m_next->click();
        return;
    case Qt::Key_Home:
        if (ctrl) {
            m_first->click();
            return;
        }
        break;
    case Qt::Key_End:
        if (ctrl) {
            m_last->click();
            return;
        }
        break;
    default:
        break;
    }
    // Any other key, such as Escape, is handled by QDialog.
    QDialog::keyPressEvent(event);
}

void GridPreview::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Fitted to the width: a new width paints the page shown anew.
    if (!m_reading && !m_printing && m_pages && !m_image.isNull() && m_image.width() != imageWidth())
        render();
}

bool GridPreview::paintAllPages(QPagedPaintDevice& device, const QString& what, int* pages) {
    setPrinting(true);
    bool finished = true;
    try {
        *pages = m_pages->paintAll(device, [this, &what, &finished](int page, int count) {
            m_pageLabel->setText(QStringLiteral("%1: страница %2 из %3").arg(what).arg(page + 1).arg(count));
            QApplication::processEvents();
            finished = !m_closing;
            return finished;
        });
    } catch (const store::EngineError& e) {
        // A failed painting counts as unfinished, so savePdf() drops its file.
        finished = false;
        warnFailure(e.message());
    }
    setPrinting(false);
    if (!m_closing) {
        // The printer dialog may have changed the paper: the preview follows it.
        m_pages->setGeometry(PageGeometry(m_printer.pageLayout(), m_printer.resolution()));
        // The cached images were laid out for the old geometry.
        m_cache.clear();
        // The page count may change with the new geometry, so the page shown is clamped to it.
        m_target = std::clamp(m_page, 0, pageCount() - 1);
        showPage(m_target);
    }
    return finished;
}

int GridPreview::print() {
    // Printing cannot start while a page is read or another painting is under way.
    if (m_reading || m_printing)
        return 0;
    m_printer.setOutputFormat(QPrinter::NativeFormat);
    QPrintDialog dialog(&m_printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    int pages = 0;
    paintAllPages(m_printer, QStringLiteral("Печать"), &pages);
    return pages;
}

int GridPreview::savePdf() {
    if (m_reading || m_printing)
        return 0;
    store::OperatorPort::FileDialog dialog;
    dialog.title = QStringLiteral("Сохранить в PDF");
    dialog.fileName = kTitle + QStringLiteral(".pdf");
    dialog.filters = {QStringLiteral("Файлы PDF (*.pdf)")};
    dialog.defaultSuffix = QStringLiteral("pdf");
    const std::optional<QString> path = m_port.saveFile(dialog);
    if (!path)
        return 0;
    // The file is written under a temporary name and takes the chosen name only when complete.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly)) {
        warnFailure(
            QStringLiteral("Не удалось сохранить файл %1.\r\n%2").arg(*path, store::fileErrorText(file)));
        return 0;
    }
    int pages = 0;
    bool finished = false;
    {
        // The writer lives in its own block, so it is done with the file before the file is
        // committed or cancelled.
        QPdfWriter writer(&file);
        writer.setTitle(kTitle);
        writer.setCreator(kTitle);
        // The resolution and page layout are copied from the printer, so the PDF pages match the
        // preview's layout.
        writer.setResolution(m_printer.resolution());
        writer.setPageLayout(m_printer.pageLayout());
        finished = paintAllPages(writer, QStringLiteral("Сохранение"), &pages);
    }
    // A stopped or failed painting, or one with no pages, leaves no file behind, and an earlier
    // file at the path stays as it was.
    if (!finished || pages == 0) {
        file.cancelWriting();
        return 0;
    }
    if (!file.commit()) {
        warnFailure(
            QStringLiteral("Не удалось сохранить файл %1.\r\n%2").arg(*path, store::fileErrorText(file)));
        return 0;
    }
    return pages;
}

void GridPreview::warnFailure(const QString& text) {
    m_port.message(text, kCaption, store::OperatorPort::Icon::Error);
}

void GridPreview::done(int result) {
    // A read or a painting under way stops at its next step.
    m_closing = true;
    QDialog::done(result);
}

void showGridPreview(const store::Query& query, store::OperatorPort& port, QWidget* parent) {
    std::unique_ptr<GridPreview> preview;
    try {
        // An EngineError thrown while the dialog is built is shown as an error message, and no
        // dialog opens.
        preview = std::make_unique<GridPreview>(query, port, parent);
    } catch (const store::EngineError& e) {
        port.message(e.message(), kCaption, store::OperatorPort::Icon::Error);
        return;
    }
    preview->exec();
}

} // namespace exchange
