#include "stub_program.h"
#include "support/qt_printers.h"
#include "support/window_fixture.h"

#include "search/ui/search_panel.h"
#include "tools/program_version.h"
#include "tools/ui/about_box.h"
#include "tools/ui/shortcut_dialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Icon = store::OperatorPort::Icon;

std::vector<TestRecord> directory() {
    return {{u"2230001"_qs, u"Иванов И.И."_qs, u"ул"_qs, u"Ленина"_qs, u"1"_qs, u"2"_qs},
            {u"2230002"_qs, u"Петров П.П."_qs, u"ул"_qs, u"Мира"_qs, u"3"_qs, {}},
            {u"5560003"_qs, u"Сидоров С.С."_qs, {}, {}, {}, {}}};
}

// Runs a command whose dialog is modal: the dialog is driven once its loop runs.
template <typename Dialog> bool driveModal(QAction* item, const std::function<void(Dialog&)>& drive) {
    bool driven = false;
    QTimer::singleShot(0, item, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<Dialog*>(top);
            if (d && d->isVisible()) {
                driven = true;
                drive(*d);
                d->close();
                return;
            }
        }
    });
    item->trigger();
    return driven;
}

// Points the user's home and XDG folders at a temporary folder for the life of the object.
class TemporaryHome {
public:
    TemporaryHome() {
        for (const char* name : kNames)
            m_saved.append(qgetenv(name));
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(u".config"_qs).toUtf8());
        qputenv("XDG_DATA_HOME", m_dir.filePath(u".local/share"_qs).toUtf8());
    }
    ~TemporaryHome() {
        for (int i = 0; i < 3; ++i) {
            if (m_saved[i].isNull())
                qunsetenv(kNames[i]);
            else
                qputenv(kNames[i], m_saved[i]);
        }
    }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

private:
    static constexpr const char* kNames[3] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    QTemporaryDir m_dir;
    QList<QByteArray> m_saved;
};

