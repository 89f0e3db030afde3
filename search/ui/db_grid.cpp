/*
 * Shows the result model's rows in a table view, keeps the current row in step with the query's
 * current record, and handles sort markers, selection, copying and finding. Title clicks go
 * through SortMarking and are reported as sortMarkingChanged; Ctrl-clicks are held until Ctrl is
 * released or the focus leaves. Query moves reach followQuery and grid moves reach currentChanged,
 * and the m_following flag stops each from feeding back into the other. In several-row mode the
 * selected rows are also kept in the order they were selected. Painting is split among a header
 * that draws the markers, an indicator column and a cell delegate.
 */
#include "db_grid.h"

#include "grid_find_dialog.h"

#include "search/result_model.h"

#include "store/engine_error.h"
#include "store/query.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

#include <algorithm>

namespace search {
namespace {

// Grid colours: the body, the fixed cells (titles and indicator), the cell lines and the tint of
// the current row.
const QColor kBackground(248, 248, 252);
const QColor kFixedCells(212, 208, 200);
const QColor kLines(192, 192, 192);
const QColor kCurrentRow(225, 232, 245);

// Titles as buttons: a press remembers whether Ctrl was held, the markers are drawn beside the
// title, with the marking place when more than one column is marked.
class SortHeader final : public QHeaderView {
public:
    SortHeader(DBGrid* grid)
        : QHeaderView(Qt::Horizontal, grid)
        , m_grid(grid) {
        // Titles must be clickable for sectionClicked to reach the grid.
        setSectionsClickable(true);
        setHighlightSections(false);
        // Titles start at the left, leaving the right end of each title to its sort marker.
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    bool ctrlHeld() const { return m_ctrl; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // sectionClicked carries no modifiers, so the Ctrl state is kept from the press for
        // onTitleClicked to read.
        m_ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
        QHeaderView::mousePressEvent(event);
    }
    // The right end of a marked title kept for the marker (and the marking place beside it).
    static int markerSpace(const SortMarking& marking) { return marking.entries().size() > 1 ? 28 : 16; }

    // Unmarked titles are painted by the base class. Marked ones are drawn in two steps, section
    // then narrowed label, and the arrow and, with several markers, the place number are then
    // painted over the right end.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        const SortMarking& marking = m_grid->sortMarking();
        const QString field = m_grid->fields().value(logicalIndex);
        const SortMarking::Marker marker = marking.markerOf(field);
        painter->save();
        if (marker == SortMarking::Marker::None) {
            QHeaderView::paintSection(painter, rect, logicalIndex);
        } else {
            // The section as usual, its title kept left of the marker (shortened when it must be).
            QStyleOptionHeader option;
            initStyleOption(&option);
            initStyleOptionForIndex(&option, logicalIndex);
            option.rect = rect;
            style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
            QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
            // Worked numbers: the arrow spans 6 to 14 pixels from the right edge and the place
            // number about 17 to 26, so 16 pixels are kept for one marker and 28 for several.
            label.setRight(std::min(label.right(), rect.right() - markerSpace(marking)));
            option.rect = label;
            style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
        }
        painter->restore();
        if (marker == SortMarking::Marker::None)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const int x = rect.right() - 10;
        const int y = rect.center().y();
        QPainterPath arrow;
        // Ascending points up, descending points down.
        if (marker == SortMarking::Marker::Ascending) {
            arrow.moveTo(x - 4, y + 2);
            arrow.lineTo(x + 4, y + 2);
            arrow.lineTo(x, y - 3);
        } else {
            arrow.moveTo(x - 4, y - 2);
            arrow.lineTo(x + 4, y - 2);
            arrow.lineTo(x, y + 3);
        }
        arrow.closeSubpath();
        painter->fillPath(arrow, QColor(96, 96, 96));
        // The place number appears only when more than one column is marked.
        if (marking.entries().size() > 1) {
            QFont small = font();
            small.setPointSizeF(small.pointSizeF() * 0.75);
            painter->setFont(small);
            painter->setPen(QColor(96, 96, 96));
            painter->drawText(QRect(x - 16, rect.top(), 10, rect.height()), Qt::AlignCenter,
                              QString::number(marking.placeOf(field)));
        }
        painter->restore();
    }

private:
    DBGrid* m_grid;
    bool m_ctrl = false;
};

// The indicator column: a triangle at the current row.
class IndicatorHeader final : public QHeaderView {
public:
    IndicatorHeader(QWidget* parent)
        : QHeaderView(Qt::Vertical, parent) {
        setSectionResizeMode(QHeaderView::Fixed);
        setFixedWidth(11);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        painter->fillRect(rect, kFixedCells);
        painter->setPen(kFixedCells.darker(130));
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->drawLine(rect.topRight(), rect.bottomRight());
        // The parent is the grid, which passes itself in, so the current row is read from the
        // view.
        auto* view = static_cast<QAbstractItemView*>(parentWidget());
        // Only the current row gets the triangle; other rows keep the plain fixed cell.
        if (view->currentIndex().row() != logicalIndex)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QPoint c = rect.center();
        QPainterPath arrow;
        arrow.moveTo(c.x() - 2, c.y() - 4);
        arrow.lineTo(c.x() + 3, c.y());
        arrow.lineTo(c.x() - 2, c.y() + 4);
        arrow.closeSubpath();
        painter->fillPath(arrow, Qt::black);
        painter->restore();
    }
    // The width stays 11, matching the fixed width set in the constructor.
    QSize sectionSizeFromContents(int) const override { return {11, defaultSectionSize()}; }
};

// Cells: the column's text colour, the current row tinted, and the cell lines that are switched on.
class GridDelegate final : public QStyledItemDelegate {
public:
    explicit GridDelegate(DBGrid* grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        const bool selected = (o.state & QStyle::State_Selected) != 0;
        // The tint is laid down first and only under unselected cells, so selection colours take
        // precedence.
        if (!selected && index.row() == m_grid->currentIndex().row())
            painter->fillRect(o.rect, kCurrentRow);
        // No focus rectangle is drawn on cells.
        o.state &= ~QStyle::State_HasFocus;
        if (m_grid->allRowsSelected())
            o.state |= QStyle::State_Selected;
        // Decided by the real selection state from before the all-rows flag was applied.
        if (!selected) {
            o.palette.setColor(QPalette::Text, m_grid->columnColour(index.column()));
        }
        QStyledItemDelegate::paint(painter, o, index);
        painter->save();
        painter->setPen(kLines);
        // Lines are drawn after the content, so the text and selection never cover them.
        if (m_grid->horizontalLines())
            painter->drawLine(o.rect.bottomLeft(), o.rect.bottomRight());
        if (m_grid->verticalLines())
            painter->drawLine(o.rect.topRight(), o.rect.bottomRight());
        painter->restore();
    }

private:
    DBGrid* m_grid;
};

} // namespace

DBGrid::DBGrid(ResultModel* model, QStringList fields, QWidget* parent)
    : QTableView(parent)
    , m_model(model)
    , m_fields(std::move(fields))
    , m_marking({SortMarking::Entry{QStringLiteral("TEL"), SortMarking::Marker::Ascending}}) {
    auto* header = new SortHeader(this);
    setHorizontalHeader(header);
    setVerticalHeader(new IndicatorHeader(this));
    setModel(model);
    setItemDelegate(new GridDelegate(this));
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    QFont titleFont = header->font();
    titleFont.setBold(true);
    header->setFont(titleFont);
    // Initial widths for the first six columns; a model with fewer columns uses only the first
    // ones.
    const int widths[] = {70, 222, 40, 196, 50, 40};
    for (int c = 0; c < model->columnCount() && c < 6; ++c)
        header->resizeSection(c, widths[c]);

    QPalette p = palette();
    p.setColor(QPalette::Base, kBackground);
    p.setColor(QPalette::Button, kFixedCells);
    p.setColor(QPalette::Window, kFixedCells);
    setPalette(p);
    header->setPalette(p);
    verticalHeader()->setPalette(p);

    connect(header, &QHeaderView::sectionClicked, this, &DBGrid::onTitleClicked);
    store::Query& q = query();
    // Both a move and a close of the query bring the grid's current row in line.
    connect(&q, &store::Query::currentChanged, this, &DBGrid::followQuery);
    connect(&q, &store::Query::closed, this, &DBGrid::followQuery);
    // Recorded row numbers do not survive a reset, so they and the all-rows flag are dropped.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_allRows = false;
        m_selected.clear();
        m_selectedSet.clear();
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &DBGrid::onSelectionChanged);
}

