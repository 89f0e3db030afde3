// nomerix-db: the administration tool of the directory file.
//
// Every command is one entry of kCommands and one function below; the usage, the help of each
// command and the checks of its arguments come from the table (admin/command_line.h).
#include "command_line.h"
#include "directory_file.h"
#include "directory_search.h"
#include "exchange_commands.h"
#include "maintenance_commands.h"
#include "sample_generator.h"
#include "server_commands.h"
#include "tsv_loader.h"

#include "migration/conversion.h"

#include "server/pg_connection.h"
#include "store/engine_error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <array>

namespace {

using admin::CommandArguments;
using admin::printLine;

// Converts elapsed milliseconds to seconds with two decimals: 1234 ms gives "1.23 с".
QString seconds(const QElapsedTimer& timer) {
    return QString::number(double(timer.elapsed()) / 1000.0, 'f', 2) + QStringLiteral(" с");
}

int create(const CommandArguments& args) {
    // A failure throws AdminError or store::EngineError, which main prints before exiting with 1,
    // so this function only reports success.
    admin::createDirectoryFile(args.at(0));
    printLine(stdout, QStringLiteral("Создан %1, версия %2").arg(args.at(0), admin::todaysVersion()));
    return admin::Success;
}

int sample(const CommandArguments& args) {
    // --rows is required in the table and parseAndRun checks it, so the fallback 0 is never used.
    // A value outside 0..kMaxRows throws UsageError and exits with 2.
    const std::int64_t rows = args.number(QStringLiteral("rows"), 0, 0, admin::SampleGenerator::kMaxRows);
    // Uses seed 1 when --seed is absent; text that is not a non-negative whole number exits with
    // 2.
    const std::uint64_t seed = args.unsignedNumber(QStringLiteral("seed"), 1);
    QElapsedTimer timer;
    timer.start();
    admin::createSampleFile(args.at(0), rows, seed);
    printLine(stdout,
              QStringLiteral("Создан %1: %2 записей за %3").arg(args.at(0)).arg(rows).arg(seconds(timer)));
    return admin::Success;
}

int load(const CommandArguments& args) {
    QElapsedTimer timer;
    timer.start();
    const admin::LoadResult result = admin::loadFile(args.at(0), args.at(1));
    const QString added = QStringLiteral("Добавлено записей: %1 за %2").arg(result.rows).arg(seconds(timer));
    // On a stop, the count still goes out, to stderr after the reason, so the operator sees how
    // much of the TSV got in before it.
    if (!result.ok()) {
        printLine(stderr, QStringLiteral("Загрузка остановлена: ") + result.error);
        printLine(stderr, added);
        return admin::Failure;
    }
    printLine(stdout, added);
    return admin::Success;
}

int info(const CommandArguments& args) {
    const admin::DirectoryInfo i = admin::readDirectoryInfo(args.at(0));
    // Prints each table's row count and the latest version, with "(нет)" for a file without DBVER
    // rows.
    printLine(stdout, QStringLiteral("AB_DATA  %1\nAB_TIZM  %2\nDBVER    %3\nВерсия   %4")
                          .arg(i.abData)
                          .arg(i.abTizm)
                          .arg(i.dbver)
                          .arg(i.version.isEmpty() ? QStringLiteral("(нет)") : i.version));
    return admin::Success;
}

int search(const CommandArguments& args) {
    search::SearchFields fields;
    // QCommandLineParser returns an empty value for an option not given, so absent fields stay
    // empty; with all of them empty, searchDirectory exits with 2.
    fields.tel = args.value(QStringLiteral("tel"));
    fields.fio = args.value(QStringLiteral("fio"));
    fields.ul = args.value(QStringLiteral("street"));
    fields.dom = args.value(QStringLiteral("dom"));
    fields.kv = args.value(QStringLiteral("kv"));
    // Checked here so a missing file gets a plain message and exit 1 before the engine is started.
    if (!QFileInfo::exists(args.at(0))) {
        printLine(stderr, QStringLiteral("Нет файла %1").arg(args.at(0)));
        return admin::Failure;
    }
    return admin::searchDirectory(args.at(0), fields, args.isSet(QStringLiteral("strict")),
                                  args.isSet(QStringLiteral("list")), stdout, stderr);
}

// Maintenance: the window's own commands on FILE, with nomerix.bak and compact.mdb beside it.
int backup(const CommandArguments& args) {
    // Each maintenance command gets only FILE and the two streams; its exit code is passed on as
    // is.
    return admin::backupCommand(args.at(0), stdout, stderr);
}

int restore(const CommandArguments& args) {
    return admin::restoreCommand(args.at(0), stdout, stderr);
}

int compact(const CommandArguments& args) {
    return admin::compactCommand(args.at(0), stdout, stderr);
}

int repair(const CommandArguments& args) {
    return admin::repairCommand(args.at(0), stdout, stderr);
}

// Text exchange: the window's export, import and save-as on FILE. The exchange commands read the
// search options in the form the search command takes them.
QStringList searchArguments(const CommandArguments& args) {
    // Rebuilds the search options in the form parseSearchOptions reads. For example, --tel 223
    // --strict comes out as {"--tel", "223", "--strict"}: fields first, each as a name and a
    // value, then the switches as single entries.
    QStringList out;
    for (const char16_t* name : {u"tel", u"fio", u"street", u"dom", u"kv"})
        if (args.isSet(QString::fromUtf16(name)))
            out << QStringLiteral("--") + QString::fromUtf16(name) << args.value(QString::fromUtf16(name));
    for (const char16_t* flag : {u"strict", u"list"})
        if (args.isSet(QString::fromUtf16(flag)))
            out << QStringLiteral("--") + QString::fromUtf16(flag);
    return out;
}

int exportText(const CommandArguments& args) {
    // FILE and OUT come first, because writeResult reads them by place before the search options.
    return admin::exportCommand(QStringList{args.at(0), args.at(1)} + searchArguments(args));
}

int save(const CommandArguments& args) {
    return admin::saveCommand(QStringList{args.at(0), args.at(1)} + searchArguments(args));
}

int import(const CommandArguments& args) {
    // import takes the switch as a literal third argument, the only one it accepts there.
    QStringList list{args.at(0), args.at(1)};
    if (args.isSet(QStringLiteral("skip-first-line")))
        list << QStringLiteral("--skip-first-line");
    return admin::importCommand(list);
}

// The conversion of an old-format (Jet/ACE) directory file: what was read and written per table.
int migrate(const CommandArguments& args) {
    migration::Options options;
    // Gives 0 when --codepage is absent. A given value must lie in 1..65535, so 0 can only mean
    // the option was left out.
    options.codePage = int(args.number(QStringLiteral("codepage"), 0, 1, 65535));
    options.replace = args.isSet(QStringLiteral("replace"));
    QElapsedTimer timer;
    timer.start();
    const migration::Result result = migration::convert(args.at(0), args.at(1), options);
    if (!result.ok) {
        printLine(stderr, result.error);
        // targetExists is set when the failure was an existing TARGET; only then is --replace
        // suggested.
        if (result.targetExists)
            printLine(stderr, QStringLiteral("Чтобы заменить его новым справочником, укажите --replace."));
        printLine(stderr, QStringLiteral("Новый справочник не записан."));
        return admin::Failure;
    }
    printLine(stdout, QStringLiteral("Преобразован %1, формат %2, в %3 за %4")
                          .arg(args.at(0), result.format, args.at(1), seconds(timer)));
    if (result.codePage != 0)
        printLine(stdout, QStringLiteral("Кодовая страница текста: %1").arg(result.codePage));
    // In the rows below, arg with width -8 left-aligns the table name in 8 characters, and the
    // three counts are right-aligned in 11, 11 and 7.
    printLine(stdout, QStringLiteral("Таблица   Прочитано   Записано   NULL"));
    for (const migration::TableReport& table : result.tables)
        printLine(stdout, QStringLiteral("%1%2%3%4")
                              .arg(table.name, -8)
                              .arg(table.rowsRead, 11)
                              .arg(table.rowsWritten, 11)
                              .arg(table.nulls, 7));
    printLine(stdout, QStringLiteral("Версия    %1")
                          .arg(result.version.isEmpty() ? QStringLiteral("(нет)") : result.version));
    return admin::Success;
}

const QString kFile = QStringLiteral("FILE");

// search, export and save share this list, so the three accept the same fields. None is marked
// required; strict and list have no value name and are switches.
const QList<admin::CommandOption> kSearchOptions{
    {QStringLiteral("tel"), QStringLiteral("T"), QStringLiteral("телефон")},
    {QStringLiteral("fio"), QStringLiteral("F"), QStringLiteral("абонент")},
    {QStringLiteral("street"), QStringLiteral("S"), QStringLiteral("улица")},
    {QStringLiteral("dom"), QStringLiteral("D"), QStringLiteral("дом")},
    {QStringLiteral("kv"), QStringLiteral("K"), QStringLiteral("квартира")},
    {QStringLiteral("strict"), QString(), QStringLiteral("строгий поиск")},
    {QStringLiteral("list"), QString(), QStringLiteral("--tel как список номеров в кавычках: '223','556'")},
};

// The order of the entries is the order of the usage text. findCommand returns the first entry
// with a given name.
const std::array kCommands{
    admin::Command{QStringLiteral("create"),
                   QStringLiteral("новый пустой справочник: таблицы, индексы и версия с сегодняшней датой"),
                   {kFile},
                   {},
                   create},
    admin::Command{QStringLiteral("sample"),
                   QStringLiteral("новый справочник с примером данных (одинаковым для одного --seed)"),
                   {kFile},
                   {{QStringLiteral("rows"), QStringLiteral("N"), QStringLiteral("число записей"), true},
                    {QStringLiteral("seed"), QStringLiteral("S"),
                     QStringLiteral("начало случайного ряда, 1 по умолчанию")}},
                   sample},
    admin::Command{
        QStringLiteral("load"),
        QStringLiteral("добавить записи из текста UTF-8 с табуляциями (TSV может быть каналом, FIFO или -)"),
        {kFile, QStringLiteral("TSV")},
        {},
        load},
    admin::Command{
        QStringLiteral("info"), QStringLiteral("число записей таблиц и версия"), {kFile}, {}, info},
    admin::Command{QStringLiteral("search"),
                   QStringLiteral("поиск, как в окне программы; найденные записи выводятся строками TSV"),
                   {kFile},
                   kSearchOptions,
                   search},
    admin::Command{
        QStringLiteral("export"),
        QStringLiteral("записать результат поиска (или все записи) в текстовый файл, как экспорт окна"),
        {kFile, QStringLiteral("OUT.txt")},
        kSearchOptions,
        exportText},
    admin::Command{QStringLiteral("import"),
                   QStringLiteral("добавить записи из текстового файла, как импорт окна"),
                   {kFile, QStringLiteral("IN.txt")},
                   {{QStringLiteral("skip-first-line"), QString(),
                     QStringLiteral("первая строка файла - заголовок, она не добавляется")}},
                   import},
    admin::Command{
        QStringLiteral("save"),
        QStringLiteral("сохранить результат с заголовками столбцов: txt, csv, htm, rtf, xls или xlsx"),
        {kFile, QStringLiteral("OUT")},
        kSearchOptions,
        save},
    admin::Command{QStringLiteral("backup"),
                   QStringLiteral("резервная копия nomerix.bak рядом с FILE (прежняя копия заменяется)"),
                   {kFile},
                   {},
                   backup},
    admin::Command{QStringLiteral("restore"),
                   QStringLiteral("восстановить FILE из nomerix.bak рядом с ним"),
                   {kFile},
                   {},
                   restore},
    admin::Command{QStringLiteral("compact"),
                   QStringLiteral("сжать базу (через compact.mdb рядом с FILE)"),
                   {kFile},
                   {},
                   compact},
    admin::Command{
        QStringLiteral("repair"), QStringLiteral("восстановить повреждённую базу"), {kFile}, {}, repair},
    admin::Command{
        QStringLiteral("migrate"),
        QStringLiteral("преобразовать справочник прежней версии (Access: Jet 3, Jet 4, ACE) в новый "
                       "файл TARGET; исходный файл только читается"),
        {QStringLiteral("SOURCE"), QStringLiteral("TARGET")},
        {{QStringLiteral("codepage"), QStringLiteral("N"),
          QStringLiteral("кодовая страница текста файла Jet 3 (по умолчанию из заголовка, иначе 1251)")},
         {QStringLiteral("replace"), QString(),
          QStringLiteral("заменить существующий TARGET (только после проверки нового файла)")}},
        migrate},
    admin::Command{
        QStringLiteral("server-init"),
        QStringLiteral("создать или обновить справочник на сервере PostgreSQL: таблицы, ленту "
                       "изменений, роли (подключение администратора; повторный запуск ничего не меняет)"),
        {QStringLiteral("URI")},
        {},
        admin::serverInitCommand},
    admin::Command{
        QStringLiteral("server-push"),
        QStringLiteral("загрузить файл справочника в пустой справочник на сервере (значения, которые "
                       "сервер не может хранить, перечисляются, и ничего не загружается)"),
        {kFile, QStringLiteral("URI")},
        {},
        admin::serverPushCommand},
    admin::Command{QStringLiteral("sync"),
                   QStringLiteral("сделать реплику справочника с сервера или догнать её по ленте изменений"),
                   {QStringLiteral("URI"), kFile},
                   {{QStringLiteral("follow"), QString(),
                     QStringLiteral("не выходить: следовать за сервером (уведомления и опрос раз в 30 с)")}},
                   admin::syncCommand},
};

} // namespace

int main(int argc, char** argv) {
    // arguments() below needs the application object, so it is built before anything else runs.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(NOMERIX_VERSION));
    try {
        // mid(1) drops the program's own name, since runCommandLine expects only the arguments
        // after it.
        return admin::runCommandLine(kCommands, QCoreApplication::arguments().mid(1), stdout, stderr);
    } catch (const admin::AdminError& e) {
        printLine(stderr, e.message());
    } catch (const store::EngineError& e) {
        // The Russian sentence first; the engine's own text after it, for the administrator.
        printLine(stderr, e.message());
        // The engine's detail is printed only when the message does not already contain it, so
        // nothing is shown twice.
        if (!e.detail().isEmpty() && !e.message().contains(e.detail()))
            printLine(stderr, e.detail());
    } catch (const server::ServerError& e) {
        // Server failures get a "Сервер: " prefix so they read apart from file and engine errors.
        printLine(stderr, QStringLiteral("Сервер: ") + e.message());
    }
    // Every caught failure ends here with exit 1. Argument errors never reach this line, because
    // runCommandLine returns 2 for them itself.
    return admin::Failure;
}