// Ctrl+Y counts the whole table, not the result on the screen, and shows the text.
TEST(UtilitiesWindow, SystemInformationCountsTheWholeDirectory) {
    WindowFixture f(directory());
    f.w().searchPanel()->editNomerix()->setText(u"556"_qs);
    f.w().BitBtnFindClick();
    ASSERT_EQ(f.w().qMain().recordCount(), 1);
    f.port.clear();

    QTest::keyClick(f.widget<QTableView>(u"DBGrid"), Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(f.port.boxes().size(), 1);
    const auto& box = f.port.boxes()[0];
    EXPECT_EQ(box.caption, u"Системная информация"_qs);
    EXPECT_EQ(box.icon, Icon::Information);
    const QStringList lines = box.text.split(u"\r\n"_qs);
    EXPECT_EQ(lines.size(), 27) << box.text.toStdString();
    EXPECT_EQ(lines.value(7), u"Всего записей в таблице абонентов: 3 шт."_qs);
    EXPECT_EQ(lines.value(13), u"Файл справки: "_qs + f.w().programFolder() + u"Nomerix.hlp"_qs);
    // The program-folder line names the directory folder in use.
    EXPECT_EQ(lines.value(18), u"Текущая директория программы: "_qs + f.w().programFolder());
    EXPECT_EQ(f.w().qMain().recordCount(), 1);
}

// Ctrl+H shows the About box with the build's version of the program file and memory figures.
TEST(UtilitiesWindow, AboutShowsTheProgramsVersionAndMemory) {
    WindowFixture f(directory());
    // The program file of this run: the one file whose version the system knows.
    app::StartupOptions options = f.options;
    options.programFile = QCoreApplication::applicationFilePath();
    app::TFormMain window(options);
    window.FormShow();

    QString version, total;
    ASSERT_TRUE(driveModal<tools::TAboutBox>(window.item(u"About"_qs), [&](tools::TAboutBox& box) {
        version = box.findChild<QLabel*>(u"LabelVer"_qs)->text();
        total = box.findChild<QLabel*>(u"LabelTm"_qs)->text();
    }));
    EXPECT_EQ(version, QStringLiteral("Версия: ") + QString::fromLatin1(tools::kProgramVersion));
    EXPECT_EQ(version.count(u'.'), 3);
    EXPECT_TRUE(total.startsWith(u"Всего памяти: "_qs)) << total.toStdString();
    EXPECT_GT(total.section(u' ', 2, 2).toLongLong(), 0) << total.toStdString();
}

// Alt+F3: the dialog offers the session's folders; a launcher of the program goes into the
// applications menu with the program's picture, and the help button opens the switches' topic.
TEST(UtilitiesWindow, LauncherMakerWritesIntoTheApplicationsMenu) {
    const TemporaryHome home;
    WindowFixture f(directory());
    const QString applications = home.path(u".local/share/applications"_qs);
    QStringList offered;
    QString caption;
    bool helpShown = false;
    ASSERT_TRUE(driveModal<tools::TfmMain>(f.item(u"MakeLnk"), [&](tools::TfmMain& dialog) {
        caption = dialog.windowTitle();
        auto* folder = dialog.findChild<QComboBox*>(u"edLinkDirectory"_qs);
        for (int i = 0; i < folder->count(); ++i)
            offered.append(folder->itemText(i));
        QTest::mouseClick(dialog.findChild<QPushButton*>(u"ParHelp"_qs), Qt::LeftButton);
        // Help asked from the dialog is a window of the dialog, shown while it is open.
        helpShown = f.w().helpWindow() && f.w().helpWindow()->isVisible() &&
                    f.w().helpWindow()->parentWidget() == &dialog;
        folder->setCurrentIndex(2);
        QTest::mouseClick(dialog.findChild<QPushButton*>(u"BitBtnOk"_qs), Qt::LeftButton);
    }));
    EXPECT_EQ(caption, u"Создание ярлыка..."_qs);
    EXPECT_EQ(offered,
              (QStringList{home.path(u"Desktop"_qs), home.path(u".config/autostart"_qs), applications}));
    EXPECT_TRUE(helpShown);
    ASSERT_EQ(f.port.boxes().size(), 1);
    EXPECT_EQ(f.port.boxes()[0].text, u"Ярлык \"Абонтека\" помещен в папку:\r\n"_qs + applications);

    QFile entry(applications + u"/Абонтека.desktop"_qs);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    const QString icon = home.path(u".local/share/icons/hicolor/32x32/apps/abonteka.png"_qs);
    EXPECT_TRUE(text.contains(u"\nIcon="_qs + icon + u'\n')) << text.toStdString();
    QFile installed(icon), picture(u":/pictures/abonteka-32.png"_qs);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), picture.readAll());
}

// The map item and its separator are there only when the map program was there at start;
// each choice starts one more map process.
TEST(UtilitiesWindow, MapItemFollowsTheMapProgramAtStart) {
    WindowFixture f(directory());
    EXPECT_FALSE(f.item(u"Vgmap")->isVisible());
    EXPECT_FALSE(f.item(u"N2")->isVisible());

    QTemporaryDir records;
    ASSERT_TRUE(writeStubProgram(f.w().programFolder() + u"vmap"_qs, records.path()));
    // Noticed only at the next start.
    EXPECT_FALSE(f.item(u"Vgmap")->isVisible());
    app::TFormMain window(f.options);
    window.FormShow();
    EXPECT_TRUE(window.item(u"Vgmap"_qs)->isVisible());
    EXPECT_TRUE(window.item(u"N2"_qs)->isVisible());
    window.item(u"Vgmap"_qs)->trigger();
    window.item(u"Vgmap"_qs)->trigger();
    EXPECT_EQ(stubRuns(records.path(), 2).size(), 2);
    EXPECT_TRUE(f.port.boxes().isEmpty());
}

} // namespace
