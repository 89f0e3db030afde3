#pragma once

#include "menus.h"
#include "startup_options.h"

#include "edit/clock.h"
#include "edit/edit_commands.h"
#include "exchange/exchange_commands.h"
#include "maintenance/connection_control.h"
#include "maintenance/maintenance_commands.h"
#include "tools/os_functions.h"

#include "search/search_state.h"
#include "search/sort_marking.h"
#include "search/ui/grid_options.h"
#include "store/query.h"
#include "tools/utility_commands.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QProgressBar;
class QPushButton;

namespace store {
class Database;
class ProgressPort;
class Query;
} // namespace store

namespace edit {
class ChangeLog;
}

namespace search {
class DBGrid;
class ListSearch;
class QuickLookup;
class ResultModel;
class ResultPane;
class SearchCommand;
class SearchPanel;
} // namespace search

namespace server {
class ReplicaFollower;
class ServerDirectory;
class ServerWriter;
} // namespace server

namespace app {

class CalcBar;
class CommandGate;
class MenuPictures;
class StatusProgress;
class ShortcutRouter;
class TrayMode;

// The main window is a switchboard: it owns the connection, the main queries, the widgets and the
// menus, and each handler (named as the command it serves) hands the work to the room that does
// it: the search, the result pane, and one commands class per subsystem.
class TFormMain final : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(StartupOptions options, QWidget* parent = nullptr);
    ~TFormMain() override;

    // True when creation ended the program (second instance, no database file, no engine).
    bool terminated() const { return m_terminated; }

    store::Database& database() { return *m_database; }
    store::Query& qMain() { return *m_qMain; }
    store::OperatorPort& port() { return *m_options.port; }
    // An item by its name, for look-ups by name from outside the window (tests).
    QAction* item(const QString& name) const { return m_menus[name]; }
    const Menus& menus() const { return m_menus; }

    const QString& programFolder() const { return m_options.programFolder; }
    bool readOnlyMode() const { return m_readOnly; }
    bool loggingOff() const { return m_loggingOff; }
    const QString& engineVersion() const { return m_engineVersion; }
    bool searchResult() const { return m_search.searchResult; }
    search::SearchState& searchState() { return m_search; }
    search::SearchPanel* searchPanel() const { return m_searchPanel; }
    QProgressBar* progressBar() const { return m_progress; }
    // What the rooms share: the log writer, the clock and the status bar's progress.
    edit::ChangeLog& changeLog() const { return *m_changeLog; }
    store::ProgressPort& progress() const;

    // Runs a command as a click on its item: nothing happens while the item, or a submenu above
    // it, is disabled. By name for the start switches.
    bool invoke(QAction* item);
    bool invoke(const QString& itemName);

public slots:
    void FormShow();
    void ConnectClick();
    void DisConnectClick();
    void BitBtnRefreshClick();
    void BitBtnExitClick();
    void CdCopy();

    // Search (main_window_search.cpp).
    void BitBtnFindClick();
    void BitBtnClearClick();
    void PanelDblClick();
    void EditNomerixDblClick();
    void PopupMenuTelPopup();
    void SpisAdressFillClick();
    void ShowIncrementalMode();
    void ShowSimpleMode();
    // List search: the phone field gets a list of quoted numbers from a file or the list dialog.
    void FindOnSpisClick();
    // Quick lookup.
    void EditLookupChange();
    void AClear_Execute();

    // Shell: modes, gestures, help, numeric pad, menu pictures (main_window_shell.cpp). The
    // context menu's check items (PPMEditMode, ColFont, PPMultiS) forward to their main-menu
    // twins (EdMode, MainMenuColFont, Multiselect): handlers connect to the main-menu item.
    void EdModeClick();
    void TrayClick();
    void RxTrayIconClick();
    void ApplicationEventsMinimize();
    void ApplicationEventsRestore();
    void MainMenuChange();
    void PopupMenuRightPopup();
    void PanelMBDblClick();
    void HelpClick();
    void AHelpExecute();
    void NCalkBarClick();
    void PPMBitmapInMenuClick();

