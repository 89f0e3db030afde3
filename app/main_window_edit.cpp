// The main window's editing commands: each handler forwards to the room that does the work.
#include "main_window.h"

#include "event_hook.h"
#include "menu_pictures.h"

#include "edit/edit_commands.h"
#include "edit/ui/card_dialog.h"
#include "edit/ui/edit_dialog.h"
#include "search/ui/db_grid.h"
#include "search/ui/result_pane.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QStatusBar>

namespace app {
namespace {

// The editor's buttons take cells 0 and 1 of the picture strip; its copy and paste items pictures
// 73 and 74 of the image list while menu pictures are on.
edit::TFormEdit::Pictures editorPictures(bool inMenus) {
    edit::TFormEdit::Pictures p;
    p.save = Pictures::cell(0);
    p.cancel = Pictures::cell(1);
    p.copy = Pictures::image(73);
    p.paste = Pictures::image(74);
    p.inMenus = inMenus;
    return p;
}

} // namespace

// This dereferences m_edit without a check, so it is valid only after wireEdit has created the
// commands; every edit handler below reaches the work through it.
edit::EditCommands& TFormMain::editCommands() {
    return *m_edit;
}

void TFormMain::wireEdit() {
    // The status callback writes to the first status panel and then runs pending events, so the
    // text is painted while a long command is still working on this thread.
    m_edit = std::make_unique<edit::EditCommands>(*m_database, *m_qMain, *m_options.port, *m_changeLog,
                                                  progress(), [this](const QString& text) {
                                                      setStatusText(0, text);
                                                      QApplication::processEvents();
                                                  });
    // This is a small adapter over command(), so each line below reads as a menu item followed by
    // the handler it is bound to.
    auto on = [this](QAction* item, void (TFormMain::*handler)()) {
        command(item, handler);
    };
    on(m_menus.DataChange, &TFormMain::DataChangeClick);
    on(m_menus.AChange, &TFormMain::BitBtnChangeClick);
    on(m_menus.AddData, &TFormMain::AddDataClick);
    on(m_menus.AAdd, &TFormMain::BitBtnAddDataClick);
    on(m_menus.DEL_Record, &TFormMain::DelDataClick);
    on(m_menus.ADelete, &TFormMain::BitBtnDelDataClick);
    on(m_menus.DEL_Records, &TFormMain::DEL_RecordsClick);
    on(m_menus.TelSelRecDel, &TFormMain::TelSelRecDelClick);
    on(m_menus.DEL_All, &TFormMain::DEL_AllClick);
    on(m_menus.NTIzm_Clear, &TFormMain::NTIzm_ClearClick);
    on(m_menus.NTIzm_ToTxt, &TFormMain::NTIzm_ToTxtClick);
    // The PPMSpeedSpr item and a double click on the status bar both open the same record card.
    on(m_menus.PPMSpeedSpr, &TFormMain::StatusBarDblClick);
    auto* statusClicks = new EventHook(this, [this](QObject*, QEvent* event) {
        // Only double clicks are consumed (true stops them); every other status bar event passes
        // on unchanged.
        if (event->type() != QEvent::MouseButtonDblClick)
            return false;
        gateRun([this] { StatusBarDblClick(); });
        return true;
    });
    statusClicks->watch(statusBar());
}

// The menu item, the button and a grid double click all end in DBGridDblClick, so the edit-mode
// check below applies to each of them.
void TFormMain::DataChangeClick() {
    DBGridDblClick();
}

void TFormMain::BitBtnChangeClick() {
    DBGridDblClick();
}

void TFormMain::DBGridDblClick() {
    if (!editMode())
        return;
    // An empty optional means no change session was started, and then no dialog opens.
    const std::optional<edit::EditSession> session = editCommands().beginChange();
    if (!session)
        return;
    // The dialog runs modally with exec, so the session on this stack frame outlives it.
    edit::TFormEdit dialog(editCommands(), *session, *m_qVspom, colouredFont(),
                           editorPictures(menuPicturesOn()), this);
    dialog.exec();
}

void TFormMain::AddDataClick() {
    // Unlike a change, an add has no edit-mode check here, and beginAdd's session is passed
    // straight in.
    edit::TFormEdit dialog(editCommands(), editCommands().beginAdd(), *m_qVspom, colouredFont(),
                           editorPictures(menuPicturesOn()), this);
    dialog.exec();
}

void TFormMain::BitBtnAddDataClick() {
    AddDataClick();
}

void TFormMain::DelDataClick() {
    runWaiting([this] {
        // The window forgets that it has a search result only when deleteCurrent reports that the
        // search was cleared.
        if (editCommands().deleteCurrent().searchCleared)
            m_search.searchResult = false;
    });
}

void TFormMain::BitBtnDelDataClick() {
    DelDataClick();
}

void TFormMain::DEL_RecordsClick() {
    // Both bulk deletes pass the grid's selected records, its multiselect state and whether the
    // Изменить button is enabled; they differ only in the second argument, which is false here and
    // true in TelSelRecDelClick.
    editCommands().deleteSelected(m_grid->selectedRecords(), false, m_grid->multiSelect(),
                                  m_bitBtnChange->isEnabled());
}

void TFormMain::TelSelRecDelClick() {
    editCommands().deleteSelected(m_grid->selectedRecords(), true, m_grid->multiSelect(),
                                  m_bitBtnChange->isEnabled());
}

void TFormMain::DEL_AllClick() {
    // The follow-up runs only when deleteAll asks for a refresh: the status is cleared, the grid
    // is reloaded and DelData is disabled.
    if (!editCommands().deleteAll().refresh)
        return;
    setStatusText(0, QString());
    BitBtnRefreshClick();
    m_menus.DelData->setEnabled(false);
}

void TFormMain::NTIzm_ClearClick() {
    editCommands().clearChangeTable();
}

void TFormMain::NTIzm_ToTxtClick() {
    editCommands().exportChangeTable(programFolder());
}

void TFormMain::StatusBarDblClick() {
    // The card shows the current record in the coloured font and is modal.
    edit::TFormCard card(editCommands().currentRecord(), colouredFont(), this);
    card.exec();
}

} // namespace app
