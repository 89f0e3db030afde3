/*
 * Drives the grid over the main query for commands that act on the whole result: re-sorting
 * through the Resort member, one saved bookmark whose three menu items it enables and disables,
 * grid line and coloured-font options, multiselect with a selection filter, the duplicates list
 * and a record count. Commands that walk the query wrap the walk in GridControlsDisabled, so the
 * grid stops following the query and resumes on any exit, an exception included. The bookmark
 * items are set only by getBookmark and clearBookmark, and setFilterButtons sets both filter
 * buttons together.
 */
#include "result_pane.h"

#include "db_grid.h"

#include "search/result_commands.h"
#include "store/engine_error.h"
#include "store/operator_port.h"

#include <QAction>
#include <QCoreApplication>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace search {
namespace {

// One text serves as both status-bar tip and tooltip, so the two never disagree after a toggle.
void setHint(QAction* action, const QString& hint) {
    action->setStatusTip(hint);
    action->setToolTip(hint);
}

} // namespace

// Disables the grid's controls for the object's lifetime; the destructor re-enables them, so an
// exception thrown inside the guarded scope still leaves the grid live.
GridControlsDisabled::GridControlsDisabled(DBGrid& grid)
    : m_grid(grid) {
    m_grid.disableControls();
}

GridControlsDisabled::~GridControlsDisabled() {
    m_grid.enableControls();
}

ResultPane::ResultPane(store::Query& qMain, const SearchState& search, store::OperatorPort& port,
                       Controls controls, QString baseStatement, QObject* parent)
    : QObject(parent)
    , m_q(qMain)
    , m_search(search)
    , m_port(port)
    , m_c(controls)
    , m_resort(std::move(baseStatement)) {
    // Both filter buttons start disabled; toggleMultiselect enables the filter button once
    // selection mode is on.
    setFilterButtons(false, false);
}

void ResultPane::resort(const QList<SortMarking::Entry>& entries) {
    // On failure the main query stays closed, the grid empty, until the next search or refresh.
    m_resort.run(m_q, m_search, entries);
}

QString ResultPane::recordLine() const {
    QString tel;
    QString fio;
    // A negative recNo() means no current row; the line then shows the labels with empty values.
    if (m_q.isOpen() && m_q.recNo() >= 0) {
        try {
            tel = m_q.text(QStringLiteral("TEL"));
            fio = m_q.text(QStringLiteral("FIO"));
        } catch (const store::EngineError&) {
            // A row that cannot be read shows the labels alone.
        }
    }
    return QStringLiteral("Тел.: ") + tel + QStringLiteral(" - Абонент: ") + fio;
}

void ResultPane::getBookmark() {
    // Getting a bookmark also enables getBookmark itself, so a later call replaces the saved
    // position.
    m_bookmark = m_q.bookmark();
    for (QAction* item : {m_c.getBookmark, m_c.gotoBookmark, m_c.clearBookmark})
        item->setEnabled(true);
}

void ResultPane::gotoBookmark() {
    // Without a saved bookmark, or with a negative saved value, nothing moves.
    if (m_bookmark && *m_bookmark >= 0)
        m_q.gotoBookmark(*m_bookmark);
}

void ResultPane::clearBookmark() {
    m_bookmark.reset();
    m_c.getBookmark->setEnabled(true);
    m_c.gotoBookmark->setEnabled(false);
    m_c.clearBookmark->setEnabled(false);
}

void ResultPane::horizontalLinesClicked() {
    const bool on = m_c.horizontalLines->isChecked(); // the click has just switched it
    m_c.grid->setHorizontalLines(on);
    setHint(m_c.horizontalLines,
            on ? QStringLiteral("Гор. линии скрыть.") : QStringLiteral("Гор. линии показать."));
}

void ResultPane::verticalLinesClicked() {
    const bool on = m_c.verticalLines->isChecked();
    m_c.grid->setVerticalLines(on);
    setHint(m_c.verticalLines,
            on ? QStringLiteral("Верт. линии скрыть.") : QStringLiteral("Верт. линии показать."));
}

