// The main window's parts: the search panel, the grid, the bottom panel with the quick lookup and
// the navigator, the status bar and progress bar, fonts and pictures, keys, menu pictures, modes
// and gestures. Each builder makes one part; the handlers live in the other main_window files.
#include "main_window.h"

#include "calc_bar.h"
#include "event_hook.h"
#include "menu_pictures.h"
#include "shortcut_router.h"
#include "status_progress.h"
#include "tray_mode.h"

#include "search/result_model.h"
#include "search/ui/db_grid.h"
#include "search/ui/search_panel.h"
#include "store/schema.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolButton>
#include <QWindowStateChangeEvent>

namespace app {
namespace {

QFrame* makePanel(const QString& name, QWidget* parent) {
    // The panel is a raised, styled frame. autoFillBackground is needed for the light grey Window
    // colour in the palette to actually be painted.
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, QColor(222, 222, 222));
    panel->setPalette(p);
    return panel;
}

QPushButton* makeButton(const QString& name, const QString& caption, const QString& hint, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    // The hint is both the tool tip and the status tip; the status tip reaches the first status
    // panel through the StatusTip handling in buildGestures.
    b->setStatusTip(hint);
    return b;
}

QFont fontOrNearest(const QString& family, int points) {
    // The family may be absent on the machine; the SansSerif style hint steers font matching
    // toward a sans-serif face at the same point size.
    QFont font(family, points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void forEachItem(const QMenu* menu, const std::function<void(QAction*)>& f) {
    // This walk is depth first: f sees each item, then every item of that item's submenu, at any
    // depth.
    for (QAction* action : menu->actions()) {
        f(action);
        if (const QMenu* sub = action->menu())
            forEachItem(sub, f);
    }
}

} // namespace

void TFormMain::buildSearchPanel(QWidget* central) {
    m_panel = makePanel(QStringLiteral("Panel"), central);
    m_panel->setFixedHeight(75);
    auto* panelColumn = new QVBoxLayout(m_panel);
    panelColumn->setContentsMargins(0, 0, 0, 2);
    panelColumn->setSpacing(2);
    m_searchPanel = new search::SearchPanel(m_search, *m_options.port, m_panel);
    panelColumn->addWidget(m_searchPanel);
    auto* buttons = new QHBoxLayout();
    // member is a pointer to a TFormMain field, so the loop can store each new button into its own
    // field through this->*member.
    struct ButtonDef {
        QPushButton* TFormMain::*member;
        const char16_t* name;
        const char16_t* caption;
        const char16_t* hint;
        bool enabled;
    };
    for (const ButtonDef& d : {
             // Изменить, Добавить and Удалить start disabled; the other four start enabled.
             ButtonDef{&TFormMain::m_bitBtnFind, u"BitBtnFind", u"Поиск", u"Выполнить поиск.", true},
             ButtonDef{&TFormMain::m_bitBtnClear, u"BitBtnClear", u"Очистить", u"Очистить поля ввода.", true},
             ButtonDef{&TFormMain::m_bitBtnRefresh, u"BitBtnRefresh", u"Обновить", u"Обновить данные.", true},
             ButtonDef{&TFormMain::m_bitBtnChange, u"BitBtnChange", u"Изменить", u"Изменить запись.", false},
             ButtonDef{&TFormMain::m_bitBtnAddData, u"BitBtnAddData", u"Добавить", u"Добавить новую запись.",
                       false},
             ButtonDef{&TFormMain::m_bitBtnDelData, u"BitBtnDelData", u"Удалить", u"Удалить запись.", false},
             ButtonDef{&TFormMain::m_bitBtnExit, u"BitBtnExit", u"Выйти", u"Выйти из программы.", true},
         }) {
        QPushButton* b = makeButton(QString::fromUtf16(d.name), QString::fromUtf16(d.caption),
                                    QString::fromUtf16(d.hint), m_panel);
        b->setEnabled(d.enabled);
        buttons->addWidget(b);
        this->*d.member = b;
    }
    // The stretch keeps the buttons packed to the left.
    buttons->addStretch(1);
    panelColumn->addLayout(buttons);
    // This relies on central already having a layout; parts are added top to bottom in the order
    // their builders run.
    central->layout()->addWidget(m_panel);
}

void TFormMain::buildGridPanel(QWidget* central) {
    m_groupBox1 = new QGroupBox(central);
    m_groupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* gridBox = new QVBoxLayout(m_groupBox1);
    gridBox->setContentsMargins(2, 2, 2, 2);
    // The model reads the main query under the data titles, and its errors go to reportError.
    m_model = new search::ResultModel(*m_qMain, store::abDataTitles(), this);
    m_model->setErrorHandler([this](const QString& message) { reportError(message); });
    m_grid = new search::DBGrid(m_model, store::abDataFields(), m_groupBox1);
    m_grid->setObjectName(QStringLiteral("DBGrid"));
    m_grid->setToolTip(QStringLiteral("Телефоны г.Вельграда"));
    gridBox->addWidget(m_grid);
    // A stretch of 1 gives the grid box all spare height, while the panels above and below keep
    // their fixed heights.
    static_cast<QBoxLayout*>(central->layout())->addWidget(m_groupBox1, 1);
}

void TFormMain::buildBottomPanel(QWidget* central) {
    m_panelMB = makePanel(QStringLiteral("PanelMB"), central);
    m_panelMB->setFixedHeight(32);
    auto* bottom = new QHBoxLayout(m_panelMB);
    bottom->setContentsMargins(4, 2, 4, 2);
    bottom->addStretch(1);
    m_fsLabel6 = new QLabel(QStringLiteral("Быстрый поиск по № тел. >>>"), m_panelMB);
    m_fsLabel6->setObjectName(QStringLiteral("fsLabel6"));
    bottom->addWidget(m_fsLabel6);
    m_editLookup = new QLineEdit(m_panelMB);
    m_editLookup->setObjectName(QStringLiteral("EditLookup"));
    m_editLookup->setFixedWidth(90);
    m_editLookup->setToolTip(QStringLiteral("Введите номер..."));
    m_editLookup->setStatusTip(QStringLiteral("Введите номер..."));
    QFont lookupFont = m_editLookup->font();
    lookupFont.setBold(true);
    m_editLookup->setFont(lookupFont);
    bottom->addWidget(m_editLookup);
    m_comBoxLookupUsl = new QComboBox(m_panelMB);
    m_comBoxLookupUsl->setObjectName(QStringLiteral("ComBoxLookupUsl"));
    m_comBoxLookupUsl->setToolTip(QStringLiteral("Параметры поиска...."));
    m_comBoxLookupUsl->addItems({QStringLiteral("По телефону"), QStringLiteral("По абоненту"),
                                 QStringLiteral("По адресу"), QStringLiteral("По дому/корпусу"),
                                 QStringLiteral("По квартире")});
    // Index -1 leaves no condition chosen; the combo box is hidden but still sits in the layout.
    m_comBoxLookupUsl->setCurrentIndex(-1);
    m_comBoxLookupUsl->hide();
    bottom->addWidget(m_comBoxLookupUsl);
    m_fsBitBtnClear = makeButton(QStringLiteral("fsBitBtnClear"), QString(),
                                 QStringLiteral("Очистить поле ввода."), m_panelMB);
    m_fsBitBtnFilter = makeButton(QStringLiteral("fsBitBtnFilter"), QString(),
                                  QStringLiteral("Применить фильтр."), m_panelMB);
    // The filter buttons start disabled and are handed to the result pane through its Controls.
    m_fsBitBtnFilter->setEnabled(false);
    m_fsBitBtnFilterDel = makeButton(QStringLiteral("fsBitBtnFilterDel"), QString(),
                                     QStringLiteral("Удалить фильтр."), m_panelMB);
    m_fsBitBtnFilterDel->setEnabled(false);
    m_fsBitBtnFindHelp = makeButton(QStringLiteral("fsBitBtnFindHelp"), QString(),
                                    QStringLiteral("Помощь по поиску."), m_panelMB);
    // The four small buttons are 24 by 24 and follow the lookup field in this order.
    for (QPushButton* b : {m_fsBitBtnClear, m_fsBitBtnFilter, m_fsBitBtnFilterDel, m_fsBitBtnFindHelp}) {
        b->setFixedSize(24, 24);
        bottom->addWidget(b);
    }
    central->layout()->addWidget(m_panelMB);
}

void TFormMain::buildStatusBar() {
    m_statusHint = new QLabel(this);
    m_statusHint->setObjectName(QStringLiteral("StatusPanel0"));
    // The panels show hints, record lines and the lookup's findings: plain text, never markup.
    m_statusHint->setTextFormat(Qt::PlainText);
    // The hint panel keeps 200 px, and the message panel takes the rest through its stretch of 1.
    m_statusHint->setFixedWidth(200);
    m_statusMessage = new QLabel(this);
    m_statusMessage->setObjectName(QStringLiteral("StatusPanel1"));
    m_statusMessage->setTextFormat(Qt::PlainText);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setFixedHeight(22);
    statusBar()->setSizeGripEnabled(true);
    statusBar()->addWidget(m_statusHint);
    statusBar()->addWidget(m_statusMessage, 1);
    // The progress port wraps the message label; buildProgressBar must run after this, because it
    // hands the bar to m_progressPort.
    m_progressPort = std::make_unique<StatusProgress>(m_statusMessage);
}

void TFormMain::buildProgressBar() {
    // The bar is a child of the status bar placed by geometry, not by layout. At x 0 with width
    // 200, it has the hint panel's width; with the fixed height of 22, it spans y 2 to 22.
    m_progress = new QProgressBar(statusBar());
    m_progress->setObjectName(QStringLiteral("ProgressBar"));
    m_progress->setGeometry(0, 2, 200, statusBar()->height() - 2);
    m_progress->setTextVisible(false);
    m_progress->setValue(0);
    // The style sheet draws the chunk as 8 px blocks with a 1 px margin.
    m_progress->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: rgb(202, 255, 149);"
                                             " width: 8px; margin: 1px; }"));
    // The bar stays hidden until the progress port uses it.
    m_progress->hide();
    m_progressPort->setBar(m_progress);
}

