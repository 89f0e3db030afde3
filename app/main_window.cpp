#include "main_window.h"

#include "cd_copy.h"
#include "shortcut_router.h"
#include "switches.h"

#include "search/phone_list_file.h"
#include "search/quick_lookup.h"
#include "search/resort.h"
#include "search/result_model.h"
#include "search/search_command.h"
#include "search/street_list.h"
#include "search/ui/db_grid.h"
#include "search/ui/phone_list_dialog.h"
#include "search/ui/search_panel.h"
#include "store/database.h"
#include "store/engine_error.h"
#include "store/operator_port.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/table.h"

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

QFrame* makePanel(const QString& name, QWidget* parent) {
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
    b->setStatusTip(hint);
    return b;
}

} // namespace

TFormMain::TFormMain(StartupOptions options, QWidget* parent)
    : QMainWindow(parent)
    , m_options(std::move(options))
    , m_database(std::make_unique<store::Database>()) {
    Q_ASSERT(m_options.port);
    if (!m_options.programFolder.endsWith(u'/'))
        m_options.programFolder += u'/';
    m_qMain = std::make_unique<store::Query>(*m_database);
    m_qVspom = std::make_unique<store::Query>(*m_database);
    m_table = std::make_unique<store::Table>(*m_database, QStringLiteral("AB_DATA"));
    m_tIzm = std::make_unique<store::Table>(*m_database, QStringLiteral("AB_TIZM"));
    setObjectName(QStringLiteral("FormMain"));
    buildLayout();
    wireCommands();
    buildSearch();
    buildListSearch();
    buildShell();
    buildGrid();
    FormCreate();
}

TFormMain::~TFormMain() {
    // The grid loses the focus while the window is taken apart: its handlers must not run then.
    m_grid->disconnect(this);
    m_database->close();
}

