/*
 * Copies the program's files from its own folder into a folder the operator picks. run() asks for
 * confirmation and a folder through the operator port, then copies the database through the
 * replaceable m_copyDatabase and the program, help file and any log through copyFileWhole. Each
 * copy returns an empty text or a reason, and the reasons are gathered into one error message.
 * copyFileWhole streams through a QSaveFile, so a failed copy leaves an existing target untouched.
 */
#include "cd_copy.h"

#include "store/error_text.h"

#include "store/operator_port.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace app {
namespace {

const QString kCaption = QStringLiteral("Копирование файлов");

} // namespace

CdCopy::CdCopy(store::OperatorPort& port, QString programFolder, QString programFileName)
    : m_port(port)
    , m_folder(std::move(programFolder))
    , m_programFileName(std::move(programFileName))
    , m_copyDatabase(&CdCopy::copyFileWhole) {}

// Returns an empty QString on success, otherwise a Russian reason built from store::fileErrorText
// of whichever file failed.
QString CdCopy::copyFileWhole(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("не удалось прочитать файл (%1)").arg(store::fileErrorText(in));
    // QSaveFile writes under a temporary name beside the target and renames it over the target on
    // commit; a failure removes the temporary file and leaves the target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("не удалось создать файл (%1)").arg(store::fileErrorText(out));
    // The buffer is left uninitialized because only the first `got` bytes of each read are
    // written; a 2.5 MiB file takes reads of 1, 1 and 0.5 MiB, then a read of 0 ends the loop.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) {
            // Cancelling makes QSaveFile discard its temporary file instead of renaming it over
            // the target.
            out.cancelWriting();
            return QStringLiteral("не удалось прочитать файл (%1)").arg(store::fileErrorText(in));
        }
        if (got == 0)
            break;
        if (out.write(buffer.constData(), got) != got) {
            // The reason is read before cancelWriting so the message reports the write failure
            // itself.
            const QString reason = store::fileErrorText(out);
            out.cancelWriting();
            return QStringLiteral("не удалось записать файл (%1)").arg(reason);
        }
    }
    if (!out.commit())
        return QStringLiteral("не удалось записать файл (%1)").arg(store::fileErrorText(out));
    // Adds owner read and write bits that a file from a read-only medium may lack; the result is
    // not checked, so this step never counts as a failed copy.
    QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner | QFile::ReadOwner);
    return {};
}

void CdCopy::run() {
    // Declining returns with no message and nothing changed.
    if (!m_port.confirm(QStringLiteral("Скопировать  программу на жесткий диск?\r\n\"Ok\" - Скопировать,\r\n"
                                       "\"Отмена\" - Отменить операцию копирования."),
                        QStringLiteral("Копия программы")))
        return;
    const auto chosen = m_port.chooseFolder({QStringLiteral("Папка для копии программы"), QString()});
    // A cancelled dialog (nullopt) and an empty path both end with an error and nothing copied.
    if (!chosen || chosen->isEmpty()) {
        m_port.error(QStringLiteral("Папка не выбрана. Операция копирования не произведена!"), kCaption);
        return;
    }
    if (m_processEvents)
        m_processEvents();
    // The result of mkpath is ignored; if the folder cannot be made, each copy fails on its target
    // and is listed.
    QDir().mkpath(*chosen);
    const QString target = chosen->endsWith(u'/') ? *chosen : *chosen + u'/';
    QStringList failed;
    // The program folder is joined to the name without a separator, so it must end in '/'; a
    // failure is recorded and the remaining copies still run.
    const auto copy = [&](const QString& name, const FileCopy& how) {
        const QString reason = how(m_folder + name, target + name);
        if (!reason.isEmpty())
            failed.append(name + QStringLiteral(" — ") + reason);
    };
    copy(QStringLiteral("nomerix.mdb"), m_copyDatabase);
    copy(m_programFileName, &CdCopy::copyFileWhole);
    copy(QStringLiteral("Nomerix.hlp"), &CdCopy::copyFileWhole);
    const QString log = QStringLiteral("logfile.txt");
    // A missing log is not a failure; it is just not copied.
    const bool withLog = QFile::exists(m_folder + log);
    if (withLog)
        copy(log, &CdCopy::copyFileWhole);
    // One message lists every failed file and says the old files were kept, which holds because
    // copyFileWhole replaces a target only on commit.
    if (!failed.isEmpty()) {
        m_port.error(QStringLiteral("Не все файлы скопированы в папку: ") + *chosen +
                         QStringLiteral(".\r\nНе скопированы:\r\n") + failed.join(QStringLiteral("\r\n")) +
                         QStringLiteral("\r\nПрежние файлы с этими именами в папке не изменены."),
                     kCaption);
        return;
    }
    // The completion message appears only when the log was copied too; otherwise a fully
    // successful run ends without one.
    if (withLog)
        m_port.inform(QStringLiteral("Файлы скопированы в папку: ") + *chosen + u'.', kCaption);
}

} // namespace app
