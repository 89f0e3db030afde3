#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;

namespace store {
class Query;
}

namespace search {

// The grid's find dialog: finds the next record, after the current one, whose value in the chosen
// column contains the text, case ignored, and moves the result there.
class GridFindDialog final : public QDialog {
    Q_OBJECT
public:
    GridFindDialog(store::Query& query, const QStringList& titles, int column, QWidget* parent = nullptr);

    QLineEdit* textField() const { return m_text; }
    QComboBox* columnField() const { return m_column; }
    QLabel* statusLabel() const { return m_status; }
    void setColumn(int column);

    // Returns whether a record was found.
    bool findNext();

private:
    store::Query& m_query;
    QLineEdit* m_text;
    QComboBox* m_column;
    QLabel* m_status;
};

} // namespace search
