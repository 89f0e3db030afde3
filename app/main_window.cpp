/*
 * Builds and runs the main window: the constructor lays out the widgets, wires every menu item and
 * button through the command gate, then calls FormCreate to check the start conditions, set up the
 * connection and open the base statement. FormCreate may end start-up early by setting
 * m_terminated, and later steps never run after that. Handlers run engine work through runCommand,
 * which shows the wait cursor and sends any failure to one error box. The main query shows the
 * grid's rows, and the helper query m_qVspom only reads the version. Leaving goes through
 * endProgram, whatever starts it.
 */
#include "main_window.h"

#include "cd_copy.h"
#include "command_gate.h"
#include "shortcut_router.h"
#include "status_progress.h"
#include "switches.h"

#include "edit/change_log.h"
#include "server/replica_follower.h"
#include "server/server_directory.h"
#include "server/server_writer.h"

#include "search/quick_lookup.h"
#include "search/result_model.h"
#include "search/search_command.h"
#include "search/ui/db_grid.h"
#include "search/ui/list_search.h"
#include "search/ui/result_pane.h"
#include "search/ui/search_panel.h"
#include "store/database.h"
#include "store/database_file.h"
#include "store/engine_error.h"
#include "store/operator_port.h"
#include "store/query.h"
#include "store/schema.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace app {
namespace {

const QString kDatabaseFile = QStringLiteral("nomerix.mdb");
const QString kTitle = QStringLiteral("Абонтека г.Вельграда");
const QString kHelpTitle = QStringLiteral("Абонтека. Помощь.");
const QString kConnectCaption = QStringLiteral("Подключение к базе");

} // namespace

// The order is fixed: the menus exist before the panels, the panels before the shortcuts, gestures
// and gate that act on them, and the wiring before FormCreate, which may already trigger items.
TFormMain::TFormMain(StartupOptions options, QWidget* parent)
    : QMainWindow(parent)
    , m_options(std::move(options))
    , m_database(std::make_unique<store::Database>()) {
    Q_ASSERT(m_options.port);
    // The folder is joined directly with file names, so it must end in a slash: "D:/abon" becomes
    // "D:/abon/", and the database file is then "D:/abon/nomerix.mdb".
    if (!m_options.programFolder.endsWith(u'/'))
        m_options.programFolder += u'/';
    // Both queries work over the one database object, so closing the database in DisConnectClick
    // leaves both unusable until the next open.
    m_qMain = std::make_unique<store::Query>(*m_database);
    m_qVspom = std::make_unique<store::Query>(*m_database);
    m_changeLog = std::make_unique<edit::ChangeLog>(m_options.programFolder, false, m_clock);
    setObjectName(QStringLiteral("FormMain"));
    resize(668, 490);
    setMinimumSize(668, 440);
    m_menus = buildMenus(menuBar(), this);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildSearchPanel(central);
    buildGridPanel(central);
    buildBottomPanel(central);
    setCentralWidget(central);
    buildStatusBar();
    applyFonts();
    decorateButtons();
    buildNavigator();
    buildShortcuts();
    buildMenuPictures();
    buildModes();
    buildGestures();
    // After the shortcut router and the other window-wide filters, so the gate sees input first.
    m_gate = new CommandGate(this);
    wireCommands();
    wireSearch();
    wireGrid();
    wireShell();
    wireUtilities();
    wireMaintenance();
    wireEdit();
    wireExchange();
    // The caller must check terminated() afterwards, since FormCreate reports its refusals and
    // only sets the flag.
    FormCreate();
}

TFormMain::~TFormMain() {
    // The grid loses the focus while the window is taken apart: its handlers must not run then.
    m_grid->disconnect(this);
    m_database->close();
}

bool TFormMain::gateRun(const std::function<void()>& command) {
    return m_gate->run(command);
}

// The gated lambda takes no arguments, so the checked flag of triggered is dropped, and checkable
// items read their own state in the handler.
void TFormMain::command(QAction* item, void (TFormMain::*handler)()) {
    connect(item, &QAction::triggered, this, gated(handler));
}

