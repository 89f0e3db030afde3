/*
 * Reads the old engine's files for the conversion. fileKindOf() sorts a file by the magic bytes
 * and the version byte of its first page. JetFile opens a Jet or ACE file through libmdb, checks
 * its length, code page and catalog, and keeps the user tables' catalog entries; table() builds a
 * JetTable for one of them. A JetTable walks the table's page map itself, one data page at a time,
 * cracks each live row into fields and decodes text, integers and dates from the raw bytes on
 * demand. All JetTables of a file share its one libmdb handle and page buffer, and every failure
 * is thrown as MigrationError.
 */
#include "jet_file.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <mdbtools.h>

#include <iconv.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace migration {
namespace {

// Flags of a row's offset on a data page (the low 13 bits are the offset).
constexpr int kOffsetMask = 0x1fff;
// A deleted row, or the place a row was moved away from when an update made it longer: the row
// itself is read where it lives now.
constexpr int kDeletedRow = 0x4000;

// Both Jet and ACE magics run 20 bytes, the same length as their first four bytes plus the engine
// name and its terminating zero; fileKindOf() reads the version byte right after them, at offset
// 20.
const QByteArray kJetMagic("\x00\x01\x00\x00Standard Jet DB\x00", 20);
const QByteArray kAceMagic("\x00\x01\x00\x00Standard ACE DB\x00", 20);
const QByteArray kSqliteMagic("SQLite format 3\x00", 16);

// The C library's converter from a Windows or DOS code page to UTF-8; (iconv_t)-1 when the
// code page is unknown to it.
iconv_t openCodePage(int codePage) {
    // Nonpositive or out-of-range numbers are refused before iconv sees them; 1251, for example,
    // is asked for as "CP1251".
    if (codePage <= 0 || codePage > 65535)
        return iconv_t(-1);
    const QByteArray name = QByteArrayLiteral("CP") + QByteArray::number(codePage);
    return iconv_open("UTF-8", name.constData());
}

// Every message about a damaged file ends by saying the file was not changed, since the source is
// only read.
QString damaged(const QString& path, const QString& what) {
    return QStringLiteral("Файл %1 повреждён: %2 Файл не изменён.").arg(path, what);
}

// Types the directory does not use become Other, and integer() then reads them as 0; typeCode
// keeps the engine's own code for messages.
ColumnType columnTypeOf(int code) {
    switch (code) {
    case MDB_TEXT:
        return ColumnType::Text;
    case MDB_MEMO:
        return ColumnType::Memo;
    case MDB_BYTE:
        return ColumnType::Byte;
    case MDB_INT:
        return ColumnType::Integer;
    case MDB_LONGINT:
        return ColumnType::LongInteger;
    case MDB_DATETIME:
        return ColumnType::DateTime;
    default:
        return ColumnType::Other;
    }
}

// Jet 4 text with the "compressed" mark (FF FE) holds runs of one-byte characters (U+0000 to
// U+00FF) and runs of UTF-16 code units, each zero byte switching between the two.
bool decompress(const unsigned char* p, int size, std::u16string& out) {
    // Decoding starts after the two-byte mark in one-byte mode. For example, FF FE 41 00 1F 04
    // gives 'A', then the zero switches to UTF-16, and 1F 04 gives U+041F. A lone trailing byte in
    // UTF-16 mode makes the value undecodable.
    out.clear();
    bool compressed = true;
    int i = 2;
    while (i < size) {
        if (p[i] == 0) {
            compressed = !compressed;
            ++i;
        } else if (compressed) {
            out.push_back(char16_t(p[i]));
            ++i;
        } else {
            if (i + 1 >= size)
                return false;
            out.push_back(char16_t(p[i] | (p[i + 1] << 8)));
            i += 2;
        }
    }
    return true;
}

} // namespace

FileKind fileKindOf(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return FileKind::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return FileKind::Unreadable;
    // The SQLite check comes first because its magic is only 16 bytes; a Jet or ACE file must give
    // all 21 bytes, since the version sits in the last one.
    const QByteArray head = file.read(21);
    if (head.startsWith(kSqliteMagic))
        return FileKind::Sqlite;
    if (head.size() < 21 || !(head.startsWith(kJetMagic) || head.startsWith(kAceMagic)))
        return FileKind::Other;
    const int version = static_cast<unsigned char>(head[20]);
    if (version == MDB_VER_JET3)
        return FileKind::Jet3;
    if (version == MDB_VER_JET4)
        return FileKind::Jet4;
    // Any version above the newest ACE version libmdb knows counts as Other, so unknown later
    // formats are refused rather than guessed at.
    return version <= MDB_VER_ACCDB_2019 ? FileKind::Ace : FileKind::Other;
}

