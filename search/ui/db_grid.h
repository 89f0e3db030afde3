#pragma once

#include "search/sort_marking.h"
#include "search/ui/grid_options.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTableView>

namespace store {
class Query;
}

namespace search {

class GridFindDialog;
class ResultModel;

// The result grid, bound to the main query through its model:
// - its titles are buttons carrying sort markers; it reports the marked columns in marking order
//   and never sorts rows itself;
// - its current row and the query's current record follow each other;
// - whole rows are selected; in several-row mode the selected rows are kept in the order they
//   were selected;
// - a narrow indicator column points at the current row; horizontal and vertical cell lines can
//   be switched apart; the coloured font colours the columns;
// - typing searches within the current column, Ctrl+F opens a find dialog, Ctrl+C copies the
//   current record's number, a double-click on a title's border fits the column to its contents.
class DBGrid final : public QTableView {
    Q_OBJECT
public:
    DBGrid(ResultModel* model, QStringList fields, QWidget* parent = nullptr);
    ~DBGrid() override;

    store::Query& query() const;
    const QStringList& fields() const { return m_fields; }

    const SortMarking& sortMarking() const { return m_marking; }
    // Steps the marker of a column as a title click with or without Ctrl would.
    void clickTitle(int column, bool ctrl);

    void setHorizontalLines(bool on);
    void setVerticalLines(bool on);
    bool horizontalLines() const { return m_horizontalLines; }
    bool verticalLines() const { return m_verticalLines; }

    void setColouredFont(const ColouredFont& font);
    const ColouredFont& colouredFont() const { return m_font; }
    // The colour of a column's text.
    QColor columnColour(int column) const { return m_font.textColour(column); }

    // Several-row selection on or off; switching clears the selection.
    void setMultiSelect(bool on);
    bool multiSelect() const;
    // The selected rows of the result, in the order they were selected.
    const QList<qsizetype>& selectedRecords() const { return m_selected; }
    // Select-all: every row of the result counts as selected, rows not reached yet included, without
    // reaching them. Any other change of the selection, or a new result, ends it.
    void selectAllRows();
    bool allRowsSelected() const { return m_allRows; }

    // Suspends following the query's moves (and the change reports) while a command walks the
    // result; nested calls nest. Resuming follows the query's present record once.
    void disableControls();
    void enableControls();

    // Fits the column widths to the grid's width.
    void fitColumns();
    GridGeometry geometryForFit() const;

    // Puts the current record's number on the clipboard.
    void copyCurrentNumber();
    void openFindDialog();
    GridFindDialog* findDialog() const;

signals:
    // The title markers changed: the marked columns in marking order.
    void sortMarkingChanged(const QList<search::SortMarking::Entry>& entries);
    // The current record changed, or the result was opened or closed.
    void dataChange();
    // A key went down in the grid (after the grid's own Ctrl+C handling).
    void keyDown(int key, Qt::KeyboardModifiers modifiers);
    void entered();
    void exited();
    void resized();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void onTitleClicked(int section);
    void reportPendingMarking();
    void followQuery();
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

    ResultModel* m_model;
    QStringList m_fields;
    SortMarking m_marking;
    bool m_markingPending = false;
    bool m_horizontalLines = true;
    bool m_verticalLines = true;
    ColouredFont m_font;
    QList<qsizetype> m_selected;
    QSet<qsizetype> m_selectedSet;
    bool m_allRows = false;
    bool m_selectingAll = false;
    int m_disabled = 0;
    bool m_following = false;
    QString m_typed;
    QElapsedTimer m_typedAt;
    QPointer<GridFindDialog> m_find;
};

} // namespace search
