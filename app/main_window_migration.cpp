// The main window's conversion of a directory file in the old engine's format (Jet/ACE), offered
// at start-up before the first connection.
#include "main_window.h"

#include "migration/conversion.h"
#include "migration/jet_file.h"

#include "store/operator_port.h"
#include "store/progress_port.h"

#include <QApplication>
#include <QFileInfo>

namespace app {

void TFormMain::offerConversion(const QString& dbFile) {
    if (!migration::isOldFormat(dbFile))
        return;
    store::OperatorPort& port = *m_options.port;
    const QString caption = QStringLiteral("Преобразование справочника");
    const QString format = migration::formatName(migration::fileKindOf(dbFile));
    if (m_readOnly) {
        // Nothing is written in read-only mode; the connection then refuses the file as before.
        port.warn(
            QStringLiteral("Справочник %1 в формате прежней версии (%2). В режиме только для чтения "
                           "его нельзя преобразовать: сначала преобразуйте справочник, запустив программу "
                           "с диска, доступного для записи, или командой «nomerix-db migrate».")
                .arg(dbFile, format),
            caption);
        return;
    }
    const QString kept = QFileInfo(migration::keptOriginalName(dbFile)).fileName();
    if (!port.confirm(
            QStringLiteral("Справочник %1 в формате прежней версии (%2).\r\nПреобразовать его в формат "
                           "этой программы? Исходный файл останется рядом под именем %3.")
                .arg(dbFile, format, kept),
            caption))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    progress().setStatus(QStringLiteral("Преобразую справочник..."));
    const migration::Result result = migration::convertInPlace(dbFile, {}, &progress());
    progress().setStatus(QString());
    QApplication::restoreOverrideCursor();
    if (!result.ok) {
        port.error(result.error, caption);
        return;
    }
    port.inform(
        QStringLiteral("Справочник преобразован: записей %1, записей таблицы изменений %2, версия %3.\r\n"
                       "Исходный файл сохранён под именем %4.")
            .arg(result.tables.value(0).rowsWritten)
            .arg(result.tables.value(1).rowsWritten)
            .arg(result.version, QFileInfo(result.keptOriginal).fileName()),
        caption);
}

} // namespace app