QString formatName(FileKind kind) {
    switch (kind) {
    case FileKind::Jet3:
        return QStringLiteral("Jet 3 (Access 97)");
    case FileKind::Jet4:
        return QStringLiteral("Jet 4 (Access 2000–2003)");
    case FileKind::Ace:
        return QStringLiteral("ACE (Access 2007 и новее)");
    case FileKind::Sqlite:
        return QStringLiteral("SQLite");
    default:
        return QString();
    }
}

// Callers put this after "Файл %1: ", so a value error names the file, the table, the 1-based row
// count from JetTable::row() and the column.
QString valuePlace(const QString& table, std::int64_t row, const QString& column) {
    return QStringLiteral("таблица %1, запись %2, столбец %3").arg(table).arg(row).arg(column);
}

struct JetFile::Impl {
    QString path;
    FileKind kind = FileKind::Other;
    // The one libmdb handle and page buffer that every JetTable of this file reads through; closed
    // when the JetFile goes, so its tables must not outlive it.
    MdbHandle* mdb = nullptr;
    int codePage = 0;
    int headerCodePage = 0;
    // Catalog entries of user tables only, in catalog order, as tableNames() and table() search
    // them.
    std::vector<MdbCatalogEntry*> tables;

    ~Impl() {
        if (mdb)
            mdb_close(mdb);
    }
};

struct JetTable::Impl {
    const JetFile::Impl* file = nullptr;
    MdbTableDef* def = nullptr;
    QString name;
    QList<JetColumn> columns;
    std::vector<MdbField> fields;
    // Zero means no page has been read yet: next() then asks nextPage(), and the page map search
    // starts from 0.
    std::uint32_t page = 0; // the data page being read, 0 before the first
    int rowsOnPage = 0;
    int slot = 0; // the next row slot of the page
    std::int64_t row = 0;
    // Opened only for Jet 3; for Jet 4 and ACE it stays (iconv_t)-1, which is how text() chooses
    // UTF-16 decoding.
    iconv_t decoder = iconv_t(-1); // Jet 3 text
    // Scratch buffers reused by each text() call, mutable so that the const readers can fill them.
    mutable QByteArray utf8;
    mutable std::u16string buffer;

    ~Impl() {
        if (def)
            mdb_free_tabledef(def);
        if (decoder != iconv_t(-1))
            iconv_close(decoder);
    }

    MdbHandle* mdb() const { return file->mdb; }

    [[noreturn]] void fail(const QString& what) const {
        throw MigrationError(damaged(file->path, QStringLiteral("в таблице %1 %2").arg(name, what)));
    }

    const MdbField& field(int column) const { return fields[size_t(column)]; }

    const unsigned char* bytes(int column) const {
        return static_cast<const unsigned char*>(field(column).value);
    }

    bool nextPage() {
        MdbHandle* h = mdb();
        for (;;) {
            // Asks the usage map for the first page after the current one. A negative answer is a
            // damaged map and zero is the end. A page number that does not grow would loop
            // forever, so it is refused.
            const gint32 next = mdb_map_find_next(h, def->usage_map, unsigned(def->map_sz), page);
            if (next < 0)
                fail(QStringLiteral("не читается карта страниц."));
            if (next == 0)
                return false;
            if (std::uint32_t(next) <= page)
                fail(QStringLiteral("карта страниц ссылается назад."));
            page = std::uint32_t(next);
            if (mdb_read_pg(h, page) != h->fmt->pg_size)
                fail(QStringLiteral("страница %1 лежит за концом файла.").arg(page));
            // The map may name a page that no longer belongs to the table (the engine leaves
            // such bits behind); that page holds none of its rows. A row lost this way is caught
            // by the count at the end.
            if (h->pg_buf[0] != MDB_PAGE_DATA || mdb_get_int32(h->pg_buf, 4) != long(def->entry->table_pg))
                continue;
            rowsOnPage = mdb_get_int16(h->pg_buf, h->fmt->row_count_offset);
            // The row count and its two-byte offsets must fit in the page; a count that runs past
            // the page end means the page cannot be parsed.
            if (rowsOnPage < 0 || h->fmt->row_count_offset + 2 + rowsOnPage * 2 > h->fmt->pg_size)
                fail(QStringLiteral("страница %1 не разбирается.").arg(page));
            slot = 0;
            return true;
        }
    }
};