    // Result grid (main_window_grid.cpp): re-sort, record line, keys, bookmark, view options,
    // selection mode, selection filter, duplicates and the record count.
    void DBGridSortMarkingChanged(const QList<search::SortMarking::Entry>& entries);
    void DSDataChange();
    void DBGrid_KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void DBGrid_DblClick();
    void DBGridEnter();
    void DBGridExit();
    void GetBookmarkClick();
    void GotoBookmarkClick();
    void ClearBoormarkClick();
    void NHorLClick();
    void NVerLClick();
    void ColFontClick();
    void FormResize();
    void MultiselectClick();
    void AFilterExecute();
    void AFilterDelExecute();
    void FindPovtorClick();
    void NumbOfRecClick();

    // ---- Editing and the change journal (main_window_edit.cpp) ----
    // The record editor: a change opens on the grid row's own record, only in edit mode.
    void DataChangeClick();
    void BitBtnChangeClick();
    void DBGridDblClick();
    void AddDataClick();
    void BitBtnAddDataClick();
    // Deletions: the current record, the selected rows (main menu, grid context menu), all.
    void DelDataClick();
    void BitBtnDelDataClick();
    void DEL_RecordsClick();
    void TelSelRecDelClick();
    void DEL_AllClick();
    // The change table.
    void NTIzm_ClearClick();
    void NTIzm_ToTxtClick();
    // The subscriber card (a double-click on the status bar, F3 in the grid).
    void StatusBarDblClick();

    // ---- Text exchange (main_window_exchange.cpp) ----
    void ExsportClick();
    void ImportClick();
    void PopClpClick();
    void ppmSaveSelectionClick();
    void ppmSelectAllClick();
    void ppmPreviewClick();

    // ---- Database maintenance (main_window_maintenance.cpp) ----
    // Ctrl+F5; true when a new backup was made (the import goes on only then).
    bool BackupClick();
    void RepairfromcopyClick();
    void StretchDBClick();
    void RepairClick();

private:
    void wireMaintenance();
    // The room, made with the window.
    maintenance::MaintenanceCommands& maintenanceCommands();
    // The system's facts, shared by the maintenance and utility rooms.
    std::unique_ptr<tools::OsFunctions> m_os = std::make_unique<tools::SystemOsFunctions>();
    std::unique_ptr<maintenance::ConnectionControl> m_maintenanceConnection;
    std::unique_ptr<maintenance::MaintenanceCommands> m_maintenance;

public slots:

    // ---- Utilities (main_window_utilities.cpp) ----
    void SysinfoClick();
    void AboutClick();
    void MakeLnkClick();
    void VgmapClick();

public:
    search::DBGrid* grid() const { return m_grid; }
    // The editing room (main_window_edit.cpp), made with the window.
    edit::EditCommands& editCommands();
    search::ResultPane& resultPane() const { return *m_resultPane; }
    // The coloured font as the grid shows it; the record editor and the card read it too.
    const search::ColouredFont& colouredFont() const;
    const QString& orderClause() const;
    std::optional<store::Query::Bookmark> savedBookmark() const;
    // Counts the rows of the current result, leaving the cursor where it was; nullopt when the
    // count failed (the error box has been shown).
    std::optional<qsizetype> CountResultRecords();

