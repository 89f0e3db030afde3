/*
 * Runs the list search: switches the search state into list mode and the panel into simple mode,
 * then either opens the phone-list dialog or loads a chosen text file into the phone field.
 * Cancelling the file choice returns to incremental mode. The dialog route hands the dialog
 * callbacks that write the phone field, restore incremental mode and report errors.
 */
#include "list_search.h"

#include "phone_list_dialog.h"
#include "search_panel.h"

#include "search/phone_list_file.h"
#include "search/search_state.h"
#include "store/operator_port.h"

#include <QLineEdit>
#include <QListWidget>

namespace search {

ListSearch::ListSearch(SearchState& state, SearchPanel& panel, store::OperatorPort& port,
                       QString programFolder, std::function<void(const QString&)> reportError,
                       QWidget* dialogParent)
    : m_state(state)
    , m_panel(panel)
    , m_port(port)
    , m_folder(std::move(programFolder))
    , m_reportError(std::move(reportError))
    , m_parent(dialogParent)
    , m_lines(new QListWidget(dialogParent)) {
    m_lines->setObjectName(QStringLiteral("ChckLBoxSpis"));
    m_lines->hide();
}

void ListSearch::run() {
    // The phone field holds a list from now on; filling it must not search.
    m_state.incremental = false;
    m_state.listMode = true;
    m_panel.showSimpleMode();
    const bool fromFile =
        m_port.confirm(QStringLiteral("Открыть текстовый файл со списком или отредактировать "
                                      "список?\r\n\"Ok\" - Открыть файл,\r\n\"Отмена\" - "
                                      "Редактировать список."),
                       QStringLiteral("Поиск по списку"));
    // A false answer opens the phone-list dialog, which writes the phone field itself through the
    // host callbacks.
    if (!fromFile) {
        PhoneListHost host;
        host.state = &m_state;
        host.setPhoneText = [this](const QString& text) {
            m_panel.editNomerix()->setText(text);
        };
        host.showIncrementalMode = [this] {
            m_panel.showIncrementalMode();
        };
        host.reportError = m_reportError;
        TFormSpis dialog(m_port, m_folder, std::move(host), m_parent);
        dialog.exec();
        return;
    }
    const std::optional<QString> path = m_port.openFile(phoneListFileDialog(m_folder));
    if (!path) {
        m_state.incremental = true;
        m_state.listMode = false;
        m_panel.showIncrementalMode();
        return;
    }
    QString error;
    const std::optional<QStringList> lines = readPhoneListFile(*path, &error);
    // On a read failure the error is reported and the state stays in list mode.
    if (!lines) {
        m_reportError(error);
        return;
    }
    m_lines->clear();
    m_lines->addItems(*lines);
    m_panel.editNomerix()->setText(phoneListText(*lines));
}

} // namespace search
