#pragma once

#include "search/resort.h"
#include "search/search_state.h"
#include "search/sort_marking.h"
#include "search/ui/grid_options.h"
#include "store/query.h"

#include <QObject>

#include <optional>

class QAction;
class QPushButton;
class QWidget;

namespace store {
class OperatorPort;
}

namespace search {

class DBGrid;

// Suspends the grid's following of the query while a command walks the result, and resumes it on
// every way out of the scope.
class GridControlsDisabled final {
public:
    explicit GridControlsDisabled(DBGrid& grid);
    ~GridControlsDisabled();
    GridControlsDisabled(const GridControlsDisabled&) = delete;
    GridControlsDisabled& operator=(const GridControlsDisabled&) = delete;

private:
    DBGrid& m_grid;
};

// The result pane: the grid over the main query and what the operator does with the result as a
// whole — re-sort, bookmark, view options, selection mode, the selection filter, the duplicates
// list and the record count. Engine failures are thrown (store::EngineError) for the window's one
// error path; the pane's own warnings go to the operator port.
class ResultPane final : public QObject {
    Q_OBJECT
public:
    // The controls the pane drives; the window makes them.
    struct Controls {
        DBGrid* grid = nullptr;
        QPushButton* filter = nullptr;    // fsBitBtnFilter
        QPushButton* filterDel = nullptr; // fsBitBtnFilterDel
        QAction* getBookmark = nullptr;
        QAction* gotoBookmark = nullptr;
        QAction* clearBookmark = nullptr;
        QAction* horizontalLines = nullptr;
        QAction* verticalLines = nullptr;
        QAction* multiselect = nullptr; // the main menu's item
        QAction* multiselectTwin = nullptr;
        QAction* colouredFont = nullptr; // the main menu's item
        QAction* colouredFontTwin = nullptr;
    };

    ResultPane(store::Query& qMain, const SearchState& search, store::OperatorPort& port, Controls controls,
               QString baseStatement, QObject* parent = nullptr);

    DBGrid& grid() const { return *m_c.grid; }

    // Re-sorts by the title markers; the engine sorts.
    void resort(const QList<SortMarking::Entry>& entries);
    const QString& orderClause() const { return m_resort.orderClause(); }
    // The record line of the status bar: "Тел.: … - Абонент: …".
    QString recordLine() const;

    void getBookmark();
    void gotoBookmark();
    void clearBookmark();
    std::optional<store::Query::Bookmark> savedBookmark() const { return m_bookmark; }

    // The check items have just been switched by their click.
    void horizontalLinesClicked();
    void verticalLinesClicked();
    // Switches the coloured font and shows it in the grid and the given fields (column index of
    // each field's colour).
    void toggleColouredFont(const QList<std::pair<QWidget*, int>>& fields);
    const ColouredFont& colouredFont() const { return m_colouredFont; }

    // Switches selection mode; leaving it removes the filter.
    void toggleMultiselect();
    // Filters the result to the selected rows; warns when none is selected.
    void applyFilter();
    void removeFilter();
    void setFilterButtons(bool filter, bool filterDel);
    // Opens the duplicates list; false when the directory has no shared numbers (the operator is
    // told, the window then shows all rows).
    bool showDuplicates();
    // Counts the rows of the current result, keeping the current record; `yield` lets window
    // events run between batches.
    qsizetype countRecords(const std::function<void()>& yield);

private:
    store::Query& m_q;
    const SearchState& m_search;
    store::OperatorPort& m_port;
    Controls m_c;
    Resort m_resort;
    ColouredFont m_colouredFont;
    std::optional<store::Query::Bookmark> m_bookmark;
};

} // namespace search