    // A press on the window's surface, Panel or StatusBar; true when it was a gesture.
    bool PanelMouseDown(QMouseEvent* event);
    // Shows the help file at a topic (a context string such as "export_import"), or at its
    // contents page when the topic is empty.
    void showHelp(const QString& topic = {});
    QWidget* helpWindow() const;
    bool editMode() const;
    // After a connect: a connection that could only read turns edit mode off and says why.
    void noteWriteOff();
    bool trayMode() const;
    bool trayIconShown() const;
    bool menuPicturesOn() const;
    CalcBar* calcBar() const { return m_calcBar; }
    TrayMode& tray() const { return *m_tray; }
    // Rows of the grid's selection while several rows may be selected; 0 otherwise.
    int selectedRowCount() const;
    // The record navigator: 0 first, 1 previous, 2 next, 3 last row of the grid.
    void navigate(int move);

signals:
    // The program ends: by the exit command, the close button or del_admin.
    void programEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    // Offers to convert a directory file in the old engine's format before it is opened
    // (main_window_migration.cpp).
    void offerConversion(const QString& dbFile);
    // The window's parts, built in this order (main_window_layout.cpp).
    void buildSearchPanel(QWidget* central);
    void buildGridPanel(QWidget* central);
    void buildBottomPanel(QWidget* central);
    void buildStatusBar();
    void buildProgressBar();
    void applyFonts();
    void decorateButtons();
    void buildNavigator();
    void buildShortcuts();
    void buildMenuPictures();
    void buildModes();
    void buildGestures();
    // Connections of the commands to their items and buttons.
    void wireCommands();
    void wireSearch();
    void wireGrid();
    void wireShell();
    // The handler as the operator starts it: through the window's one command gate, which refuses
    // it while another command runs (command_gate.h). Every item, button, double-click and gesture
    // of the window is connected through this.
    template <typename Handler> auto gated(Handler handler) {
        return [this, handler] {
            gateRun([this, handler] { std::invoke(handler, this); });
        };
    }
    bool gateRun(const std::function<void()>& command);
    void command(QAction* item, void (TFormMain::*handler)());

    void setConnectedState(bool connected);
    // After a connection: the control that had the focus before the disconnection gets it back
    // (the phone field when that one is gone), so typing goes on where it was.
    void restoreFocusAfterConnect();
    QPointer<QWidget> m_focusBeforeDisconnect;
    void setLookupVisible(bool visible);
    void readVersion();
    void delAdmin();
    // The one error path of the handlers: runs engine work under the database-wait cursor; the
    // cursor is restored on every way out, before any box. An engine failure is handed to onError
    // (the general error box when none is given). Returns whether the work ran to its end.
    bool runWaiting(const std::function<void()>& work,
                    const std::function<void(const QString&)>& onError = {});
    // The same without the wait cursor, for quick commands.
    bool runReporting(const std::function<void()>& work);
    bool runCommand(const std::function<void()>& work, const std::function<void(const QString&)>& onError,
                    bool waitCursor);
    // Gives the main query the base statement as its only line and opens it.
    void openBaseStatement();
    void reportError(const QString& message);
    void endProgram();
    void setStatusText(int panel, const QString& text);
    void setLookupEnabled(bool enabled);

    StartupOptions m_options;
    Menus m_menus;
    std::unique_ptr<store::Database> m_database;
    std::unique_ptr<store::Query> m_qMain;
    std::unique_ptr<store::Query> m_qVspom;
    search::ResultModel* m_model = nullptr;
    search::SearchState m_search;
    search::SearchPanel* m_searchPanel = nullptr;
    std::unique_ptr<search::SearchCommand> m_searchCommand;
    std::unique_ptr<search::QuickLookup> m_lookup;
    std::unique_ptr<search::ListSearch> m_listSearch;
    search::ResultPane* m_resultPane = nullptr;

    QFrame* m_panel = nullptr;
    QGroupBox* m_groupBox1 = nullptr;
    search::DBGrid* m_grid = nullptr;
    QFrame* m_panelMB = nullptr;
    QPushButton* m_bitBtnFind = nullptr;
    QPushButton* m_bitBtnClear = nullptr;
    QPushButton* m_bitBtnRefresh = nullptr;
    QPushButton* m_bitBtnChange = nullptr;
    QPushButton* m_bitBtnAddData = nullptr;
    QPushButton* m_bitBtnDelData = nullptr;
    QPushButton* m_bitBtnExit = nullptr;
    QLabel* m_fsLabel6 = nullptr;
    QLineEdit* m_editLookup = nullptr;
    QComboBox* m_comBoxLookupUsl = nullptr;
    QPushButton* m_fsBitBtnClear = nullptr;
    QPushButton* m_fsBitBtnFilter = nullptr;
    QPushButton* m_fsBitBtnFilterDel = nullptr;
    QPushButton* m_fsBitBtnFindHelp = nullptr;
    QLabel* m_statusHint = nullptr;
    QLabel* m_statusMessage = nullptr;
    QProgressBar* m_progress = nullptr;

