#include "table_file.h"

#include "xlsx_writer.h"

#include <QSaveFile>

namespace exchange {
namespace {

constexpr qint64 kProgressEvery = 2048;

qint64 writeOnce(const QString& path, Format format, Encoding encoding, RowSource& rows,
                 const QStringList& titles, qint64 count, const std::function<void(qint64)>& progress) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw WriteFailed(file.errorString());
    std::unique_ptr<TableWriter> writer = makeWriter(format, file, encoding);
    writer->begin(titles, count);
    qint64 written = 0;
    while (rows.next()) {
        writer->row(rows);
        if (++written % kProgressEvery == 0 && progress)
            progress(written);
    }
    writer->finish();
    if (!file.commit())
        throw WriteFailed(file.errorString());
    if (progress)
        progress(written);
    return written;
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
    for (;;) {
        try {
            const qint64 written = writeOnce(path, format, encoding, rows, titles, count, progress);
            if (used)
                *used = encoding;
            return written;
        } catch (const NeedsUnicode&) {
            // The unfinished file was dropped with its QSaveFile; write it again whole.
            encoding = Encoding::Utf8;
            rows.rewind();
        }
    }
}

} // namespace exchange
