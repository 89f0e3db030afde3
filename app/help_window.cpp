/*
 * Shows the help HTML in a browser inside a window of its own, which deletes itself when closed.
 * ensureFile finds or writes the help file in the program folder, falling back to the copy
 * compiled into the resources that builtInText reads. showFile loads the HTML, records the path as
 * the document URL, which source() reads back, and moves to the topic.
 */
#include "help_window.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace app {

QString HelpWindow::builtInText() {
    QFile file(QStringLiteral(":/help/Nomerix.hlp"));
    // If the resource cannot be read, the result is empty text.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString HelpWindow::ensureFile(const QString& programFolder) {
    const QDir folder(programFolder);
    // The name is matched case-insensitively, so an existing NOMERIX.HLP is used instead of
    // writing a second copy beside it.
    for (const QString& name : folder.entryList(QDir::Files))
        if (name.compare(fileName(), Qt::CaseInsensitive) == 0)
            return folder.filePath(name);
    QFile own(folder.filePath(fileName()));
    if (own.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QByteArray text = builtInText().toUtf8();
        // A short write removes the partial file, so no truncated help is left for a later
        // ensureFile to find.
        if (own.write(text) == text.size())
            return own.fileName();
        own.remove();
    }
    // When the folder cannot be written, the resource path itself is returned; QFile opens ":/"
    // paths from the resources, so showFile reads it like a file.
    return QStringLiteral(":/help/Nomerix.hlp");
}

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_browser(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(title());
    setAttribute(Qt::WA_DeleteOnClose);
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    m_browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(560, 480);
}

void HelpWindow::showFile(const QString& path, const QString& topic) {
    // The file is HTML whatever its extension says.
    QFile file(path);
    QString html;
    // A file that cannot be opened shows an empty page.
    if (file.open(QIODevice::ReadOnly))
        html = QString::fromUtf8(file.readAll());
    m_browser->setHtml(html);
    m_browser->document()->setMetaInformation(QTextDocument::DocumentUrl,
                                              QUrl::fromLocalFile(path).toString());
    // An empty topic goes to the start of the page (the contents); otherwise the browser scrolls
    // to that anchor.
    if (topic.isEmpty())
        m_browser->moveCursor(QTextCursor::Start);
    else
        m_browser->scrollToAnchor(topic);
    setWindowTitle(title());
}

QString HelpWindow::source() const {
    return m_browser->document()->metaInformation(QTextDocument::DocumentUrl);
}

} // namespace app
