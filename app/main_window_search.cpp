// The search handlers of the main window: the search fields, the list search, the street list
// and the quick lookup. Each hands its work to the search classes.
#include "main_window.h"
#include "menu_pictures.h"
#include "shortcut_router.h"

#include "search/phone_list_file.h"
#include "search/quick_lookup.h"
#include "search/search_command.h"
#include "search/street_list.h"
#include "search/ui/db_grid.h"
#include "search/ui/list_search.h"
#include "search/ui/result_pane.h"
#include "search/ui/search_panel.h"
#include "store/engine_error.h"
#include "store/operator_port.h"
#include "store/query.h"
#include "store/schema.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace app {
namespace {

// This text is shown as a warning in strict mode and in status panel 1 otherwise. It also appears
// there when a cut result reopens empty.
constexpr const char16_t* kNotFound = u"Такого телефона в справочнике нет!";

} // namespace

// Builds the search objects over the main query and the shared settings in m_search. It then
// connects the menus, the panel's signals and the lookup field. The panel's signals go through
// gated(), while menu items go through command().
void TFormMain::wireSearch() {
    m_searchCommand =
        std::make_unique<search::SearchCommand>(*m_qMain, *m_options.port, m_search, store::baseStatement());
    m_lookup = std::make_unique<search::QuickLookup>(*m_qMain, *m_options.port);
    m_listSearch = std::make_unique<search::ListSearch>(
        m_search, *m_searchPanel, *m_options.port, m_options.programFolder,
        [this](const QString& message) { reportError(message); }, this);
    // The third picture is computed on each call, so switching menu pictures off later gives an
    // empty icon.
    m_listSearch->setDialogPictures(Pictures::cell(0), Pictures::cell(1),
                                    [this] { return menuPicturesOn() ? Pictures::image(68) : QIcon(); });
    // This repeating 200 ms timer polls until a cut result can be reopened. BitBtnFindClick starts
    // it and completeCutResult stops it.
    m_cutResult = new QTimer(this);
    m_cutResult->setInterval(200);
    connect(m_cutResult, &QTimer::timeout, this, &TFormMain::completeCutResult);
    command(m_menus.Find, &TFormMain::BitBtnFindClick);
    command(m_menus.AFind, &TFormMain::BitBtnFindClick);
    command(m_menus.Clear, &TFormMain::BitBtnClearClick);
    command(m_menus.AClear, &TFormMain::BitBtnClearClick);
    connect(m_searchPanel, &search::SearchPanel::incrementalSearch, this, gated(&TFormMain::BitBtnFindClick));
    connect(m_searchPanel, &search::SearchPanel::phoneDoubleClicked, this,
            gated(&TFormMain::EditNomerixDblClick));
    connect(m_searchPanel, &search::SearchPanel::streetDoubleClicked, this,
            gated(&TFormMain::SpisAdressFillClick));
    command(m_menus.NewFind, &TFormMain::EditNomerixDblClick);
    command(m_menus.ChUslPoiska, &TFormMain::PanelDblClick);
    command(m_menus.SpisAdressFill, &TFormMain::SpisAdressFillClick);
    command(m_menus.FindOnSpis, &TFormMain::FindOnSpisClick);
    m_menus.ChUslPoiska->setStatusTip(QStringLiteral("Условия поиска."));
    connect(m_menus.popupTel, &QMenu::aboutToShow, this, &TFormMain::PopupMenuTelPopup);

    // A double-click on the search panel itself, not on a field, toggles strict matching.
    m_panel->installEventFilter(this);
    m_searchPanel->installEventFilter(this);

    // Quick lookup.
    connect(m_editLookup, &QLineEdit::textChanged, this, &TFormMain::EditLookupChange);
    // Changing the lookup condition clears the typed text. That clear also runs EditLookupChange
    // through textChanged.
    connect(m_comBoxLookupUsl, &QComboBox::currentTextChanged, m_editLookup, &QLineEdit::clear);
    connect(m_fsBitBtnClear, &QPushButton::clicked, this, gated(&TFormMain::AClear_Execute));
    // The filter on this field rejects refused keys and recolours the field on focus changes.
    m_editLookup->installEventFilter(this);
}

