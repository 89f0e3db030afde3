#include "table_file.h"

#include "biff8_writer.h"

#include "store/error_text.h"
#include "xlsx_writer.h"

#include <QSaveFile>
#include <QSet>

namespace exchange {
namespace {

constexpr qint64 kProgressEvery = 2048;

qint64 writeOnce(const QString& path, Format format, Encoding encoding, const QStringList& sharedStrings,
                 RowSource& rows, const QStringList& titles, qint64 count,
                 const std::function<void(qint64)>& progress) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw WriteFailed(store::fileErrorText(file));
    std::unique_ptr<TableWriter> writer = makeWriter(format, file, encoding, sharedStrings);
    writer->begin(titles, count);
    qint64 written = 0;
    while (rows.next()) {
        writer->row(rows);
        if (++written % kProgressEvery == 0 && progress)
            progress(written);
    }
    writer->finish();
    if (!file.commit())
        throw WriteFailed(store::fileErrorText(file));
    if (progress)
        progress(written);
    return written;
}

// The values of the rows longer than an .xls LABEL cell holds, each once, in the order met.
QStringList longValues(RowSource& rows) {
    QStringList values;
    QSet<QString> seen;
    while (rows.next()) {
        for (int c = 0; c < RowSource::kColumns; ++c) {
            const Field f = rows.field(c);
            // A value of at most 255 bytes of UTF-8 has at most 255 UTF-16 units.
            if (f.null || qsizetype(f.utf8.size()) <= Biff8Writer::kLabelChars)
                continue;
            const QString value = QString::fromUtf8(f.utf8.data(), qsizetype(f.utf8.size()));
            if (value.size() > Biff8Writer::kLabelChars && !seen.contains(value)) {
                seen.insert(value);
                values.append(value);
            }
        }
    }
    return values;
}

} // namespace

qint64 writeTableFile(const QString& path, Format format, RowSource& rows, const QStringList& titles,
                      const std::function<void(qint64)>& counted, const std::function<void(qint64)>& progress,
                      Encoding* used) {
    const qint64 count = rows.count();
    if (counted)
        counted(count);
    if (format == Format::Xlsx) {
        return writeXlsxFile(path, titles, rows, progress);
    }
    Encoding encoding = Encoding::Windows1251;
    if (!usesCodePage(format))
        encoding = Encoding::Utf8;
    QStringList sharedStrings;
    for (;;) {
        try {
            const qint64 written =
                writeOnce(path, format, encoding, sharedStrings, rows, titles, count, progress);
            if (used)
                *used = encoding;
            return written;
        } catch (const NeedsUnicode&) {
            // The unfinished file was dropped with its QSaveFile; write it again whole.
            encoding = Encoding::Utf8;
            rows.rewind();
        } catch (const NeedsSharedStrings&) {
            // The same: once the long values are gathered into the workbook's shared strings.
            rows.rewind();
            sharedStrings = longValues(rows);
            rows.rewind();
        }
    }
}

} // namespace exchange