void TFormMain::wireCommands() {
    command(m_menus.Connect, &TFormMain::ConnectClick);
    command(m_menus.DisConnect, &TFormMain::DisConnectClick);
    command(m_menus.RefreshData, &TFormMain::BitBtnRefreshClick);
    command(m_menus.N5, &TFormMain::BitBtnRefreshClick);
    command(m_menus.AUpdate, &TFormMain::BitBtnRefreshClick);
    command(m_menus.ExitApp, &TFormMain::BitBtnExitClick);
    command(m_menus.TrayExit, &TFormMain::BitBtnExitClick);
    command(m_menus.AExit, &TFormMain::BitBtnExitClick);
    // The seven buttons of the search panel run their items.
    const std::pair<QPushButton*, QAction*> buttons[] = {
        {m_bitBtnFind, m_menus.AFind},      {m_bitBtnClear, m_menus.AClear},
        {m_bitBtnRefresh, m_menus.AUpdate}, {m_bitBtnChange, m_menus.AChange},
        {m_bitBtnAddData, m_menus.AAdd},    {m_bitBtnDelData, m_menus.ADelete},
        {m_bitBtnExit, m_menus.AExit},
    };
    // Each button only triggers its item, so a press goes through the same gated handler as the
    // menu and obeys the item's enabled state.
    for (const auto& [button, item] : buttons)
        connect(button, &QPushButton::clicked, item, &QAction::trigger);

    auto* cdCopy = new QAction(this);
    cdCopy->setObjectName(QStringLiteral("CdCopy"));
    // The action is added to the window and has no menu entry, so its window-wide shortcut is the
    // only way to start it.
    cdCopy->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F5")));
    cdCopy->setShortcutContext(Qt::WindowShortcut);
    addAction(cdCopy);
    command(cdCopy, &TFormMain::CdCopy);
}

void TFormMain::FormCreate() {
    store::OperatorPort& port = *m_options.port;
    // 1. One running copy only.
    if (m_options.acquireInstance && !m_options.acquireInstance()) {
        port.error(QStringLiteral("Программа уже запущена !"), QStringLiteral("Абонтека"));
        m_terminated = true;
        return;
    }
    setWindowTitle(kTitle);
    const QString dbFile = m_options.programFolder + kDatabaseFile;
    // 5-6. Read-only media: the database is only read and nothing is logged.
    const bool readOnlyMedia =
        m_options.isReadOnlyMedia && m_options.isReadOnlyMedia(m_options.programFolder);
    // Only a writable folder gets the owner read and write bits on an existing database file, so a
    // file brought over from read-only media can be written.
    if (!readOnlyMedia && !m_options.readOnlyFolder) {
        if (QFileInfo::exists(dbFile))
            QFile::setPermissions(dbFile, QFile::permissions(dbFile) | QFile::ReadOwner | QFile::WriteOwner);
    } else {
        if (readOnlyMedia)
            port.warn(QStringLiteral("С CDROM программа будет работать только в режиме чтения!"),
                      QStringLiteral("Запуск программы"));
        else
            port.warn(QStringLiteral("В папку справочника %1 нельзя записывать: программа будет работать "
                                     "только в режиме чтения!")
                          .arg(m_options.programFolder),
                      QStringLiteral("Запуск программы"));
        // Read-only mode also turns logging off, since the change log cannot be written there
        // either.
        m_readOnly = true;
        m_loggingOff = true;
        m_changeLog->setLoggingOff(true);
    }
    // 7. The database file must be there.
    if (!QFileInfo::exists(dbFile)) {
        port.error(QStringLiteral("Не найдена таблица с данными!"), kConnectCaption);
        m_terminated = true;
        return;
    }
    // 8. Connection settings.
    store::Database::Settings settings;
    settings.fileName = dbFile;
    // A read-only start opens the file both exclusively and read-only; a writable start uses
    // neither.
    settings.exclusive = m_readOnly;
    settings.readOnly = m_readOnly;
    m_menus.PPMEditMode->setEnabled(!m_readOnly);
    m_menus.EdMode->setEnabled(!m_readOnly);
    m_menus.Base->setEnabled(!m_readOnly);
    // 9. The base statement.
    m_baseStatement = store::baseStatement();
    // 10. The engine.
    const store::EngineDetection engine = store::detectEngine(m_options.registry);
    // Any failure to detect the engine ends start-up after three boxes: the detector's own error
    // and two general hints.
    if (!engine.found()) {
        port.error(engine.error, kConnectCaption);
        port.error(
            QStringLiteral("Версия DAO.DBEngine автоматически не определена!\r\nВозможно не установлены "
                           "необходимые библиотеки для работы\r\nс базами данных формата Microsoft Access! "
                           "Установите\r\nMSOffice97/2000 или только необходимые библиотеки."),
            QStringLiteral("Файлы DAO"));
        port.error(QStringLiteral("Проверьте наличие папки с программными файлами Microsoft DAO!\r\nОбычно - "
                                  "\"C:\\PROGRAM FILES\\Common Files\\Microsoft Shared\\DAO\"."),
                   kConnectCaption);
        m_terminated = true;
        return;
    }
    m_engineVersion = engine.version;
    settings.engineVersion = engine.version;
    m_database->setSettings(settings);

    // The progress bar exists before the connection is tried, so long operations always have it.
    buildProgressBar();
    offerConversion(dbFile);

    // The controls stay disabled until the work below reaches its own setConnectedState(true). If
    // open, readVersion or the base statement throws, the steps after it are skipped, runWaiting
    // reports the failure and the window is left disconnected.
    setConnectedState(false);
    // 11-13. Connect, read the version, show all rows.
    runWaiting([this] {
        if (m_options.server.isEmpty()) {
            m_database->open();
        } else {
            openReplica();
            startServerMode();
        }
        readVersion();
        setConnectedState(true);
        noteWriteOff();
        openBaseStatement();
        m_search.incremental = true;
        ShowIncrementalMode();
        m_fsBitBtnFilter->setEnabled(m_menus.PPMultiS->isChecked());
        showMapItem();
    });
}

