#pragma once

#include "search/search_state.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;

namespace store {
class OperatorPort;
}

namespace search {

// The five search fields with their labels and input rules:
// - the phone field takes digits, '*' and blanks (also apostrophes and commas in list mode);
// - the other four overwrite the character after the caret until Insert switches to inserting;
// - a field with the focus is tinted and gets its keyboard layout;
// - a double-click on the subscriber label toggles incremental search.
class SearchPanel final : public QWidget {
    Q_OBJECT
public:
    SearchPanel(SearchState& state, store::OperatorPort& port, QWidget* parent = nullptr);

    SearchFields fields() const;
    // Empties the five fields without searching, whatever the incremental flag says.
    void clearFields();

    QLineEdit* editNomerix() const { return m_nomerix; }
    QLineEdit* editMaster() const { return m_master; }
    QComboBox* editAdres() const { return m_adres; }
    QLineEdit* editDom() const { return m_dom; }
    QLineEdit* editKv() const { return m_kv; }
    QLabel* phoneLabel() const { return m_label2; }
    QLabel* subscriberLabel() const { return m_label1; }

    // Shows the matching mode in the labels: asterisks where the pattern has its wildcards.
    void showStrictMode();
    // Bold phone and subscriber labels while incremental search is on.
    void showIncrementalMode();
    void showSimpleMode();
    bool overwrite() const { return !m_insert; }

    static constexpr QColor focusColour() { return QColor(247, 243, 235); }

signals:
    // The phone or subscriber text changed while incremental search is on.
    void incrementalSearch();
    // A double-click on the phone field.
    void phoneDoubleClicked();
    // A double-click on the street field.
    void streetDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setLabelBold(QLabel* label, bool bold);
    // Each label keeps the width of its widest wording (strict or partial, bold or not), so that
    // switching the matching mode or the emphasis never moves the fields.
    void keepLabelWidths();
    bool filterPhoneKey(class QKeyEvent* key);

    SearchState& m_state;
    store::OperatorPort& m_port;
    QLabel* m_label2;
    QLabel* m_label1;
    QLabel* m_label3;
    QLabel* m_label4;
    QLabel* m_label5;
    QLineEdit* m_nomerix;
    QLineEdit* m_master;
    QComboBox* m_adres;
    QLineEdit* m_dom;
    QLineEdit* m_kv;
    bool m_insert = false; // the overwrite flag: clear means typing replaces
};

} // namespace search
