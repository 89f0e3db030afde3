// The main window with its directory on the server (--server): the editor's save goes to the server
// and shows at once, the maintenance items say whose work the server's copies are, a lost server
// is told in the status bar.
#include "server_fixture.h"

#include "app/main_window.h"
#include "edit/ui/edit_dialog.h"
#include "store/query.h"
#include "support/scripted_operator.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

class ServerWindowTest : public ServerTest {
public:
    void SetUp() override {
        ServerTest::SetUp();
        sql("INSERT INTO ab_data (tel, fio, ul, dom, kv) VALUES ('2230001', 'Иванов И.И.', 'Ленина', '1', "
            "'2'),"
            " ('2230002', 'Петров П.П.', 'Мира', '3', NULL); INSERT INTO dbver VALUES (1, '13.12.2026')");
        // The replica is made by the window's start-up (main.cpp); here by the tool.
        ASSERT_EQ(runTool({QStringLiteral("sync"), uri(), replica()}).exitCode, 0);
        options.programFolder = path(QString()) + u'/';
        options.programFile = options.programFolder + QStringLiteral("nomerix");
        options.isReadOnlyMedia = [](const QString&) {
            return false;
        };
        options.acquireInstance = [] {
            return true;
        };
        options.port = &port;
        options.server = uri();
        window = std::make_unique<app::TFormMain>(options);
        window->show();
    }
    void TearDown() override { window.reset(); }
    QLabel* status() const { return window->findChild<QLabel*>(QStringLiteral("StatusServer")); }

    ScriptedOperator port;
    app::StartupOptions options;
    std::unique_ptr<app::TFormMain> window;
};

TEST_F(ServerWindowTest, TheEditorsSaveGoesToTheServerAndShowsAtOnce) {
    ASSERT_TRUE(window->invoke(window->item(QStringLiteral("EdMode"))));
    ASSERT_TRUE(window->qMain().moveTo(1));
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<edit::TFormEdit*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->findChild<QLineEdit*>(QStringLiteral("DBEditMaster"))
            ->setText(QStringLiteral("Петрова П.П."));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("BitBtnYes")), Qt::LeftButton);
    });
    ASSERT_TRUE(window->invoke(window->item(QStringLiteral("DataChange"))));
    EXPECT_TRUE(port.boxes().isEmpty()) << port.texts().join(u'\n').toStdString();
    EXPECT_EQ(serverRows("SELECT fio, ver FROM ab_data WHERE id = 2"),
              QStringList{QStringLiteral("Петрова П.П.\t2")});
    EXPECT_EQ(serverRows("SELECT vid_izm FROM ab_tizm ORDER BY kod"),
              (QStringList{QStringLiteral("OLDREC"), QStringLiteral("EDIT")}));
    EXPECT_EQ(window->qMain().text(QStringLiteral("FIO")), QStringLiteral("Петрова П.П."));
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());
}

TEST_F(ServerWindowTest, BackupRestoreAndRepairAreTheServerAdministrators) {
    for (const char16_t* name : {u"Backup", u"Repairfromcopy", u"Repair"}) {
        port.clear();
        window->invoke(window->item(QString::fromUtf16(name)));
        ASSERT_EQ(port.boxes().size(), 1) << QString::fromUtf16(name).toStdString();
        EXPECT_TRUE(port.boxes().first().text.contains(QStringLiteral("pg_dump")));
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("nomerix.bak"))));
}

TEST_F(ServerWindowTest, ALostServerIsToldInTheStatusBarAndAnotherStationsChangeArrives) {
    EXPECT_TRUE(status()->text().isEmpty()) << status()->text().toStdString();
    sql("INSERT INTO ab_data (tel, fio) VALUES ('2239999', 'Новиков')");
    QTRY_COMPARE_WITH_TIMEOUT(fileDirectory(replica()), serverDirectory(), 10'000);
    ASSERT_TRUE(cluster().stop());
    QTRY_VERIFY_WITH_TIMEOUT(status()->text().startsWith(QStringLiteral("Нет связи с сервером с ")), 10'000);
    ASSERT_TRUE(cluster().start());
    QTRY_VERIFY_WITH_TIMEOUT(status()->text().isEmpty(), 20'000);
}

} // namespace
