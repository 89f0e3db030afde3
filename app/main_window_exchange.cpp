// The main window's text exchange commands: each handler forwards to the room that does the work.
#include "main_window.h"

#include "exchange/exchange_commands.h"
#include "exchange/ui/grid_preview.h"
#include "search/ui/db_grid.h"
#include "store/operator_port.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>

namespace app {

exchange::ExchangeCommands& TFormMain::exchangeRoom() {
    // This is valid only after wireExchange has created the commands.
    return *m_exchange;
}

void TFormMain::wireExchange() {
    m_exchange = std::make_unique<exchange::ExchangeCommands>(
        *m_database, *m_qMain, *m_options.port, progress(), *m_changeLog, m_options.programFolder);
    // While a long command works, the grid and the bottom panel are hidden and the window takes no
    // input; pending events still run, so it repaints and the progress bar moves.
    m_exchange->setBusyHandler([this](bool busy) {
        m_grid->setVisible(!busy);
        m_panelMB->setVisible(!busy);
        m_panel->setEnabled(!busy);
        // One flag drives all four widgets, so a call with false restores exactly what a call with
        // true hid.
        setEnabled(!busy);
    });
    // Both txt1 and Exsport lead to the same export handler.
    const std::pair<QAction*, void (TFormMain::*)()> items[] = {
        {m_menus.txt1, &TFormMain::ExsportClick},
        {m_menus.Exsport, &TFormMain::ExsportClick},
        {m_menus.Import, &TFormMain::ImportClick},
        {m_menus.PopClp, &TFormMain::PopClpClick},
        {m_menus.ppmSaveSelection, &TFormMain::ppmSaveSelectionClick},
        {m_menus.ppmSelectAll, &TFormMain::ppmSelectAllClick},
        {m_menus.ppmPreview, &TFormMain::ppmPreviewClick},
    };
    for (const auto& [item, handler] : items)
        command(item, handler);
}

exchange::GridSelection TFormMain::gridSelection() const {
    // The all-rows flag always comes from the grid; the record list is filled only while
    // multiselect is on and is otherwise empty.
    return {m_grid->allRowsSelected(),
            m_grid->multiSelect() ? m_grid->selectedRecords() : QList<qsizetype>()};
}

void TFormMain::ExsportClick() {
    exchangeRoom().exportResult();
}

void TFormMain::ImportClick() {
    // Three callbacks are passed in: one runs BackupClick and returns its result, one opens the
    // "export_import" help topic, and one refreshes the grid. ExchangeCommands decides when each
    // is called.
    exchangeRoom().importRecords({[this] { return BackupClick(); },
                                  [this] { showHelp(QStringLiteral("export_import")); },
                                  [this] {
                                      BitBtnRefreshClick();
                                  }});
}

void TFormMain::PopClpClick() {
    // The text reaches the system clipboard only through the callback; the multiselect flag goes
    // along with the selection.
    exchangeRoom().copyToClipboard(gridSelection(), m_grid->multiSelect(),
                                   [](const QString& text) { QApplication::clipboard()->setText(text); });
}

void TFormMain::ppmSaveSelectionClick() {
    // The grid's context items act only while the grid has focus.
    if (focusWidget() != m_grid)
        return;
    exchangeRoom().saveSelection(gridSelection());
}

void TFormMain::ppmSelectAllClick() {
    // Select-all also needs an open query with at least one record.
    if (focusWidget() != m_grid || !m_qMain->isOpen() || m_qMain->isEmpty())
        return;
    m_grid->selectAllRows();
}

void TFormMain::ppmPreviewClick() {
    if (focusWidget() != m_grid)
        return;
    exchange::showGridPreview(*m_qMain, *m_options.port, this);
}

} // namespace app