DBGrid::~DBGrid() = default;

store::Query& DBGrid::query() const {
    return m_model->query();
}

void DBGrid::onTitleClicked(int section) {
    // The header's Ctrl state comes from the mouse press that produced this click.
    clickTitle(section, static_cast<SortHeader*>(horizontalHeader())->ctrlHeld());
}

void DBGrid::clickTitle(int column, bool ctrl) {
    const QString field = m_fields.value(column);
    // A column without a field name cannot be sorted.
    if (field.isEmpty())
        return;
    setFocus(Qt::MouseFocusReason);
    // Several Ctrl-clicks in a row thus produce a single sortMarkingChanged.
    if (ctrl) {
        m_marking.ctrlClick(field);
        m_markingPending = true; // reported when Ctrl is released or the grid loses the focus
        horizontalHeader()->viewport()->update();
        return;
    }
    m_marking.click(field);
    // The emit below carries the whole marking, so a held Ctrl change needs no separate report.
    m_markingPending = false;
    horizontalHeader()->viewport()->update();
    emit sortMarkingChanged(m_marking.entries());
}

void DBGrid::reportPendingMarking() {
    // Nothing is emitted when no Ctrl-click has changed the marking since the last report.
    if (!m_markingPending)
        return;
    m_markingPending = false;
    emit sortMarkingChanged(m_marking.entries());
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
    // Only Shift, Ctrl, Alt and Meta count, so flags such as the keypad one do not stop Ctrl+C or
    // Ctrl+F from matching.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event->key() == Qt::Key_C && mods == Qt::ControlModifier) {
        // The number, not the grid's own copy of a cell.
        copyCurrentNumber();
        event->accept();
        // Ctrl+C is still reported to listeners; Ctrl+F is not.
        emit keyDown(event->key(), mods);
        return;
    }
    if (event->key() == Qt::Key_F && mods == Qt::ControlModifier) {
        openFindDialog();
        event->accept();
        return;
    }
    // Listeners hear the key before the view acts on it.
    emit keyDown(event->key(), mods);
    QTableView::keyPressEvent(event);
}

