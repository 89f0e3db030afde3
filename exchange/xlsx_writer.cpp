#include "xlsx_writer.h"

#include "output.h"
#include "table_writers.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace exchange {
namespace {

constexpr qint64 kSheetRows = 1048576;

struct WorkbookCloser {
    void operator()(lxw_workbook* wb) const {
        if (wb)
            workbook_close(wb);
    }
};

QByteArray sheetName(int index) {
    const QString name = QStringLiteral("Абонтека");
    return (index == 0 ? name : name + QStringLiteral(" (") + QString::number(index + 1) + u')').toUtf8();
}

void check(lxw_error error) {
    if (error != LXW_NO_ERROR)
        throw WriteFailed(QString::fromUtf8(lxw_strerror(error)));
}

} // namespace

qint64 writeXlsxFile(const QString& path, const QStringList& titles, RowSource& rows,
                     const std::function<void(qint64)>& progress) {
    const QFileInfo target(path);
    QTemporaryFile temp(target.absolutePath() + u'/' + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        throw WriteFailed(temp.errorString());
    temp.close();
    const QByteArray tempName = QFile::encodeName(temp.fileName());

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    std::unique_ptr<lxw_workbook, WorkbookCloser> book(workbook_new_opt(tempName.constData(), &options));
    if (!book)
        throw WriteFailed(QStringLiteral("не удалось начать книгу"));
    lxw_format* bold = workbook_add_format(book.get());
    format_set_bold(bold);

    int sheetIndex = 0;
    lxw_worksheet* sheet = nullptr;
    qint64 rowInSheet = kSheetRows;
    std::vector<QByteArray> names;
    auto startSheet = [&] {
        names.push_back(sheetName(sheetIndex++));
        sheet = workbook_add_worksheet(book.get(), names.back().constData());
        if (!sheet)
            throw WriteFailed(QStringLiteral("не удалось добавить лист"));
        for (int c = 0; c < RowSource::kColumns; ++c)
            check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), sheetColumnChars(c), nullptr));
        for (int c = 0; c < titles.size(); ++c)
            check(worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c].toUtf8().constData(), bold));
        rowInSheet = 1;
    };
    qint64 written = 0;
    std::string value;
    startSheet();
    while (rows.next()) {
        if (rowInSheet >= kSheetRows)
            startSheet();
        for (int c = 0; c < RowSource::kColumns; ++c) {
            const Field f = rows.field(c);
            if (f.null || f.utf8.empty())
                continue;
            value.assign(f.utf8);
            check(worksheet_write_string(sheet, lxw_row_t(rowInSheet), lxw_col_t(c), value.c_str(), nullptr));
        }
        ++rowInSheet;
        if (++written % 4096 == 0 && progress)
            progress(written);
    }
    const lxw_error closed = workbook_close(book.release());
    check(closed);
    // The temporary file is private to its owner; the workbook gets the rights of the file it
    // replaces, or those of a new file.
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    struct stat existing {};
    mode_t mode = 0;
    if (::stat(targetName.constData(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::chmod(tempName.constData(), mode);
    if (std::rename(tempName.constData(), targetName.constData()) != 0)
        throw WriteFailed(QString::fromLocal8Bit(std::strerror(errno)));
    if (progress)
        progress(written);
    return written;
}

} // namespace exchange