void TFormMain::buildLayout() {
    resize(668, 490);
    setMinimumSize(668, 440);
    m_menus = buildMenus(menuBar(), this);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_panel = makePanel(QStringLiteral("Panel"), central);
    m_panel->setFixedHeight(75);
    auto* panelColumn = new QVBoxLayout(m_panel);
    panelColumn->setContentsMargins(0, 0, 0, 2);
    panelColumn->setSpacing(2);
    m_searchPanel = new search::SearchPanel(m_search, *m_options.port, m_panel);
    panelColumn->addWidget(m_searchPanel);
    auto* buttons = new QHBoxLayout();
    struct ButtonDef {
        const char16_t* name;
        const char16_t* caption;
        const char16_t* hint;
        bool enabled;
    };
    for (const ButtonDef& d : {ButtonDef{u"BitBtnFind", u"Поиск", u"Выполнить поиск.", true},
                               ButtonDef{u"BitBtnClear", u"Очистить", u"Очистить поля ввода.", true},
                               ButtonDef{u"BitBtnRefresh", u"Обновить", u"Обновить данные.", true},
                               ButtonDef{u"BitBtnChange", u"Изменить", u"Изменить запись.", false},
                               ButtonDef{u"BitBtnAddData", u"Добавить", u"Добавить новую запись.", false},
                               ButtonDef{u"BitBtnDelData", u"Удалить", u"Удалить запись.", false},
                               ButtonDef{u"BitBtnExit", u"Выйти", u"Выйти из программы.", true}}) {
        QPushButton* b = makeButton(QString::fromUtf16(d.name), QString::fromUtf16(d.caption),
                                    QString::fromUtf16(d.hint), m_panel);
        b->setEnabled(d.enabled);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    panelColumn->addLayout(buttons);
    column->addWidget(m_panel);

    m_groupBox1 = new QGroupBox(central);
    m_groupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* gridBox = new QVBoxLayout(m_groupBox1);
    gridBox->setContentsMargins(2, 2, 2, 2);
    m_model = new search::ResultModel(*m_qMain, store::abDataTitles(), this);
    m_model->setErrorHandler([this](const QString& message) { reportError(message); });
    m_grid = new search::DBGrid(m_model, store::abDataFields(), m_groupBox1);
    m_grid->setObjectName(QStringLiteral("DBGrid"));
    m_grid->setToolTip(QStringLiteral("Телефоны г.Вельграда"));
    gridBox->addWidget(m_grid);
    column->addWidget(m_groupBox1, 1);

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
    m_comBoxLookupUsl->setCurrentIndex(-1);
    m_comBoxLookupUsl->hide();
    bottom->addWidget(m_comBoxLookupUsl);
    m_fsBitBtnClear = makeButton(QStringLiteral("fsBitBtnClear"), QString(),
                                 QStringLiteral("Очистить поле ввода."), m_panelMB);
    m_fsBitBtnFilter = makeButton(QStringLiteral("fsBitBtnFilter"), QString(),
                                  QStringLiteral("Применить фильтр."), m_panelMB);
    m_fsBitBtnFilter->setEnabled(false);
    m_fsBitBtnFilterDel = makeButton(QStringLiteral("fsBitBtnFilterDel"), QString(),
                                     QStringLiteral("Удалить фильтр."), m_panelMB);
    m_fsBitBtnFilterDel->setEnabled(false);
    QPushButton* findHelp = makeButton(QStringLiteral("fsBitBtnFindHelp"), QString(),
                                       QStringLiteral("Помощь по поиску."), m_panelMB);
    for (QPushButton* b : {m_fsBitBtnClear, m_fsBitBtnFilter, m_fsBitBtnFilterDel, findHelp}) {
        b->setFixedSize(24, 24);
        bottom->addWidget(b);
    }
    column->addWidget(m_panelMB);
    setCentralWidget(central);

    m_statusHint = new QLabel(this);
    m_statusHint->setObjectName(QStringLiteral("StatusPanel0"));
    m_statusHint->setFixedWidth(200);
    m_statusMessage = new QLabel(this);
    m_statusMessage->setObjectName(QStringLiteral("StatusPanel1"));
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setFixedHeight(22);
    statusBar()->setSizeGripEnabled(true);
    statusBar()->addWidget(m_statusHint);
    statusBar()->addWidget(m_statusMessage, 1);
}

void TFormMain::wireCommands() {
    auto on = [this](const QString& item, void (TFormMain::*handler)()) {
        connect(m_menus[item], &QAction::triggered, this, handler);
    };
    on(QStringLiteral("Connect"), &TFormMain::ConnectClick);
    on(QStringLiteral("DisConnect"), &TFormMain::DisConnectClick);
    on(QStringLiteral("RefreshData"), &TFormMain::BitBtnRefreshClick);
    on(QStringLiteral("N5"), &TFormMain::BitBtnRefreshClick);
    on(QStringLiteral("ExitApp"), &TFormMain::BitBtnExitClick);
    on(QStringLiteral("TrayExit"), &TFormMain::BitBtnExitClick);
    connect(findChild<QPushButton*>(QStringLiteral("BitBtnRefresh")), &QPushButton::clicked, this,
            &TFormMain::BitBtnRefreshClick);
    connect(findChild<QPushButton*>(QStringLiteral("BitBtnExit")), &QPushButton::clicked, this,
            &TFormMain::BitBtnExitClick);
    // Edit mode and its context-menu twin share one check mark.
    connect(m_menus[QStringLiteral("PPMEditMode")], &QAction::triggered, this,
            [this] { invoke(QStringLiteral("EdMode")); });
    connect(m_menus[QStringLiteral("EdMode")], &QAction::toggled, m_menus[QStringLiteral("PPMEditMode")],
            &QAction::setChecked);

    auto* cdCopy = new QAction(this);
    cdCopy->setObjectName(QStringLiteral("CdCopy"));
    cdCopy->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F5")));
    cdCopy->setShortcutContext(Qt::WindowShortcut);
    addAction(cdCopy);
    connect(cdCopy, &QAction::triggered, this, &TFormMain::CdCopy);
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
    if (!readOnlyMedia) {
        if (QFileInfo::exists(dbFile))
            QFile::setPermissions(dbFile, QFile::permissions(dbFile) | QFile::ReadOwner | QFile::WriteOwner);
    } else {
        port.warn(QStringLiteral("С CDROM программа будет работать только в режиме чтения!"),
                  QStringLiteral("Запуск программы"));
        m_readOnly = true;
        m_loggingOff = true;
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
    settings.exclusive = m_readOnly;
    settings.readOnly = m_readOnly;
    m_menus[QStringLiteral("PPMEditMode")]->setEnabled(!m_readOnly);
    m_menus[QStringLiteral("EdMode")]->setEnabled(!m_readOnly);
    m_menus[QStringLiteral("Base")]->setEnabled(!m_readOnly);
    // 9. The base statement.
    m_baseStatement = store::baseStatement();
    // 10. The engine.
    const store::EngineDetection engine = store::detectEngine(m_options.registry);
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
    m_progress = new QProgressBar(statusBar());
    m_progress->setObjectName(QStringLiteral("ProgressBar"));
    m_progress->setGeometry(0, 2, 200, statusBar()->height() - 2);
    m_progress->setTextVisible(false);
    m_progress->setValue(0);
    m_progress->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: rgb(202, 255, 149);"
                                             " width: 8px; margin: 1px; }"));
    m_progress->hide();

    setConnectedState(false);
    // 11-13. Connect, read the version, show all rows.
    runWaiting([this] {
        m_database->open();
        readVersion();
        setConnectedState(true);
        openBaseStatement();
        m_search.incremental = true;
        ShowIncrementalMode();
        m_fsBitBtnFilter->setEnabled(m_menus[QStringLiteral("PPMultiS")]->isChecked());
        const bool map = QFileInfo::exists(m_options.programFolder + QStringLiteral("vmap.exe"));
        m_menus[QStringLiteral("N2")]->setVisible(map);
        m_menus[QStringLiteral("Vgmap")]->setVisible(map);
    });
}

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
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFormMain::FormShow() {
    m_menus[QStringLiteral("GotoBookmark")]->setEnabled(false);
    m_menus[QStringLiteral("ClearBoormark")]->setEnabled(false);
    m_search.strict = false;
    m_searchPanel->showStrictMode();
    app::actOnSwitches(m_options.arguments, SwitchActions{
                                                [this](const QString& item) { invoke(item); },
                                                [this](bool off) { m_loggingOff = off; },
                                                [this] {
                                                    delAdmin();
                                                    return m_ended;
                                                },
                                            });
}