store::ProgressPort& TFormMain::progress() const {
    return *m_progressPort;
}

// The version rows are sorted by IND_VER, and last() takes the row with the highest index. With
// rows (1,"A") and (2,"B") the title gets " (база данных от B)" appended.
void TFormMain::readVersion() {
    m_qVspom->close();
    m_qVspom->setSql({QStringLiteral("SELECT DBVER.IND_VER, DBVER.VER FROM DBVER"),
                      QStringLiteral("ORDER BY DBVER.IND_VER")});
    try {
        m_qVspom->open();
        m_qVspom->last();
        const QString version = m_qVspom->text(QStringLiteral("VER"));
        m_qVspom->close();
        setWindowTitle(windowTitle() + QStringLiteral(" (база данных от ") + version + u')');
    } catch (...) {
        m_qVspom->close();
        throw;
    }
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window is shown again, for example after the tray. The
    // flag lets the switches run only on the first showing.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFormMain::FormShow() {
    m_menus.GotoBookmark->setEnabled(false);
    m_menus.ClearBoormark->setEnabled(false);
    m_search.strict = false;
    m_searchPanel->showStrictMode();
    // The three callbacks let the start switches trigger items by name, set logging off, and run
    // the journal deletion, which reports whether the program ended.
    app::actOnSwitches(m_options.arguments, SwitchActions{
                                                [this](const QString& item) { invoke(item); },
                                                [this](bool off) {
                                                    m_loggingOff = off;
                                                    m_changeLog->setLoggingOff(off);
                                                },
                                                [this] {
                                                    delAdmin();
                                                    return m_ended;
                                                },
                                            });
}

bool TFormMain::invoke(QAction* item) {
    // A null item, such as an unknown name from the switches, and an item the router refuses both
    // return false without running anything.
    if (!item || !ShortcutRouter::canRun(item))
        return false;
    item->trigger();
    return true;
}

