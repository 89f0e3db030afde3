#pragma once

#include "menus.h"
#include "startup_options.h"

#include "search/ui/grid_options.h"
#include "search/search_state.h"
#include "search/sort_marking.h"
#include "store/query.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableView;
class QFrame;
class QMouseEvent;

namespace store {
class Database;
class Query;
class Table;
} // namespace store

namespace search {
class DBGrid;
class Resort;
class ResultModel;
class SearchPanel;
class SearchCommand;
class QuickLookup;
} // namespace search

namespace app {

class CalcBar;
class MenuPictures;
class ShortcutRouter;
class TrayMode;

// The main window: it owns the connection, the queries and tables, the widgets and the menus,
// and its handlers hand the work to the classes that do it.
class TFormMain final : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(StartupOptions options, QWidget* parent = nullptr);
    ~TFormMain() override;

    // True when creation ended the program (second instance, no database file, no engine).
    bool terminated() const { return m_terminated; }

    store::Database& database() { return *m_database; }
    store::Query& qMain() { return *m_qMain; }
    store::Query& qVspom() { return *m_qVspom; }
    store::Table& table() { return *m_table; }
    store::Table& tIzm() { return *m_tIzm; }
    store::OperatorPort& port() { return *m_options.port; }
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

    // Runs a command as a click on its item: nothing happens while the item, or a submenu above
    // it, is disabled.
    bool invoke(const QString& itemName);

public slots:
    void FormShow();
    void ConnectClick();
    void DisConnectClick();
    void BitBtnRefreshClick();
    void BitBtnExitClick();
    void CdCopy();

    // Search.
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

    // Result grid (main_window_grid.cpp): re-sort, record line, keys, bookmark, view options.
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
    // Selection mode, selection filter, duplicates and the record count.
    void MultiselectClick();
    void AFilterExecute();
    void AFilterDelExecute();
    void FindPovtorClick();
    void NumbOfRecClick();

public:
    search::DBGrid* grid() const { return m_grid; }
    // The coloured font as the grid shows it; the record editor and the card read it too.
    const search::ColouredFont& colouredFont() const { return m_colouredFont; }
    const QString& orderClause() const;
    std::optional<store::Query::Bookmark> savedBookmark() const { return m_bookmark; }
    qsizetype recordCountResult() const { return m_recordCount; }
    // Counts the rows of the current result, leaving the cursor where it was.
    qsizetype CountResultRecords();

    // A press on the window's surface, Panel or StatusBar; true when it was a gesture.
    bool PanelMouseDown(QMouseEvent* event);
    // Shows the help file at a topic (a context string such as "export_import"), or at its
    // contents page when the topic is empty.
    void showHelp(const QString& topic = {});
    QWidget* helpWindow() const;
    bool editMode() const;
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
    void buildLayout();
    void wireCommands();
    void setConnectedState(bool connected);
    void setLookupVisible(bool visible);
    void readVersion();
    void delAdmin();
    // Runs engine work under the database-wait cursor. An engine failure restores the cursor and is
    // handed to onError (the general error box when none is given). Returns whether the work ran.
    bool runWaiting(const std::function<void()>& work,
                    const std::function<void(const QString&)>& onError = {});
    // Gives the main query the base statement as its only line and opens it.
    void openBaseStatement();
    void reportError(const QString& message);
    void endProgram();
    void buildSearch();
    void setStatusText(int panel, const QString& text);
    void setLookupEnabled(bool enabled);

    StartupOptions m_options;
    Menus m_menus;
    std::unique_ptr<store::Database> m_database;
    std::unique_ptr<store::Query> m_qMain;
    std::unique_ptr<store::Query> m_qVspom;
    std::unique_ptr<store::Table> m_table;
    std::unique_ptr<store::Table> m_tIzm;
    search::ResultModel* m_model = nullptr;
    search::SearchState m_search;
    search::SearchPanel* m_searchPanel = nullptr;
    std::unique_ptr<search::SearchCommand> m_searchCommand;
    std::unique_ptr<search::QuickLookup> m_lookup;
    QComboBox* m_comBoxLookupUsl = nullptr;

    QFrame* m_panel = nullptr;
    QGroupBox* m_groupBox1 = nullptr;
    search::DBGrid* m_grid = nullptr;
    QFrame* m_panelMB = nullptr;
    QLabel* m_fsLabel6 = nullptr;
    QLineEdit* m_editLookup = nullptr;
    QPushButton* m_fsBitBtnClear = nullptr;
    QPushButton* m_fsBitBtnFilter = nullptr;
    QPushButton* m_fsBitBtnFilterDel = nullptr;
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

    // List search.
    void buildListSearch();
    QListWidget* m_chckLBoxSpis = nullptr; // hidden: the lines of the file loaded by FindOnSpisClick

    // Result grid (main_window_grid.cpp).
    void buildGrid();
    void setFilterButtons(bool filter, bool filterDel);
    std::unique_ptr<search::Resort> m_resort;
    search::ColouredFont m_colouredFont;
    std::optional<store::Query::Bookmark> m_bookmark;
    qsizetype m_recordCount = 0;

    // Shell (main_window_shell.cpp).
    void buildShell();
    ShortcutRouter* m_router = nullptr;
    MenuPictures* m_pictures = nullptr;
    TrayMode* m_tray = nullptr;
    CalcBar* m_calcBar = nullptr;
    QPointer<QWidget> m_help;
    bool m_menuChanging = false;
};

} // namespace app