bool TFormMain::invoke(const QString& itemName) {
    QAction* action = m_menus[itemName];
    if (!action || !ShortcutRouter::canRun(action))
        return false;
    action->trigger();
    return true;
}

void TFormMain::delAdmin() {
    store::OperatorPort& port = *m_options.port;
    const QString caption = QStringLiteral("Удаление записей");
    if (!m_database->isConnected()) {
        port.error(QStringLiteral("Записи не удалены. Ошибка."), caption);
        return;
    }
    if (port.confirm(QStringLiteral("Удалить записи из таблицы\r\nизменений?"), caption)) {
        try {
            const int deleted =
                m_database->execute(QStringLiteral("DELETE * FROM AB_TIZM"), store::Database::FailOnError);
            port.inform(QStringLiteral("Удалено записей: %1 шт.").arg(deleted), caption);
        } catch (const store::EngineError& e) {
            // A read-only database refuses the deletion: say so, then end as usual.
            port.error(QStringLiteral("Записи не удалены. Ошибка.\r\n") + e.message(), caption);
        }
    }
    BitBtnExitClick();
}

void TFormMain::setConnectedState(bool connected) {
    m_panel->setEnabled(connected);
    m_groupBox1->setEnabled(connected);
    setLookupVisible(connected);
    m_menus[QStringLiteral("Connect")]->setEnabled(!connected);
    m_menus[QStringLiteral("DisConnect")]->setEnabled(connected);
}

void TFormMain::setLookupVisible(bool visible) {
    m_fsLabel6->setVisible(visible);
    m_editLookup->setVisible(visible);
    m_fsBitBtnClear->setVisible(visible);
}

bool TFormMain::runWaiting(const std::function<void()>& work,
                           const std::function<void(const QString&)>& onError) {
    struct WaitCursor {
        WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    };
    QString failure;
    {
        const WaitCursor wait;
        try {
            work();
            return true;
        } catch (const store::EngineError& e) {
            failure = e.message();
        }
    }
    if (onError)
        onError(failure);
    else
        reportError(failure);
    return false;
}

void TFormMain::openBaseStatement() {
    m_qMain->close();
    m_qMain->setSql({m_baseStatement});
    m_qMain->open();
    m_search.searchResult = false;
}

void TFormMain::reportError(const QString& message) {
    m_options.port->error(message, QStringLiteral("Абонтека"));
}

void TFormMain::ConnectClick() {
    runWaiting(
        [this] {
            m_database->open();
            m_panel->setEnabled(true);
            m_groupBox1->setEnabled(true);
            setLookupVisible(true);
            openBaseStatement();
            m_menus[QStringLiteral("Connect")]->setEnabled(false);
            m_menus[QStringLiteral("DisConnect")]->setEnabled(true);
        },
        [this](const QString& message) {
            m_options.port->error(QStringLiteral("Ошибка при подключении к источнику данных!\r\n") + message,
                                  kConnectCaption);
        });
}

void TFormMain::DisConnectClick() {
    m_qMain->close();
    m_database->close();
    setConnectedState(false);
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
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->windowTitle() == kHelpTitle)
            w->close();
    endProgram();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    endProgram();
}

void TFormMain::endProgram() {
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
    copy.setProcessEvents([] { QApplication::processEvents(); });
    copy.run();
}

} // namespace app