void ResultPane::toggleColouredFont(const QList<std::pair<QWidget*, int>>& fields) {
    // The first column's colour decides: black switches the colours on.
    m_colouredFont.on = m_c.grid->columnColour(0) == QColor(Qt::black);
    m_c.grid->setColouredFont(m_colouredFont);
    // Each field takes the text colour of the column paired with it, e.g. {field, 2} gets column
    // 2's colour.
    for (const auto& [field, column] : fields) {
        QPalette p = field->palette();
        p.setColor(QPalette::Text, m_colouredFont.textColour(column));
        field->setPalette(p);
    }
    // The main menu item and its twin always show the same state.
    m_c.colouredFont->setChecked(m_colouredFont.on);
    m_c.colouredFontTwin->setChecked(m_colouredFont.on);
}

void ResultPane::setFilterButtons(bool filter, bool filterDel) {
    m_c.filter->setEnabled(filter);
    m_c.filterDel->setEnabled(filterDel);
}

void ResultPane::toggleMultiselect() {
    QAction* item = m_c.multiselect;
    // The new state is the inverse of the grid's mode, not of either menu item, and both items are
    // set from it.
    const bool on = !m_c.grid->multiSelect();
    item->setChecked(on);
    m_c.multiselectTwin->setChecked(on);
    item->setText(on ? QStringLiteral("Запретить выделение") : QStringLiteral("Разрешить выделение"));
    setHint(item, on ? QStringLiteral("Запретить выделение.") : QStringLiteral("Разрешить выделение."));
    m_c.grid->setMultiSelect(on);
    // Entering selection mode enables only the filter button; filterDel waits until a filter has
    // been applied.
    if (on) {
        m_c.filter->setEnabled(true);
        return;
    }
    // Leaving selection mode disables both filter buttons and drops any active filter, so no
    // filtered view outlives the selection that made it.
    setFilterButtons(false, false);
    if (m_q.isFiltered())
        m_q.setFiltered(false);
}

void ResultPane::applyFilter() {
    const QList<qsizetype> rows = m_c.grid->selectedRecords();
    if (rows.isEmpty()) {
        m_port.warn(QStringLiteral("Выберите запись или записи!"), QStringLiteral("Фильтрация записей"));
        return;
    }
    // The filter can be removed whether or not it could be applied in full.
    struct AfterFilter {
        ResultPane& pane;
        ~AfterFilter() { pane.m_c.filterDel->setEnabled(true); }
    } after{*this};
    // Built after `after`, so destroyed first: the grid's controls come back before filterDel is
    // enabled.
    const GridControlsDisabled suspended(*m_c.grid);
    // Lets pending window events run once while the grid is suspended, before the filter walk.
    QCoreApplication::processEvents();
    applySelectionFilter(m_q, rows);
    // Filtering again needs more than one row; e.g. a filter leaving a single row disables the
    // filter button.
    m_c.filter->setEnabled(m_q.recordCount() > 1);
}

void ResultPane::removeFilter() {
    setFilterButtons(true, false);
    m_q.setFiltered(false);
}

bool ResultPane::showDuplicates() {
    // The query is reopened on the duplicates statement and stays on it when empty; the caller
    // reloads the full result.
    m_q.close();
    m_q.setSql(duplicatesStatement());
    m_q.open();
    if (!m_q.isEmpty())
        return true;
    m_port.warn(QStringLiteral("Нет записей с одинаковыми номерами телефона.\r\nПоказываю все записи."),
                QStringLiteral("Поиск записей"));
    return false;
}

qsizetype ResultPane::countRecords(const std::function<void()>& yield) {
    // The bookmark items keep the current record across the walk; the saved bookmark is gone
    // afterwards whatever happens.
    clearBookmark();
    // Clearing first replaces any bookmark the operator had with the current record.
    getBookmark();
    struct DropBookmark {
        ResultPane& pane;
        ~DropBookmark() { pane.clearBookmark(); }
    } drop{*this};
    qsizetype count = 0;
    {
        const GridControlsDisabled suspended(*m_c.grid);
        count = search::countRecords(m_q, yield);
    }
    gotoBookmark();
    return count;
}

} // namespace search