void TFormMain::applyFonts() {
    // The window's font, and the menus' own, where the machine has them; otherwise the nearest
    // sans-serif face at the same size.
    setFont(fontOrNearest(QStringLiteral("MS Sans Serif"), 8));
    setWindowIcon(Pictures::programIcon());
    const QFont menuFont = fontOrNearest(QStringLiteral("Tahoma"), 8);
    // Each of the six menus and every submenu under it, at any depth, gets the menu font.
    for (QMenu* menu : {m_menus.commands, m_menus.others, m_menus.popupRight, m_menus.popupTel,
                        m_menus.popupAdres, m_menus.popupTray}) {
        menu->setFont(menuFont);
        forEachItem(menu, [&menuFont](QAction* action) {
            if (QMenu* sub = action->menu())
                sub->setFont(menuFont);
        });
    }
}

void TFormMain::decorateButtons() {
    // The seven big buttons show their action's picture; the four small ones take theirs from the
    // picture strip.
    const std::pair<QPushButton*, QAction*> big[] = {
        {m_bitBtnFind, m_menus.AFind},      {m_bitBtnClear, m_menus.AClear},
        {m_bitBtnRefresh, m_menus.AUpdate}, {m_bitBtnChange, m_menus.AChange},
        {m_bitBtnAddData, m_menus.AAdd},    {m_bitBtnDelData, m_menus.ADelete},
        {m_bitBtnExit, m_menus.AExit},
    };
    for (const auto& [button, action] : big)
        button->setIcon(action->icon());
    // The four small buttons take their pictures from the strip cells listed with them.
    const std::pair<QPushButton*, int> cells[] = {
        {m_fsBitBtnFindHelp, 10}, {m_fsBitBtnFilter, 26}, {m_fsBitBtnFilterDel, 1}, {m_fsBitBtnClear, 2}};
    for (const auto& [button, cell] : cells)
        button->setIcon(Pictures::cell(cell));
}

