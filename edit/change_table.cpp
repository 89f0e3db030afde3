// The change table's own commands: clearing it and saving it to a text file.
#include "change_log.h"
#include "edit_commands.h"
#include "remote_directory.h"

#include "store/code_page.h"
#include "store/database.h"
#include "store/engine_error.h"
#include "store/operator_port.h"
#include "store/own_files.h"
#include "store/progress_port.h"
#include "store/statement.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <memory>

#include <sqlite3.h>

namespace edit {
namespace {

const QString kExportCaption = QStringLiteral("Экспорт в TXT файл");

// Rows written between two reports of progress: the window then checks its events every few
// milliseconds, not per row.
constexpr qint64 kProgressEvery = 64;

// DATA_IZM is kept as "yyyy-MM-dd HH:mm:ss"; the file shows it as the journal's date-time text
// ("dd.MM.yyyy hh:mm:ss", the time left out at 00:00:00). The text is rearranged, not parsed: the
// export spends its time writing. Any other stored form is written as it is.
QString changeMoment(const QString& stored) {
    static const QString pattern = QStringLiteral("0000-00-00 00:00:00");
    if (stored.size() != pattern.size())
        return stored;
    for (qsizetype i = 0; i < pattern.size(); ++i)
        if (pattern[i] == u'0' ? !stored[i].isDigit() : stored[i] != pattern[i])
            return stored;
    QString text = stored.mid(8, 2) + u'.' + stored.mid(5, 2) + u'.' + stored.left(4);
    const QStringView time = QStringView(stored).mid(11);
    if (time != u"00:00:00")
        text += u' ' + time;
    return text;
}

} // namespace

void EditCommands::clearChangeTable() {
    if (m_exporting)
        return;
    if (!m_port.confirm(
            QStringLiteral("Удалить записи из таблицы изменений?\r\nВосстановить их будет невозможно!"),
            QStringLiteral("Удаление записей")))
        return;
    if (m_hint)
        m_hint(QStringLiteral("Удаляю записи..."));
    int deleted = 0;
    try {
        deleted = m_remote
                      ? int(m_remote->clearJournal())
                      : m_db.execute(QStringLiteral("DELETE * FROM AB_TIZM"), store::Database::FailOnError);
        if (deleted < 0)
            throw store::EngineError(QStringLiteral("Нет подключения к базе данных."));
    } catch (const store::EngineError& e) {
        reportError(e.message());
        return;
    }
    m_port.inform(QStringLiteral("Удалено записей: %1 шт.").arg(deleted),
                  QStringLiteral("Таблица изменений"));
}

void EditCommands::exportChangeTable(const QString& programFolder) {
    if (m_exporting)
        return;
    qint64 total = 0;
    // The count and the rows come from one read transaction, so the progress bar and the file agree
    // whatever another program writes meanwhile.
    bool transaction = false;
    const auto endRead = [&] {
        if (transaction)
            sqlite3_exec(m_db.handle(), "COMMIT", nullptr, nullptr, nullptr);
        transaction = false;
    };
    const auto readEnded = qScopeGuard(endRead);
    try {
        if (!m_db.isConnected())
            m_db.open();
        store::Statement count(m_db.handle(), QStringLiteral("SELECT count(*) FROM AB_TIZM"));
        if (count.step())
            total = count.integer(0);
    } catch (const store::EngineError& e) {
        reportError(e.message());
        return;
    }
    if (total < 1) {
        m_port.error(QStringLiteral("Нет данных для экспортирования."), kExportCaption);
        return;
    }
    store::OperatorPort::FileDialog dialog;
    dialog.title = kExportCaption;
    dialog.folder = programFolder;
    dialog.fileName = QStringLiteral("Nomerix_tbl_izm.txt");
    dialog.filters = {QStringLiteral("Text files (*.txt)")};
    const std::optional<QString> chosen = m_port.saveFile(dialog);
    if (!chosen || chosen->isEmpty())
        return;
    const QString path = QFileInfo(*chosen).absoluteFilePath();
    if (const QString refusal = store::ownFileRefusal(path, m_db.settings().fileName); !refusal.isEmpty()) {
        m_port.error(refusal, kExportCaption);
        return;
    }

    // The file is written under a temporary name and takes the chosen name only when complete: a
    // failure leaves an earlier file of that name as it was.
    try {
        transaction = sqlite3_get_autocommit(m_db.handle()) &&
                      sqlite3_exec(m_db.handle(), "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        store::Statement count(m_db.handle(), QStringLiteral("SELECT count(*) FROM AB_TIZM"));
        total = count.step() ? count.integer(0) : 0;
    } catch (const store::EngineError& e) {
        reportError(e.message());
        return;
    }
    m_progress.setStatus(QString());
    std::unique_ptr<QSaveFile> file;
    store::Windows1251 codePage;
    qint64 written = 0;
    bool fileFailed = false;
    QString engineFailure;
    // The window handles its events while the rows are written: no command of this room changes
    // the directory or the change table meanwhile.
    m_exporting = true;
    const auto exported = qScopeGuard([this] { m_exporting = false; });
    m_progress.setStatus(QStringLiteral("Экспортирую, приложение временно неактивно..."));
    m_progress.begin(total);
    // Windows-1251 first; a value the code page lacks writes the file again in UTF-8 with a
    // byte-order mark (store/code_page.h), in the same read transaction.
    for (bool utf8 = false;;) {
        file = std::make_unique<QSaveFile>(path);
        written = 0;
        if (!file->open(QIODevice::WriteOnly)) {
            fileFailed = true;
            break;
        }
        bool again = false;
        try {
            auto writeLine = [&](const QString& line) {
                const QString text = line + QStringLiteral("\r\n");
                QByteArray bytes;
                if (utf8) {
                    bytes = text.toUtf8();
                } else if (std::optional<QByteArray> encoded = codePage.encode(text)) {
                    bytes = *std::move(encoded);
                } else {
                    again = true;
                    return;
                }
                if (file->write(bytes) != bytes.size())
                    fileFailed = true;
            };
            if (utf8 && file->write(store::utf8Mark()) != 3)
                fileFailed = true;
            writeLine(QStringLiteral("Kod\tDATA_IZM\tVID_IZM\tTel\tFio\tId_Ul\tUl\tDom\tKv"));
            store::Statement rows(m_db.handle(),
                                  QStringLiteral("SELECT KOD, DATA_IZM, VID_IZM, TEL, FIO, ID_UL, UL, DOM, KV"
                                                 " FROM AB_TIZM"));
            QStringList fields(9);
            while (!fileFailed && !again && rows.step()) {
                for (int c = 0; c < 9; ++c)
                    fields[c] = rows.isNull(c) ? QStringLiteral(" ")
                                : c == 1       ? changeMoment(rows.text(c))
                                               : rows.text(c);
                writeLine(fields.join(u'\t'));
                if (++written % kProgressEvery == 0)
                    m_progress.advance(written);
            }
            m_progress.advance(written);
        } catch (const store::EngineError& e) {
            engineFailure = e.message();
        }
        if (!again || !engineFailure.isEmpty() || fileFailed)
            break;
        file->cancelWriting();
        utf8 = true;
    }
    m_progress.end();
    endRead();
    m_progress.setStatus(QString());
    if (!engineFailure.isEmpty()) {
        file->cancelWriting();
        reportError(engineFailure);
        return;
    }
    if (fileFailed || !file->commit()) {
        file->cancelWriting();
        m_port.error(QStringLiteral("Ошибка при создании или переписывании в TXT-файл"), kExportCaption);
        return;
    }
    if (m_log.loggingOff())
        return;
    try {
        m_log.writeExport(path, written);
    } catch (const store::EngineError& e) {
        reportError(e.message());
        return;
    }
    if (m_port.confirm(QStringLiteral("Экспортировано записей:  ") + QString::number(written) +
                           QStringLiteral(" шт.\r\nПросмотреть результаты экспорта?"),
                       kExportCaption))
        if (!m_port.openDocument(path))
            m_port.error(QStringLiteral("Не удалось открыть файл «%1»: нет программы для его просмотра.")
                             .arg(QDir::toNativeSeparators(path)),
                         kExportCaption);
}

} // namespace edit
