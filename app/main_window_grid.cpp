// The main window's result grid: each handler forwards to the result pane, which does the work.
#include "main_window.h"

#include "search/ui/db_grid.h"
#include "search/ui/result_pane.h"
#include "search/ui/search_panel.h"
#include "store/operator_port.h"
#include "store/query.h"
#include "store/schema.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace app {

void TFormMain::wireGrid() {
    // Controls gathers the widgets and actions that the pane drives. Multiselect and the coloured
    // font each come in two menus, so each has a twin entry.
    search::ResultPane::Controls c;
    c.grid = m_grid;
    c.filter = m_fsBitBtnFilter;
    c.filterDel = m_fsBitBtnFilterDel;
    c.getBookmark = m_menus.GetBookmark;
    c.gotoBookmark = m_menus.GotoBookmark;
    c.clearBookmark = m_menus.ClearBoormark;
    c.horizontalLines = m_menus.NHorL;
    c.verticalLines = m_menus.NVerL;
    c.multiselect = m_menus.Multiselect;
    c.multiselectTwin = m_menus.PPMultiS;
    c.colouredFont = m_menus.MainMenuColFont;
    c.colouredFontTwin = m_menus.ColFont;
    // The pane is a child of this window and works on the main query, the shared search state and
    // the base statement.
    m_resultPane =
        new search::ResultPane(*m_qMain, m_search, *m_options.port, c, store::baseStatement(), this);

    // The grid's signals feed the window's handlers; a resize refits the columns through
    // FormResize.
    connect(m_grid, &search::DBGrid::sortMarkingChanged, this, &TFormMain::DBGridSortMarkingChanged);
    connect(m_grid, &search::DBGrid::dataChange, this, &TFormMain::DSDataChange);
    connect(m_grid, &search::DBGrid::keyDown, this, &TFormMain::DBGrid_KeyDown);
    connect(m_grid, &search::DBGrid::doubleClicked, this, &TFormMain::DBGrid_DblClick);
    connect(m_grid, &search::DBGrid::entered, this, &TFormMain::DBGridEnter);
    connect(m_grid, &search::DBGrid::exited, this, &TFormMain::DBGridExit);
    connect(m_grid, &search::DBGrid::resized, this, &TFormMain::FormResize);

    const std::pair<QAction*, void (TFormMain::*)()> items[] = {
        {m_menus.GetBookmark, &TFormMain::GetBookmarkClick},
        {m_menus.GotoBookmark, &TFormMain::GotoBookmarkClick},
        {m_menus.ClearBoormark, &TFormMain::ClearBoormarkClick},
        {m_menus.NHorL, &TFormMain::NHorLClick},
        {m_menus.NVerL, &TFormMain::NVerLClick},
        {m_menus.MainMenuColFont, &TFormMain::ColFontClick},
        {m_menus.Multiselect, &TFormMain::MultiselectClick},
        {m_menus.FindPovtor, &TFormMain::FindPovtorClick},
        {m_menus.NumbOfRec, &TFormMain::NumbOfRecClick},
        {m_menus.AFilter, &TFormMain::AFilterExecute},
        {m_menus.AFilterDel, &TFormMain::AFilterDelExecute},
    };
    // Each item is bound to its handler through command().
    for (const auto& [item, handler] : items)
        command(item, handler);
    // The filter buttons trigger the actions, so a button click and the menu item run one handler.
    connect(m_fsBitBtnFilter, &QPushButton::clicked, m_menus.AFilter, &QAction::trigger);
    connect(m_fsBitBtnFilterDel, &QPushButton::clicked, m_menus.AFilterDel, &QAction::trigger);
}

const QString& TFormMain::orderClause() const {
    // This and the next two accessors pass straight through to the pane, so they are usable only
    // after wireGrid.
    return m_resultPane->orderClause();
}

const search::ColouredFont& TFormMain::colouredFont() const {
    return m_resultPane->colouredFont();
}