void DBGrid::keyReleaseEvent(QKeyEvent* event) {
    // Releasing Ctrl ends a run of Ctrl-clicks.
    if (event->key() == Qt::Key_Control)
        reportPendingMarking();
    QTableView::keyReleaseEvent(event);
}

void DBGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    emit entered();
}

void DBGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    reportPendingMarking();
    emit exited();
}

void DBGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    emit resized();
}

void DBGrid::copyCurrentNumber() {
    store::Query& q = query();
    // Nothing is copied without an open query and a current record; the text is read from column 0
    // of the current record.
    if (!q.isOpen() || q.recNo() < 0)
        return;
    try {
        QApplication::clipboard()->setText(q.textAt(q.recNo(), 0));
    } catch (const store::EngineError&) {
        // A row that cannot be read copies nothing.
    }
}

GridFindDialog* DBGrid::findDialog() const {
    return m_find;
}

void DBGrid::openFindDialog() {
    // With no current cell, the first column is used.
    const int column = qMax(0, currentIndex().column());
    // The dialog is created on first use, with the grid as parent, and then reused with only its
    // column changed.
    if (!m_find) {
        QStringList titles;
        for (int c = 0; c < m_model->columnCount(); ++c)
            titles.append(m_model->headerData(c, Qt::Horizontal).toString());
        m_find = new GridFindDialog(query(), titles, column, this);
    } else {
        m_find->setColumn(column);
    }
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
}

void DBGrid::keyboardSearch(const QString& search) {
    // Typing looks for the typed start in the current column over the whole result, in its order.
    if (!m_typedAt.isValid() || m_typedAt.elapsed() > QApplication::keyboardInputInterval())
        m_typed.clear();
    // Keys typed within the application's keyboard input interval add to the text, and a longer
    // pause starts afresh. Example: 1 then 2 typed quickly locate 12; 1, a pause, then 2 locate 2.
    m_typedAt.restart();
    m_typed += search;
    const QString field = m_fields.value(qMax(0, currentIndex().column()));
    try {
        // The move is made on the query, not on the view.
        query().locate(field, m_typed);
    } catch (const store::EngineError&) {
        // Nothing found to move to.
    }
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // A new row must repaint the indicator column and the tinted row.
    if (previous.row() != current.row()) {
        verticalHeader()->viewport()->update();
        viewport()->update();
    }
    // A change made by followQuery, or one without a valid index, is not sent back to the query.
    if (m_following || !current.isValid())
        return;
    store::Query& q = query();
    // m_following stays set during the move, so followQuery, reached through the query's
    // currentChanged signal, does not move the view back.
    if (q.isOpen() && q.recNo() != current.row()) {
        m_following = true;
        q.moveTo(current.row());
        m_following = false;
    }
}

void DBGrid::followQuery() {
    // While controls are disabled the grid does not track the query; enableControls catches up
    // when the last disable is undone.
    if (m_disabled > 0)
        return;
    store::Query& q = query();
    const qsizetype row = q.isOpen() ? q.recNo() : -1;
    // Only rows the model already holds can become current; a record past them leaves the view
    // where it was.
    if (!m_following && row >= 0 && row < m_model->rowCount() && currentIndex().row() != row) {
        m_following = true;
        const QModelIndex index = m_model->index(int(row), qMax(0, currentIndex().column()));
        // A move of the query selects nothing in several-row mode: the selection stays as it is.
        selectionModel()->setCurrentIndex(index, multiSelect() ? QItemSelectionModel::NoUpdate
                                                               : QItemSelectionModel::ClearAndSelect |
                                                                     QItemSelectionModel::Rows);
        scrollTo(index);
        m_following = false;
    }
    // dataChange goes out on every call that is not suspended, even when the row did not change.
    emit dataChange();
}

