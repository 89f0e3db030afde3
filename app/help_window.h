#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace app {

// The program's help: an HTML file "Nomerix.hlp" in the program folder, shown in its own
// window titled "Абонтека. Помощь." (exit finds the window by this title and closes it).
// Topics are anchors of the file, reached by their context strings ("export_import",
// "param_str"); no topic means the contents page.
class HelpWindow final : public QWidget {
    Q_OBJECT
public:
    static QString title() { return QStringLiteral("Абонтека. Помощь."); }
    static QString fileName() { return QStringLiteral("Nomerix.hlp"); }

    // The help file of the program folder, found whatever the letter case of its name. When
    // there is none, the program writes its own copy there; on a read-only medium it reads its
    // built-in copy instead.
    static QString ensureFile(const QString& programFolder);
    // The help text the program carries.
    static QString builtInText();

    explicit HelpWindow(QWidget* parent = nullptr);

    void showFile(const QString& path, const QString& topic = {});
    QString source() const;
    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser;
};

} // namespace app