// A double-click on either panel is consumed and toggles strict mode. A refused key in the lookup
// field is also swallowed. Every other event goes on to the base class.
bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_panel || watched == m_searchPanel) && event->type() == QEvent::MouseButtonDblClick) {
        gateRun([this] { PanelDblClick(); });
        return true;
    }
    if (watched == m_editLookup) {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // Only single printable characters and the two listed control characters are checked,
            // so keys with empty text, such as arrows, pass through. A checked character that
            // QuickLookup refuses raises an error and is swallowed.
            if (text.size() == 1 && (text[0].isPrint() || text[0] == u'\x08' || text[0] == u'\x16') &&
                !search::QuickLookup::acceptsCharacter(text[0])) {
                m_options.port->error(QStringLiteral("Вводите только цифры!"),
                                      QStringLiteral("Ошибка ввода"));
                return true;
            }
        } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // The lookup field takes the panel's focus colour while focused and white otherwise.
            QPalette p = m_editLookup->palette();
            p.setColor(QPalette::Base, event->type() == QEvent::FocusIn ? search::SearchPanel::focusColour()
                                                                        : QColor(Qt::white));
            m_editLookup->setPalette(p);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// When all fields are empty, run() is called directly, outside runWaiting, and nothing further
// happens. Otherwise a false from runWaiting stops the method.
void TFormMain::BitBtnFindClick() {
    m_grid->setToolTip(QStringLiteral("Телефоны г.Вельграда"));
    const search::SearchFields fields = m_searchPanel->fields();
    if (fields.allEmpty()) {
        m_searchCommand->run(fields); // warns when searching is not incremental
        return;
    }
    search::SearchCommand::Outcome outcome{};
    if (!runWaiting([&] { outcome = m_searchCommand->run(fields); }))
        return;
    // In strict mode a miss is reported in a box and the result is refreshed. Otherwise the miss
    // goes only to status panel 1.
    if (outcome == search::SearchCommand::Outcome::NotFound) {
        if (m_search.strict) {
            m_options.port->warn(QString::fromUtf16(kNotFound),
                                 QString::fromUtf16(search::SearchCommand::kCaption));
            BitBtnRefreshClick();
        } else {
            setStatusText(1, QString::fromUtf16(kNotFound));
        }
        return;
    }
    // Lookup is enabled only when more than three records came back: 4 records enable it and 3
    // disable it.
    setLookupEnabled(m_qMain->recordCount() > 3);
    // Bookmarks are cleared only when that command can run now.
    if (ShortcutRouter::canRun(m_menus.ClearBoormark))
        ClearBoormarkClick();
    // A cut result holds only part of the rows, so the timer then waits to reopen it in full.
    if (outcome == search::SearchCommand::Outcome::Cut) {
        setStatusText(1, QStringLiteral("Справочник готовится к поиску: остальные записи появятся позже"));
        m_cutResult->start();
    }
}

// Each tick stops polling if the query was closed or is no longer cut. It waits another tick while
// the search copy is not ready, a modal window is open, the window is disabled or the grid is in
// multi-select mode.
void TFormMain::completeCutResult() {
    if (!m_qMain->isOpen() || !m_qMain->isCut()) {
        m_cutResult->stop();
        return;
    }
    if (!m_qMain->searchCopyReady() || QApplication::activeModalWidget() || !isEnabled() ||
        m_grid->multiSelect())
        return; // the next tick
    m_cutResult->stop();
    // A reopen failure is reported, yet the lookup and status still follow whatever the query then
    // holds.
    if (const QString failure = reopenResultKeepingCursor(); !failure.isEmpty())
        reportError(failure);
    setLookupEnabled(m_qMain->recordCount() > 3);
    setStatusText(1, m_qMain->isEmpty() ? QString::fromUtf16(kNotFound) : m_resultPane->recordLine());
}

