/*
 * Builds the map program's full path once from the folder and name, then only checks that file or
 * starts it detached.
 */
#include "map_launcher.h"

#include <QFileInfo>
#include <QProcess>

#include <utility>

namespace tools {

MapLauncher::MapLauncher(QString programFolder)
    : m_program(std::move(programFolder) + QString::fromUtf16(kProgramName)) {}

bool MapLauncher::present() const {
    const QFileInfo info(m_program);
    return info.isFile() && info.isExecutable();
}

bool MapLauncher::start() const {
    return QProcess::startDetached(m_program, {});
}

} // namespace tools
