/*
 * Tests the launcher maker that writes .desktop entries. The tests cover the first field values
 * and offered folders, and the order in which empty fields and control characters are refused.
 * They also cover failure on a folder that cannot be written, writing into a folder that does not
 * exist yet, replacing an entry of the same name, and quoting in the Exec key. Each written entry
 * is run through desktop-file-validate. The Exec checks also start the entry through gio, so a
 * stub program records the working folder and arguments it got. The scripted operator collects the
 * message boxes and answers the file and folder dialogs.
 */
#include "stub_program.h"
#include "support/qt_printers.h"
#include "support/scripted_operator.h"

#include "tools/desktop_entry.h"
#include "tools/shortcut_maker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Icon = store::OperatorPort::Icon;

QString readText(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as an empty text.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// desktop-file-validate's verdict: empty when the entry passes without errors or warnings.
QString validationProblems(const QString& entry) {
    // A missing validator is returned as a problem text, so the test fails rather than silently
    // skipping the check.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        return QStringLiteral("desktop-file-validate is missing (Debian desktop-file-utils)");
    QProcess p;
    p.start(validator, {entry});
    p.waitForFinished(30000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    // A nonzero exit, or the word error or warning in either output stream, counts as a problem.
    // The output itself is returned so the failed assertion shows it, or the exit code when there
    // was no output.
    if (p.exitCode() != 0 || out.contains(QStringLiteral("error")) || out.contains(QStringLiteral("warning")))
        return out.isEmpty() ? QStringLiteral("exit code %1").arg(p.exitCode()) : out;
    return {};
}

// Starts the entry as a desktop does, through GLib's launcher.
QString launch(const QString& entry) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        return QStringLiteral("gio is missing (Debian libglib2.0-bin)");
    QProcess p;
    p.start(gio, {QStringLiteral("launch"), entry});
    // A timeout or a nonzero exit returns standard error plus the exit code. An empty result means
    // gio accepted and started the entry, not that the program has finished.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError()) +
               QStringLiteral(" exit code %1").arg(p.exitCode());
    return {};
}

class ShortcutMakerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The program folder has a Cyrillic name, so non-ASCII characters reach the entry and its
        // Exec key.
        m_programFolder = m_dir.filePath(QStringLiteral("Абонтека"));
        ASSERT_TRUE(QDir().mkpath(m_programFolder));
        m_program = m_programFolder + QStringLiteral("/nomerix");
        m_records = m_dir.filePath(QStringLiteral("records"));
        ASSERT_TRUE(QDir().mkpath(m_records));
        ASSERT_TRUE(writeStubProgram(m_program, m_records));
        m_icon = m_dir.filePath(QStringLiteral("icon.png"));
        QFile icon(m_icon);
        ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
        // Any bytes will do here: the test only compares the copied picture with this file byte
        // for byte.
        icon.write("\x89PNG picture");
        icon.close();
        // Folders of a fresh session: none of them exists yet.
        m_folders.desktop = m_dir.filePath(QStringLiteral("home/Рабочий стол"));
        m_folders.autostart = m_dir.filePath(QStringLiteral("home/.config/autostart"));
        m_folders.applications = m_dir.filePath(QStringLiteral("home/.local/share/applications"));
        m_folders.icons = m_dir.filePath(QStringLiteral("home/.local/share/icons/hicolor/32x32/apps"));
        // The maker gets the port for its messages and dialogs, the program path behind
        // defaultTarget and defaultWorkDirectory, the launcher folders, and the picture it copies.
        m_maker = std::make_unique<tools::ShortcutMaker>(m_port, m_program, m_folders, m_icon);
    }

    // The fields as the dialog first shows them, with a folder.
    tools::ShortcutForm form(const QString& folder) const {
        // Built from the maker's own defaults, so each case changes only the field it checks.
        tools::ShortcutForm f;
        f.linkName = QString::fromUtf16(tools::ShortcutMaker::kDefaultName);
        f.targetFileName = m_maker->defaultTarget();
        f.linkDirectory = folder;
        f.paramString = QString::fromUtf16(tools::ShortcutMaker::kDefaultParameters);
        f.workDirectory = m_maker->defaultWorkDirectory();
        return f;
    }

    QTemporaryDir m_dir;
    QString m_programFolder, m_program, m_records, m_icon;
    tools::LauncherFolders m_folders;
    ScriptedOperator m_port;
    std::unique_ptr<tools::ShortcutMaker> m_maker;
};