JetFile::JetFile(const QString& path, int codePage)
    : d(std::make_unique<Impl>()) {
    d->path = path;
    d->kind = fileKindOf(path);
    switch (d->kind) {
    case FileKind::Missing:
        throw MigrationError(QStringLiteral("Нет файла %1.").arg(path));
    case FileKind::Unreadable:
        throw MigrationError(QStringLiteral("Файл %1 не читается: нет прав на чтение.").arg(path));
    case FileKind::Sqlite:
        throw MigrationError(
            QStringLiteral("Файл %1 уже в формате этой программы: преобразовывать его не нужно.").arg(path));
    case FileKind::Other:
        throw MigrationError(
            QStringLiteral("Файл %1 не является базой данных Access (Jet или ACE) и не является "
                           "справочником этой программы.")
                .arg(path));
    default:
        break;
    }
    // Jet 3 pages are 2048 bytes and later formats 4096. A file shorter than two pages, or one
    // that is not a whole number of pages, was cut off: a Jet 4 file of 10000 bytes fails, since
    // 10000 mod 4096 is 1808.
    const int pageSize = d->kind == FileKind::Jet3 ? 2048 : 4096;
    const qint64 size = QFileInfo(path).size();
    if (size < 2 * pageSize || size % pageSize != 0)
        throw MigrationError(
            damaged(path, QStringLiteral("его длина (%1 байт) не кратна странице в %2 байт: файл обрезан.")
                              .arg(size)
                              .arg(pageSize)));

    d->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!d->mdb)
        throw MigrationError(damaged(path, QStringLiteral("заголовок не читается.")));
    MdbFile* f = d->mdb->f;
    // The Office encryption of ACE files (Access 2007 and later, "encrypt with password") is not
    // the old engine's page encoding, which libmdb undoes itself: the pages cannot be read.
    if (d->kind == FileKind::Ace && f->db_key != 0)
        throw MigrationError(
            QStringLiteral("Файл %1 зашифрован паролем (шифрование Access 2007 и новее), а такие файлы "
                           "эта программа прочитать не может. Откройте его в Access, снимите шифрование "
                           "(«Файл» — «Сведения» — «Расшифровать базу данных») и повторите преобразование. "
                           "Файл не изменён.")
                .arg(path));
    if (d->kind == FileKind::Jet3) {
        d->headerCodePage = f->code_page;
        // An explicit code page wins; otherwise the header's value is used unless it is 0 or 1252,
        // both of which give 1251. A header of 866, for example, stays 866.
        d->codePage = codePage != 0                               ? codePage
                      : f->code_page != 0 && f->code_page != 1252 ? int(f->code_page)
                                                                  : 1251;
        // The converter is opened once just to learn whether iconv knows the code page, so a bad
        // code page fails here rather than on the first text value; each table opens its own
        // decoder later.
        const iconv_t probe = openCodePage(d->codePage);
        if (probe == iconv_t(-1))
            throw MigrationError(QStringLiteral("Кодовая страница %1 не поддерживается.").arg(d->codePage));
        iconv_close(probe);
    }

    // The catalog is the table on page 2. libmdb reads it without looking at its page map, and a
    // damaged map of zero length makes it read through a null pointer: the map is checked first.
    MdbCatalogEntry system{};
    system.mdb = d->mdb;
    system.object_type = MDB_TABLE;
    system.table_pg = 2;
    std::strcpy(system.object_name, "MSysObjects");
    MdbTableDef* catalogTable = mdb_read_table(&system);
    const bool readable = catalogTable && catalogTable->usage_map && catalogTable->map_sz >= 1 &&
                          catalogTable->usage_map[0] <= 1;
    if (catalogTable)
        mdb_free_tabledef(catalogTable);
    if (!readable)
        throw MigrationError(damaged(path, QStringLiteral("не читается список таблиц.")));
    GPtrArray* catalog = mdb_read_catalog(d->mdb, MDB_TABLE);
    if (!catalog)
        throw MigrationError(damaged(path, QStringLiteral("не читается список таблиц.")));
    for (guint i = 0; i < catalog->len; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        // System tables are dropped, so only the user tables can be opened through table().
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry))
            d->tables.push_back(entry);
    }
}

JetFile::~JetFile() = default;

FileKind JetFile::kind() const {
    return d->kind;
}

int JetFile::codePage() const {
    return d->codePage;
}