bool TFormMain::invoke(const QString& itemName) {
    return invoke(m_menus[itemName]);
}

void TFormMain::delAdmin() {
    store::OperatorPort& port = *m_options.port;
    const QString caption = QStringLiteral("Удаление записей");
    // Without a connection nothing is deleted and the program is not ended, so the switch handler
    // sees m_ended still false.
    if (!m_database->isConnected()) {
        port.error(QStringLiteral("Записи не удалены. Ошибка."), caption);
        return;
    }
    if (port.confirm(QStringLiteral("Удалить записи из таблицы\r\nизменений?"), caption)) {
        try {
            // With the directory on a server the change table is the server's.
            const int deleted = m_serverDirectory
                                    ? int(m_serverDirectory->clearJournal())
                                    : m_database->execute(QStringLiteral("DELETE * FROM AB_TIZM"),
                                                          store::Database::FailOnError);
            port.inform(QStringLiteral("Удалено записей: %1 шт.").arg(deleted), caption);
        } catch (const store::EngineError& e) {
            // A read-only database refuses the deletion: say so, then end as usual.
            port.error(QStringLiteral("Записи не удалены. Ошибка.\r\n") + e.message(), caption);
        }
    }
    // Reached whether the operator confirmed or declined, so this path always ends the program
    // once connected.
    BitBtnExitClick();
}

void TFormMain::setConnectedState(bool connected) {
    m_panel->setEnabled(connected);
    m_groupBox1->setEnabled(connected);
    setLookupVisible(connected);
    m_menus.Connect->setEnabled(!connected);
    m_menus.DisConnect->setEnabled(connected);
}

void TFormMain::noteWriteOff() {
    // A connection that could only read (a full disk): edit mode goes off until the next connect.
    const bool writable = !m_readOnly && !m_database->writeOff();
    if (!writable && editMode()) {
        // Unchecking alone does not run the mode change, so the handler is called to leave edit
        // mode properly.
        m_menus.EdMode->setChecked(false);
        EdModeClick();
    }
    m_menus.PPMEditMode->setEnabled(writable);
    m_menus.EdMode->setEnabled(writable);
    if (m_database->writeOff())
        m_options.port->warn(store::diskFullReadOnlyMessage(), kConnectCaption);
}

void TFormMain::setLookupVisible(bool visible) {
    m_fsLabel6->setVisible(visible);
    m_editLookup->setVisible(visible);
    m_fsBitBtnClear->setVisible(visible);
}