TEST_F(ShortcutMakerTest, FirstFieldsAndTheOfferedFolders) {
    EXPECT_EQ(m_maker->defaultTarget(), m_program);
    EXPECT_EQ(m_maker->defaultWorkDirectory(), m_programFolder);
    // Three folders are offered. The icons folder is only where the picture is copied.
    EXPECT_EQ(m_maker->offeredFolders(),
              (QStringList{m_folders.desktop, m_folders.autostart, m_folders.applications}));
    EXPECT_EQ(m_maker->caption(), QStringLiteral("Создание ярлыка..."));
    // captionOf maps a number to a caption: 6 and 2 get their own captions, and 7 gets the plain
    // one that caption() also returns here.
    EXPECT_EQ(tools::ShortcutMaker::captionOf(6), QStringLiteral("Создание ярлыка (OS - WinXP)"));
    EXPECT_EQ(tools::ShortcutMaker::captionOf(2), QStringLiteral("Создание ярлыка (OS - Win98Se)"));
    EXPECT_EQ(tools::ShortcutMaker::captionOf(7), QStringLiteral("Создание ярлыка..."));
}

// The checks in their order; each refusal writes nothing and keeps the dialog open.
TEST_F(ShortcutMakerTest, RefusesEmptyFieldsAndControlCharactersInOrder) {
    const QString folder = m_dir.filePath(QStringLiteral("links"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString needFolder = QStringLiteral("Введите имя директории в которую\r\nбудет помещен ярлык!");
    const QString control = QStringLiteral("\" содержит перевод строки или другой управляющий символ.\r\n"
                                           "Уберите его и повторите!");
    struct Case {
        const char* what;
        std::function<void(tools::ShortcutForm&)> change;
        QString text;
    };
    // Each case starts from the full default form, so only the changed fields can cause the
    // refusal. The expected texts show which check comes first when two fields are bad.
    const std::vector<Case> cases{
        {"everything empty", [](tools::ShortcutForm& f) { f = {}; },
         QStringLiteral("Введите имя исполняемого файла!")},
        {"target of spaces", [](tools::ShortcutForm& f) { f.targetFileName = QStringLiteral("   "); },
         QStringLiteral("Введите имя исполняемого файла!")},
        {"folder empty", [](tools::ShortcutForm& f) { f.linkDirectory.clear(); }, needFolder},
        {"folder of spaces, name empty too",
         [](tools::ShortcutForm& f) {
             // A folder of only spaces counts as empty, and the folder is checked before the name,
             // so this case gives the folder message, not the name message.
             f.linkDirectory = QStringLiteral("  ");
             f.linkName.clear();
         },
         needFolder},
        {"name of spaces", [](tools::ShortcutForm& f) { f.linkName = QStringLiteral("   "); },
         QStringLiteral("Введите имя ярлыка!")},
        {"line break in the name",
         [](tools::ShortcutForm& f) { f.linkName = QStringLiteral("Абонтека\nExec=/bin/rm"); },
         QStringLiteral("Поле \"Название ярлыка") + control},
        {"carriage return in the target",
         [](tools::ShortcutForm& f) { f.targetFileName += QStringLiteral("\rx"); },
         QStringLiteral("Поле \"Имя файла") + control},
        {"escape character in the folder", [](tools::ShortcutForm& f) { f.linkDirectory += QChar(0x1B); },
         QStringLiteral("Поле \"Директория ярлыка") + control},
        {"line separator in the working folder",
         [](tools::ShortcutForm& f) { f.workDirectory += QChar(0x2028); },
         QStringLiteral("Поле \"Рабочий каталог") + control},
        {"tab in the switches", [](tools::ShortcutForm& f) { f.paramString = QStringLiteral("tr\ted"); },
         QStringLiteral("Поле \"Параметры запуска") + control},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The port is cleared so that each case expects exactly one box of its own.
        m_port.clear();
        tools::ShortcutForm f = form(folder);
        c.change(f);
        EXPECT_FALSE(m_maker->accept(f));
        ASSERT_EQ(m_port.boxes().size(), 1);
        EXPECT_EQ(m_port.boxes()[0].text, c.text);
        EXPECT_EQ(m_port.boxes()[0].caption, QStringLiteral("Совет"));
        EXPECT_EQ(m_port.boxes()[0].icon, Icon::Warning);
        // No file of any kind may appear after a refusal; if one does, the listing is printed.
        EXPECT_TRUE(QDir(folder).isEmpty()) << QDir(folder).entryList().join(u' ').toStdString();
    }
}

TEST_F(ShortcutMakerTest, FolderThatCannotBeWrittenKeepsTheDialogOpen) {
    const QString missing = m_dir.filePath(QStringLiteral("no such folder"));
    // A folder that does not exist and is not offered is not made. The maker shows an error box
    // and returns false.
    EXPECT_FALSE(m_maker->accept(form(missing)));
    ASSERT_EQ(m_port.boxes().size(), 1);
    EXPECT_EQ(m_port.boxes()[0].text, QStringLiteral("Почему-то ничего не вышло!"));
    EXPECT_EQ(m_port.boxes()[0].caption, QStringLiteral("Создание ярлыка"));
    EXPECT_EQ(m_port.boxes()[0].icon, Icon::Error);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// An offered folder that a fresh session lacks is made; the entry there is valid, carries the
// program's picture and the window choice, and a second launcher of the same name replaces it.
TEST_F(ShortcutMakerTest, WritesIntoAnOfferedFolderAndReplacesAnEntryOfTheSameName) {
    tools::ShortcutForm f = form(m_folders.autostart);
    // The spaces at both ends are kept: the file name keeps them, and the Name key writes each of
    // them as \s.
    f.linkName = QStringLiteral("  Абонтека ");
    // runAs 1 writes X-Nomerix-Window=minimized and runAs 2 writes maximized, as the two accepts
    // below show.
    f.runAs = 1;
    ASSERT_TRUE(m_maker->accept(f));
    ASSERT_EQ(m_port.boxes().size(), 1);
    EXPECT_EQ(m_port.boxes()[0].text,
              QStringLiteral("Ярлык \"  Абонтека \" помещен в папку:\r\n") + m_folders.autostart);
    EXPECT_EQ(m_port.boxes()[0].caption, QStringLiteral("Создание ярлыка"));
    EXPECT_EQ(m_port.boxes()[0].icon, Icon::Information);

    // The entry file is named after the link name as typed, plus .desktop.
    const QString entry = m_folders.autostart + QStringLiteral("/  Абонтека .desktop");
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(QFileInfo(entry).isExecutable());
    EXPECT_EQ(validationProblems(entry), QString());
    const QString icon = m_folders.icons + QStringLiteral("/abonteka.png");
    // The picture is copied into the icons folder as abonteka.png, and the Icon key points at that
    // copy.
    EXPECT_EQ(readText(icon), readText(m_icon));
    const QString text = readText(entry);
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=\\s\\sАбонтека\\s\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(u"\nIcon=" + icon + u'\n')) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nX-Nomerix-Window=minimized\n"))) << text.toStdString();

    // Another program in the same name, maximized: the entry is replaced whole, with no picture.
    const QString other = m_dir.filePath(QStringLiteral("other"));
    // The same record folder is reused, since no run is started in this test.
    ASSERT_TRUE(writeStubProgram(other, m_records));
    f.targetFileName = other;
    f.runAs = 2;
    ASSERT_TRUE(m_maker->accept(f));
    const QString replaced = readText(entry);
    // The Exec line ends with the default switches after the new program's path.
    EXPECT_TRUE(replaced.contains(u"\nExec=" + other + QStringLiteral(" tr ed bm fn ms nl\n")))
        << replaced.toStdString();
    // This looks for "Icon=" anywhere in the text, so any leftover line from the first entry would
    // also fail it.
    EXPECT_FALSE(replaced.contains(QStringLiteral("Icon="))) << replaced.toStdString();
    EXPECT_TRUE(replaced.contains(QStringLiteral("\nX-Nomerix-Window=maximized\n")));
    // Exactly one file, hidden ones included, so the replacement leaves no extra file beside the
    // entry.
    EXPECT_EQ(QDir(m_folders.autostart).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(validationProblems(entry), QString());
}

// Folders and switches with the characters the Exec key treats specially: every written entry
// passes the validator and, started through GLib, gives the program exactly those switches in
// exactly that working folder.
TEST_F(ShortcutMakerTest, EntriesStartTheProgramWithItsSwitchesInItsFolder) {
    struct Case {
        const char* what;
        QString folder;     // the program's folder (made under the temporary folder)
        QString parameters; // as typed
        QStringList arguments;
    };
    // Double quotes group words, and "" inside quotes gives one literal quote. Percent signs,
    // backslashes, $, backquotes, single quotes and shell characters reach the program as typed,
    // and empty switches give no arguments at all.
    const std::vector<Case> cases{
        {"the first switches in a folder with spaces",
         QStringLiteral("Мои программы/Абонтека 2"),
         QStringLiteral("tr ed bm fn ms nl"),
         {QStringLiteral("tr"), QStringLiteral("ed"), QStringLiteral("bm"), QStringLiteral("fn"),
          QStringLiteral("ms"), QStringLiteral("nl")}},
        {"percent, quote, backslash and dollar in the folder and the switches",
         QStringLiteral("a%b \"c\" d\\e $HOME `f` 'g' ;h&"),
         QStringLiteral("\"a b\" 100% %f \"\"\"q\"\"\" c\\d $HOME `x` 'y' *?#(~)<>|&;"),
         {QStringLiteral("a b"), QStringLiteral("100%"), QStringLiteral("%f"), QStringLiteral("\"q\""),
          QStringLiteral("c\\d"), QStringLiteral("$HOME"), QStringLiteral("`x`"), QStringLiteral("'y'"),
          QStringLiteral("*?#(~)<>|&;")}},
        {"no switches, a backslash at the end of the folder", QStringLiteral("end\\"), QString(), {}},
    };
    const QString links = m_dir.filePath(QStringLiteral("links with spaces"));
    ASSERT_TRUE(QDir().mkpath(links));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = m_dir.filePath(c.folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        // Each case gets its own record folder, so the single run it waits for is its own.
        const QString records = m_dir.filePath(QStringLiteral("records %1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(records));
        // The program name itself holds a space, double quotes and $x, so the target in the Exec
        // key must be quoted as well.
        const QString program = folder + QStringLiteral("/program \"1\" $x");
        ASSERT_TRUE(writeStubProgram(program, records));

        tools::ShortcutForm f = form(links);
        f.linkName = QStringLiteral("Абонтека %1").arg(n);
        f.targetFileName = program;
        f.workDirectory = folder;
        f.paramString = c.parameters;
        ASSERT_TRUE(m_maker->accept(f));
        // The path is built from the link name in the same way the maker names the file.
        const QString entry = links + u'/' + f.linkName + QStringLiteral(".desktop");
        EXPECT_EQ(validationProblems(entry), QString()) << readText(entry).toStdString();
        // gio starts the entry as a desktop would. The stub then writes its record, which stubRuns
        // waits for.
        ASSERT_EQ(launch(entry), QString()) << readText(entry).toStdString();
        const QList<StubRun> runs = stubRuns(records, 1);
        ASSERT_EQ(runs.size(), 1) << readText(entry).toStdString();
        // The stub records pwd -P, so the expected folder is compared in its canonical form with
        // links resolved.
        EXPECT_EQ(runs[0].folder, QFileInfo(folder).canonicalFilePath());
        EXPECT_EQ(runs[0].arguments, c.arguments) << readText(entry).toStdString();
    }
}

TEST_F(ShortcutMakerTest, FileAndFolderChoices) {
    // The scripted answer serves one file dialog. The second chooseTarget gets no answer and
    // returns nullopt, as on a cancel.
    m_port.answerFile(QStringLiteral("/opt/other/program"));
    EXPECT_EQ(m_maker->chooseTarget(), QStringLiteral("/opt/other/program"));
    ASSERT_EQ(m_port.fileDialogs.size(), 1);
    // The file dialog opens in the program folder, offers both filters and asks for executables.
    EXPECT_EQ(m_port.fileDialogs[0].folder, m_programFolder);
    EXPECT_EQ(m_port.fileDialogs[0].filters,
              (QStringList{QStringLiteral("Программы (*)"), QStringLiteral("Все файлы (*)")}));
    EXPECT_TRUE(m_port.fileDialogs[0].executables);
    EXPECT_EQ(m_maker->chooseTarget(), std::nullopt);

    m_port.answerFolder(QStringLiteral("/home/user/Ярлыки"));
    EXPECT_EQ(m_maker->chooseDirectory(), QStringLiteral("/home/user/Ярлыки"));
    EXPECT_EQ(m_maker->chooseDirectory(), std::nullopt);
    // Both folder dialogs are recorded, the unanswered one too.
    ASSERT_EQ(m_port.folderDialogs.size(), 2);
    EXPECT_EQ(m_port.folderDialogs[0].title, QStringLiteral("Выберите папку для ярлыка:"));
}

} // namespace