int JetFile::headerCodePage() const {
    return d->headerCodePage;
}

QStringList JetFile::tableNames() const {
    QStringList names;
    for (const MdbCatalogEntry* entry : d->tables)
        names.append(QString::fromUtf8(entry->object_name));
    return names;
}

bool JetFile::hasTable(const QString& name) const {
    return tableNames().contains(name, Qt::CaseInsensitive);
}

std::unique_ptr<JetTable> JetFile::table(const QString& name) const {
    MdbCatalogEntry* entry = nullptr;
    for (MdbCatalogEntry* e : d->tables)
        if (QString::fromUtf8(e->object_name).compare(name, Qt::CaseInsensitive) == 0)
            entry = e;
    if (!entry)
        throw MigrationError(
            QStringLiteral("В файле %1 нет таблицы %2. Файл не изменён.").arg(d->path, name));
    auto impl = std::make_unique<JetTable::Impl>();
    impl->file = d.get();
    impl->name = QString::fromUtf8(entry->object_name);
    impl->def = mdb_read_table(entry);
    if (!impl->def || !mdb_read_columns(impl->def) || !impl->def->usage_map || impl->def->map_sz < 1)
        throw MigrationError(
            damaged(d->path, QStringLiteral("не читается описание таблицы %1.").arg(impl->name)));
    MdbTableDef* def = impl->def;
    for (guint i = 0; i < def->num_cols; ++i) {
        const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(def->columns, i));
        JetColumn column;
        column.name = QString::fromUtf8(col->name);
        column.typeCode = col->col_type;
        column.type = columnTypeOf(col->col_type);
        // Jet 4 and ACE store text as two-byte units, so the width in characters is half the
        // stored size; for example 100 becomes 50. Jet 3 sizes are already one byte per character.
        column.width =
            column.type == ColumnType::Text && d->kind != FileKind::Jet3 ? col->col_size / 2 : col->col_size;
        impl->columns.append(column);
    }
    // One field slot per column, filled by mdb_crack_row() for each row that next() reads.
    impl->fields.resize(def->num_cols);
    if (d->kind == FileKind::Jet3) {
        impl->decoder = openCodePage(d->codePage);
    }
    return std::unique_ptr<JetTable>(new JetTable(std::move(impl)));
}

JetTable::JetTable(std::unique_ptr<Impl> impl)
    : d(std::move(impl)) {}

JetTable::~JetTable() = default;

const QString& JetTable::name() const {
    return d->name;
}

const QList<JetColumn>& JetTable::columns() const {
    return d->columns;
}