void DBGrid::selectAllRows() {
    // m_selectingAll keeps onSelectionChanged from clearing the all-rows flag while selectAll
    // runs. In single-row mode only the flag is set, and the delegate draws every row as selected.
    m_selectingAll = true;
    if (multiSelect())
        selectAll();
    m_selectingAll = false;
    m_allRows = true;
    viewport()->update();
}

void DBGrid::onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    // Any other selection change ends the all-rows state.
    if (!m_selectingAll && m_allRows) {
        m_allRows = false;
        viewport()->update();
    }
    if (!multiSelect())
        return;
    // m_selected keeps the selection order and m_selectedSet mirrors it for lookups; both must
    // change together.
    QSet<qsizetype> removed;
    for (const QItemSelectionRange& range : deselected)
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (m_selectedSet.remove(row))
                removed.insert(row);
    if (!removed.isEmpty())
        m_selected.removeIf([&removed](qsizetype row) { return removed.contains(row); });
    // Rows selected at once (a range) join in their order.
    QList<qsizetype> added;
    for (const QItemSelectionRange& range : selected)
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (!m_selectedSet.contains(row))
                added.append(row);
    // Example: with row 5 selected, adding the range 2 to 3 gives the order 5, 2, 3. A range that
    // overlaps selected rows adds only its new rows, in ascending order.
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
    for (qsizetype row : added)
        m_selectedSet.insert(row);
    m_selected += added;
}

void DBGrid::setMultiSelect(bool on) {
    // Switching modes drops the selection and both row records before the mode changes.
    if (on == multiSelect())
        return;
    clearSelection();
    m_selected.clear();
    m_selectedSet.clear();
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool DBGrid::multiSelect() const {
    // Any mode other than single counts as several-row mode.
    return selectionMode() != QAbstractItemView::SingleSelection;
}

void DBGrid::disableControls() {
    // Calls nest: updates stop on the first disable and resume only when every disable has been
    // matched.
    if (m_disabled++ == 0)
        setUpdatesEnabled(false);
}

void DBGrid::enableControls() {
    // An enable without a matching disable does nothing; the last matching one turns updates back
    // on and brings the current row up to date.
    if (m_disabled > 0 && --m_disabled == 0) {
        setUpdatesEnabled(true);
        followQuery();
    }
}

void DBGrid::setHorizontalLines(bool on) {
    m_horizontalLines = on;
    viewport()->update();
}

void DBGrid::setVerticalLines(bool on) {
    m_verticalLines = on;
    viewport()->update();
}

void DBGrid::setColouredFont(const ColouredFont& font) {
    m_font = font;
    viewport()->update();
}

GridGeometry DBGrid::geometryForFit() const {
    GridGeometry g;
    // Gathers the grid's width, scroll bar size, indicator, line and frame settings for the fit.
    g.outerWidth = width();
    g.scrollBarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    g.indicator = !verticalHeader()->isHidden();
    g.verticalLines = m_verticalLines;
    g.singleBorder = frameShape() != QFrame::NoFrame;
    g.threeD = frameShadow() != QFrame::Plain;
    return g;
}

void DBGrid::fitColumns() {
    QHeaderView* header = horizontalHeader();
    QList<int> widths;
    for (int c = 0; c < header->count(); ++c)
        widths.append(header->sectionSize(c));
    QList<int> fitted = fitColumnWidths(widths, geometryForFit().room(), m_verticalLines);
    // Every title keeps room for its whole text beside a sort marker; what that takes comes off
    // the widest column.
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    int taken = 0;
    for (int c = 0; c < fitted.size(); ++c) {
        const QString title = m_model->headerData(c, Qt::Horizontal).toString();
        // The 16 matches the space SortHeader keeps for a single marker.
        const int needed = header->fontMetrics().horizontalAdvance(title) + 2 * margin + 16;
        if (fitted[c] < needed) {
            taken += needed - fitted[c];
            fitted[c] = needed;
        }
    }
    if (taken > 0 && !fitted.isEmpty()) {
        // Example: if the titles need 10 more pixels in total and the widest column is 200, it
        // becomes 190. It never drops below half its width, so a widest column of 16 would become
        // 8 rather than 6.
        auto widest = std::max_element(fitted.begin(), fitted.end());
        *widest = std::max(*widest - taken, *widest / 2);
    }
    for (int c = 0; c < fitted.size(); ++c)
        header->resizeSection(c, qMax(1, fitted[c]));
}

} // namespace search
