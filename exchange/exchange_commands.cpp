/*
 * Runs the operator's commands that move records in and out of the database: exporting the open
 * result to a text file, importing records from a text file, copying rows to the clipboard, and
 * saving a grid selection in one of the six formats of saveKinds. Each command asks and reports
 * through the OperatorPort and catches WriteFailed and EngineError so it can show them as
 * messages. It shows progress through the ProgressPort, and BusyScope and ProgressScope undo the
 * busy state and the progress bar on every exit. All commands share the main query: export puts
 * its cursor back on the first row, and import closes it before any record is added.
 */
#include "exchange_commands.h"

#include "import_file.h"
#include "table_file.h"

#include "edit/change_log.h"
#include "store/database.h"
#include "store/engine_error.h"
#include "store/operator_port.h"
#include "store/own_files.h"
#include "store/progress_port.h"
#include "store/query.h"
#include "store/schema.h"

#include <QDir>
#include <QFileInfo>

namespace exchange {
namespace {

const QString kExportCaption = QStringLiteral("Экспорт в TXT файл");
const QString kImportCaption = QStringLiteral("Импорт записей из txt файла");
const QString kCopyCaption = QStringLiteral("Копирование записей");
const QString kSaveCaption = QStringLiteral("Сохранить как...");
const QString kBusyText = QStringLiteral("Экспортирую, приложение временно неактивно...");
const QString kEmptyLine = QStringLiteral("Файл не содержит строк для импорта\r\nили первая строка не "
                                          "содержит записей\r\nИсправьте ошибки в файле!");
// The import warning quotes the first line of the file. A longer line is cut to this many
// characters and gets an ellipsis.
constexpr qsizetype kFirstLineShown = 1000;

// The absolute path with the platform's separators, as the messages show it.
QString native(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// Calls busy(true) now and busy(false) when the scope ends, on every path.
class BusyScope final {
public:
    // Keeps a reference to the callback, not a copy, so the std::function must outlive the scope.
    // An empty function means nothing is called.
    explicit BusyScope(const std::function<void(bool)>& busy)
        : m_busy(busy) {
        if (m_busy)
            m_busy(true);
    }
    ~BusyScope() {
        if (m_busy)
            m_busy(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    // A reference: ExchangeCommands passes its own m_busy member, which lives longer than any
    // scope.
    const std::function<void(bool)>& m_busy;
};

// Shows the progress bar while the scope lives, and clears the status text afterwards.
class ProgressScope final {
public:
    explicit ProgressScope(store::ProgressPort& progress)
        : m_progress(progress) {}
    // May be called late or not at all. Export calls it from writeTableFile's count callback, so
    // the bar appears only once the row total is known.
    void begin(qint64 total, const QString& status) {
        m_progress.setStatus(status);
        m_progress.begin(total);
        m_shown = true;
    }
    // Ends the bar only if begin ran. The status text is cleared in every case.
    ~ProgressScope() {
        if (m_shown)
            m_progress.end();
        m_progress.setStatus(QString());
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    store::ProgressPort& m_progress;
    bool m_shown = false;
};

} // namespace

// The file is already written at this point. A failure to open it only tells the operator that no
// viewer program was found.
void openDocument(store::OperatorPort& port, const QString& path, const QString& caption) {
    if (!port.openDocument(path))
        port.error(QStringLiteral("Не удалось открыть файл «%1»: нет программы для его просмотра.")
                       .arg(QDir::toNativeSeparators(path)),
                   caption);
}

// The order matters: saveSelection uses the filter index returned by the dialog as an index into
// this list.
const QList<SaveKind>& saveKinds() {
    static const QList<SaveKind> kinds{
        {Format::Txt, u"Text files (*.txt)", u"txt"},
        {Format::Csv, u"Comma separated values (*.csv)", u"csv"},
        {Format::Htm, u"HTML file (*.htm)", u"htm"},
        {Format::Rtf, u"Rich Text Format (*.rtf)", u"rtf"},
        {Format::Xls, u"Microsoft Excel Workbook (*.xls)", u"xls"},
        {Format::Xlsx, u"Microsoft Excel 2007+ Workbook (*.xlsx)", u"xlsx"},
    };
    return kinds;
}

// NotOpen is checked before NoData. An open query with no field names counts as having no data,
// the same as an empty one.
Exportable exportable(const store::Query& query) {
    if (!query.isOpen())
        return Exportable::NotOpen;
    if (query.fieldNames().isEmpty() || query.isEmpty())
        return Exportable::NoData;
    return Exportable::Yes;
}

QString noDataText() {
    return QStringLiteral("Нет данных для экспортирования.");
}

// Matches the tail case-insensitively, so "list.CSV" with "csv" comes back unchanged. "report"
// with "xls" becomes "report.xls"; the added extension is always lower case.
QString withExtension(const QString& fileName, const QString& extension) {
    if (fileName.right(extension.size()).compare(extension, Qt::CaseInsensitive) == 0)
        return fileName;
    return fileName + u'.' + extension.toLower();
}

ExchangeCommands::ExchangeCommands(store::Database& db, store::Query& mainQuery, store::OperatorPort& port,
                                   store::ProgressPort& progress, const edit::ChangeLog& log,
                                   QString programFolder)
    : m_db(db)
    , m_query(mainQuery)
    , m_port(port)
    , m_progress(progress)
    , m_log(log)
    , m_folder(std::move(programFolder)) {}

// A non-empty refusal, computed from the path and the database's own file name, is shown and stops
// the command.
bool ExchangeCommands::refusedTarget(const QString& path, const QString& caption) {
    const QString refusal = store::ownFileRefusal(path, m_db.settings().fileName);
    if (refusal.isEmpty())
        return false;
    m_port.error(refusal, caption);
    return true;
}

void ExchangeCommands::setBusy(bool on) {
    if (m_busy)
        m_busy(on);
}

// Export writes in Format::Export with no title row and reports the count that writeTableFile
// returns.
void ExchangeCommands::exportResult() {
    switch (exportable(m_query)) {
    case Exportable::NotOpen:
        m_port.warn(QStringLiteral("Выполните запрос, чтобы данные можно было экспортировать в TXT-формат."),
                    kExportCaption);
        return;
    case Exportable::NoData:
        m_port.error(noDataText(), kExportCaption);
        return;
    case Exportable::Yes:
        break;
    }
    store::OperatorPort::FileDialog dialog;
    dialog.title = kExportCaption;
    dialog.folder = m_folder;
    dialog.fileName = QStringLiteral("Nomerix.txt");
    dialog.filters = {QStringLiteral("Text files (*.txt)")};
    const std::optional<QString> path = m_port.saveFile(dialog);
    if (!path || refusedTarget(*path, kExportCaption))
        return;

    qint64 count = 0;
    QString failure;
    {
        // Clears any earlier status first, because ProgressScope sets a new status only when the
        // bar begins.
        m_progress.setStatus(QString());
        BusyScope busy(m_busy);
        ProgressScope bar(m_progress);
        // The two catches fill failure. It stays a null string only when neither exception was
        // thrown.
        try {
            ResultRows rows(m_query);
            count = writeTableFile(
                *path, Format::Export, rows, {}, [&](qint64 counted) { bar.begin(counted, kBusyText); },
                [this](qint64 done) { m_progress.advance(done); });
        } catch (const WriteFailed& e) {
            failure = e.reason();
        } catch (const store::EngineError& e) {
            failure = e.message();
        }
    }
    // Runs after both scopes have ended and on the failure path too, so the grid is back at the
    // first row whatever the outcome.
    if (m_query.isOpen())
        m_query.first();
    if (!failure.isNull()) {
        m_port.error(QStringLiteral("Ошибка при создании или переписывании в TXT-файл\r\n") + failure,
                     kExportCaption);
        return;
    }
    // With logging off the command stops here: no log entry and no offer to view the file.
    if (m_log.loggingOff())
        return;
    try {
        m_log.writeExport(*path, count);
    } catch (const store::EngineError& e) {
        // The file is complete: a log that cannot be written is reported and the command goes on.
        m_port.error(e.message(), kExportCaption);
    }
    if (m_port.confirm(QStringLiteral("Экспортировано записей:  ") + QString::number(count) +
                           QStringLiteral(" шт.\r\nПросмотреть результаты экспорта?"),
                       kExportCaption))
        openDocument(m_port, *path, kExportCaption);
}

// Backup and help are asked about even when their hooks are missing; an Ok answer then does
// nothing.
void ExchangeCommands::importRecords(const ImportHooks& hooks) {
    if (m_port.confirm(
            QStringLiteral("Создать резервную копию базы данных?\r\n\"Ok\" - Создать,\r\n\"Отмена\" - "
                           "Не создавать."),
            kImportCaption) &&
        hooks.backup)
        hooks.backup();
    if (m_port.confirm(QStringLiteral("Загрузить раздел справки о импортировании?\r\n\"Ok\" - Загрузить,\r\n"
                                      "\"Отмена\" - Не загружать."),
                       kImportCaption) &&
        hooks.help)
        hooks.help();
    store::OperatorPort::FileDialog dialog;
    dialog.title = QStringLiteral("Импортировать из файла");
    dialog.folder = m_folder;
    dialog.filters = {QStringLiteral("Текстовые документы (*.txt)"), QStringLiteral("Все файлы (*)")};
    dialog.defaultSuffix = QStringLiteral("txt");
    const std::optional<QString> path = m_port.openFile(dialog);
    if (!path)
        return;

    ImportFile file;
    QString reason;
    if (!file.open(*path, &reason)) {
        m_port.error(QStringLiteral("Не удается открыть файл импорта\r\n") + native(*path) +
                         QStringLiteral("\r\n") + reason,
                     kImportCaption);
        return;
    }
    // The first check skips no line. Once the operator has decided about the first line, the file
    // is checked again with that line left out if it is not imported.
    if (file.size() == 0 || !file.holdsRecords(false)) {
        m_port.error(noRecordsText(), kImportCaption);
        return;
    }
    QString first = file.firstLine();
    if (first.size() > kFirstLineShown)
        first = first.left(kFirstLineShown) + u'…';
    m_port.warn(QStringLiteral("Внимание! Просмотрите содержимое первой строки.\r\nПервая строка файла: ") +
                    first,
                kImportCaption);
    // Ok means the first line is imported as data. Its negation is passed as the skip-first flag
    // to holdsRecords and importRecords.
    const bool importFirst = m_port.confirm(QStringLiteral("Первая строка содержит имена полей?\r\n\"Ok\" - "
                                                           "Импортировать первую строку,\r\n\"Отмена\" - Не "
                                                           "импортировать."),
                                            kImportCaption);
    if (!file.holdsRecords(!importFirst)) {
        m_port.error(noRecordsText(), kImportCaption);
        return;
    }

    ImportResult result;
    QString engineFailure;
    {
        ProgressScope bar(m_progress);
        // The bar counts lines of the file, and the import reports its progress in lines.
        bar.begin(file.lineCount(), QStringLiteral("Выполняю импорт..."));
        // No statement of the result may read the table while its indexes are rebuilt.
        m_query.close();
        try {
            const auto advance = [this](qint64 done) {
                m_progress.advance(done);
            };
            // Uses the remote connection when one is set, otherwise the local database.
            result = m_remote ? exchange::importRecords(*m_remote, file, !importFirst, advance)
                              : exchange::importRecords(m_db, file, !importFirst, advance);
        } catch (const store::EngineError& e) {
            engineFailure = e.message();
        }
    }
    // Runs on every path after the import (engine failure, rejected line and success), so the grid
    // shows whatever was added.
    const auto refresh = [&] {
        if (hooks.refresh)
            hooks.refresh();
    };
    if (!engineFailure.isNull()) {
        refresh();
        m_port.error(QStringLiteral("Ошибка базы данных при импорте: ") + engineFailure +
                         QStringLiteral("\r\nЗаписи из файла не добавлены."),
                     kImportCaption);
        return;
    }
    // The import stopped on a bad line. The message still gives how many records were added before
    // it and how many values were cut. For example, failedLine 12 gives "Строка 12: <reason>."
    // followed by the added count.
    if (!result.ok()) {
        refresh();
        QString added =
            QStringLiteral("Добавлено записей: ") + QString::number(result.added) + QStringLiteral(" шт.");
        if (result.cut > 0)
            added += QStringLiteral("\r\n") + cutValuesText(result.cut);
        const QString line = QStringLiteral("Строка ") + QString::number(result.failedLine);
        const QString text =
            result.emptyLine
                ? QString(kEmptyLine + QStringLiteral("\r\n") + line + QStringLiteral(" пустая.\r\n") + added)
                : line + QStringLiteral(": ") + result.reason + QStringLiteral(".\r\n") + added +
                      QStringLiteral("\r\nИсправьте ошибки в файле!");
        m_port.error(text, kImportCaption);
        return;
    }
    // Called whatever the logging setting; only the confirmation and the offer to delete the file
    // below depend on it.
    try {
        m_log.writeImport(*path, result.added);
    } catch (const store::EngineError& e) {
        m_port.error(e.message(), kImportCaption);
    }
    if (!m_log.loggingOff())
        m_port.inform(QStringLiteral("Добавлено записей в количестве: ") + QString::number(result.added) +
                          QStringLiteral(" шт.") +
                          (result.cut > 0 ? QStringLiteral("\r\n") + cutValuesText(result.cut) : QString()),
                      kImportCaption);
    refresh();
    if (!m_log.loggingOff() &&
        m_port.confirm(
            QStringLiteral("Удалить файл импорта?\r\n\"Ok\" - Удалить,\r\n\"Отмена\" - Не удалять."),
            kImportCaption)) {
        // Closes the file before removing it, since ImportFile still holds it open.
        file.close();
        QFile::remove(*path);
    }
}

// Builds a header line with a tab after every title, the last one included, then one line per row.
// Progress is reported every 2048 rows, when done is 2048, 4096 and so on, and once more with the
// final total.
QString ExchangeCommands::clipboardText(RowSource& rows, const std::function<void(qint64)>& progress) {
    QString text;
    for (const QString& title : store::abDataTitles())
        text += title + u'\t';
    text += QStringLiteral("\r\n");
    qint64 done = 0;
    while (rows.next()) {
        appendClipboardLine(text, rows);
        if (progress && (++done & 2047) == 0)
            progress(done);
    }
    if (progress)
        progress(done);
    return text;
}

void ExchangeCommands::copyToClipboard(const GridSelection& selection, bool selectionMode,
                                       const std::function<void(const QString&)>& setText) {
    // Only an open query is checked here; the empty case is handled after the operator answers.
    if (!m_query.isOpen()) {
        m_port.warn(QStringLiteral("Нет выбранных записей."), kCopyCaption);
        return;
    }
    try {
        // The warning quotes the rows the copy would take: the result's own count.
        const qint64 total = m_query.countAll();
        using Port = store::OperatorPort;
        Port::Button answer;
        // In selection mode Yes takes the marked rows and No the whole result, and No is the
        // default. Otherwise only Ok or Cancel is offered, and Ok takes the whole result.
        if (selectionMode) {
            answer = m_port.message(
                QStringLiteral(
                    "Скопировать выбранные записи в буффер обмена?\r\n\"Да (Yes)\" - Все отмеченные "
                    "записи,\r\n\"Нет (No)\" - Все найденные, отфильтрованные записи,\r\n\"Отмена "
                    "(Cancel)\" - Отменить операцию копирования."),
                kCopyCaption, Port::Icon::Information, Port::Buttons(Port::Yes) | Port::No | Port::Cancel,
                Port::No);
        } else {
            answer = m_port.message(
                QStringLiteral("Внимание!\r\nНайдено записей: ") + QString::number(total) +
                    QStringLiteral(".\r\nПроцесс копирования займет много времени и ресурсов,\r\nпоэтому "
                                   "удобнее экспортировать их в текстовый (txt) файл.\r\n\r\nСкопировать "
                                   "найденные, отфильтрованные записи в буффер обмена?\r\n\"Ok\" - Выполнить "
                                   "операцию копирования,\r\n\"Отмена\" - Отменить операцию копирования."),
                kCopyCaption, Port::Icon::Information, Port::Buttons(Port::Ok) | Port::Cancel, Port::Cancel);
        }
        if (answer == Port::Cancel)
            return;
        // Yes with an empty selection is refused. A selection covering all rows falls through to
        // the whole-result branch below.
        if (answer == Port::Yes && selection.isEmpty()) {
            m_port.error(QStringLiteral("Нет записей для копирования!"), kCopyCaption);
            return;
        }
        QString text;
        {
            BusyScope busy(m_busy);
            ProgressScope bar(m_progress);
            // Marked rows are copied without a progress bar. The whole result gets a bar sized by
            // its row count.
            if (answer == Port::Yes && !selection.allRows) {
                ChosenRows rows(m_query, selection.rows);
                text = clipboardText(rows);
            } else {
                ResultRows rows(m_query);
                bar.begin(rows.count(), kBusyText);
                text = clipboardText(rows, [this](qint64 done) { m_progress.advance(done); });
            }
        }
        // Runs after the scopes have closed, so the busy state and the bar are already gone when
        // the clipboard is set.
        setText(text);
        m_port.inform(QStringLiteral("Выбранные записи скопированы!"), kCopyCaption);
    } catch (const store::EngineError& e) {
        m_port.error(e.message(), kCopyCaption);
    }
}

void ExchangeCommands::saveSelection(const GridSelection& selection) {
    // An empty selection returns without any message.
    if (selection.isEmpty())
        return;
    store::OperatorPort::FileDialog dialog;
    dialog.title = kSaveCaption;
    dialog.folder = m_folder;
    dialog.fileName = QStringLiteral("Абонтека");
    for (const SaveKind& kind : saveKinds())
        dialog.filters.append(QString::fromUtf16(kind.filter));
    int filter = -1;
    const std::optional<QString> chosen = m_port.saveFile(dialog, &filter);
    // A cancelled dialog or a filter index outside saveKinds ends the command silently.
    if (!chosen || filter < 0 || filter >= saveKinds().size())
        return;
    const SaveKind& kind = saveKinds()[filter];
    const QString path = withExtension(*chosen, QString::fromUtf16(kind.extension));
    if (refusedTarget(path, kSaveCaption))
        return;
    // The dialog asked about the name it returned; a name with the extension added is asked here.
    if (path != *chosen && QFileInfo::exists(path) &&
        !m_port.confirm(QStringLiteral("Файл ") + native(path) +
                            QStringLiteral(" уже существует.\r\nЗаменить его?"),
                        kSaveCaption))
        return;
    // Unlike export, a save that succeeds shows no message; only failures are reported.
    QString failure;
    {
        BusyScope busy(m_busy);
        ProgressScope bar(m_progress);
        try {
            std::unique_ptr<RowSource> rows;
            // A selection covering all rows reads the whole result; otherwise only the chosen rows
            // are read.
            if (selection.allRows)
                rows = std::make_unique<ResultRows>(m_query);
            else
                rows = std::make_unique<ChosenRows>(m_query, selection.rows);
            writeTableFile(
                path, kind.format, *rows, store::abDataTitles(), [&](qint64 n) { bar.begin(n, kBusyText); },
                [this](qint64 done) { m_progress.advance(done); });
        } catch (const WriteFailed& e) {
            failure = e.reason();
        } catch (const store::EngineError& e) {
            failure = e.message();
        }
    }
    if (!failure.isNull())
        m_port.error(QStringLiteral("Не удалось сохранить файл ") + native(path) + QStringLiteral("\r\n") +
                         failure,
                     kSaveCaption);
}

} // namespace exchange
