#pragma once

#include "map_launcher.h"
#include "shortcut_maker.h"
#include "system_information.h"

#include <functional>

namespace store {
class OperatorPort;
class Query;
} // namespace store

namespace tools {

class OsFunctions;

// The utilities of the help and command menus: system information, the About box's texts, the
// launcher maker and the city-map program. The window's handlers call one method each; the
// dialogs of the About box and the launcher maker take what they show from here.
class UtilityCommands final {
public:
    // qVspom is the auxiliary query of the window; reportError is the application's general error
    // report (a box with the error's text).
    UtilityCommands(store::Query& qVspom, store::OperatorPort& port, const OsFunctions& os,
                    ProgramFiles files, std::function<void(const QString&)> reportError);

    // System information: counts all rows of AB_DATA and shows the text in an information box
    // "Системная информация". When the count fails, the engine's message goes to the general error
    // report and no text is shown; returns whether the text was shown.
    bool Sysinfo();
    // The number of all rows of AB_DATA, read on the auxiliary query, which is closed again.
    // Throws store::EngineError.
    qint64 totalCount();

    // The About box's texts, read afresh for each showing.
    AboutTexts aboutTexts() const { return tools::aboutTexts(m_os, m_files.programFile); }

    // The launcher maker's logic for one showing of its dialog.
    ShortcutMaker shortcutMaker(const LauncherFolders& folders, const QString& iconSource) const;
    // The operating-system kind that names the launcher maker: the kinds name Windows versions
    // only, so on this system it is always -1 and the dialog keeps its own caption.
    static int operatingSystemKind() { return -1; }

    // The city-map program: whether the item is shown (decided once at start) and its start.
    bool mapPresent() const { return m_map.present(); }
    void Vgmap() const { m_map.start(); }

private:
    store::Query& m_qVspom;
    store::OperatorPort& m_port;
    const OsFunctions& m_os;
    ProgramFiles m_files;
    std::function<void(const QString&)> m_reportError;
    MapLauncher m_map;
};

} // namespace tools