// Returns an empty string on success or the engine's message on failure. The bookmark is taken
// before closing, and the cursor goes back to it only for keyed rows. When there was no current
// record (recNo below 0), the cursor stays where open() puts it.
QString TFormMain::reopenResultKeepingCursor() {
    const bool keyed = m_qMain->keyedRows();
    const store::Query::Bookmark key = m_qMain->recNo() >= 0 ? m_qMain->bookmark() : -1;
    try {
        m_qMain->close();
        m_qMain->open();
        if (keyed && key >= 0)
            m_qMain->gotoBookmark(key);
    } catch (const store::EngineError& e) {
        return e.message();
    }
    return {};
}

void TFormMain::BitBtnClearClick() {
    // Clearing also drops any style sheet set on the grid's header.
    m_grid->horizontalHeader()->setStyleSheet(QString());
    m_searchPanel->clearFields();
}

// Strict mode is a flag in the shared search settings, so the next search uses it. The panel is
// then told to show the new mode.
void TFormMain::PanelDblClick() {
    m_search.strict = !m_search.strict;
    m_searchPanel->showStrictMode();
}

void TFormMain::ShowIncrementalMode() {
    m_searchPanel->showIncrementalMode();
}

void TFormMain::ShowSimpleMode() {
    m_searchPanel->showSimpleMode();
}

void TFormMain::FindOnSpisClick() {
    m_listSearch->run();
}

// Each call flips between incremental and simple search. It first clears the fields and leaves
// list mode.
void TFormMain::EditNomerixDblClick() {
    setStatusText(0, QStringLiteral("Новый поиск..."));
    BitBtnClearClick();
    m_search.listMode = false;
    m_search.incremental = !m_search.incremental;
    if (m_search.incremental)
        ShowIncrementalMode();
    else
        ShowSimpleMode();
}

// The item's text names the mode a click would switch to, not the current one.
void TFormMain::PopupMenuTelPopup() {
    QAction* newFind = m_menus.NewFind;
    if (m_search.incremental) {
        newFind->setText(QStringLiteral("Простой поиск"));
        newFind->setStatusTip(QStringLiteral("Простой поиск. \"Alt+N\""));
    } else {
        newFind->setText(QStringLiteral("Инкрементный поиск"));
        newFind->setStatusTip(QStringLiteral("Инкрементный поиск. \"Alt+N\""));
    }
}

// Fills the street box from the helper query one name at a time. Events are processed after each
// name so the window keeps painting. The first name shows in the edit text while loading, and the
// text is cleared at the end. Errors are routed through runReporting.
void TFormMain::SpisAdressFillClick() {
    QComboBox* street = m_searchPanel->editAdres();
    street->clear();
    street->setEditText(QString());
    bool first = true;
    runReporting([&] {
        search::readStreetList(*m_qVspom, [&](const QString& name) {
            if (first) {
                street->setEditText(name);
                first = false;
            }
            street->addItem(name);
            QApplication::processEvents();
        });
    });
    street->setEditText(QString());
}

// Every edit of the lookup text runs a lookup under the chosen condition. A returned status goes
// to panel 1, while an empty optional leaves the status as it is.
void TFormMain::EditLookupChange() {
    runReporting([this] {
        if (const auto status = m_lookup->lookup(m_comBoxLookupUsl->currentText(), m_editLookup->text()))
            setStatusText(1, *status);
    });
}

// Clearing the text already triggers a lookup through textChanged. The main query is then moved to
// its first record.
void TFormMain::AClear_Execute() {
    m_editLookup->clear();
    runReporting([this] { m_qMain->first(); });
}

} // namespace app
