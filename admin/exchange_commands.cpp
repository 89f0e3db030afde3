/*
 * Runs the window's export, save-as and import on a directory file. Both export and save go
 * through writeResult, which reads FILE, OUT and the search options, picks the format, opens FILE
 * read-only, opens the search result and writes it with exchange::writeTableFile. import opens
 * FILE for writing and adds records with exchange::importRecords. Each returns an exit code of 0,
 * 1 or 2. Only a written export file and a completed import are recorded in the change log in
 * FILE's folder.
 */
#include "exchange_commands.h"

#include "directory_search.h"
#include "stream_operator.h"

#include "edit/change_log.h"
#include "edit/clock.h"
#include "exchange/exchange_commands.h"
#include "exchange/import_file.h"
#include "exchange/table_file.h"
#include "store/database.h"
#include "store/engine_error.h"
#include "store/own_files.h"
#include "store/query.h"
#include "store/schema.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace admin {
namespace {

enum ExitCode { Success = 0, Failure = 1, BadArguments = 2 };

void print(std::FILE* to, const QString& text) {
    std::fputs(
        (QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")) + u'\n').toUtf8().constData(),
        to);
}

int usage(const char* line) {
    std::fprintf(stderr, "Использование: nomerix-db %s\n", line);
    return BadArguments;
}

// Existence is checked first, so a missing FILE gives this message and exit 1 before the database
// is opened.
bool openDirectory(store::Database& db, const QString& fileName, bool readOnly) {
    if (!QFileInfo::exists(fileName)) {
        print(stderr, QStringLiteral("Нет файла: ") + fileName);
        return false;
    }
    store::Database::Settings settings;
    settings.fileName = fileName;
    settings.readOnly = readOnly;
    db.setSettings(settings);
    db.open();
    return true;
}

// The program folder of a directory file: where its log lies.
QString folderOf(const QString& fileName) {
    return QFileInfo(fileName).absolutePath();
}

// Writes the search result to a file: the window's export file or a save-as format.
int writeResult(const QStringList& args, std::optional<exchange::Format> format, const char* usageLine) {
    if (args.size() < 2)
        return usage(usageLine);
    // args[0] is FILE and args[1] is OUT; everything after them must be search options.
    const std::optional<SearchOptions> options = parseSearchOptions(args.mid(2));
    if (!options)
        return usage(usageLine);
    QString out = args[1];
    exchange::Format chosen = exchange::Format::Export;
    if (format) {
        chosen = *format;
    } else {
        const QString suffix = QFileInfo(out).suffix();
        bool known = false;
        // For save, the format comes from OUT's extension, compared without case. The loop does
        // not stop at a match, so a later matching kind wins. An extension that no kind names is a
        // usage error.
        for (const exchange::SaveKind& kind : exchange::saveKinds())
            if (suffix.compare(QString::fromUtf16(kind.extension), Qt::CaseInsensitive) == 0) {
                chosen = kind.format;
                known = true;
            }
        if (!known)
            return usage(usageLine);
    }
    // A non-empty refusal stops the command before FILE is opened, so nothing is written.
    if (const QString refusal = store::ownFileRefusal(out, args[0]); !refusal.isEmpty()) {
        print(stderr, refusal);
        return Failure;
    }
    store::Database db;
    if (!openDirectory(db, args[0], true))
        return Failure;
    StreamOperator port(stderr);
    store::Query query(db);
    if (!openSearchResult(query, *options, port))
        return Failure;
    // The export refuses an empty result as the window does: no file, no log line.
    if (format == exchange::Format::Export && exchange::exportable(query) != exchange::Exportable::Yes) {
        print(stderr, exchange::noDataText());
        return Failure;
    }
    try {
        exchange::ResultRows rows(query);
        // Starts as Windows-1251. writeTableFile gets its address and may leave it at UTF-8, and
        // the report below then adds "(UTF-8)" for a code-page format.
        exchange::Encoding encoding = exchange::Encoding::Windows1251;
        const qint64 written = exchange::writeTableFile(
            out, chosen, rows, chosen == exchange::Format::Export ? QStringList() : store::abDataTitles(), {},
            {}, &encoding);
        print(stdout, QStringLiteral("Записано записей: %1 в %2%3")
                          .arg(written)
                          .arg(QDir::toNativeSeparators(out))
                          .arg(exchange::usesCodePage(chosen) && encoding == exchange::Encoding::Utf8
                                   ? QStringLiteral(" (UTF-8)")
                                   : QString()));
        // save returns here even when its extension chose the export format, because the test is
        // on format, not on chosen.
        if (format != exchange::Format::Export) // only the export file is logged, as in the window
            return Success;
        edit::SystemClock clock;
        const edit::ChangeLog log(folderOf(args[0]), false, clock);
        log.writeExport(out, written);
    } catch (const exchange::WriteFailed& e) {
        print(stderr,
              QStringLiteral("Ошибка при создании или переписывании файла %1: %2").arg(out, e.reason()));
        return Failure;
    }
    return Success;
}

} // namespace

int exportCommand(const QStringList& args) {
    return writeResult(args, exchange::Format::Export, "export FILE OUT.txt [ПАРАМЕТРЫ ПОИСКА]");
}

int saveCommand(const QStringList& args) {
    return writeResult(args, std::nullopt, "save FILE OUT.{txt,csv,htm,rtf,xls,xlsx} [ПАРАМЕТРЫ ПОИСКА]");
}

int importCommand(const QStringList& args) {
    const char* line = "import FILE IN.txt [--skip-first-line]";
    // Accepts only FILE and IN.txt, with --skip-first-line as the single allowed third argument.
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != u"--skip-first-line"))
        return usage(line);
    store::Database db;
    if (!openDirectory(db, args[0], false))
        return Failure;
    exchange::ImportFile file;
    QString reason;
    if (!file.open(args[1], &reason)) {
        print(stderr, QStringLiteral("Не удается открыть файл импорта %1: %2").arg(args[1], reason));
        return Failure;
    }
    // An empty file, or one in which holdsRecords finds no records, stops here before anything is
    // added or logged.
    if (file.size() == 0 || !file.holdsRecords(args.size() == 3)) {
        print(stderr, exchange::noRecordsText());
        return Failure;
    }
    exchange::ImportResult result;
    try {
        result = exchange::importRecords(db, file, args.size() == 3, {});
    } catch (const store::EngineError& e) {
        print(stderr, QStringLiteral("Ошибка базы данных при импорте: ") + e.message() +
                          QStringLiteral(" Записи из файла не добавлены."));
        return Failure;
    }
    // A stop on a bad line reports that line, its reason and how many records were already added,
    // and writes no log line.
    if (!result.ok()) {
        print(stderr, QStringLiteral("Строка %1: %2. Добавлено записей: %3 шт.")
                              .arg(result.failedLine)
                              .arg(result.reason)
                              .arg(result.added) +
                          (result.cut > 0 ? u' ' + exchange::cutValuesText(result.cut) : QString()));
        return Failure;
    }
    edit::SystemClock clock;
    const edit::ChangeLog log(folderOf(args[0]), false, clock);
    // The log line is written only after a complete import and carries the count added.
    log.writeImport(args[1], result.added);
    print(stdout, QStringLiteral("Добавлено записей в количестве: ") + QString::number(result.added) +
                      QStringLiteral(" шт.") +
                      (result.cut > 0 ? u' ' + exchange::cutValuesText(result.cut) : QString()));
    return Success;
}

} // namespace admin
