// The main window's shell: action list, keys, modes, gestures, help, numeric pad and menu
// pictures. The rest of TFormMain lives in main_window.cpp.
#include "main_window.h"

#include "calc_bar.h"
#include "event_hook.h"
#include "help_window.h"
#include "menu_pictures.h"
#include "shortcut_router.h"
#include "tray_mode.h"

#include "search/ui/db_grid.h"
#include "store/engine_error.h"
#include "store/operator_port.h"
#include "store/query.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QFont>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableView>
#include <QToolButton>
#include <QWindowStateChangeEvent>

namespace app {

// Connects the help, menu-picture, mode and pad commands. It keeps the context menu's check items
// in step with their main-menu twins and hooks every main-menu item's changed signal to
// MainMenuChange.
void TFormMain::wireShell() {
    command(m_menus.AHelp, &TFormMain::AHelpExecute);
    connect(m_fsBitBtnFindHelp, &QPushButton::clicked, m_menus.AHelp, &QAction::trigger);
    for (QAction* item : {m_menus.MainMenuPPMBitmapInMenu, m_menus.PPMBitmapInMenu})
        command(item, &TFormMain::PPMBitmapInMenuClick);

    // The context menu's check items follow their main-menu twins.
    auto twin = [this](QAction* main, QAction* other) {
        // A toggle of the main item sets the twin's mark directly. A click on the twin runs the
        // main item through invoke and then copies its state, so both marks match even when the
        // main item did not switch.
        connect(main, &QAction::toggled, other, &QAction::setChecked);
        connect(other, &QAction::triggered, this, [this, main, other] {
            invoke(main);
            other->setChecked(main->isChecked());
        });
    };
    twin(m_menus.MainMenuColFont, m_menus.ColFont);
    twin(m_menus.Multiselect, m_menus.PPMultiS);
    // Edit mode and its context-menu twin share one check mark.
    connect(m_menus.PPMEditMode, &QAction::triggered, this, [this] { invoke(m_menus.EdMode); });
    connect(m_menus.EdMode, &QAction::toggled, m_menus.PPMEditMode, &QAction::setChecked);

    // Modes, help and the pad.
    command(m_menus.EdMode, &TFormMain::EdModeClick);
    command(m_menus.Tray, &TFormMain::TrayClick);
    command(m_menus.Help, &TFormMain::HelpClick);
    command(m_menus.NCalkBar, &TFormMain::NCalkBarClick);
    connect(m_menus.popupRight, &QMenu::aboutToShow, this, &TFormMain::PopupMenuRightPopup);
    connect(m_tray, &TrayMode::clicked, this, &TFormMain::RxTrayIconClick);
    // A double-click on the pad hides it and resets the menu mark and hint to the hidden state, as
    // NCalkBarClick does when unchecked.
    connect(m_calcBar, &CalcBar::CalcBarDblClick, this, [this] {
        m_menus.NCalkBar->setChecked(false);
        m_calcBar->hide();
        setHint(m_menus.NCalkBar, QStringLiteral("Цифровая панель показать."));
    });

    // Every change of the main menu refreshes the items that follow the grid.
    std::function<void(const QMenu*)> each = [&](const QMenu* menu) {
        // The walk recurses into submenus. Actions added to the menus after wireShell runs are not
        // connected.
        for (QAction* action : menu->actions()) {
            connect(action, &QAction::changed, this, &TFormMain::MainMenuChange);
            if (const QMenu* sub = action->menu())
                each(sub);
        }
    };
    each(m_menus.commands);
    each(m_menus.others);
}

// A move of 0 goes to the first record, 1 to the prior, 2 to the next, and any other value to the
// last. Nothing happens while the main query is closed.
void TFormMain::navigate(int move) {
    // The navigator moves the main query; the grid follows its current record.
    if (!m_qMain->isOpen())
        return;
    runReporting([&] {
        switch (move) {
        case 0:
            m_qMain->first();
            break;
        case 1:
            m_qMain->prior();
            break;
        case 2:
            m_qMain->next();
            break;
        default:
            m_qMain->last([] { QApplication::processEvents(); }); // the window stays responsive
            break;
        }
    });
}

// The import, add and change items and their buttons follow the mark. The context-menu twin and
// the hint are kept in step.
void TFormMain::EdModeClick() {
    QAction* edMode = m_menus.EdMode;
    const bool on = edMode->isChecked(); // the click has just switched it
    for (QAction* item : {m_menus.Import, m_menus.AddData, m_menus.DataChange})
        item->setEnabled(on);
    for (QPushButton* button : {m_bitBtnDelData, m_bitBtnAddData, m_bitBtnChange})
        button->setEnabled(on);
    // "Удалить" follows the result as it is now, until edit mode is switched again.
    m_menus.DelData->setEnabled(on && m_qMain->isOpen() && m_qMain->recordCount() > 0);
    m_menus.PPMEditMode->setChecked(on);
    setHint(edMode,
            on ? QStringLiteral("Запретить редактирование.") : QStringLiteral("Разрешить редактирование."));
    // The multi-select check is reapplied to the grid on every switch.
    m_grid->setMultiSelect(m_menus.Multiselect->isChecked());
}

bool TFormMain::editMode() const {
    return m_menus.EdMode->isChecked();
}

bool TFormMain::trayMode() const {
    return m_menus.Tray->isChecked();
}

void TFormMain::TrayClick() {
    QAction* tray = m_menus.Tray;
    const bool on = tray->isChecked(); // the click has just switched it
    setHint(tray, on ? QStringLiteral("Tray.") : QStringLiteral("No Tray."));
    tray->setText(on ? QStringLiteral("Удалить из Tray") : QStringLiteral("Поместить в Tray"));
    m_tray->setOn(on);
}

void TFormMain::RxTrayIconClick() {
    m_tray->iconClicked();
}

void TFormMain::ApplicationEventsMinimize() {
    m_tray->minimized();
}

void TFormMain::ApplicationEventsRestore() {
    m_tray->restored();
}

// Returns zero whenever the grid is not in multi-select mode, whatever rows are highlighted.
int TFormMain::selectedRowCount() const {
    return m_grid->multiSelect() ? int(m_grid->selectedRecords().size()) : 0;
}

// The m_menuChanging flag stops re-entry: enabling items here emits changed again, which would
// call back into this method. The selection items update only while the grid has focus, the
// delete-records item always.
void TFormMain::MainMenuChange() {
    if (m_menuChanging)
        return;
    m_menuChanging = true;
    if (focusWidget() == m_grid) {
        const bool rows = m_qMain->isOpen() && !m_qMain->isEmpty();
        m_menus.ppmSelectAll->setEnabled(rows);
        m_menus.ppmSaveSelection->setEnabled(selectedRowCount() > 0 || m_grid->allRowsSelected());
        m_menus.ppmPreview->setEnabled(rows);
    }
    m_menus.DEL_Records->setEnabled(selectedRowCount() > 0);
    m_menuChanging = false;
}

// These right-click items are enabled only while the main query is open and holds rows.
void TFormMain::PopupMenuRightPopup() {
    const bool rows = m_qMain->isOpen() && !m_qMain->isEmpty();
    m_menus.PPMSpeedSpr->setEnabled(rows);
    m_menus.Exsport->setEnabled(rows);
}

// Returns true when the click was used: Ctrl+left toggles edit mode, Alt+left opens About, and
// Shift+right toggles menu pictures. In read-only mode every click is left alone.
bool TFormMain::PanelMouseDown(QMouseEvent* event) {
    if (m_readOnly)
        return false;
    // Only the four modifier keys are compared, so other modifier flags do not block a match.
    // Buttons must match exactly, so left and right pressed together match nothing.
    const Qt::KeyboardModifiers keys =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const Qt::MouseButtons buttons = event->buttons();
    if (keys == Qt::ControlModifier && buttons == Qt::LeftButton)
        invoke(m_menus.EdMode);
    else if (keys == Qt::AltModifier && buttons == Qt::LeftButton)
        invoke(m_menus.About);
    else if (keys == Qt::ShiftModifier && buttons == Qt::RightButton)
        m_pictures->toggle();
    else
        return false;
    return true;
}

// The menus and the menu bar are hidden or shown together, decided by the commands menu's current
// visibility.
void TFormMain::PanelMBDblClick() {
    const bool shown = m_menus.commands->menuAction()->isVisible();
    m_menus.commands->menuAction()->setVisible(!shown);
    m_menus.others->menuAction()->setVisible(!shown);
    menuBar()->setVisible(!shown);
}

void TFormMain::HelpClick() {
    showHelp();
}

// Gets the help file path from HelpWindow::ensureFile, then shows the topic in one help window
// that is reused while its owner stays the same.
void TFormMain::showHelp(const QString& topic) {
    const QString file = HelpWindow::ensureFile(m_options.programFolder);
    // Help asked from an open dialog (the launcher's "?") is a window of that dialog: above it and
    // usable while it is open, where a window of the main window would be blocked under it. It
    // closes with the dialog.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = this;
    if (m_help && m_help->parentWidget() != owner) {
        m_help->close(); // deleted later: a new one is made for the new owner
        m_help.clear();
    }
    // A new window is made only when none exists or the old one was dropped for another owner.
    if (!m_help)
        m_help = new HelpWindow(owner);
    // m_help is held as a plain widget pointer, hence the cast.
    auto* help = static_cast<HelpWindow*>(m_help.data());
    help->showFile(file, topic);
    help->show();
    help->raise();
    help->activateWindow();
}

QWidget* TFormMain::helpWindow() const {
    return m_help;
}

void TFormMain::AHelpExecute() {
    m_options.port->inform(
        QStringLiteral(
            "В н и м а н и е !\r\nПри задании условий поиска Вы можете использовать символ - *.\r\nНапример, "
            "Вы "
            "задаете условия поиска по абоненту:\r\n в* - найти всех абонентов, начинающихся на \"в\";\r\n "
            "*я* - "
            "найти всех абонентов, имеющих букву \"я\";\r\n *ва - найти всех абонентов заканчивающихся на "
            "\"ва\".\r\n\r\nВозможно переключение режимов поиска (строгий/нестрогий) - \r\nдвойной щелчок "
            "левой "
            "кнопки мыши на панеле поиска.\r\nПри строгой форме поиска звездочки Вам придется "
            "вводить\r\nсамостоятельно "
            "или точно вводить данные в поля поиска.\r\nНестрогий режим - возле подписей полей поиска "
            "добавляются - "
            "*.\r\n\r\n!!! По полю, выделенному жирным шрифтом можно производить\r\nнестрогий инкрементный "
            "поиск "
            "(шаблон - х* или *х*)."),
        QStringLiteral("Справка"));
}

// The pad follows the mark, and it is raised above other widgets when shown.
void TFormMain::NCalkBarClick() {
    QAction* item = m_menus.NCalkBar;
    const bool show = item->isChecked(); // the click has just switched it
    m_calcBar->setVisible(show);
    if (show)
        m_calcBar->raise();
    setHint(item,
            show ? QStringLiteral("Цифровая панель скрыть.") : QStringLiteral("Цифровая панель показать."));
}

void TFormMain::PPMBitmapInMenuClick() {
    m_pictures->toggle();
}

bool TFormMain::menuPicturesOn() const {
    return m_pictures->on();
}

bool TFormMain::trayIconShown() const {
    return m_tray->iconShown();
}

} // namespace app
