#include "cd_copy.h"

#include "store/operator_port.h"

#include <QDir>
#include <QFile>

namespace app {
namespace {

// Copies one file over an existing one and leaves the copy writable; failures are not reported.
void copyReplacing(const QString& from, const QString& to) {
    QFile::remove(to);
    if (QFile::copy(from, to))
        QFile::setPermissions(to, QFile::permissions(to) | QFile::WriteOwner | QFile::ReadOwner);
}

} // namespace

CdCopy::CdCopy(store::OperatorPort& port, QString programFolder, QString programFileName)
    : m_port(port)
    , m_folder(std::move(programFolder))
    , m_programFileName(std::move(programFileName)) {}

void CdCopy::run() {
    if (!m_port.confirm(QStringLiteral("Скопировать  программу на жесткий диск?\r\n\"Ok\" - Скопировать,\r\n"
                                       "\"Отмена\" - Отменить операцию копирования."),
                        QStringLiteral("Копия программы")))
        return;
    const auto chosen = m_port.chooseFolder({QStringLiteral("Папка для копии программы"), QString()});
    if (!chosen || chosen->isEmpty()) {
        m_port.error(QStringLiteral("Папка не выбрана. Операция копирования не произведена!"),
                     QStringLiteral("Копирование файлов"));
        return;
    }
    if (m_processEvents)
        m_processEvents();
    QDir().mkpath(*chosen);
    const QString target = chosen->endsWith(u'/') ? *chosen : *chosen + u'/';
    for (const QString& name :
         {QStringLiteral("nomerix.mdb"), m_programFileName, QStringLiteral("Nomerix.hlp")})
        copyReplacing(m_folder + name, target + name);
    const QString log = QStringLiteral("logfile.txt");
    if (QFile::exists(m_folder + log)) {
        copyReplacing(m_folder + log, target + log);
        m_port.inform(QStringLiteral("Файлы скопированы в папку: ") + *chosen + u'.',
                      QStringLiteral("Копирование файлов"));
    }
}

} // namespace app