void TFormMain::buildNavigator() {
    // The record navigator at the left of the bottom panel: first, previous, next, last.
    auto* bottom = static_cast<QBoxLayout*>(m_panelMB->layout());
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
        // NoFocus keeps focus where it was, such as the grid, when a navigator button is clicked.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(24, 24);
        row->addWidget(button);
        // cell minus 11 gives 0 to 3 for first, prior, next and last; for example, nbNext with
        // cell 13 calls navigate(2).
        connect(button, &QToolButton::clicked, this,
                [this, cell = m.cell] { gateRun([this, cell] { navigate(cell - 11); }); });
    }
    // Index 0 puts the navigator before the stretch, at the far left of the bottom panel.
    bottom->insertWidget(0, navigator);
}

void TFormMain::buildShortcuts() {
    // Keys: the focused control's context menu and its parents' first, then the main menu.
    m_router = new ShortcutRouter(this, [this](QAction* item) { invoke(item); });
    m_router->attach(QStringLiteral("DBGrid"), m_menus.popupRight);
    m_router->attach(QStringLiteral("EditNomerix"), m_menus.popupTel);
    m_router->attach(QStringLiteral("EditAdres"), m_menus.popupAdres);
    m_router->addMainMenu(m_menus.commands);
    m_router->addMainMenu(m_menus.others);
    // The items that follow the grid, the selection and the result are current when a key arrives,
    // as they are when their menu opens.
    m_router->setRefresh([this] {
        MainMenuChange();
        PopupMenuRightPopup();
    });
}

