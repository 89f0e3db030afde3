// The maintenance commands from the window's items and keys.
#include "shell_fixture.h"

#include "store/database.h"
#include "store/query.h"
#include "store/sql_text.h"
#include "support/small_disk.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Returns the text of the StatusPanel1 label, where the window leaves the short result of a
// command such as "Копия создана!".
QString status(ShellStart& s) {
    return s.widget<QLabel>(u"StatusPanel1")->text();
}

// The Backup item writes nomerix.bak into the database folder and names that path in exactly one
// message. Restoring from that copy after a row is deleted brings the row back, and the window
// stays connected to the restored file.
TEST(MaintenanceWindow, BackupAndRestoreFromTheItemsReconnectTheWindow) {
    ShellStart s;
    const QString bak = s.db.folder() + u"/nomerix.bak"_qs;
    ASSERT_TRUE(s.w().invoke(s.item(u"Backup")));
    EXPECT_TRUE(QFileInfo::exists(bak));
    EXPECT_EQ(s.port.texts(), QStringList{u"Копия: "_qs + bak});
    EXPECT_EQ(status(s), u"Копия создана!"_qs);
    EXPECT_TRUE(s.w().database().isConnected());
    EXPECT_EQ(s.w().qMain().recordCount(), 4);
    EXPECT_FALSE(s.w().BackupClick()); // the replace question, answered Cancel

    // The deletion makes the live file differ from the backup, so the restore has a visible
    // effect: the directory goes from 3 rows back to 4.
    s.w().database().execute(store::SqlText(u"DELETE * FROM AB_DATA WHERE TEL = \"2231111\""_qs),
                             store::Database::FailOnError);
    // Clearing the port drops the backup's message so that the next texts() check sees only the
    // restore's message.
    s.port.clear();
    ASSERT_TRUE(s.w().invoke(s.item(u"Repairfromcopy")));
    EXPECT_EQ(s.port.texts(), QStringList{u"База данных восстановлена по резервной копии!"_qs});
    // The backup stays; the replaced database is kept beside it.
    EXPECT_TRUE(QFileInfo::exists(bak));
    EXPECT_TRUE(QFileInfo::exists(s.db.folder() + u"/nomerix.before-restore.mdb"_qs));
    EXPECT_TRUE(s.w().database().isConnected());
    EXPECT_EQ(s.w().qMain().recordCount(), 4);
    // The window writes to the restored file.
    EXPECT_EQ(s.w().database().execute(store::SqlText(u"DELETE * FROM AB_DATA WHERE TEL = \"2231111\""_qs),
                                       store::Database::FailOnError),
              1);
    // The delete returning 1 and the table count falling from 4 to 3 show that the restored file
    // holds the row deleted before the restore, and that the window's connection writes to that
    // file.
    EXPECT_EQ(s.db.count(u"AB_DATA"_qs), 3);
}

// Ctrl+F3 on the grid compacts and Ctrl+F4 repairs, with no menu item involved. Compacting leaves
// no compact.mdb in the folder, and after each command the window still shows the four rows.
TEST(MaintenanceWindow, HiddenCompactAndRepairAnswerTheirKeys) {
    ShellStart s;
    QTest::keyClick(s.widget(u"DBGrid"), Qt::Key_F3, Qt::ControlModifier);
    EXPECT_EQ(s.port.texts(), QStringList{u"Упаковка завершена!"_qs});
    EXPECT_EQ(status(s), u"Упаковано!"_qs);
    EXPECT_FALSE(QFileInfo::exists(s.db.folder() + u"/compact.mdb"_qs));
    EXPECT_EQ(s.w().qMain().recordCount(), 4);
    // Without this clear, the repair check would also see the compact message.
    s.port.clear();
    QTest::keyClick(s.widget(u"DBGrid"), Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(s.port.texts(), QStringList{u"База восстановлена!"_qs});
    EXPECT_EQ(status(s), u"Восстановлено!"_qs);
    EXPECT_TRUE(s.w().database().isConnected());
    EXPECT_EQ(s.w().qMain().recordCount(), 4);
}

// The second ShellStart argument opens the database on read-only media. The Base menu is disabled,
// and Ctrl+F3 to Ctrl+F6 and the Backup item all do nothing: no message, no backup file, and the
// connection kept.
TEST(MaintenanceWindow, ReadOnlyMediaDisableTheDatabaseCommands) {
    ShellStart s({}, true);
    EXPECT_FALSE(s.item(u"Base")->isEnabled());
    s.port.clear(); // the start-up box about the read-only mode
    for (Qt::Key key : {Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6})
        QTest::keyClick(s.widget(u"DBGrid"), key, Qt::ControlModifier);
    EXPECT_FALSE(s.w().invoke(s.item(u"Backup")));
    // On failure, the message lists every unexpected text joined with "|".
    EXPECT_TRUE(s.port.texts().isEmpty()) << s.port.texts().join(u"|"_qs).toStdString();
    EXPECT_FALSE(QFileInfo::exists(s.db.folder() + u"/nomerix.bak"_qs));
    EXPECT_TRUE(s.w().database().isConnected());
}

} // namespace

// A full disk: the window still opens the directory and shows its rows, says that the disk is full
// and that editing is off, and edit mode cannot be switched on.
TEST(MaintenanceWindow, AFullDiskOpensTheDirectoryForReadingWithEditingOff) {
    // A 1 << 20 = 1048576-byte file system; the test is skipped where it cannot be mounted.
    SmallDisk disk(1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here";
    TestDb db(ShellStart::defaultRows());
    ASSERT_TRUE(QFile::copy(db.file(), disk.file("nomerix.mdb")));
    // The file is copied before the fill, so the database exists on the disk and no free space is
    // left.
    disk.fill();
    ScriptedOperator port;
    app::StartupOptions options = testStartupOptions(db, port);
    // The default options are pointed at the disk so that the window opens the copy there.
    options.programFolder = disk.path();
    options.programFile = disk.file("nomerix");
    app::TFormMain window(options);
    window.show();
    EXPECT_TRUE(window.database().isConnected());
    EXPECT_EQ(window.qMain().recordCount(), 4);
    // This assert guards last(), which needs a non-empty list.
    ASSERT_FALSE(port.boxes().isEmpty());
    EXPECT_EQ(port.boxes().last().text,
              u"На диске нет свободного места: справочник открыт только для чтения, "
              "изменение записей отключено. Освободите место на диске и подключите "
              "базу снова."_qs);
    // The EdMode item is both disabled and refuses invoke(), so edit mode stays off either way.
    EXPECT_FALSE(window.item(u"EdMode"_qs)->isEnabled());
    EXPECT_FALSE(window.invoke(window.item(u"EdMode"_qs)));
}
