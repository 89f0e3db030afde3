#include "desktop_entry.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <algorithm>

namespace tools {
namespace {

constexpr QStringView kSuffix = u".desktop";

// Characters that make an argument of the Exec key need quotes.
bool reserved(QChar c) {
    static constexpr QStringView kReserved = u" \t\n\"'\\><~|&;$*?#()`";
    return kReserved.contains(c);
}

const char16_t* showModeWord(ShowMode mode) {
    switch (mode) {
    case ShowMode::Minimized:
        return u"minimized";
    case ShowMode::Maximized:
        return u"maximized";
    case ShowMode::Standard:
        break;
    }
    return u"normal";
}

} // namespace

QString escapeValue(const QString& value) {
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\')
            out += u"\\\\";
        else if (c == u'\n')
            out += u"\\n";
        else if (c == u'\r')
            out += u"\\r";
        else if (c == u'\t')
            out += u"\\t";
        else
            out += c;
    }
    // A reader drops the spaces around a value; escaped they stay.
    qsizetype lead = 0;
    while (lead < out.size() && out.at(lead) == u' ')
        ++lead;
    if (lead == out.size())
        return QStringLiteral("\\s").repeated(lead);
    qsizetype trail = 0;
    while (out.at(out.size() - 1 - trail) == u' ')
        ++trail;
    return QStringLiteral("\\s").repeated(lead) + out.mid(lead, out.size() - lead - trail) +
           QStringLiteral("\\s").repeated(trail);
}

QString execArgument(const QString& argument) {
    const bool quote = argument.isEmpty() || std::any_of(argument.cbegin(), argument.cend(), reserved);
    QString out;
    out.reserve(argument.size() + 8);
    for (const QChar c : argument) {
        // Inside quotes these four are escaped with a backslash; '%' is doubled everywhere.
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += u'\\';
        if (c == u'%')
            out += u'%';
        out += c;
    }
    if (quote)
        out = u'"' + out + u'"';
    // The value is a string of the key file too: its own escapes come on top of the quoting.
    return escapeValue(out);
}

QStringList splitArguments(const QString& arguments) {
    return QProcess::splitCommand(arguments);
}

QString launcherName(const QString& linkFile) {
    QString name = QFileInfo(linkFile).fileName();
    if (name.endsWith(kSuffix))
        name.chop(kSuffix.size());
    return name;
}

QByteArray desktopEntryText(const TLinkParameters& parameters) {
    QStringList exec;
    // GLib's launchers (GNOME, Xfce, Cinnamon) look the program up before they turn "%%" back into
    // "%", so they never find a program whose path holds a percent sign. Such a program is started
    // through env, which they do find; env runs it without a shell. A path with '=' or a leading
    // '-' would be read by env as a setting or an option, so it stays as it is.
    const QString& target = parameters.target;
    if (target.contains(u'%') && !target.contains(u'=') && !target.startsWith(u'-'))
        exec += QStringLiteral("env");
    exec += execArgument(target);
    for (const QString& argument : splitArguments(parameters.arguments))
        exec += execArgument(argument);

    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.4\n");
    text += u"Name=" + escapeValue(launcherName(parameters.linkFile)) + u'\n';
    text += u"Exec=" + exec.join(u' ') + u'\n';
    if (!parameters.workingFolder.isEmpty())
        text += u"Path=" + escapeValue(parameters.workingFolder) + u'\n';
    if (!parameters.icon.isEmpty())
        text += u"Icon=" + escapeValue(parameters.icon) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    // The format has no key for the size of the first window: the choice is kept for the program
    // under a key of its own, which desktops pass over.
    text +=
        QStringLiteral("X-Nomerix-Window=") + QString::fromUtf16(showModeWord(parameters.showMode)) + u'\n';
    return text.toUtf8();
}

bool CreateShellLink(const TLinkParameters& parameters) {
    QSaveFile file(parameters.linkFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = desktopEntryText(parameters);
    if (file.write(text) != text.size() || !file.commit())
        return false;
    // Whoever may read the entry may run it.
    QFile::Permissions permissions =
        QFile::permissions(parameters.linkFile) | QFile::ExeOwner | QFile::ExeUser;
    if (permissions & QFile::ReadGroup)
        permissions |= QFile::ExeGroup;
    if (permissions & QFile::ReadOther)
        permissions |= QFile::ExeOther;
    QFile::setPermissions(parameters.linkFile, permissions);
    return true;
}

} // namespace tools