bool TFormMain::runCommand(const std::function<void()>& work,
                           const std::function<void(const QString&)>& onError, bool waitCursor) {
    // The cursor is restored in the destructor, so it comes back on every exit from the block:
    // return, caught exception or an exception that passes through.
    struct WaitCursor {
        explicit WaitCursor(bool on)
            : m_on(on) {
            if (m_on)
                QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        ~WaitCursor() {
            if (m_on)
                QApplication::restoreOverrideCursor();
        }
        bool m_on;
    };
    QString failure;
    {
        const WaitCursor wait(waitCursor);
        try {
            work();
            // Returning from inside the scope destroys the guard first, so success never reaches
            // the error path.
            return true;
        } catch (const store::EngineError& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            // Only engine errors and standard exceptions are caught; anything else passes on to
            // the caller with the cursor already restored.
            failure = QString::fromLocal8Bit(e.what());
        }
    }
    // The cursor is back before the box.
    if (onError)
        onError(failure);
    else
        reportError(failure);
    return false;
}

bool TFormMain::runWaiting(const std::function<void()>& work,
                           const std::function<void(const QString&)>& onError) {
    return runCommand(work, onError, true);
}

bool TFormMain::runReporting(const std::function<void()>& work) {
    return runCommand(work, {}, false);
}

void TFormMain::openBaseStatement() {
    m_qMain->close();
    m_qMain->setSql({m_baseStatement});
    m_qMain->open();
    // Every reopen of the base statement marks the grid as showing all rows again rather than a
    // search result.
    m_search.searchResult = false;
}

void TFormMain::reportError(const QString& message) {
    m_options.port->error(message, QStringLiteral("Абонтека"));
}

void TFormMain::ConnectClick() {
    runWaiting(
        [this] {
            // The menus switch only after the base statement has opened, so a failure there leaves
            // Connect enabled for another try.
            m_database->open();
            m_panel->setEnabled(true);
            m_groupBox1->setEnabled(true);
            setLookupVisible(true);
            openBaseStatement();
            m_menus.Connect->setEnabled(false);
            m_menus.DisConnect->setEnabled(true);
            restoreFocusAfterConnect();
            noteWriteOff();
        },
        [this](const QString& message) {
            m_options.port->error(QStringLiteral("Ошибка при подключении к источнику данных!\r\n") + message,
                                  kConnectCaption);
        });
}

void TFormMain::DisConnectClick() {
    // The search fields and the grid go disabled and lose the focus: it comes back on connecting.
    if (!m_focusBeforeDisconnect)
        m_focusBeforeDisconnect = focusWidget();
    m_qMain->close();
    m_database->close();
    setConnectedState(false);
}

void TFormMain::restoreFocusAfterConnect() {
    QWidget* target = m_focusBeforeDisconnect;
    // The saved widget is used once: it is cleared even when the current focus is kept.
    m_focusBeforeDisconnect = nullptr;
    if (focusWidget() && focusWidget()->isEnabled() && focusWidget()->isVisible())
        return;
    if (!target || !target->isEnabled() || !target->isVisible())
        target = m_searchPanel->editNomerix();
    target->setFocus(Qt::OtherFocusReason);
}

void TFormMain::BitBtnRefreshClick() {
    m_editLookup->setEnabled(true);
    m_fsLabel6->setEnabled(true);
    m_fsBitBtnClear->setEnabled(true);
    setLookupVisible(true);
    m_grid->setToolTip(QStringLiteral("Телефоны г.Вельграда"));
    m_search.searchResult = false;
    runWaiting([this] { openBaseStatement(); },
               [this](const QString& message) {
                   m_options.port->error(QStringLiteral("Ошибка при обновлении!\r\n") + message,
                                         QStringLiteral("Обновление данных"));
               });
}

void TFormMain::BitBtnExitClick() {
    // Help windows are found by their title among the top-level widgets, because they are not
    // children of this window.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->windowTitle() == kHelpTitle)
            w->close();
    endProgram();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // The close event is still accepted, and endProgram's own close() comes back here, where the
    // m_ended guard ends the loop.
    QMainWindow::closeEvent(event);
    endProgram();
}

void TFormMain::endProgram() {
    // Exit command, close button and journal deletion all arrive here, and the guard makes
    // programEnded fire at most once.
    if (m_ended)
        return;
    m_ended = true;
    emit programEnded();
    close();
}

void TFormMain::setStatusText(int panel, const QString& text) {
    (panel == 0 ? m_statusHint : m_statusMessage)->setText(text);
}

void TFormMain::setLookupEnabled(bool enabled) {
    m_editLookup->setEnabled(enabled);
    m_fsLabel6->setEnabled(enabled);
    m_fsBitBtnClear->setEnabled(enabled);
}

void TFormMain::CdCopy() {
    // Only while the program runs from a read-only medium at the moment of the key press.
    if (!m_options.isReadOnlyMedia || !m_options.isReadOnlyMedia(m_options.programFolder))
        return;
    app::CdCopy copy(*m_options.port, m_options.programFolder, QFileInfo(m_options.programFile).fileName());
    // The copy loop calls this to keep the window painting and responsive while files are copied.
    copy.setProcessEvents([] { QApplication::processEvents(); });
    // The database is copied as one committed state, with what its write-ahead log holds.
    copy.setDatabaseCopy([](const QString& source, const QString& target) {
        try {
            store::copyDatabaseFile(source, target);
            // An empty string means success, and an engine failure returns its message for the
            // copy to report, so no exception leaves the callback.
            return QString();
        } catch (const store::EngineError& e) {
            return e.message();
        }
    });
    copy.run();
}

} // namespace app
