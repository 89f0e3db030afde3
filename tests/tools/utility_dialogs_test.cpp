/*
 * Tests drive the launcher-making dialog and the About box directly, without a main window. The
 * fixture builds a TfmMain over a ShortcutMaker whose folders all lie in a fresh temporary folder,
 * with a ScriptedOperator port that records message boxes and answers the folder and file browsers
 * with scripted values. A help callback collects the asked topics into helpTopics. Tests find
 * widgets by object name and click them with QTest. The About test counts calls of its text
 * provider to show when the texts are read.
 */
#include "support/qt_printers.h"
#include "support/scripted_operator.h"

#include "tools/ui/about_box.h"
#include "tools/ui/shortcut_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Icon = store::OperatorPort::Icon;

// Members are destroyed in reverse order, so the dialog goes first and its help lambda, which
// captures this and appends to helpTopics, cannot outlive the list it writes to.
struct ShortcutDialogFixture : ::testing::Test {
    ShortcutDialogFixture() {
        program = dir.filePath(QStringLiteral("Абонтека/nomerix"));
        // Only the program's folder is created, not the program file, so the working folder the
        // dialog shows names a folder that exists.
        QDir().mkpath(QFileInfo(program).path());
        folders.desktop = dir.filePath(QStringLiteral("Desktop"));
        folders.autostart = dir.filePath(QStringLiteral(".config/autostart"));
        folders.applications = dir.filePath(QStringLiteral(".local/share/applications"));
        folders.icons = dir.filePath(QStringLiteral(".local/share/icons/hicolor/32x32/apps"));
        dialog = std::make_unique<tools::TfmMain>(tools::ShortcutMaker(port, program, folders, QString()),
                                                  tools::DialogGlyphs{},
                                                  [this](const QString& topic) { helpTopics.append(topic); });
        // The dialog is shown so that the isVisible checks after OK and the focus test have a
        // visible window to work with.
        dialog->show();
    }
    // A missing name is reported as a test failure that names it, but null is still returned to
    // the caller.
    template <typename T> T* child(const char16_t* name) {
        T* w = dialog->findChild<T*>(QString::fromUtf16(name));
        EXPECT_TRUE(w) << QString::fromUtf16(name).toStdString();
        return w;
    }
    void click(const char16_t* button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    QComboBox* folder() { return child<QComboBox>(u"edLinkDirectory"); }

    QTemporaryDir dir;
    QString program;
    tools::LauncherFolders folders;
    ScriptedOperator port;
    QStringList helpTopics;
    std::unique_ptr<tools::TfmMain> dialog;
};

TEST_F(ShortcutDialogFixture, OpensWithTheProgramTheOfferedFoldersAndAnEmptyFolderText) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Создание ярлыка..."));
    EXPECT_EQ(child<QLineEdit>(u"edLinkName")->text(), QStringLiteral("Абонтека"));
    EXPECT_EQ(child<QLineEdit>(u"edTargetFileName")->text(), program);
    EXPECT_EQ(child<QLineEdit>(u"edWorkDirectory")->text(), QFileInfo(program).path());
    QStringList offered;
    for (int i = 0; i < folder()->count(); ++i)
        offered.append(folder()->itemText(i));
    EXPECT_EQ(offered, (QStringList{folders.desktop, folders.autostart, folders.applications}));
    // Three folders are offered, yet the edit text starts empty; the first OK in the next test
    // relies on this to get the hint box.
    EXPECT_EQ(folder()->currentText(), QString());
    auto* runAs = child<QComboBox>(u"cbRunAs");
    ASSERT_EQ(runAs->count(), 3);
    EXPECT_EQ(runAs->currentText(), QStringLiteral("стандартное"));
    EXPECT_EQ(runAs->itemText(2), QStringLiteral("развернутое"));
    auto* parameters = child<QComboBox>(u"edParamString");
    EXPECT_EQ(parameters->currentText(), QStringLiteral("tr ed bm fn ms nl"));
    ASSERT_EQ(parameters->count(), 7);
    EXPECT_EQ(parameters->itemText(2), QStringLiteral("ed bm fn ms tr nl"));
    EXPECT_EQ(child<QLabel>(u"Lb3")->text(), QStringLiteral("Параметры запуска "));
    EXPECT_EQ(child<QPushButton>(u"ParHelp")->toolTip(), QStringLiteral("Справка по параметрам..."));