void TFormMain::buildMenuPictures() {
    // Menu pictures: none at start but the tray menu's "Выход".
    m_pictures = new MenuPictures(m_menus, this);
    // The tray exit item gets image 37 and shows it even while the other menu pictures are off.
    m_menus.TrayExit->setIcon(Pictures::image(37));
    m_menus.TrayExit->setIconVisibleInMenu(true);
}

void TFormMain::buildModes() {
    m_tray = new TrayMode(this, Pictures::programIcon(), m_menus.popupTray);
    // The CalcBar asks for the number field through a getter each time. Its second callback clears
    // the search fields and then refreshes, inside gateRun.
    m_calcBar = new CalcBar([this] { return m_searchPanel->editNomerix(); },
                            [this] {
                                gateRun([this] {
                                    BitBtnClearClick();
                                    BitBtnRefreshClick();
                                });
                            },
                            m_groupBox1);
}

void TFormMain::buildGestures() {
    // Mouse gestures on the window's own surface, the search panel and the status bar; the menu
    // bar's hiding on the bottom panel; the application's minimize and restore.
    auto* surface = new EventHook(this, [this](QObject* watched, QEvent* event) {
        // A press anywhere on a watched surface except the bottom panel is offered to
        // PanelMouseDown first.
        if (event->type() == QEvent::MouseButtonPress && watched != m_panelMB) {
            // A gesture is taken once, by the nearest hooked surface; a press that is no gesture
            // goes on as usual.
            if (PanelMouseDown(static_cast<QMouseEvent*>(event))) {
                // Accepting and returning true stops the press, so the surface under it never sees
                // a gesture.
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonDblClick && watched == m_panelMB)
            PanelMBDblClick();
        else if (event->type() == QEvent::WindowStateChange && watched == this) {
            const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
            // Comparing the old state with the current one fires each handler only on a real
            // change into or out of the minimized state.
            if (isMinimized() && !(old & Qt::WindowMinimized))
                ApplicationEventsMinimize();
            else if (!isMinimized() && (old & Qt::WindowMinimized))
                ApplicationEventsRestore();
        } else if (event->type() == QEvent::StatusTip && watched == this) {
            // The first panel of the status bar shows the hint of what is under the mouse.
            m_statusHint->setText(static_cast<QStatusTipEvent*>(event)->tip());
            // Returning true keeps QMainWindow from also showing the tip in its own status
            // message.
            return true;
        }
        return false;
    });
    // One hook watches the window, its central widget, both panels and the status bar.
    for (QObject* watched :
         std::initializer_list<QObject*>{this, centralWidget(), m_panel, statusBar(), m_panelMB})
        surface->watch(watched);
    // Controls that carry only a tool tip show it as their hint too.
    auto* hints = new EventHook(this, [this](QObject* watched, QEvent* event) {
        // This filter sees Enter and Leave for every widget in the application.
        if ((event->type() == QEvent::Enter || event->type() == QEvent::Leave) && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // Only widgets of this window that have a tool tip and no status tip are handled;
            // Enter shows the tool tip, and Leave clears the panel.
            if (widget->window() == this && widget->statusTip().isEmpty() && !widget->toolTip().isEmpty())
                m_statusHint->setText(event->type() == QEvent::Enter ? widget->toolTip() : QString());
        }
        // This filter never consumes an event.
        return false;
    });
    qApp->installEventFilter(hints);

    // Centred on the screen at start.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

} // namespace app
