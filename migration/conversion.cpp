/*
 * Converts an old phone directory, read through JetFile, into a new SQLite directory file.
 * writeBeside checks that the source has AB_DATA, creates a temporary file beside the target and
 * lets Writer read and check the columns of AB_DATA, AB_TIZM and DBVER. Writer then copies their
 * rows, builds indexes, compares row counts, sets the lasting journal mode and flushes the file.
 * convert renames the temporary file onto the target, replacing it or not as the options say.
 * convertInPlace first gives the original a second name, by hard link or copy, then renames the
 * new file over it, and every failure becomes a Result with ok false through failed.
 */
#include "conversion.h"

#include "jet_file.h"

#include "store/database.h"
#include "store/database_file.h"
#include "store/engine_error.h"
#include "store/progress_port.h"
#include "store/schema.h"
#include "store/statement.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace migration {
namespace {

// Rows between progress updates: with 2500 rows in all the bar moves at 1000 and 2000, and each
// table's end reports the exact count.
constexpr std::int64_t kProgressStep = 1000;

// A column the new directory needs: its name, the source types it accepts, and a width limit
// checked in copy.
struct Expected {
    QString name;
    QList<ColumnType> types; // any of them
    int width = 0;           // characters a text value may hold; 0: no limit
};

// Every column of the definition, in its order, as text with its width; the position in this list
// is the number of the ? a value is bound to in copy, so it must follow the column order of the
// INSERT statements in write.
QList<Expected> textColumns(const store::TableDef& def) {
    QList<Expected> columns;
    for (const store::ColumnDef& column : def.columns)
        columns.append({QString::fromUtf16(column.name), {ColumnType::Text}, column.width});
    return columns;
}

// AB_TIZM's first column accepts any of the three integer widths and its second a date and time;
// the rest stay text with their widths.
QList<Expected> abTizmColumns() {
    QList<Expected> columns = textColumns(store::abTizmTable());
    const QList<ColumnType> integers{ColumnType::Byte, ColumnType::Integer, ColumnType::LongInteger};
    columns[0].types = integers;
    columns[1].types = {ColumnType::DateTime};
    return columns;
}

// Built by hand: an integer IND_VER and a text VER without a width limit, in the order of the
// DBVER INSERT.
QList<Expected> dbverColumns() {
    return {{QStringLiteral("IND_VER"), {ColumnType::Byte, ColumnType::Integer, ColumnType::LongInteger}, 0},
            {QStringLiteral("VER"), {ColumnType::Text}, 0}};
}

// Names for the type message; the three integer widths share one name, and the message names only
// the first accepted type.
QString typeName(ColumnType type) {
    switch (type) {
    case ColumnType::Text:
        return QStringLiteral("текст");
    case ColumnType::Memo:
        return QStringLiteral("поле MEMO");
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::LongInteger:
        return QStringLiteral("целое число");
    case ColumnType::DateTime:
        return QStringLiteral("дата и время");
    default:
        return QStringLiteral("другой тип");
    }
}

// Checks that the table has exactly the directory's columns with their types; returns the
// index of each expected column in the file's table.
QList<int> checkColumns(const QString& path, const JetTable& table, const QList<Expected>& expected) {
    // Indexes are appended in expected order, so indexes[c] is the file column whose values go to
    // parameter c + 1; a missing column has a negative index and stops the conversion before
    // anything is written.
    QList<int> indexes;
    for (const Expected& column : expected) {
        const int index = table.column(column.name);
        if (index < 0)
            throw MigrationError(QStringLiteral("В таблице %1 файла %2 нет столбца %3. Файл не изменён.")
                                     .arg(table.name(), path, column.name));
        const ColumnType type = table.columns()[index].type;
        if (!column.types.contains(type))
            throw MigrationError(QStringLiteral("Столбец %1 таблицы %2 файла %3 имеет тип «%4» (код %5), а "
                                                "должен быть «%6». Файл не изменён.")
                                     .arg(column.name, table.name(), path, typeName(type))
                                     .arg(table.columns()[index].typeCode)
                                     .arg(typeName(column.types.first())));
        indexes.append(index);
    }
    // A column the directory does not have would lose its values.
    for (const JetColumn& column : table.columns()) {
        // Names compare without regard to case, so a file column that differs only in case from an
        // expected one passes.
        bool known = false;
        for (const Expected& e : expected)
            known = known || e.name.compare(column.name, Qt::CaseInsensitive) == 0;
        if (!known)
            throw MigrationError(
                QStringLiteral("В таблице %1 файла %2 есть столбец %3, которого нет в справочнике: "
                               "его значения некуда перенести. Файл не изменён.")
                    .arg(table.name(), path, column.name));
    }
    return indexes;
}

// One prepared INSERT whose values are bound per row.
class Insert final {
public:
    Insert(sqlite3* db, const char* sql)
        : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw store::engineFailure(db, sqlite3_errcode(db));
    }
    ~Insert() { sqlite3_finalize(m_stmt); }
    Insert(const Insert&) = delete;
    Insert& operator=(const Insert&) = delete;

