// The main window's utility commands: each handler forwards to the room that does the work.
#include "main_window.h"

#include "menu_pictures.h"

#include "tools/os_functions.h"
#include "tools/program_version.h"
#include "tools/ui/about_box.h"
#include "tools/ui/shortcut_dialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>

namespace app {
namespace {

// The picture a launcher of the program shows, installed beside the user's icons.
const QString kLauncherIcon = QStringLiteral(":/pictures/abonteka-32.png");

} // namespace

void TFormMain::wireUtilities() {
    // The program's own file reads as the application version in four parts.
    if (QCoreApplication::applicationVersion().isEmpty())
        QCoreApplication::setApplicationVersion(QString::fromLatin1(tools::kProgramVersion));
    m_utilities = std::make_unique<tools::UtilityCommands>(
        *m_qVspom, *m_options.port, *m_os,
        tools::ProgramFiles{m_options.programFile, QFileInfo(m_options.programFile).absolutePath() + u'/',
                            m_options.programFolder},
        [this](const QString& message) { reportError(message); });
    command(m_menus.Sysinfo, &TFormMain::SysinfoClick);
    command(m_menus.About, &TFormMain::AboutClick);
    command(m_menus.MakeLnk, &TFormMain::MakeLnkClick);
    command(m_menus.Vgmap, &TFormMain::VgmapClick);
}

void TFormMain::showMapItem() {
    const bool map = m_utilities->mapPresent();
    m_menus.N2->setVisible(map);
    m_menus.Vgmap->setVisible(map);
}

void TFormMain::SysinfoClick() {
    m_utilities->Sysinfo();
}

void TFormMain::AboutClick() {
    tools::TAboutBox box([this] { return m_utilities->aboutTexts(); },
                         {Pictures::cell(0), Pictures::programIcon(), Pictures::image(34)}, this);
    box.exec();
}

void TFormMain::MakeLnkClick() {
    tools::TfmMain dialog(
        m_utilities->shortcutMaker(tools::LauncherFolders::standard(), kLauncherIcon),
        {Pictures::cell(0), Pictures::cell(1), Pictures::cell(10)},
        [this](const QString& topic) { showHelp(topic); }, this);
    dialog.exec();
}

void TFormMain::VgmapClick() {
    m_utilities->Vgmap();
}

} // namespace app
