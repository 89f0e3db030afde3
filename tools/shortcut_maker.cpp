/*
 * Backs a form that writes desktop launcher files. The static lists fill the form's choices;
 * chooseTarget and chooseDirectory ask the operator through the OperatorPort. accept checks the
 * fields and stops at the first problem with a warning through the port, turns the form into link
 * parameters, makes an offered folder and installs the program's icon when needed, then calls
 * CreateShellLink and reports the outcome. The target folders come from LauncherFolders, whose
 * standard() set lies under the user's own directories.
 */
#include "shortcut_maker.h"

#include "store/operator_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <array>
#include <utility>

namespace tools {
namespace {

const QString kAdvice = QStringLiteral("Совет");
const QString kMaking = QStringLiteral("Создание ярлыка");
const QString kIconName = QStringLiteral("abonteka.png");

// A character that would end a line of the entry or has no business in a file name or command.
bool controlCharacter(QChar c) {
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

bool sameFile(const QString& a, const QString& b) {
    // Canonical paths resolve links, but a missing first file has none, so both are then compared
    // by absolute path; an existing first file never matches a missing second one.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return ca.isEmpty() ? QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath()
                        : ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

LauncherFolders LauncherFolders::standard() {
    LauncherFolders folders;
    // Every folder is the current user's writable location; autostart and icons are built as
    // subfolders of the config and data locations.
    folders.desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    folders.autostart = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/autostart");
    folders.applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    folders.icons = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                    QStringLiteral("/icons/hicolor/32x32/apps");
    return folders;
}

ShortcutMaker::ShortcutMaker(store::OperatorPort& port, QString programFile, LauncherFolders folders,
                             QString iconSource, int osKind)
    : m_port(port)
    , m_programFile(std::move(programFile))
    , m_folders(std::move(folders))
    , m_iconSource(std::move(iconSource))
    , m_osKind(osKind) {}

QString ShortcutMaker::captionOf(int osKind) {
    // osKind indexes this table from 0; a value out of range, negative included, gives the plain
    // form caption. Example: 6 gives the caption ending "(OS - WinXP)".
    static constexpr std::array<const char16_t*, 7> kSystems{u"Win95", u"Win98",   u"Win98Se", u"WinMe",
                                                             u"WinNt", u"Win2000", u"WinXP"};
    if (osKind < 0 || osKind >= int(kSystems.size()))
        return QString::fromUtf16(kFormCaption);
    return QStringLiteral("Создание ярлыка (OS - ") + QString::fromUtf16(kSystems[osKind]) + u')';
}

QStringList ShortcutMaker::parameterChoices() {
    return {QStringLiteral("bm"), QStringLiteral("ed"), QStringLiteral("ed bm fn ms tr nl"),
            QStringLiteral("fn"), QStringLiteral("ms"), QStringLiteral("nl"),
            QStringLiteral("tr")};
}

QStringList ShortcutMaker::runAsChoices() {
    // The chosen index becomes the form's runAs, which parametersOf reads as 0 standard, 1
    // minimized, 2 maximized.
    return {QStringLiteral("стандартное"), QStringLiteral("свернутое"), QStringLiteral("развернутое")};
}

QString ShortcutMaker::defaultWorkDirectory() const {
    // The folder holding the program file, also the file dialog's start folder.
    return QFileInfo(m_programFile).absolutePath();
}

std::optional<QString> ShortcutMaker::chooseTarget() {
    store::OperatorPort::FileDialog dialog;
    dialog.folder = defaultWorkDirectory();
    dialog.filters = {QStringLiteral("Программы (*)"), QStringLiteral("Все файлы (*)")};
    dialog.executables = true;
    return m_port.openFile(dialog);
}

std::optional<QString> ShortcutMaker::chooseDirectory() {
    return m_port.chooseFolder({QStringLiteral("Выберите папку для ярлыка:"), QString()});
}

TLinkParameters ShortcutMaker::parametersOf(const ShortcutForm& form) const {
    TLinkParameters p;
    const QString& folder = form.linkDirectory;
    // Adds '/' only when the folder lacks one: "/home/u/Desktop" and "Map" give
    // "/home/u/Desktop/Map.desktop".
    p.linkFile = folder + (folder.endsWith(u'/') ? QString() : QStringLiteral("/")) + form.linkName +
                 QStringLiteral(".desktop");
    p.target = form.targetFileName;
    // Any runAs other than 1 or 2, out-of-range values included, gives Standard.
    p.showMode = form.runAs == 1   ? ShowMode::Minimized
                 : form.runAs == 2 ? ShowMode::Maximized
                                   : ShowMode::Standard;
    p.arguments = form.paramString;
    p.workingFolder = form.workDirectory;
    // Only a launcher of this program shows its picture: other programs bring none of their own.
    if (!m_iconSource.isEmpty() && sameFile(form.targetFileName, m_programFile))
        p.icon = m_folders.icons + u'/' + kIconName;
    return p;
}

QString ShortcutMaker::installIcon() const {
    QFile source(m_iconSource);
    // The icons folder is made first; a missing or unreadable source gives empty text, which
    // accept passes on as no icon.
    if (!QDir().mkpath(m_folders.icons) || !source.open(QIODevice::ReadOnly))
        return {};
    const QByteArray picture = source.readAll();
    const QString target = m_folders.icons + u'/' + kIconName;
    QFile current(target);
    // An identical picture already in place is kept, so it is not rewritten each time a launcher
    // is made.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == picture)
        return target;
    // QSaveFile replaces the target only on commit, so a failed write leaves any older icon as it
    // was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(picture) != picture.size() || !file.commit())
        return {};
    return target;
}

bool ShortcutMaker::refuseControlCharacters(const ShortcutForm& form) {
    // The labels name each field in the operator's warning; this order decides which field is
    // reported when several are bad.
    const std::array<std::pair<const char16_t*, const QString*>, 5> fields{{
        {u"Название ярлыка", &form.linkName},
        {u"Имя файла", &form.targetFileName},
        {u"Директория ярлыка", &form.linkDirectory},
        {u"Рабочий каталог", &form.workDirectory},
        {u"Параметры запуска", &form.paramString},
    }};
    for (const auto& [label, text] : fields) {
        // Only the first offending field is reported, then the check stops.
        if (std::any_of(text->cbegin(), text->cend(), controlCharacter)) {
            m_port.warn(QStringLiteral("Поле \"") + QString::fromUtf16(label) +
                            QStringLiteral("\" содержит перевод строки или другой управляющий символ.\r\n"
                                           "Уберите его и повторите!"),
                        kAdvice);
            return true;
        }
    }
    return false;
}

bool ShortcutMaker::accept(const ShortcutForm& form) {
    // Target, folder and name are checked in that order; whitespace alone counts as empty, and
    // each missing field gets its own warning and ends acceptance.
    if (form.targetFileName.trimmed().isEmpty()) {
        m_port.warn(QStringLiteral("Введите имя исполняемого файла!"), kAdvice);
        return false;
    }
    if (form.linkDirectory.trimmed().isEmpty()) {
        m_port.warn(QStringLiteral("Введите имя директории в которую\r\nбудет помещен ярлык!"), kAdvice);
        return false;
    }
    if (form.linkName.trimmed().isEmpty()) {
        m_port.warn(QStringLiteral("Введите имя ярлыка!"), kAdvice);
        return false;
    }
    if (refuseControlCharacters(form))
        return false;

    TLinkParameters parameters = parametersOf(form);
    // The offered folders may not exist yet in a new session; a typed folder must exist.
    if (m_folders.offered().contains(form.linkDirectory))
        QDir().mkpath(form.linkDirectory);
    // An icon is installed only when parametersOf chose one; a failed install leaves the icon
    // empty rather than naming a missing file.
    if (!parameters.icon.isEmpty())
        parameters.icon = installIcon();
    // CreateShellLink returns only a flag, so every failure gets the same message.
    if (!CreateShellLink(parameters)) {
        m_port.error(QStringLiteral("Почему-то ничего не вышло!"), kMaking);
        return false;
    }
    // The success message names the link and the folder exactly as the operator typed them.
    m_port.inform(QStringLiteral("Ярлык \"") + form.linkName + QStringLiteral("\" помещен в папку:\r\n") +
                      form.linkDirectory,
                  kMaking);
    return true;
}

} // namespace tools
