#pragma once

#include <QString>

#include <functional>

class QListWidget;
class QWidget;

namespace store {
class OperatorPort;
}

namespace search {

class SearchPanel;
struct SearchState;

// The list search: the phone field gets a list of quoted numbers, from a text file or typed in
// the phone-list dialog. Filling the field does not search; the operator then searches as usual.
class ListSearch final {
public:
    ListSearch(SearchState& state, SearchPanel& panel, store::OperatorPort& port, QString programFolder,
               std::function<void(const QString&)> reportError, QWidget* dialogParent);

    // Asks whether to open a file or edit a list, and fills the phone field.
    void run();
    // The lines of the file loaded last, kept out of sight.
    QListWidget* fileLines() const { return m_lines; }

private:
    SearchState& m_state;
    SearchPanel& m_panel;
    store::OperatorPort& m_port;
    QString m_folder;
    std::function<void(const QString&)> m_reportError;
    QWidget* m_parent;
    QListWidget* m_lines;
};

} // namespace search
