/*
 * Shows the store's operator questions with Qt widgets and turns the answers back into port
 * buttons or an optional path, empty when the operator cancels. Each box and dialog runs modally
 * inside a CursorPause, which lifts the application's override cursors before the modal loop and
 * puts them back in the same order when it goes out of scope.
 */
#include "widget_operator.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace app {
namespace {

QMessageBox::StandardButton standard(store::OperatorPort::Button b) {
    switch (b) {
    case store::OperatorPort::Ok:
        return QMessageBox::Ok;
    case store::OperatorPort::Cancel:
        return QMessageBox::Cancel;
    case store::OperatorPort::Yes:
        return QMessageBox::Yes;
    case store::OperatorPort::No:
        return QMessageBox::No;
    case store::OperatorPort::NoButton:
        break;
    }
    return QMessageBox::NoButton;
}

QString filterText(const store::OperatorPort::FileDialog& d) {
    return d.filters.join(QStringLiteral(";;"));
}

// Folder "/tmp" and name "a.txt" give "/tmp/a.txt"; when either is empty, the other one alone is
// the start path.
QString startPath(const store::OperatorPort::FileDialog& d) {
    if (d.folder.isEmpty())
        return d.fileName;
    return d.fileName.isEmpty() ? d.folder : d.folder + u'/' + d.fileName;
}

// While a box or a dialog is open the operator sees the ordinary cursor: the wait cursors set by
// the command that asks are taken off and put back afterwards.
class CursorPause final {
public:
    CursorPause() {
        // Override cursors form a stack: each pass takes the top one off, and prepending keeps the
        // bottom one first, so the destructor pushes them back bottom to top.
        while (const QCursor* c = QApplication::overrideCursor()) {
            m_saved.prepend(*c);
            QApplication::restoreOverrideCursor();
        }
    }
    ~CursorPause() {
        for (const QCursor& c : m_saved)
            QApplication::setOverrideCursor(c);
    }
    CursorPause(const CursorPause&) = delete;
    CursorPause& operator=(const CursorPause&) = delete;

private:
    QList<QCursor> m_saved;
};

} // namespace

store::OperatorPort::Button WidgetOperator::message(const QString& text, const QString& caption, Icon icon,
                                                    Buttons buttons, Button defaultButton) {
    QMessageBox box(m_parent);
    box.setWindowTitle(caption);
    // Texts break lines with CR LF; the box wants plain line feeds.
    // Boxes quote typed and imported values (a file's first line, a record): shown as typed,
    // never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    switch (icon) {
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::None:
        break;
    }
    QMessageBox::StandardButtons qtButtons;
    for (Button b : {Ok, Cancel, Yes, No})
        if (buttons.testFlag(b))
            qtButtons |= standard(b);
    box.setStandardButtons(qtButtons);
    box.setDefaultButton(standard(defaultButton));
    // Escape closes the box as Cancel only when Cancel is offered.
    if (buttons.testFlag(Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    // Made after the box is set up and before exec, so the wait cursors come back only when the
    // function returns.
    const CursorPause pause;
    const int result = box.exec();
    for (Button b : {Ok, Cancel, Yes, No})
        if (result == standard(b))
            return b;
    return defaultButton;
}

std::optional<QString> WidgetOperator::openFile(const FileDialog& dialog) {
    const CursorPause pause;
    QFileDialog box(m_parent, dialog.title, startPath(dialog), filterText(dialog));
    box.setAcceptMode(QFileDialog::AcceptOpen);
    box.setFileMode(QFileDialog::ExistingFile);
    // The first filter is treated as the programs' filter: while it is selected, the listing adds
    // QDir::Executable to the dialog's own filter, and each change of filter reapplies this.
    if (dialog.executables && !dialog.filters.isEmpty()) {
        // Programs are told by the right to run them, not by a name.
        const QDir::Filters all = box.filter();
        const QString programs = dialog.filters.front();
        const auto follow = [&box, all, programs](const QString& chosen) {
            box.setFilter(chosen == programs ? all | QDir::Executable : all);
        };
        QObject::connect(&box, &QFileDialog::filterSelected, &box, follow);
        // Applied once at the start, since filterSelected fires only on a change.
        follow(box.selectedNameFilter());
    }
    // A cancelled dialog, or an accepted one with no selection, gives nullopt.
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return std::nullopt;
    return box.selectedFiles().front();
}

std::optional<QString> WidgetOperator::saveFile(const FileDialog& dialog, int* filter) {
    const CursorPause pause;
    QFileDialog box(m_parent, dialog.title, startPath(dialog), filterText(dialog));
    box.setAcceptMode(QFileDialog::AcceptSave);
    box.setDefaultSuffix(dialog.defaultSuffix);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return std::nullopt;
    if (filter)
        *filter = int(dialog.filters.indexOf(box.selectedNameFilter()));
    return box.selectedFiles().front();
}

std::optional<QString> WidgetOperator::chooseFolder(const FolderDialog& dialog) {
    const CursorPause pause;
    const QString path = QFileDialog::getExistingDirectory(m_parent, dialog.title, dialog.folder);
    // getExistingDirectory gives an empty string on cancel, so empty is read as no choice.
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

bool WidgetOperator::openDocument(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace app