std::optional<store::Query::Bookmark> TFormMain::savedBookmark() const {
    return m_resultPane->savedBookmark();
}

void TFormMain::DBGridSortMarkingChanged(const QList<search::SortMarking::Entry>& entries) {
    // The new sort marks come from the grid, and the resort runs inside runWaiting.
    runWaiting([&] { m_resultPane->resort(entries); });
}

void TFormMain::DSDataChange() {
    // The record line goes to the second status panel, index 1.
    setStatusText(1, m_resultPane->recordLine());
}

// Only a plain Delete acts; Shift or Ctrl with Delete does nothing. The enabled Изменить button
// stands for edit mode here.
void TFormMain::DBGrid_KeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // Delete in edit mode deletes the current record (the action of the Удалить button).
    if (key == Qt::Key_Delete && modifiers == Qt::NoModifier && m_bitBtnChange->isEnabled())
        m_menus.ADelete->trigger();
}

void TFormMain::DBGrid_DblClick() {
    invoke(m_menus.DataChange); // nothing unless edit mode is on
}

void TFormMain::DBGridEnter() {
    // Entering the grid enables select-all and preview, and leaving disables them; their handlers
    // still check focus themselves.
    m_menus.ppmSelectAll->setEnabled(true);
    m_menus.ppmPreview->setEnabled(true);
}

void TFormMain::DBGridExit() {
    m_menus.ppmSelectAll->setEnabled(false);
    m_menus.ppmPreview->setEnabled(false);
}

void TFormMain::GetBookmarkClick() {
    m_resultPane->getBookmark();
}

void TFormMain::GotoBookmarkClick() {
    runReporting([this] { m_resultPane->gotoBookmark(); });
}

void TFormMain::ClearBoormarkClick() {
    m_resultPane->clearBookmark();
}

void TFormMain::NHorLClick() {
    m_resultPane->horizontalLinesClicked();
}

void TFormMain::NVerLClick() {
    m_resultPane->verticalLinesClicked();
}

void TFormMain::ColFontClick() {
    // Each input is listed with a group number for the pane. editAdres is cast to QWidget* so that
    // every entry shares one pointer type.
    m_resultPane->toggleColouredFont({
        {m_editLookup, 0},
        {m_searchPanel->editNomerix(), 0},
        {m_searchPanel->editMaster(), 1},
        {static_cast<QWidget*>(m_searchPanel->editAdres()), 2},
        {m_searchPanel->editDom(), 2},
        {m_searchPanel->editKv(), 2},
    });
}

void TFormMain::FormResize() {
    m_grid->fitColumns();
}

void TFormMain::MultiselectClick() {
    runReporting([this] { m_resultPane->toggleMultiselect(); });
}

void TFormMain::AFilterExecute() {
    runReporting([this] { m_resultPane->applyFilter(); });
}

void TFormMain::AFilterDelExecute() {
    runReporting([this] { m_resultPane->removeFilter(); });
}

void TFormMain::FindPovtorClick() {
    // found starts true, so the grid is refreshed only when the call succeeded and returned false;
    // a failed call leaves the grid as it was.
    bool found = true;
    if (runReporting([&] { found = m_resultPane->showDuplicates(); }) && !found)
        BitBtnRefreshClick();
}

std::optional<qsizetype> TFormMain::CountResultRecords() {
    qsizetype count = 0;
    // Pending events are processed during the count so the window keeps repainting; on failure the
    // result is empty rather than zero.
    if (!runReporting([&] { count = m_resultPane->countRecords([] { QApplication::processEvents(); }); }))
        return std::nullopt;
    return count;
}

void TFormMain::NumbOfRecClick() {
    // Only a successful count is shown. A count of zero still shows, since the optional holds a
    // value.
    if (const std::optional<qsizetype> count = CountResultRecords())
        m_options.port->inform(QStringLiteral("Текущее количество выбранных записей, шт.: ") +
                                   QString::number(*count),
                               QStringLiteral("Количесто записей"));
}

} // namespace app