    bool m_terminated = false;
    bool m_shown = false;
    bool m_ended = false;
    bool m_readOnly = false;
    bool m_loggingOff = false;
    QString m_engineVersion;
    QString m_baseStatement;
    edit::SystemClock m_clock;
    std::unique_ptr<edit::ChangeLog> m_changeLog;
    std::unique_ptr<StatusProgress> m_progressPort;

    // Shell (main_window_shell.cpp).
    CommandGate* m_gate = nullptr;
    ShortcutRouter* m_router = nullptr;
    MenuPictures* m_pictures = nullptr;
    TrayMode* m_tray = nullptr;
    CalcBar* m_calcBar = nullptr;
    QPointer<QWidget> m_help;
    bool m_menuChanging = false;

    // ---- Rooms of the subsystems still to come: editing, text exchange, maintenance,
    // utilities. Each is made in the constructor from the collaborators it needs. ----

    // Utilities (main_window_utilities.cpp): the room, and the map item shown at start when the
    // map program is there.
    void wireUtilities();
    void showMapItem();
    std::unique_ptr<tools::UtilityCommands> m_utilities;
    // Editing and the change journal (main_window_edit.cpp).
    void wireEdit();
    std::unique_ptr<edit::EditCommands> m_edit;
    // The directory on a server (--server): its write path, the follower of the window's replica,
    // and the editing room's store of record. Empty in single-file mode.
    std::unique_ptr<server::ServerWriter> m_serverWriter;
    std::unique_ptr<server::ReplicaFollower> m_follower;
    std::unique_ptr<server::ServerDirectory> m_serverDirectory;
    void startServerMode();
    // In server mode the server's backup, restore and repair are the administrator's: says so and
    // returns true.
    bool serverMaintenanceRefused();
    // Makes the replica again from the server with the progress bar (its position is older than the
    // feed the server keeps, the server was restored, the file is damaged, or the operator repairs
    // it), then connects to it again; a failure leaves the old file and is told. Waits for the end
    // of an open dialog or a running command first. True when the new replica is open.
    bool reseedReplica(const QString& reason);
    // Makes the replica again over the closed file with the progress bar; the failure's text, or
    // nothing.
    QString seedReplicaAgain(const QString& reason);
    // Opens the replica; a damaged one (the engine says so) is made again from the server first.
    void openReplica();
    bool m_reseeding = false;
    // After a catch-up that changed rows, the open result is read again with the cursor on its
    // record (not while a dialog or command is open, nor while rows are marked in the grid); the
    // catch-ups of a short while make one refresh.
    void refreshAfterFeed();
    QTimer* m_feedRefresh = nullptr;
    // A search typed while the search copy of a large directory is made shows the rows found in a
    // keystroke's time and says so; once the copy is ready, the result is read again with the
    // cursor on its record (not while a dialog or command is open, nor while rows are marked).
    void completeCutResult();
    QTimer* m_cutResult = nullptr;
    // Reads the open result again, the cursor staying on its record where the result has it; the
    // engine's failure text, or nothing.
    QString reopenResultKeepingCursor();
    QString m_workstation;
    // Text exchange (main_window_exchange.cpp).
    void wireExchange();
    exchange::GridSelection gridSelection() const;
    // The room, made with the window.
    exchange::ExchangeCommands& exchangeRoom();
    std::unique_ptr<exchange::ExchangeCommands> m_exchange;
};

} // namespace app
