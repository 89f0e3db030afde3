#pragma once

#include "desktop_entry.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace store {
class OperatorPort;
}

namespace tools {

// The folders the launcher maker offers and the one it installs the program's picture into.
struct LauncherFolders {
    QString desktop;      // the desktop
    QString autostart;    // programs started with the session
    QString applications; // the applications menu
    QString icons;        // the user's icon theme folder for 32 x 32 application pictures

    // The folders of the user's session (XDG base directories).
    static LauncherFolders standard();
    // The folders of the list, in its order: desktop, autostart, applications menu.
    QStringList offered() const { return {desktop, autostart, applications}; }
};

// The fields of the launcher maker's dialog as they stand when OK is pressed.
struct ShortcutForm {
    QString linkName;
    QString targetFileName;
    QString linkDirectory;
    int runAs = 0; // the index chosen in the window list
    QString paramString;
    QString workDirectory;
};

// The launcher maker without its window: the first contents of the fields, the file and folder
// choices, and the checks and the writing behind OK. It speaks to the operator through the port.
class ShortcutMaker final {
public:
    // osKind is the operating-system kind that names the dialog (-1 for none); iconSource is the
    // program's picture (a file or resource path) installed for launchers of the program itself.
    ShortcutMaker(store::OperatorPort& port, QString programFile, LauncherFolders folders, QString iconSource,
                  int osKind = -1);

    static constexpr const char16_t* kFormCaption = u"Создание ярлыка...";
    static constexpr const char16_t* kDefaultName = u"Абонтека";
    static constexpr const char16_t* kDefaultParameters = u"tr ed bm fn ms nl";
    // The caption of an operating-system kind; the form's own caption for -1 and unknown kinds.
    static QString captionOf(int osKind);
    // The ready-made parameter lines of the list, sorted.
    static QStringList parameterChoices();
    // The window choices in the order of the list.
    static QStringList runAsChoices();

    QString caption() const { return captionOf(m_osKind); }
    // The program file, then its folder without the trailing slash.
    const QString& defaultTarget() const { return m_programFile; }
    QString defaultWorkDirectory() const;
    QStringList offeredFolders() const { return m_folders.offered(); }

    // The program file chosen in the open dialog, started in the program folder.
    std::optional<QString> chooseTarget();
    // The folder chosen in the folder browser.
    std::optional<QString> chooseDirectory();

    // OK: checks the fields, writes the launcher and tells the operator the outcome. True when the
    // launcher was written and the dialog closes; false leaves the dialog open for a correction.
    bool accept(const ShortcutForm& form);

    // The launcher the form describes (the link file name, the picture), as it will be written.
    TLinkParameters parametersOf(const ShortcutForm& form) const;

private:
    // Installs the program's picture into the icon folder; the installed file, or empty.
    QString installIcon() const;
    bool refuseControlCharacters(const ShortcutForm& form);

    store::OperatorPort& m_port;
    QString m_programFile;
    LauncherFolders m_folders;
    QString m_iconSource;
    int m_osKind;
};

} // namespace tools
