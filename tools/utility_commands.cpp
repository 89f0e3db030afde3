/*
 * Runs the operator's utility commands over shared collaborators: an auxiliary query, the operator
 * port, the OS functions and the program's file facts. Sysinfo counts the subscriber rows through
 * the query and hands the report text to the port, reporting engine errors through the supplied
 * callback instead. shortcutMaker builds a launcher maker that talks through the same port and
 * uses the same program file.
 */
#include "utility_commands.h"

#include "store/engine_error.h"
#include "store/operator_port.h"
#include "store/query.h"

#include <utility>

namespace tools {

UtilityCommands::UtilityCommands(store::Query& qVspom, store::OperatorPort& port, const OsFunctions& os,
                                 ProgramFiles files, std::function<void(const QString&)> reportError)
    : m_qVspom(qVspom)
    , m_port(port)
    , m_os(os)
    , m_files(std::move(files))
    , m_reportError(std::move(reportError))
    , m_map(m_files.programFolder) {}

qint64 UtilityCommands::totalCount() {
    // The query is closed before its SQL is replaced, since it may still be open from an earlier
    // use.
    m_qVspom.close();
    m_qVspom.setSql({QStringLiteral("SELECT COUNT (*) AS NUMB_R FROM AB_DATA")});
    try {
        m_qVspom.open();
        const qint64 count = m_qVspom.value(QStringLiteral("NUMB_R")).toLongLong();
        m_qVspom.close();
        return count;
    } catch (...) {
        m_qVspom.close();
        throw;
    }
}

bool UtilityCommands::Sysinfo() {
    qint64 count = 0;
    try {
        count = totalCount();
    } catch (const store::EngineError& e) {
        m_reportError(e.message());
        return false;
    }
    m_port.inform(systemInformationText(m_os, m_files, count), QStringLiteral("Системная информация"));
    return true;
}

ShortcutMaker UtilityCommands::shortcutMaker(const LauncherFolders& folders,
                                             const QString& iconSource) const {
    // The maker gets the current operating-system kind, which picks the caption of its dialog.
    return ShortcutMaker(m_port, m_files.programFile, folders, iconSource, operatingSystemKind());
}

} // namespace tools
