#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tools {

// The window a launcher asks for: the three choices of the launcher maker, in the order of its list.
enum class ShowMode : unsigned char { Standard = 0, Minimized = 1, Maximized = 2 };

// What the launcher maker hands to the writer of a launcher.
struct TLinkParameters {
    QString linkFile; // the full name of the file to write, ending in ".desktop"
    QString target;   // the program the launcher starts
    ShowMode showMode = ShowMode::Standard;
    QString arguments;     // the start switches as one command line ("tr ed", "\"a b\" c")
    QString workingFolder; // the folder the program starts in
    QString icon;          // the picture of the launcher (a file path); empty for none
};

// The Exec key's rules (freedesktop Desktop Entry Specification): one argument as it appears in the
// key's value, quoted when it holds a reserved character, with '%' doubled and the string escapes of
// the key file applied.
QString execArgument(const QString& argument);
// The switches of a command line: spaces separate them, double quotes keep spaces inside one, and
// three double quotes stand for one literal quote (the rule of QProcess::splitCommand).
QStringList splitArguments(const QString& arguments);
// A value of a string key with the key file's escapes (backslash, line breaks, tabs, leading and
// trailing spaces).
QString escapeValue(const QString& value);

// The name a launcher shows: its file name without the ".desktop" ending.
QString launcherName(const QString& linkFile);
// The whole entry: a [Desktop Entry] group of an application with Name, Exec, Path and Icon and the
// window choice.
QByteArray desktopEntryText(const TLinkParameters& parameters);

// Writes the launcher through a temporary file renamed into place, replacing an entry of the same
// name, and makes it executable (desktops only start launchers they are allowed to run). True
// exactly when the file is in place.
bool CreateShellLink(const TLinkParameters& parameters);

} // namespace tools
