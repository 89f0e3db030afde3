#include "xlsx_writer.h"

#include "output.h"
#include "table_writers.h"

#include "store/database_file.h"
#include "store/error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

// The library's failures in the operator's words; its own texts are English. A full disk under the
// target reads as such whatever step of the library met it.
QString xlsxErrorText(lxw_error error, const QString& target) {
    const QString full = store::fileErrorText(QFileDevice::WriteError, target);
    if (full == store::systemErrorText(ENOSPC))
        return full;
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return store::systemErrorText(ENOMEM);
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("Не удаётся создать файл книги Excel (нет прав на запись в папку или на "
                              "диске нет места).");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return QStringLiteral("Не удаётся записать файл книги Excel: ошибка записи на диск.");
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
    case LXW_ERROR_WORKSHEET_MAX_NUMBER_URLS_EXCEEDED:
        return QStringLiteral("Данные не помещаются на лист книги Excel.");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
    case LXW_ERROR_255_STRING_LENGTH_EXCEEDED:
        return QStringLiteral("Значение слишком длинное для ячейки книги Excel.");
    default:
        return QStringLiteral("Не удаётся записать книгу Excel (ошибка %1).").arg(int(error));
    }
}

// libxlsxwriter reports its failures on standard error too ("[ERROR] ... packager.c"): while a
// workbook is written that stream goes nowhere, so the operator reads only the program's sentence.
class QuietStandardError final {
public:
    QuietStandardError() {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int m_saved = -1;
};

void check(const QString& target, lxw_error error) {
    if (error != LXW_NO_ERROR)
        throw WriteFailed(xlsxErrorText(error, target));
}

QString systemError() {
    return store::systemErrorText(errno);
}

// The name the finished workbook has for a moment before it is renamed over the target; a workbook
// left under it by a killed run is removed when the next save of that name starts.
QString scratchName(const QFileInfo& target) {
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".part");
}

// Removes what killed saves of this name left: the scratch name, and the "name.XXXXXX" files of
// earlier versions of the program when they are not whole workbooks (empty, or a zip archive cut
// short before its closing record), so a complete file of the same pattern stays.
void removeLeftovers(const QFileInfo& target) {
    QFile::remove(scratchName(target));
    const QDir folder = target.absoluteDir();
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(target.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    for (const QString& name :
         folder.entryList({target.fileName() + QStringLiteral(".??????")}, QDir::Files)) {
        if (!pattern.match(name).hasMatch())
            continue;
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray head = file.read(4);
        const bool whole = file.size() >= 22 && file.seek(file.size() - 22) && file.read(4) == "PK\x05\x06";
        file.close();
        if (head.isEmpty() || (head == "PK\x03\x04" && !whole))
            QFile::remove(file.fileName());
    }
}

// The file the workbook is written to: a file without a name in the target's folder where the
// system has them (nothing is left behind by a killed save), else the scratch name. The workbook
// library opens it by its path.
struct WorkbookFile {
    explicit WorkbookFile(const QFileInfo& target)
        : scratch(QFile::encodeName(scratchName(target))) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        fd = ::open(QFile::encodeName(target.absolutePath()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                    0666 & ~mask);
        if (fd >= 0) {
            path = "/proc/self/fd/" + QByteArray::number(fd);
            return;
        }
        fd = ::open(scratch.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0666 & ~mask);
        if (fd < 0)
            throw WriteFailed(systemError());
        named = true;
        path = scratch;
    }
    ~WorkbookFile() {
        if (fd >= 0)
            ::close(fd);
        if (named && !placed)
            ::unlink(scratch.constData());
    }
    WorkbookFile(const WorkbookFile&) = delete;
    WorkbookFile& operator=(const WorkbookFile&) = delete;

    // Flushes the written workbook to the disk and puts it in place of target.
    void place(const QByteArray& target) {
        if (::fsync(fd) != 0)
            throw WriteFailed(systemError());
        if (!named) {
            ::unlink(scratch.constData());
            if (::linkat(AT_FDCWD, path.constData(), AT_FDCWD, scratch.constData(), AT_SYMLINK_FOLLOW) != 0)
                throw WriteFailed(systemError());
            named = true;
        }
        if (std::rename(scratch.constData(), target.constData()) != 0)
            throw WriteFailed(systemError());
        placed = true;
    }

    int fd = -1;
    bool named = false;
    bool placed = false;
    QByteArray scratch;
    QByteArray path;
};

} // namespace

qint64 writeXlsxFile(const QString& path, const QStringList& titles, RowSource& rows,
                     const std::function<void(qint64)>& progress) {
    const QFileInfo target(path);
    removeLeftovers(target);
    WorkbookFile file(target);
    const QByteArray& tempName = file.path;

    const QuietStandardError quiet;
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
            check(path,
                  worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), sheetColumnChars(c), nullptr));
        for (int c = 0; c < titles.size(); ++c)
            check(path, worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c].toUtf8().constData(), bold));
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
            check(path,
                  worksheet_write_string(sheet, lxw_row_t(rowInSheet), lxw_col_t(c), value.c_str(), nullptr));
        }
        ++rowInSheet;
        if (++written % 4096 == 0 && progress)
            progress(written);
    }
    const lxw_error closed = workbook_close(book.release());
    check(path, closed);
    // The workbook gets the rights of the file it replaces, or those of a new file.
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    struct stat existing {};
    if (::stat(targetName.constData(), &existing) == 0)
        ::fchmod(file.fd, existing.st_mode & 07777);
    file.place(targetName);
    store::syncPath(target.absolutePath());
    if (progress)
        progress(written);
    return written;
}

} // namespace exchange
