/*
 * Starts the program. It answers --help and --version without a display, then sets up
 * QApplication, claims the single-instance guard and picks the operator port: dialogs normally,
 * stderr for a smoke start. Next it strips --server and --folder from the arguments and, only in
 * the first instance, decides the directory folder through startDirectory. Finally it builds the
 * main window and runs the event loop, which ends when the window emits programEnded.
 */
#include "application_setup.h"
#include "directory_start.h"
#include "first_start_dialog.h"
#include "main_window.h"
#include "tray_mode.h"
#include "widget_operator.h"

#include "admin/stream_operator.h"
#include "store/database.h"
#include "store/query.h"
#include "tools/directory_folder.h"
#include "tools/drive_type.h"
#include "tools/instance_guard.h"
#include "tools/program_version.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Использование: nomerix [--folder ПАПКА] [--server ПОДКЛЮЧЕНИЕ] [КЛЮЧ...]\n"
    "Абонтека: телефонный справочник г.Вельграда. Поиск абонентов по номеру, фамилии или названию,\n"
    "улице, дому и квартире, правка справочника, обмен с текстовыми файлами и таблицами.\n"
    "\n"
    "Папка справочника (файл nomerix.mdb и файлы рядом с ним: logfile.txt, nomerix.bak, compact.mdb):\n"
    "папка из ключа --folder; иначе папка программы, если в ней есть nomerix.mdb или в неё можно\n"
    "записывать; иначе папка данных пользователя (~/.local/share/Абонтека). При первом запуске без\n"
    "справочника программа предлагает создать пустой справочник или справочник с примером данных.\n"
    "\n"
    "Ключи:\n"
    "  --folder ПАПКА  папка справочника\n"
    "  --server ПОДКЛЮЧЕНИЕ  справочник на сервере PostgreSQL (строка подключения libpq или имя\n"
    "                  службы); nomerix.mdb в папке справочника - его копия для поиска\n"
    "  tr              режим значка в системном лотке\n"
    "  ed              режим редактирования\n"
    "  bm              картинки в меню\n"
    "  fn              шрифт таблицы\n"
    "  ms              выделение нескольких записей\n"
    "  nl              не вести журнал logfile.txt\n"
    "  del_admin       очистить таблицу изменений\n"
    "  --help          эта справка\n"
    "  --version       версия программы\n"
    "\n"
    "Переменная окружения NOMERIX_SMOKE_START=1: открыть справочник, вывести число записей и выйти\n"
    "(проверка установки; сообщения выводятся в стандартный поток ошибок).\n"
    "\n"
    "Администрирование файла справочника: nomerix-db(1).\n";