int JetTable::column(const QString& name) const {
    for (int i = 0; i < d->columns.size(); ++i)
        if (d->columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

std::int64_t JetTable::declaredRows() const {
    return d->def->num_rows;
}

bool JetTable::next() {
    MdbHandle* h = d->mdb();
    for (;;) {
        if (d->page == 0 || d->slot >= d->rowsOnPage) {
            if (!d->nextPage())
                return false;
            continue;
        }
        // Another scan on the same file may have read another page meanwhile.
        if (h->cur_pg != d->page && mdb_read_pg(h, d->page) != h->fmt->pg_size)
            d->fail(QStringLiteral("страница %1 лежит за концом файла.").arg(d->page));
        const int slot = d->slot++;
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(h, slot, &start, &size) != 0)
            d->fail(QStringLiteral("запись %1 на странице %2 не разбирается.").arg(slot).arg(d->page));
        // A deleted or moved-away slot is skipped but still consumed, so the row count grows only
        // for rows that are really there.
        if (start & kDeletedRow)
            continue;
        start &= kOffsetMask;
        if (size == 0 || mdb_crack_row(d->def, start, size, d->fields.data()) < 0)
            d->fail(QStringLiteral("запись %1 на странице %2 не разбирается.").arg(slot).arg(d->page));
        // A non-NULL field with a negative size, or with data starting before its own row's start,
        // points outside the row and is treated as damage rather than read.
        for (const MdbField& field : d->fields)
            if (!field.is_null && (field.siz < 0 || (field.siz > 0 && field.start < start)))
                d->fail(QStringLiteral("запись %1 на странице %2 не разбирается.").arg(slot).arg(d->page));
        // Counts live rows only, so after the last row it can be compared with declaredRows().
        ++d->row;
        return true;
    }
}

std::int64_t JetTable::row() const {
    return d->row;
}

bool JetTable::isNull(int column) const {
    return d->field(column).is_null != 0;
}

QString JetTable::text(int column) const {
    const MdbField& field = d->field(column);
    // NULL and empty text both come back as an empty QString; only isNull() tells them apart.
    if (field.is_null || field.siz == 0)
        return QString();
    const unsigned char* p = d->bytes(column);
    const int size = field.siz;
    auto undecodable = [&] {
        return MigrationError(
            QStringLiteral("Файл %1: %2: текст не читается в кодировке файла. Файл не изменён.")
                .arg(d->file->path, valuePlace(d->name, d->row, d->columns[column].name)));
    };
    if (d->decoder != iconv_t(-1)) {
        // Every byte of a single-byte or double-byte code page gives at most 4 bytes of UTF-8.
        d->utf8.resize(qsizetype(size) * 4);
        char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(p));
        char* out = d->utf8.data();
        size_t inLeft = size_t(size);
        size_t outLeft = size_t(d->utf8.size());
        iconv(d->decoder, nullptr, nullptr, nullptr, nullptr);
        if (iconv(d->decoder, &in, &inLeft, &out, &outLeft) == size_t(-1) || inLeft != 0)
            throw MigrationError(
                QStringLiteral("Файл %1: %2: байт без символа в кодовой странице %3. Укажите другую кодовую "
                               "страницу. Файл не изменён.")
                    .arg(d->file->path, valuePlace(d->name, d->row, d->columns[column].name))
                    .arg(d->file->codePage));
        return QString::fromUtf8(d->utf8.constData(), d->utf8.size() - qsizetype(outLeft));
    }
    std::u16string& units = d->buffer;
    // The FF FE mark selects the compressed form. Anything else is plain little-endian UTF-16,
    // which must have an even byte count.
    if (size >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        if (!decompress(p, size, units))
            throw undecodable();
    } else {
        if (size % 2 != 0)
            throw undecodable();
        units.resize(size_t(size / 2));
        for (int i = 0; i < size / 2; ++i)
            units[size_t(i)] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
    }
    QString text = QString::fromUtf16(units.data(), qsizetype(units.size()));
    // A lone surrogate would become U+FFFD on the way to UTF-8: refused rather than changed.
    if (!QStringView(text).isValidUtf16())
        throw undecodable();
    return text;
}

std::int64_t JetTable::integer(int column) const {
    const MdbField& field = d->field(column);
    if (field.is_null)
        return 0;
    const unsigned char* p = d->bytes(column);
    switch (d->columns[column].type) {
    case ColumnType::Byte:
        // Byte is unsigned. Integer and long integer are cast through their signed widths, so
        // stored FF FF reads as -1, not 65535.
        return p[0];
    case ColumnType::Integer:
        return std::int16_t(mdb_get_int16(const_cast<unsigned char*>(p), 0));
    case ColumnType::LongInteger:
        return std::int32_t(mdb_get_int32(const_cast<unsigned char*>(p), 0));
    default:
        return 0;
    }
}

QString JetTable::dateTime(int column) const {
    const MdbField& field = d->field(column);
    if (field.is_null)
        return QString();
    // Days since 30.12.1899; the fraction is the time of day, forward from midnight whatever the
    // sign of the days.
    const double value = mdb_get_double(const_cast<void*>(field.value), 0);
    if (!std::isfinite(value) || std::fabs(value) > 3e6)
        throw MigrationError(QStringLiteral("Файл %1: %2: дата не читается. Файл не изменён.")
                                 .arg(d->file->path, valuePlace(d->name, d->row, d->columns[column].name)));
    // The whole days and the time of day are split apart, with the fraction taken forward from
    // midnight. For -1.25, days is -1 and the fraction 0.25 gives 21600 s, so the result is
    // 1899-12-29 06:00:00. Values whose magnitude exceeds 3e6, and values that are not finite,
    // were refused above.
    const double days = std::trunc(value);
    long long seconds = std::llround(std::fabs(value - days) * 86400.0);
    QDate date = QDate(1899, 12, 30).addDays(qint64(days));
    // Rounding can reach a full day: 0.9999999 rounds to 86400 s, which becomes 00:00:00 of the
    // next day.
    if (seconds >= 86400) {
        date = date.addDays(1);
        seconds -= 86400;
    }
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" %1:%2:%3")
                                                             .arg(seconds / 3600, 2, 10, QChar(u'0'))
                                                             .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
                                                             .arg(seconds % 60, 2, 10, QChar(u'0'));
}

} // namespace migration
