#pragma once

#include <QFlags>
#include <QString>
#include <QStringList>

#include <optional>

namespace store {

// Everything the program asks of or tells the operator in a box or a file dialog goes through
// this port: the window uses message boxes and file dialogs, tests answer from a script.
class OperatorPort {
public:
    enum class Icon { None, Information, Warning, Error, Question };
    enum Button { NoButton = 0, Ok = 0x1, Cancel = 0x2, Yes = 0x4, No = 0x8 };
    Q_DECLARE_FLAGS(Buttons, Button)

    struct FileDialog {
        QString title;
        QString folder;
        QString fileName;
        QStringList filters; // "Текстовые файлы (*.txt)"
        QString defaultSuffix;
        // The first filter lists only the files the user may run (Linux programs carry no
        // extension to filter by); the others list what their patterns say.
        bool executables = false;
    };
    struct FolderDialog {
        QString title;
        QString folder;
    };

    virtual ~OperatorPort() = default;

    // Shows a modal box and returns the button pressed (the default one when the box is closed).
    virtual Button message(const QString& text, const QString& caption, Icon icon, Buttons buttons = Ok,
                           Button defaultButton = Ok) = 0;
    virtual std::optional<QString> openFile(const FileDialog& dialog) = 0;
    // When filter is given, it is set to the index in dialog.filters of the filter the operator chose.
    virtual std::optional<QString> saveFile(const FileDialog& dialog, int* filter = nullptr) = 0;
    virtual std::optional<QString> chooseFolder(const FolderDialog& dialog) = 0;
    // Opens a document with the desktop's program for it (the result of an export); false when no
    // program could be started for it.
    virtual bool openDocument(const QString& path) = 0;

    // Shorthands for the common boxes.
    void inform(const QString& text, const QString& caption) { message(text, caption, Icon::Information); }
    void warn(const QString& text, const QString& caption) { message(text, caption, Icon::Warning); }
    void error(const QString& text, const QString& caption) { message(text, caption, Icon::Error); }
    // A question with OK and Cancel, Cancel the default; true for OK.
    bool confirm(const QString& text, const QString& caption) {
        return message(text, caption, Icon::Question, Buttons(Ok) | Cancel, Cancel) == Ok;
    }
};

Q_DECLARE_OPERATORS_FOR_FLAGS(OperatorPort::Buttons)

} // namespace store