    void bindNull(int i) { check(sqlite3_bind_null(m_stmt, i)); }
    void bindInteger(int i, std::int64_t v) { check(sqlite3_bind_int64(m_stmt, i, v)); }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
    // the method returns.
    void bindText(int i, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        check(sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    }
    // Returns the engine's result code of the step; the caller explains a failure.
    int run() {
        const int rc = sqlite3_step(m_stmt);
        // The statement is reset after every step, whatever its code, so the next row can bind and
        // run it again; bound values stay until rebound.
        sqlite3_reset(m_stmt);
        return rc;
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK)
            throw store::engineFailure(m_db, rc);
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        throw store::engineFailure(db, rc);
}

// Two names are the same file when device and inode match, as with a hard link; a name that cannot
// be looked up gives false.
bool sameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Writes the three tables of the source into a new file at temp and checks it.
class Writer final {
public:
    Writer(const JetFile& source, const QString& sourcePath, const QString& targetName,
           store::ProgressPort& progress)
        : m_source(source)
        , m_path(sourcePath)
        , m_target(targetName)
        , m_progress(progress) {}

    void write(const QString& temp, Result& result) {
        // Everything is read and checked before the first byte is written.
        auto abData = m_source.table(QStringLiteral("AB_DATA"));
        auto abTizm = m_source.table(QStringLiteral("AB_TIZM"));
        auto dbver = m_source.table(QStringLiteral("DBVER"));
        const QList<Expected> dataColumns = textColumns(store::abDataTable());
        const QList<Expected> tizmColumns = abTizmColumns();
        const QList<Expected> verColumns = dbverColumns();
        const QList<int> dataIndexes = checkColumns(m_path, *abData, dataColumns);
        const QList<int> tizmIndexes = checkColumns(m_path, *abTizm, tizmColumns);
        const QList<int> verIndexes = checkColumns(m_path, *dbver, verColumns);
        // The declared row counts of the three tables set the progress total before any row is
        // copied.
        m_total = abData->declaredRows() + abTizm->declaredRows() + dbver->declaredRows();

        m_db = store::openDirectoryFile(temp, false, true);
        try {
            // A new file has nothing to protect until it is renamed into place: no journal, no
            // syncing while it is filled; it is flushed whole before the rename.
            exec(m_db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-16384");
            // One transaction holds the tables and all rows; it is committed only after the
            // indexes are built.
            exec(m_db, "BEGIN");
            store::createTables(m_db);
            m_progress.begin(m_total);
            // The copy order fixes the order of result.tables, which the count check below walks.
            copy(*abData, dataColumns, dataIndexes,
                 "INSERT INTO AB_DATA (TEL, FIO, ID_UL, UL, DOM, KV) VALUES (?, ?, ?, ?, ?, ?)", result);
            copy(*abTizm, tizmColumns, tizmIndexes,
                 "INSERT INTO AB_TIZM (KOD, DATA_IZM, VID_IZM, TEL, FIO, ID_UL, UL, DOM, KV)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 result);
            copy(*dbver, verColumns, verIndexes, "INSERT INTO DBVER (IND_VER, VER) VALUES (?, ?)", result);
            m_progress.setStatus(QStringLiteral("Строю индексы нового справочника..."));
            store::createIndexes(m_db);
            exec(m_db, "COMMIT");

            m_progress.setStatus(QStringLiteral("Проверяю новый справочник..."));
            store::checkDirectoryFile(m_db);
            for (TableReport& table : result.tables) {
                store::Statement count(m_db, QStringLiteral("SELECT count(*) FROM ") + table.name);
                // A count that returns no row gives -1, which never matches a read count, so it
                // also fails.
                table.rowsWritten = count.step() ? count.integer(0) : -1;
                if (table.rowsWritten != table.rowsRead)
                    throw MigrationError(
                        QStringLiteral("В новом справочнике в таблице %1 %2 записей, а прочитано %3. "
                                       "Новый файл не сохранён.")
                            .arg(table.name)
                            .arg(table.rowsWritten)
                            .arg(table.rowsRead));
            }
            {
                store::Statement version(
                    m_db, QStringLiteral("SELECT VER FROM DBVER ORDER BY IND_VER DESC LIMIT 1"));
                // VER of the highest IND_VER; with DBVER empty the version stays as it was.
                if (version.step())
                    result.version = version.text(0);
            }
            // The journal the file keeps from now on: the write-ahead log on a local file system
            // (see store::FileLocation), the rollback journal elsewhere.
            exec(m_db, "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE");
            if (store::locationOf(QFileInfo(temp).absolutePath()) == store::FileLocation::Local)
                exec(m_db, "PRAGMA journal_mode=WAL");
        } catch (const store::EngineError& e) {
            // The low byte of the error code is the primary code. errno is read before close can
            // change it, and an I/O error with ENOSPC counts as a full disk like SQLITE_FULL.
            const int code = sqlite3_errcode(m_db) & 0xff;
            const bool full = code == SQLITE_FULL || (code == SQLITE_IOERR && errno == ENOSPC);
            // The connection is closed before the error leaves, so writeBeside can remove the
            // temporary file and its side files.
            close();
            if (full)
                throw MigrationError(QStringLiteral("Недостаточно места на диске для нового справочника %1. "
                                                    "Освободите место и повторите. Исходный файл не изменён.")
                                         .arg(m_target));
            throw MigrationError(
                QStringLiteral("Не удалось записать новый справочник %1: %2").arg(m_target, e.message()));
        } catch (...) {
            // Other exceptions, such as a MigrationError from the checks, also close the
            // connection and go on unchanged.
            close();
            throw;
        }
        // The close is checked on success; clearing m_db afterwards keeps the destructor from
        // closing it twice.
        if (sqlite3_close_v2(m_db) != SQLITE_OK)
            throw MigrationError(QStringLiteral("Не удалось закрыть новый справочник %1.").arg(temp));
        m_db = nullptr;
        // A failed flush refuses the file, so no unflushed directory is renamed onto the target.
        if (!store::syncPath(temp))
            throw MigrationError(
                QStringLiteral("Не удалось записать на диск новый справочник %1.").arg(temp));
        // Progress is ended here only on success; on failure failed ends it.
        m_progress.end();
    }

    // Closes a connection left open when write did not reach its own close.
    ~Writer() { close(); }

private:
    void close() {
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = nullptr;
    }

    void copy(JetTable& table, const QList<Expected>& columns, const QList<int>& indexes, const char* sql,
              Result& result) {
        m_progress.setStatus(QStringLiteral("Преобразую справочник: таблица %1...").arg(table.name()));
        TableReport report;
        // The name is upper-cased, so the AB_TIZM test and the reports do not depend on the case
        // used in the source file.
        report.name = table.name().toUpper();
        Insert insert(m_db, sql);
        while (table.next()) {
            for (int c = 0; c < columns.size(); ++c) {
                const int index = indexes[c];
                const Expected& column = columns[c];
                // A null is counted and bound as NULL, except a null number in AB_TIZM's first
                // column.
                if (table.isNull(index)) {
                    ++report.nulls;
                    // The change table's number is its key: a row without one would get a new
                    // number here, so it is refused instead.
                    if (c == 0 && report.name == u"AB_TIZM")
                        throw MigrationError(
                            QStringLiteral("Файл %1: %2: нет номера записи. Файл не изменён.")
                                .arg(m_path, valuePlace(report.name, table.row(), column.name)));
                    insert.bindNull(c + 1);
                    continue;
                }
                // checkColumns has already limited the types, so the default branch gets only the
                // three integer widths; date and time values are bound as text.
                switch (table.columns()[index].type) {
                case ColumnType::Text: {
                    const QString text = table.text(index);
                    // Width counts UTF-16 units: with width 5, a six-letter surname is refused
                    // with its row and column.
                    if (column.width > 0 && text.size() > column.width)
                        throw MigrationError(
                            QStringLiteral("Файл %1: %2: значение «%3» длиной %4 знаков не помещается в "
                                           "столбец шириной %5. Файл не изменён.")
                                .arg(m_path, valuePlace(report.name, table.row(), column.name), text)
                                .arg(text.size())
                                .arg(column.width));
                    insert.bindText(c + 1, text);
                    break;
                }
                case ColumnType::DateTime:
                    insert.bindText(c + 1, table.dateTime(index));
                    break;
                default:
                    insert.bindInteger(c + 1, table.integer(index));
                    break;
                }
            }
            if (const int rc = insert.run(); rc != SQLITE_DONE) {
                // A constraint failure is reported as a duplicate of the first column's number;
                // any other code becomes an engine failure, which write turns into its own
                // message.
                if ((rc & 0xff) == SQLITE_CONSTRAINT)
                    throw MigrationError(
                        QStringLiteral("Файл %1: %2: номер %3 уже был у другой записи. Файл не изменён.")
                            .arg(m_path, valuePlace(report.name, table.row(), columns[0].name))
                            .arg(table.integer(indexes[0])));
                throw store::engineFailure(m_db, rc);
            }
            ++report.rowsRead;
            // m_done counts rows across all three tables, so updates fall on every thousandth row
            // of the whole conversion, not of each table.
            if (++m_done % kProgressStep == 0)
                m_progress.advance(m_done);
        }
        // More or fewer rows than the table's description declares means a damaged source, and
        // nothing is kept.
        if (report.rowsRead != table.declaredRows())
            throw MigrationError(
                QStringLiteral("Файл %1 повреждён: в таблице %2 прочитано %3 записей, а её описание "
                               "называет %4. Файл не изменён.")
                    .arg(m_path, report.name)
                    .arg(report.rowsRead)
                    .arg(table.declaredRows()));
        m_progress.advance(m_done);
        result.tables.append(report);
    }

    const JetFile& m_source;
    QString m_path;
    QString m_target;
    store::ProgressPort& m_progress;
    sqlite3* m_db = nullptr;
    std::int64_t m_total = 0;
    std::int64_t m_done = 0;
};

// Opens the source and writes the new directory into a temporary file beside target; returns
// the temporary file's name. The temporary file is removed on failure.
QString writeBeside(const QString& source, const QString& target, const Options& options,
                    store::ProgressPort& progress, Result& result) {
    // The format and code page are recorded at once and stay in the Result even when the
    // conversion fails later.
    const JetFile file(source, options.codePage);
    result.format = formatName(file.kind());
    result.codePage = file.codePage();
    if (!file.hasTable(QStringLiteral("AB_DATA")))
        throw MigrationError(
            QStringLiteral("В файле %1 нет таблицы AB_DATA: это не справочник телефонов. Файл не изменён.")
                .arg(source));
    QString temp;
    try {
        // An engine error here becomes a MigrationError, the one kind convert and convertInPlace
        // catch.
        temp = store::createFileBeside(target);
    } catch (const store::EngineError& e) {
        throw MigrationError(e.message());
    }
    try {
        Writer writer(file, source, target, progress);
        writer.write(temp, result);
    } catch (...) {
        QFile::remove(temp);
        for (const char* side : {"-journal", "-wal", "-shm"})
            QFile::remove(temp + QLatin1String(side));
        result.tables.clear();
        result.version.clear();
        throw;
    }
    return temp;
}

// Takes the result by value, so the format, code page and target flag gathered so far reach the
// caller with the message.
Result failed(Result result, const QString& message, store::ProgressPort& progress) {
    progress.end();
    progress.setStatus(QString());
    result.ok = false;
    result.error = message;
    return result;
}

} // namespace

bool isOldFormat(const QString& path) {
    const FileKind kind = fileKindOf(path);
    return kind == FileKind::Jet3 || kind == FileKind::Jet4 || kind == FileKind::Ace;
}

Result convert(const QString& source, const QString& target, const Options& options,
               store::ProgressPort* progress) {
    store::SilentProgress silent;
    // A null progress pointer falls back to a port that shows nothing, so the rest never checks
    // for null.
    store::ProgressPort& port = progress ? *progress : silent;
    Result result;
    // Checked only when both names exist, since sameFile needs both to be looked up.
    if (QFileInfo::exists(source) && QFileInfo::exists(target) && sameFile(source, target))
        return failed(
            result,
            QStringLiteral("Исходный файл %1 и новый справочник %2 — один и тот же файл. Укажите для "
                           "нового справочника другое имя. Файл не изменён.")
                .arg(source, target),
            port);
    if (QFileInfo::exists(target)) {
        if (!options.replace) {
            // targetExists tells the caller that the refusal came from an existing target.
            result.targetExists = true;
            return failed(result, QStringLiteral("Файл %1 уже существует и не заменён.").arg(target), port);
        }
        // The log or journal of a directory that is open, or was left by an interrupted program,
        // would be applied to the new file that takes its name.
        for (const char* side : {"-wal", "-journal"})
            if (QFileInfo::exists(target + QLatin1String(side)))
                return failed(
                    result,
                    QStringLiteral("Рядом со справочником %1 лежит его журнал %2: справочник открыт другой "
                                   "программой или её работа была прервана. Закройте программы, "
                                   "открывшие справочник, и повторите.")
                        .arg(target, target + QLatin1String(side)),
                    port);
    }
    try {
        const QString temp = writeBeside(source, target, options, port, result);
        bool renamed = false;
        if (options.replace) {
            // std::rename replaces an existing target in one step; the folder is then synced so
            // the new name itself reaches the disk.
            renamed =
                std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0;
            if (renamed)
                store::syncPath(QFileInfo(target).absolutePath());
        } else {
            try {
                // Without replace, the rename must not overwrite a target that appeared since the
                // check above; an engine error from it counts as a failed rename.
                renamed = store::renameNoReplace(temp, target);
            } catch (const store::EngineError&) {
                renamed = false;
            }
        }
        if (!renamed) {
            // errno is saved first, because the calls below may change it before strerror reads
            // it.
            const int error = errno;
            // A target found now without replace means another file took the name meanwhile; it is
            // then reported as existing rather than as a rename error.
            result.targetExists = QFileInfo::exists(target) && !options.replace;
            QFile::remove(temp);
            return failed(result,
                          QFileInfo::exists(target) && !options.replace
                              ? QStringLiteral("Файл %1 уже существует и не заменён.").arg(target)
                              : QStringLiteral("Не удалось сохранить новый справочник под именем %1: %2")
                                    .arg(target, QString::fromLocal8Bit(std::strerror(error))),
                          port);
        }
    } catch (const MigrationError& e) {
        // Any MigrationError from writing ends here; writeBeside has already removed its temporary
        // file.
        return failed(result, e.message(), port);
    }
    port.setStatus(QString());
    result.ok = true;
    return result;
}

namespace {

// The n-th name an original is kept under: "nomerix.jet.mdb", then "nomerix.jet.2.mdb", ...
QString keptName(const QString& file, int n) {
    // For /d/nomerix.mdb read as Jet, n 1 gives /d/nomerix.jet.mdb and n 3 gives
    // /d/nomerix.jet.3.mdb; ace replaces jet only for ACE files.
    const QFileInfo info(file);
    const QString kind = fileKindOf(file) == FileKind::Ace ? QStringLiteral("ace") : QStringLiteral("jet");
    // A file without a suffix gets none back: data becomes data.jet.
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    const QString base = info.absolutePath() + u'/' + info.completeBaseName() + u'.' + kind;
    if (n < 2)
        return base + suffix;
    return base + u'.' + QString::number(n) + suffix;
}

// A name of the kept-original kind that is already the same file: left by a conversion that was
// interrupted between keeping the original and renaming the new directory into place.
QString secondName(const QString& file) {
    // Names are tried from 1 upwards while they exist; the first that is the same file as the
    // original is returned, otherwise an empty string.
    for (int n = 1; QFileInfo::exists(keptName(file, n)); ++n) {
        if (sameFile(keptName(file, n), file))
            return keptName(file, n);
    }
    return QString();
}

} // namespace

QString keptOriginalName(const QString& file) {
    int n = 1;
    // A dangling symbolic link does not exist for QFileInfo::exists, so isSymLink is checked too
    // and its name is skipped.
    while (QFileInfo::exists(keptName(file, n)) || QFileInfo(keptName(file, n)).isSymLink())
        ++n;
    return keptName(file, n);
}

Result convertInPlace(const QString& file, const Options& options, store::ProgressPort* progress) {
    store::SilentProgress silent;
    store::ProgressPort& port = progress ? *progress : silent;
    Result result;
    QString temp;
    try {
        // The temporary file lies beside the file itself; on failure the original is untouched.
        temp = writeBeside(file, file, options, port, result);
    } catch (const MigrationError& e) {
        return failed(result, e.message(), port);
    }
    // The original keeps a name of its own first: a second name of the same file, so nothing is
    // copied and the directory's name never goes missing.
    QString kept = secondName(file);
    // Up to 100 names are tried: EEXIST means the name was taken between choosing and linking, so
    // the next pass picks another.
    for (int attempt = 0; attempt < 100 && kept.isEmpty(); ++attempt) {
        const QString name = keptOriginalName(file);
        if (::link(QFile::encodeName(file).constData(), QFile::encodeName(name).constData()) == 0) {
            kept = name;
        } else if (errno != EEXIST) {
            // A file system without hard links: a copy under a temporary name, renamed into place.
            QString copy;
            try {
                // createFileBeside only supplies a free temporary name, removed at once so
                // QFile::copy can create it. The copy is flushed and then renamed without
                // replacing, so a name taken meanwhile fails.
                copy = store::createFileBeside(name);
                QFile::remove(copy);
                if (QFile::copy(file, copy) && store::syncPath(copy) && store::renameNoReplace(copy, name))
                    kept = name;
            } catch (const store::EngineError&) {
            }
            // Removing the copy is harmless after a successful rename, since its name is then
            // gone; a failed fallback ends the loop.
            QFile::remove(copy);
            if (kept.isEmpty())
                break;
        }
    }
    // Without a kept name nothing is replaced: the new file is removed and the original stays
    // where it was.
    if (kept.isEmpty()) {
        QFile::remove(temp);
        return failed(result,
                      QStringLiteral("Не удалось сохранить исходный файл %1 под именем %2. Файл не изменён.")
                          .arg(file, keptOriginalName(file)),
                      port);
    }
    // The folder is synced so the kept name is on disk before the rename below takes the original
    // name away.
    store::syncPath(QFileInfo(file).absolutePath());
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(file).constData()) != 0) {
        const int error = errno;
        QFile::remove(temp);
        // The original is still at file, so only its extra name and the new file are removed.
        QFile::remove(kept);
        return failed(
            result,
            QStringLiteral("Не удалось сохранить новый справочник под именем %1: %2. Файл не изменён.")
                .arg(file, QString::fromLocal8Bit(std::strerror(error))),
            port);
    }
    // A second sync makes the rename itself lasting before success is reported.
    store::syncPath(QFileInfo(file).absolutePath());
    port.setStatus(QString());
    result.keptOriginal = kept;
    result.ok = true;
    return result;
}

} // namespace migration