// --help and --version are answered before the application object exists, so they need no display.
bool answersAlone(int argc, char** argv, int& exitCode) {
    // Every argument is scanned, and the first of --help/-h or --version/-v found decides the
    // answer.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            exitCode = 0;
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("nomerix %s\n", tools::kProjectVersion);
            exitCode = 0;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (int exitCode = 0; answersAlone(argc, argv, exitCode))
        return exitCode;
    QApplication application(argc, argv);
    app::setUpApplication(application);
    // Closing the last window does not end the program; only programEnded, connected below, quits
    // it.
    QApplication::setQuitOnLastWindowClosed(false);
    // A smoke start (checking an installation): open the directory, say how many rows it has, end.
    const bool smoke = qEnvironmentVariable("NOMERIX_SMOKE_START") == u"1";

    tools::InstanceGuard instance;
    const bool acquired = instance.acquire();
    // A second start calls the running copy to the front, then says it runs already and ends.
    if (!acquired && !smoke)
        instance.callRunning();
    app::WidgetOperator windowPort;
    admin::StreamOperator streamPort(stderr);
    // A smoke start uses the stream port, so every message goes to stderr and no dialog waits for
    // input.
    store::OperatorPort& port = smoke ? static_cast<store::OperatorPort&>(streamPort) : windowPort;
    app::StartupOptions options;
    options.programFile = QApplication::applicationFilePath();
    options.isReadOnlyMedia = tools::isReadOnlyMedia;
    // The window learns through this whether it is the only instance; the value is captured by
    // copy.
    options.acquireInstance = [acquired] {
        return acquired;
    };
    options.port = &port;

    // --server CONNECTION: the directory lives on a server; the folder keeps its replica.
    QStringList arguments = QApplication::arguments().mid(1);
    // --server and its value are removed before the folder switch is parsed, so the connection
    // text is never taken for a key.
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--server")); at >= 0) {
        if (at + 1 >= arguments.size()) {
            port.error(QStringLiteral("После ключа --server нужна строка подключения к серверу."),
                       QStringLiteral("Запуск программы"));
            // A missing connection text exits with 2, the same code as a bad --folder.
            return 2;
        }
        options.server = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    const tools::FolderSwitch folderSwitch = tools::takeFolderSwitch(arguments);
    if (!folderSwitch.error.isEmpty()) {
        port.error(folderSwitch.error, QStringLiteral("Запуск программы"));
        return 2;
    }
    options.arguments = folderSwitch.rest;
    // A second instance skips deciding the folder and leaves options.programFolder unset.
    if (acquired) {
        tools::DirectoryFolderFacts facts;
        facts.givenFolder = folderSwitch.folder;
        facts.programFolder = QApplication::applicationDirPath();
        facts.userDataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        facts.installedProgramFolder = QStringLiteral(NOMERIX_INSTALLED_BINDIR);
        facts.isReadOnlyMedia = tools::isReadOnlyMedia;
        app::FirstStart first;
        first.ask = [smoke, &port](const QString& folder) {
            // A smoke start shows no dialog: it reports the missing directory on stderr and
            // answers Cancel, so startDirectory returns nothing and main returns 1.
            if (smoke) {
                port.error(QStringLiteral("В папке %1 нет справочника (файла nomerix.mdb).").arg(folder),
                           QStringLiteral("Запуск программы"));
                return int(app::FirstStartDialog::Choice::Cancel);
            }
            app::FirstStartDialog dialog(folder, true);
            dialog.exec();
            return int(dialog.choice());
        };
        if (!options.server.isEmpty()) {
            // With the directory on a server, a folder without the replica gets one made from the
            // server, through the same steps as a conversion (the folder made, nothing left on
            // failure).
            first.ask = [](const QString&) {
                return int(app::FirstStartDialog::Choice::Convert);
            };
            // options is captured by reference; it outlives this call because it lives until main
            // returns.
            first.chooseOldFile = [&options](store::OperatorPort&) {
                return std::optional(options.server);
            };
            first.convert = [](const QString& connection, const QString& target) {
                return app::makeReplica(connection, target);
            };
        }
        const std::optional<app::DirectoryStart> directory = app::startDirectory(facts, port, first);
        if (!directory)
            return 1;
        options.programFolder = directory->folder;
        // Only a writable-medium folder counts as read-only: a folder on a CD has readOnly true
        // but is read-only media, so readOnlyFolder stays false.
        options.readOnlyFolder = directory->readOnly && !tools::isReadOnlyMedia(directory->folder);
    }

    app::TFormMain window(options);
    // A window that ended during construction gives 1 in a smoke start, otherwise 0.
    if (window.terminated())
        return smoke ? 1 : 0;
    windowPort.setParent(&window);
    // Called by a second start: the window comes back and to the front, from the tray too.
    if (!smoke)
        instance.listen([&window] { window.tray().iconClicked(); });
    // The connection is queued, so quit runs only after the handler that emitted programEnded has
    // returned to the event loop.
    QObject::connect(&window, &app::TFormMain::programEnded, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    if (smoke) {
        // A zero-delay timer fires once the event loop runs, after the window is shown; it prints
        // the folder, whether the directory is open and its row count, then exits with 0 or 1.
        QTimer::singleShot(0, &window, [&window, &options] {
            const bool open = window.database().isConnected();
            std::printf("%s\n", QStringLiteral("Справочник %1nomerix.mdb: %2, записей %3")
                                    .arg(options.programFolder,
                                         open ? QStringLiteral("открыт") : QStringLiteral("не открыт"))
                                    .arg(open ? window.qMain().countAll() : 0)
                                    .toUtf8()
                                    .constData());
            QApplication::exit(open ? 0 : 1);
        });
    }
    return QApplication::exec();
}
