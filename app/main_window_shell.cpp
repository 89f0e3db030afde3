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
namespace {

QFont fontOrNearest(const QString& family, int points) {
    QFont font(family, points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void forEachItem(const QMenu* menu, const std::function<void(QAction*)>& f) {
    for (QAction* action : menu->actions()) {
        f(action);
        if (const QMenu* sub = action->menu())
            forEachItem(sub, f);
    }
}

} // namespace

void TFormMain::buildShell() {
    // The window's font, and the menus' own, where the machine has them; otherwise the nearest
    // sans-serif face at the same size.
    setFont(fontOrNearest(QStringLiteral("MS Sans Serif"), 8));
    setWindowIcon(Pictures::programIcon());
    const QFont menuFont = fontOrNearest(QStringLiteral("Tahoma"), 8);
    for (QMenu* menu : {m_menus.commands, m_menus.others, m_menus.popupRight, m_menus.popupTel,
                        m_menus.popupAdres, m_menus.popupTray}) {
        menu->setFont(menuFont);
        forEachItem(menu, [&menuFont](QAction* action) {
            if (QMenu* sub = action->menu())
                sub->setFont(menuFont);
        });
    }

    // The action list: the commands of the buttons, with their pictures.
    struct ActionDef {
        const char16_t* name;
        const char16_t* caption;
        const char16_t* hint;
        int picture;
        const char16_t* button;
    };
    for (const ActionDef& d : {
             ActionDef{u"AFind", u"Поиск", u"Выполнить поиск.", 24, u"BitBtnFind"},
             ActionDef{u"AClear", u"Очистить", u"Очистить поля ввода.", 26, u"BitBtnClear"},
             ActionDef{u"AUpdate", u"Обновить", u"Обновить данные.", 21, u"BitBtnRefresh"},
             ActionDef{u"AChange", u"Изменить", u"Изменить запись.", 7, u"BitBtnChange"},
             ActionDef{u"AAdd", u"Добавить", u"Добавить новую запись.", 11, u"BitBtnAddData"},
             ActionDef{u"ADelete", u"Удалить", u"Удалить запись.", 9, u"BitBtnDelData"},
             ActionDef{u"AExit", u"Выйти", u"Выйти из программы.", 37, u"BitBtnExit"},
             ActionDef{u"AFilter", u"", u"Применить фильтр.", 61, u"fsBitBtnFilter"},
             ActionDef{u"AFilterDel", u"", u"Удалить фильтр.", 2, u"fsBitBtnFilterDel"},
             ActionDef{u"AClear_", u"", u"Очистить поле ввода.", 26, u"fsBitBtnClear"},
             ActionDef{u"AHelp", u"", u"Помощь по поиску.", 36, u"fsBitBtnFindHelp"},
         }) {
        auto* action = new QAction(Pictures::image(d.picture), QString::fromUtf16(d.caption), this);
        action->setObjectName(QString::fromUtf16(d.name));
        setHint(action, QString::fromUtf16(d.hint));
        m_menus.items.insert(action->objectName(), action);
        // The seven big buttons show their action's picture; the four small ones take theirs
        // from the picture strip below.
        if (auto* button = findChild<QPushButton*>(QString::fromUtf16(d.button));
            button && d.caption[0] != u'\0')
            button->setIcon(action->icon());
    }
    connect(m_menus[QStringLiteral("AUpdate")], &QAction::triggered, this, &TFormMain::BitBtnRefreshClick);
    connect(m_menus[QStringLiteral("AExit")], &QAction::triggered, this, &TFormMain::BitBtnExitClick);
    connect(m_menus[QStringLiteral("AHelp")], &QAction::triggered, this, &TFormMain::AHelpExecute);
    if (auto* findHelp = findChild<QPushButton*>(QStringLiteral("fsBitBtnFindHelp")))
        connect(findHelp, &QPushButton::clicked, m_menus[QStringLiteral("AHelp")], &QAction::trigger);
    const std::pair<const char16_t*, int> cells[] = {
        {u"fsBitBtnFindHelp", 10}, {u"fsBitBtnFilter", 26}, {u"fsBitBtnFilterDel", 1}, {u"fsBitBtnClear", 2}};
    for (const auto& [name, cell] : cells)
        if (auto* button = findChild<QPushButton*>(QString::fromUtf16(name)))
            button->setIcon(Pictures::cell(cell));

    // The record navigator at the left of the bottom panel: first, previous, next, last.
    if (auto* bottom = qobject_cast<QBoxLayout*>(m_panelMB->layout())) {
        auto* navigator = new QWidget(m_panelMB);
        navigator->setObjectName(QStringLiteral("DBNavigator"));
        const QString hint = QStringLiteral("Переход по записям.");
        navigator->setToolTip(hint);
        navigator->setStatusTip(hint);
        auto* row = new QHBoxLayout(navigator);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        struct Move {
            const char16_t* name;
            int cell;
            const char16_t* hint;
        };
        for (const Move& m :
             {Move{u"nbFirst", 11, u"Первая запись"}, Move{u"nbPrior", 12, u"Предыдущая запись"},
              Move{u"nbNext", 13, u"Следующая запись"}, Move{u"nbLast", 14, u"Последняя запись"}}) {
            auto* button = new QToolButton(navigator);
            button->setObjectName(QString::fromUtf16(m.name));
            button->setIcon(Pictures::cell(m.cell));
            button->setToolTip(QString::fromUtf16(m.hint));
            button->setStatusTip(QString::fromUtf16(m.hint));
            button->setAutoRaise(true);
            button->setFocusPolicy(Qt::NoFocus);
            button->setFixedSize(24, 24);
            row->addWidget(button);
            connect(button, &QToolButton::clicked, this, [this, cell = m.cell] { navigate(cell - 11); });
        }
        bottom->insertWidget(0, navigator);
    }

    // Keys: the focused control's context menu and its parents' first, then the main menu.
    m_router = new ShortcutRouter(this, [this](QAction* item) { invoke(item->objectName()); });
    m_router->attach(QStringLiteral("DBGrid"), m_menus.popupRight);
    m_router->attach(QStringLiteral("EditNomerix"), m_menus.popupTel);
    m_router->attach(QStringLiteral("EditAdres"), m_menus.popupAdres);
    m_router->addMainMenu(m_menus.commands);
    m_router->addMainMenu(m_menus.others);

    // Menu pictures: none at start but the tray menu's "Выход".
    m_pictures = new MenuPictures(m_menus, this);
    m_menus[QStringLiteral("TrayExit")]->setIcon(Pictures::image(37));
    m_menus[QStringLiteral("TrayExit")]->setIconVisibleInMenu(true);
    for (const char16_t* name : {u"MainMenuPPMBitmapInMenu", u"PPMBitmapInMenu"})
        connect(m_menus[QString::fromUtf16(name)], &QAction::triggered, this,
                &TFormMain::PPMBitmapInMenuClick);

    // The context menu's check items follow their main-menu twins.
    auto twin = [this](const char16_t* mainName, const char16_t* twinName) {
        QAction* main = m_menus[QString::fromUtf16(mainName)];
        QAction* other = m_menus[QString::fromUtf16(twinName)];
        connect(main, &QAction::toggled, other, &QAction::setChecked);
        connect(other, &QAction::triggered, this, [this, main, other] {
            invoke(main->objectName());
            other->setChecked(main->isChecked());
        });
    };
    twin(u"MainMenuColFont", u"ColFont");
    twin(u"Multiselect", u"PPMultiS");

    // Modes, help and the pad.
    connect(m_menus[QStringLiteral("EdMode")], &QAction::triggered, this, &TFormMain::EdModeClick);
    connect(m_menus[QStringLiteral("Tray")], &QAction::triggered, this, &TFormMain::TrayClick);
    connect(m_menus[QStringLiteral("Help")], &QAction::triggered, this, &TFormMain::HelpClick);
    connect(m_menus[QStringLiteral("NCalkBar")], &QAction::triggered, this, &TFormMain::NCalkBarClick);
    connect(m_menus.popupRight, &QMenu::aboutToShow, this, &TFormMain::PopupMenuRightPopup);
    m_tray = new TrayMode(this, Pictures::programIcon(), m_menus.popupTray);
    connect(m_tray, &TrayMode::clicked, this, &TFormMain::RxTrayIconClick);

    m_calcBar = new CalcBar([this] { return findChild<QLineEdit*>(QStringLiteral("EditNomerix")); },
                            [this] {
                                invoke(QStringLiteral("Clear"));
                                BitBtnRefreshClick();
                            },
                            m_groupBox1);
    connect(m_calcBar, &CalcBar::CalcBarDblClick, this, [this] {
        m_menus[QStringLiteral("NCalkBar")]->setChecked(false);
        m_calcBar->hide();
        setHint(m_menus[QStringLiteral("NCalkBar")], QStringLiteral("Цифровая панель показать."));
    });

    // Every change of the main menu refreshes the items that follow the grid.
    for (QMenu* menu : {m_menus.commands, m_menus.others})
        forEachItem(menu, [this](QAction* action) {
            connect(action, &QAction::changed, this, &TFormMain::MainMenuChange);
        });

    // Mouse gestures on the window's own surface, the search panel and the status bar; the menu
    // bar's hiding on the bottom panel; the application's minimize and restore.
    auto* surface = new EventHook(this, [this](QObject* watched, QEvent* event) {
        if (event->type() == QEvent::MouseButtonPress && watched != m_panelMB) {
            // A gesture is taken once, by the nearest hooked surface; a press that is no gesture
            // goes on as usual.
            if (PanelMouseDown(static_cast<QMouseEvent*>(event))) {
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonDblClick && watched == m_panelMB)
            PanelMBDblClick();
        else if (event->type() == QEvent::WindowStateChange && watched == this) {
            const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
            if (isMinimized() && !(old & Qt::WindowMinimized))
                ApplicationEventsMinimize();
            else if (!isMinimized() && (old & Qt::WindowMinimized))
                ApplicationEventsRestore();
        } else if (event->type() == QEvent::StatusTip && watched == this) {
            // The first panel of the status bar shows the hint of what is under the mouse.
            m_statusHint->setText(static_cast<QStatusTipEvent*>(event)->tip());
            return true;
        }
        return false;
    });
    for (QObject* watched :
         std::initializer_list<QObject*>{this, centralWidget(), m_panel, statusBar(), m_panelMB})
        surface->watch(watched);
    // Controls that carry only a tool tip show it as their hint too.
    auto* hints = new EventHook(this, [this](QObject* watched, QEvent* event) {
        if ((event->type() == QEvent::Enter || event->type() == QEvent::Leave) && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->window() == this && widget->statusTip().isEmpty() && !widget->toolTip().isEmpty())
                m_statusHint->setText(event->type() == QEvent::Enter ? widget->toolTip() : QString());
        }
        return false;
    });
    qApp->installEventFilter(hints);

    // Centred on the screen at start.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TFormMain::navigate(int move) {
    // The navigator moves the main query; the grid follows its current record.
    if (!m_qMain->isOpen())
        return;
    try {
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
    } catch (const store::EngineError& e) {
        reportError(e.message());
    }
}

void TFormMain::EdModeClick() {
    QAction* edMode = m_menus[QStringLiteral("EdMode")];
    const bool on = edMode->isChecked(); // the click has just switched it
    for (const char16_t* name : {u"Import", u"AddData", u"DataChange"})
        m_menus[QString::fromUtf16(name)]->setEnabled(on);
    for (const char16_t* name : {u"BitBtnDelData", u"BitBtnAddData", u"BitBtnChange"})
        if (auto* button = findChild<QPushButton*>(QString::fromUtf16(name)))
            button->setEnabled(on);
    // "Удалить" follows the result as it is now, until edit mode is switched again.
    m_menus[QStringLiteral("DelData")]->setEnabled(on && m_qMain->isOpen() && m_qMain->recordCount() > 0);
    m_menus[QStringLiteral("PPMEditMode")]->setChecked(on);
    setHint(edMode,
            on ? QStringLiteral("Запретить редактирование.") : QStringLiteral("Разрешить редактирование."));
    m_grid->setMultiSelect(m_menus[QStringLiteral("Multiselect")]->isChecked());
}

bool TFormMain::editMode() const {
    return m_menus[QStringLiteral("EdMode")]->isChecked();
}

bool TFormMain::trayMode() const {
    return m_menus[QStringLiteral("Tray")]->isChecked();
}

void TFormMain::TrayClick() {
    QAction* tray = m_menus[QStringLiteral("Tray")];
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

int TFormMain::selectedRowCount() const {
    return m_grid->multiSelect() ? int(m_grid->selectedRecords().size()) : 0;
}

void TFormMain::MainMenuChange() {
    if (m_menuChanging)
        return;
    m_menuChanging = true;
    if (focusWidget() == m_grid) {
        const bool rows = m_qMain->isOpen() && !m_qMain->isEmpty();
        m_menus[QStringLiteral("ppmSelectAll")]->setEnabled(rows);
        m_menus[QStringLiteral("ppmSaveSelection")]->setEnabled(selectedRowCount() > 0);
        m_menus[QStringLiteral("ppmPreview")]->setEnabled(rows);
    }
    m_menus[QStringLiteral("DEL_Records")]->setEnabled(selectedRowCount() > 0);
    m_menuChanging = false;
}

void TFormMain::PopupMenuRightPopup() {
    const bool rows = m_qMain->isOpen() && !m_qMain->isEmpty();
    m_menus[QStringLiteral("PPMSpeedSpr")]->setEnabled(rows);
    m_menus[QStringLiteral("Exsport")]->setEnabled(rows);
}

bool TFormMain::PanelMouseDown(QMouseEvent* event) {
    if (m_readOnly)
        return false;
    const Qt::KeyboardModifiers keys =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const Qt::MouseButtons buttons = event->buttons();
    if (keys == Qt::ControlModifier && buttons == Qt::LeftButton)
        invoke(QStringLiteral("EdMode"));
    else if (keys == Qt::AltModifier && buttons == Qt::LeftButton)
        invoke(QStringLiteral("About"));
    else if (keys == Qt::ShiftModifier && buttons == Qt::RightButton)
        m_pictures->toggle();
    else
        return false;
    return true;
}

void TFormMain::PanelMBDblClick() {
    const bool shown = m_menus.commands->menuAction()->isVisible();
    m_menus.commands->menuAction()->setVisible(!shown);
    m_menus.others->menuAction()->setVisible(!shown);
    menuBar()->setVisible(!shown);
}

void TFormMain::HelpClick() {
    showHelp();
}

void TFormMain::showHelp(const QString& topic) {
    const QString file = HelpWindow::ensureFile(m_options.programFolder);
    if (!m_help)
        m_help = new HelpWindow(this);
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

void TFormMain::NCalkBarClick() {
    QAction* item = m_menus[QStringLiteral("NCalkBar")];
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