    // The help button passes the topic "param_str" to the callback given at construction.
    click(u"ParHelp");
    EXPECT_EQ(helpTopics, QStringList{QStringLiteral("param_str")});
}

// OK at once asks for the folder and keeps the dialog open; a cancelled folder browser keeps the
// typed text; a chosen folder and window kind then give a launcher and close the dialog.
TEST_F(ShortcutDialogFixture, OkChecksThenWritesAndCloses) {
    click(u"BitBtnOk");
    ASSERT_EQ(port.boxes().size(), 1);
    EXPECT_EQ(port.boxes()[0].text,
              QStringLiteral("Введите имя директории в которую\r\nбудет помещен ярлык!"));
    EXPECT_EQ(port.boxes()[0].caption, QStringLiteral("Совет"));
    EXPECT_TRUE(dialog->isVisible());

    folder()->setEditText(QStringLiteral("/typed"));
    // No folder answer is scripted yet, so the browser counts as cancelled and the typed "/typed"
    // must survive.
    click(u"SpBtnDir");
    EXPECT_EQ(folder()->currentText(), QStringLiteral("/typed"));
    port.answerFolder(folders.desktop);
    click(u"SpBtnDir");
    EXPECT_EQ(folder()->currentText(), folders.desktop);

    // The scripted file answer replaces the target shown in the dialog.
    port.answerFile(QStringLiteral("/usr/bin/true"));
    click(u"SpBtnNameF");
    EXPECT_EQ(child<QLineEdit>(u"edTargetFileName")->text(), QStringLiteral("/usr/bin/true"));

    // Index 1 of the window list is the minimized choice, matching ShowMode's order, as the
    // X-Nomerix-Window line checked below confirms.
    child<QComboBox>(u"cbRunAs")->setCurrentIndex(1);
    click(u"BitBtnOk");
    ASSERT_EQ(port.boxes().size(), 2);
    EXPECT_EQ(port.boxes()[1].icon, Icon::Information);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const QString entry = folders.desktop + QStringLiteral("/Абонтека.desktop");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // "/usr/bin/true" holds no reserved character, so it is written without quotes, followed by
    // the default switches.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=/usr/bin/true tr ed bm fn ms nl\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nX-Nomerix-Window=minimized\n"))) << text.toStdString();
}

TEST_F(ShortcutDialogFixture, AFieldWithTheFocusIsTinted) {
    // Focus goes only to an active window; QTRY_VERIFY waits until the focus events have been
    // delivered before the colours are read.
    dialog->activateWindow();
    auto* name = child<QLineEdit>(u"edLinkName");
    auto* parameters = child<QComboBox>(u"edParamString");
    name->setFocus();
    QTRY_VERIFY(name->hasFocus());
    EXPECT_EQ(name->palette().color(QPalette::Base), QColor(247, 243, 235));
    parameters->setFocus();
    QTRY_VERIFY(parameters->hasFocus());
    // Losing focus returns the base colour to white, so only one field is tinted at a time.
    EXPECT_EQ(name->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(parameters->palette().color(QPalette::Base), QColor(247, 243, 235));
}

TEST(AboutBox, ReadsItsTextsAtEveryShowing) {
    int shown = 0;
    tools::TAboutBox box(
        [&shown] {
            ++shown;
            // The shift binds tighter than the OR: 8 << 30 is 8589934592, and OR with shown gives
            // 8589934593 on the first show and 8589934594 on the second.
            return tools::AboutTexts{QStringLiteral("Всего памяти: %1 байт").arg(Q_INT64_C(8) << 30 | shown),
                                     QStringLiteral("Доступно памяти: 1 байт"),
                                     QStringLiteral("Версия: 1.0.0.0")};
        },
        {});
    box.show();
    auto* total = box.findChild<QLabel*>(QStringLiteral("LabelTm"));
    ASSERT_TRUE(total);
    EXPECT_EQ(total->text(), QStringLiteral("Всего памяти: 8589934593 байт"));
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("LabelVer"))->text(), QStringLiteral("Версия: 1.0.0.0"));
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("Labelcomment"))->text(),
              QStringLiteral("Абонтека г.Вельграда\nДля Linux"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("О программе"));

    QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("fsBitBtnOk")), Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
    box.show();
    // A count of two after two shows means the provider runs on each show and not at construction.
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(total->text(), QStringLiteral("Всего памяти: 8589934594 байт"));
}

} // namespace
