// What an operator meets at the window: keys that reach the fields, the street field's typing,
// hints and pictures, the copy from a read-only medium, a damaged directory file.
#include "support/typing.h"
#include "support/window_fixture.h"

#include "app/cd_copy.h"
#include "app/menu_pictures.h"
#include "search/ui/phone_list_dialog.h"
#include "search/ui/search_panel.h"
#include "store/database.h"
#include "store/query.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/mount.h>

namespace {

using Icon = store::OperatorPort::Icon;
using Button = store::OperatorPort::Button;

// Two numbers begin with 223 and two with 556, which is what the search tests count on: typing
// "556" leaves 2 rows. The second record's last field is a null QString.
std::vector<TestRecord> directory() {
    return {
        {u"2231111"_qs, u"Иванов Иван Иванович"_qs, u"ул."_qs, u"Ленина"_qs, u"12"_qs, u"5"_qs},
        {u"2232222"_qs, u"ООО \"Ромашка\""_qs, u"пр."_qs, u"Мира"_qs, u"7а"_qs, QString()},
        {u"5563333"_qs, u"Фёдорова Алёна"_qs, u"пер."_qs, u"Садовый"_qs, u"120к1"_qs, u"44"_qs},
        {u"5564444"_qs, u"Петров Пётр"_qs, u"ул."_qs, u"Садовая"_qs, u"3"_qs, u"1"_qs},
    };
}

// The window fixture over these four records. panel() dereferences searchPanel() with no null
// check.
struct Window : WindowFixture {
    Window()
        : WindowFixture(directory()) {}
    search::SearchPanel& panel() { return *w().searchPanel(); }
};

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// content.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Its ASSERTs return only from this helper on failure; the gtest failure is still recorded, and
// the calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// ---- Keys held by disabled items go on ----

TEST(DisabledItems, LeaveCtrlVAndCtrlAToTheSearchFields) {
    // Preview and Select All start disabled, yet their shortcuts must still reach the focused line
    // edit.
    Window s;
    ASSERT_FALSE(s.item(u"ppmPreview")->isEnabled());
    ASSERT_FALSE(s.item(u"ppmSelectAll")->isEnabled());

    // Ctrl+V pastes into the phone field, and the pasted number searches as typing does.
    QApplication::clipboard()->setText(u"556"_qs);
    QLineEdit* phone = s.panel().editNomerix();
    QTest::keyClick(phone, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(phone->text(), u"556"_qs);
    // "556" matches 5563333 and 5564444, so 2 rows remain, and no message box appears.
    EXPECT_EQ(s.w().qMain().recordCount(), 2);
    EXPECT_TRUE(s.port.boxes().isEmpty());

    // Ctrl+A selects the whole text of a field.
    QLineEdit* subscriber = s.panel().editMaster();
    typeText(subscriber, u"Петров"_qs);
    QTest::keyClick(subscriber, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(subscriber->selectedText(), u"Петров"_qs);
}

TEST(DisabledItems, PassTheKeyToTheNextItemHoldingIt) {
    Window s;
    // "Экспорт в TXT" of the grid's menu and "Экспорт в txt файл" of the main menu share Ctrl+F1;
    // the grid's item is disabled while the result is empty (as the key finds it, menu opened or not).
    QSignalSpy popup(s.item(u"Exsport"), &QAction::triggered);
    QSignalSpy main(s.item(u"txt1"), &QAction::triggered);
    // "999" matches no number, so the result is empty and the grid's export item is disabled.
    typeText(s.panel().editNomerix(), u"999"_qs);
    ASSERT_TRUE(s.w().qMain().isEmpty());
    // With the grid item disabled, Ctrl+F1 reaches only the main menu's txt1.
    QTest::keyClick(s.widget(u"DBGrid"), Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(popup.count(), 0);
    EXPECT_EQ(main.count(), 1);
    s.panel().editNomerix()->clear();
    s.w().BitBtnRefreshClick();
    ASSERT_FALSE(s.w().qMain().isEmpty());
    // Once rows are back, the grid's item takes the key and the main item's count stays at 1.
    QTest::keyClick(s.widget(u"DBGrid"), Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(popup.count(), 1);
    EXPECT_EQ(main.count(), 1);
}

// ---- Overwrite typing and the Insert toggle in all four text fields ----

TEST(SearchFields, TheStreetFieldOverwritesAndTogglesInsertLikeTheOthers) {
    // field gives the widget that receives the keys, and text reads its content back; for the
    // street field that is the combo box's currentText.
    struct Case {
        const char* name;
        std::function<QWidget*(search::SearchPanel&)> field;
        std::function<QString(search::SearchPanel&)> text;
    };
    const Case cases[] = {
        {"subscriber", [](search::SearchPanel& p) { return p.editMaster(); },
         [](search::SearchPanel& p) {
             return p.editMaster()->text();
         }},
        {"street", [](search::SearchPanel& p) { return p.editAdres(); },
         [](search::SearchPanel& p) {
             return p.editAdres()->currentText();
         }},
        {"house", [](search::SearchPanel& p) { return p.editDom(); },
         [](search::SearchPanel& p) {
             return p.editDom()->text();
         }},
    };
    // A new window for each case, so every field starts empty and in its initial overwrite mode.
    for (const Case& c : cases) {
        Window s;
        // Keys go where the focus is: the street field's combo box, not its inner line edit.
        QWidget* field = c.field(s.panel());
        typeText(field, u"Садовая"_qs);
        // Trace: "Садовая", then Home, then "Л" overwrites "С" to give "Ладовая". Insert switches
        // to inserting, so "К" gives "ЛКадовая". A second Insert switches back, so "у" replaces
        // "а" to give "ЛКудовая".
        QTest::keyClick(field, Qt::Key_Home);
        typeText(field, u"Л"_qs);
        EXPECT_EQ(c.text(s.panel()), u"Ладовая"_qs) << c.name; // overwrites
        QTest::keyClick(field, Qt::Key_Insert);
        typeText(field, u"К"_qs);
        EXPECT_EQ(c.text(s.panel()), u"ЛКадовая"_qs) << c.name; // inserts after Insert
        QTest::keyClick(field, Qt::Key_Insert);
        typeText(field, u"у"_qs);
        EXPECT_EQ(c.text(s.panel()), u"ЛКудовая"_qs) << c.name; // and overwrites again
    }
}

TEST(SearchFields, SwitchingStrictSearchOrBoldCaptionsNeverMovesTheFields) {
    Window s;
    // The window is shown and exposed so that the fields have real geometry to compare.
    s.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.w()));
    search::SearchPanel& p = s.panel();
    const QList<QWidget*> fields{p.editNomerix(), p.editMaster(), p.editAdres(), p.editDom(), p.editKv()};
    // Events are processed first so that pending layout changes apply before the geometry is read.
    const auto geometry = [&] {
        QApplication::processEvents();
        QList<QRect> out;
        for (QWidget* f : fields)
            out.append(f->geometry());
        return out;
    };
    // The baseline is taken in the starting (partial) search mode. Each later switch must leave
    // all five rectangles exactly the same.
    const QList<QRect> partial = geometry();
    s.w().PanelDblClick(); // strict
    EXPECT_EQ(geometry(), partial);
    s.w().ShowSimpleMode(); // captions no longer bold
    EXPECT_EQ(geometry(), partial);
    // The second double click leaves strict mode before the captions are switched back.
    s.w().PanelDblClick();
    s.w().ShowIncrementalMode();
    EXPECT_EQ(geometry(), partial);
}

// ---- Hints and pictures ----

TEST(Hints, TheContextItemsOfThePhoneFieldAndTheGridHaveTheirHints) {
    Window s;
    // Each context item's object name paired with the status tip it must carry.
    const std::pair<const char16_t*, QString> hints[] = {
        {u"FindOnSpis", u"Поиск по списку... \"Alt+S\""_qs},
        {u"FindPovtor", u"Найти повторы. \"Alt+P\""_qs},
        {u"NumbOfRec", u"Всего записей."_qs},
        {u"PopClp", u"Копировать в Clipboard."_qs},
    };
    for (const auto& [name, hint] : hints)
        EXPECT_EQ(s.item(name)->statusTip(), hint) << QString::fromUtf16(name).toStdString();
}

TEST(PhoneListDialog, HasItsPicturesAndNoMaximizeButton) {
    // The dialog is checked once with menu pictures off and once after PPMBitmapInMenuClick has
    // turned them on.
    for (const bool pictures : {false, true}) {
        Window s;
        if (pictures)
            s.w().PPMBitmapInMenuClick();
        bool seen = false;
        // Queued with zero delay, this lambda runs from inside the dialog's own event loop. seen
        // is read right after trigger() returns, so the check only counts if the dialog opened
        // during that call.
        QTimer::singleShot(0, &s.w(), [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<search::TFormSpis*>(top);
                if (!d || !d->isVisible())
                    continue;
                seen = true;
                // Icons are compared by their 16x16 pixel images.
                const auto image = [](const QIcon& icon) {
                    return icon.pixmap(16, 16).toImage();
                };
                auto* ok = d->findChild<QPushButton*>(u"SpisOk"_qs);
                auto* cancel = d->findChild<QPushButton*>(u"SpisCancel"_qs);
                EXPECT_FALSE(ok->icon().isNull());
                EXPECT_EQ(image(ok->icon()), image(app::Pictures::cell(0)));
                EXPECT_EQ(image(cancel->icon()), image(app::Pictures::cell(1)));
                // NFill is looked for in every menu of the dialog; the last match wins.
                QAction* fill = nullptr;
                for (QMenu* menu : d->findChildren<QMenu*>())
                    for (QAction* a : menu->actions())
                        if (a->objectName() == u"NFill"_qs)
                            fill = a;
                EXPECT_TRUE(fill);
                if (fill) {
                    // The fill item has an icon only when pictures are on.
                    EXPECT_EQ(fill->icon().isNull(), !pictures);
                    if (pictures) {
                        EXPECT_EQ(image(fill->icon()), image(app::Pictures::image(68)));
                    }
                }
                EXPECT_FALSE(d->windowFlags() & Qt::WindowMaximizeButtonHint);
                EXPECT_TRUE(d->windowFlags() & Qt::WindowMinimizeButtonHint);
                // Rejecting closes the dialog so that trigger() can return.
                d->reject();
                return;
            }
        });
        // Queued before the trigger so that the question shown before the list gets Cancel.
        s.port.answer(Button::Cancel); // "Редактировать список"
        s.w().item(u"FindOnSpis"_qs)->trigger();
        EXPECT_TRUE(seen);
    }
}

// ---- The copy from a read-only medium ----

struct CdSource {
    // Each source file holds "new " followed by its own name, so every copied file can be
    // recognised by its bytes.
    CdSource() {
        for (const QString& name : {u"nomerix.mdb"_qs, u"nomerix"_qs, u"Nomerix.hlp"_qs, u"logfile.txt"_qs})
            writeBytes(from() + name, "new " + name.toUtf8());
    }
    // Ends with '/', so file names append directly.
    QString from() const { return dir.path() + u'/'; }
    QTemporaryDir dir;
};

// Lists hidden and system files too, sorted by name with case counting: "Nomerix.hlp" sorts before
// "logfile.txt", and both come before the lower-case "nomerix" files.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(CdCopy, AFileThatCannotBeCopiedKeepsTheEarlierCopyAndIsNamed) {
    CdSource source;
    // With this file gone from the source, only Nomerix.hlp can fail.
    QFile::remove(source.from() + u"Nomerix.hlp"_qs); // the medium lacks it
    QTemporaryDir target;
    const QString folder = target.path();
    for (const QString& name : {u"nomerix.mdb"_qs, u"nomerix"_qs, u"Nomerix.hlp"_qs})
        writeBytes(folder + u'/' + name, "earlier " + name.toUtf8());

    ScriptedOperator port;
    // The first box gets Ok and the folder dialog gets the target folder. Later, box 0 is that
    // question and box 1 is the result.
    port.answer(Button::Ok);
    port.answerFolder(folder);
    app::CdCopy(port, source.from(), u"nomerix"_qs).run();

    // The failed file keeps its earlier content, while the other three are replaced.
    EXPECT_EQ(bytesOf(folder + u"/Nomerix.hlp"_qs), "earlier Nomerix.hlp");
    EXPECT_EQ(bytesOf(folder + u"/nomerix.mdb"_qs), "new nomerix.mdb");
    EXPECT_EQ(bytesOf(folder + u"/nomerix"_qs), "new nomerix");
    EXPECT_EQ(bytesOf(folder + u"/logfile.txt"_qs), "new logfile.txt");
    EXPECT_EQ(entries(folder),
              (QStringList{u"Nomerix.hlp"_qs, u"logfile.txt"_qs, u"nomerix"_qs, u"nomerix.mdb"_qs}));
    ASSERT_EQ(port.boxes().size(), 2);
    const ScriptedOperator::Box& box = port.boxes()[1];
    EXPECT_EQ(box.caption, u"Копирование файлов"_qs);
    EXPECT_EQ(box.icon, Icon::Error);
    EXPECT_TRUE(box.text.startsWith(u"Не все файлы скопированы в папку: "_qs + folder +
                                    u".\r\nНе скопированы:\r\nNomerix.hlp — не удалось прочитать файл ("_qs))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(u"\r\nПрежние файлы с этими именами в папке не изменены."_qs))
        << box.text.toStdString();
    // Files that were copied are not named in the error.
    EXPECT_FALSE(box.text.contains(u"nomerix.mdb"_qs));
}

// A small file system of its own, unmounted when done.
struct SmallDisk {
    // Mounts a tmpfs of the given size (for example "256k") over the temporary directory. mounted
    // stays false where mount fails, for example without the privilege.
    explicit SmallDisk(const char* size) {
        const QByteArray options = QByteArray("size=") + size;
        mounted =
            ::mount("tmpfs", dir.path().toLocal8Bit().constData(), "tmpfs", 0, options.constData()) == 0;
    }
    // The destructor body runs before the QTemporaryDir member is destroyed, so the unmount comes
    // before the directory is removed. MNT_DETACH lets the unmount go ahead even while the mount
    // is still in use.
    ~SmallDisk() {
        if (mounted)
            ::umount2(dir.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    QTemporaryDir dir;
    bool mounted = false;
};

TEST(CdCopy, AFullDiskKeepsTheEarlierDatabaseCopyAndSaysSo) {
    // A 256 KiB disk.
    SmallDisk disk("256k");
    if (!disk.mounted)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    CdSource source;
    // The source database is 1 MiB, four times the disk.
    writeBytes(source.from() + u"nomerix.mdb"_qs, QByteArray(1 << 20, 'd')); // four times the disk
    const QString folder = disk.dir.path();
    // The earlier database is written first, so a failed write must leave these bytes in place.
    writeBytes(folder + u"/nomerix.mdb"_qs, "earlier database");

    ScriptedOperator port;
    port.answer(Button::Ok);
    port.answerFolder(folder);
    app::CdCopy(port, source.from(), u"nomerix"_qs).run();

    EXPECT_EQ(bytesOf(folder + u"/nomerix.mdb"_qs), "earlier database");
    // The small files still fit and are replaced.
    EXPECT_EQ(bytesOf(folder + u"/nomerix"_qs), "new nomerix"); // the others fit
    EXPECT_EQ(entries(folder),
              (QStringList{u"Nomerix.hlp"_qs, u"logfile.txt"_qs, u"nomerix"_qs, u"nomerix.mdb"_qs}));
    ASSERT_EQ(port.boxes().size(), 2);
    EXPECT_EQ(port.boxes()[1].icon, Icon::Error);
    EXPECT_TRUE(
        port.boxes()[1].text.contains(u"\r\nНе скопированы:\r\nnomerix.mdb — не удалось записать файл ("_qs))
        << port.boxes()[1].text.toStdString();
    // A failed copy must not also report success.
    EXPECT_FALSE(port.boxes()[1].text.contains(u"Файлы скопированы"_qs));
}

// ---- A damaged or foreign directory file ----

struct DamagedStart {
    // The damage is applied before the bytes and modification time are recorded, so untouched()
    // compares the damaged file with its state after the window has used it. The members are built
    // in declaration order, so db exists before this body runs.
    explicit DamagedStart(const std::function<void(const QString& file)>& damage) {
        damage(db.file());
        before = bytesOf(db.file());
        modified = QFileInfo(db.file()).lastModified();
        options = testStartupOptions(db, port);
        window = std::make_unique<app::TFormMain>(options);
    }
    // True only when both the content and the modification time are unchanged.
    bool untouched() const {
        return bytesOf(db.file()) == before && QFileInfo(db.file()).lastModified() == modified;
    }
    TestDb db{directory()};
    ScriptedOperator port;
    app::StartupOptions options;
    std::unique_ptr<app::TFormMain> window;
    QByteArray before;
    QDateTime modified;
};

TEST(DamagedFile, ARussianMessageWithTheEnginesTextAndTheFileUntouched) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> damage;
        QString engineText;
    };
    const Case cases[] = {
        {"empty", [](const QString& f) { writeBytes(f, {}); }, u"В файле нет таблиц справочника."_qs},
        {"text", [](const QString& f) { writeBytes(f, QByteArray("Телефоны\r\n").repeated(500)); },
         u"Файл не является базой данных."_qs},
        {"another program's database",
         [](const QString& f) {
             sqlite3* raw = store::openDirectoryFile(f, false, false);
             // Dropping DBVER leaves a valid SQLite file without that table.
             sqlite3_exec(raw, "DROP TABLE DBVER", nullptr, nullptr, nullptr);
             sqlite3_close(raw);
         },
         u"В файле нет таблиц справочника."_qs},
        {"damaged pages",
         [](const QString& f) {
             QByteArray bytes = bytesOf(f);
             // Keeps the first 4096 bytes and overwrites every later byte with 0xA5.
             for (qsizetype i = 4096; i < bytes.size(); ++i)
                 bytes[i] = char(0xA5);
             writeBytes(f, bytes);
         },
         u"Файл базы данных повреждён."_qs},
    };
    for (const Case& c : cases) {
        DamagedStart s(c.damage);
        // The message begins with the file path and ends with the engine's sentence.
        const QString message = u"Файл "_qs + s.db.file() +
                                u" не является базой данных справочника или повреждён.\r\n"
                                u"Сообщение ядра базы данных: "_qs;
        ASSERT_EQ(s.port.boxes().size(), 1) << c.name << " " << s.port.texts().join(u" | "_qs).toStdString();
        EXPECT_EQ(s.port.boxes()[0].caption, u"Абонтека"_qs) << c.name;
        EXPECT_EQ(s.port.boxes()[0].icon, Icon::Error) << c.name;
        EXPECT_TRUE(s.port.boxes()[0].text.startsWith(message))
            << c.name << " " << s.port.boxes()[0].text.toStdString();
        // The engine's message is the Russian sentence; its English text stays out of the box.
        EXPECT_TRUE(s.port.boxes()[0].text.endsWith(c.engineText))
            << c.name << " " << s.port.boxes()[0].text.toStdString();
        // The path is removed first because it may hold Latin letters. After that, no run of three
        // or more Latin letters may remain, which keeps the engine's English text out.
        EXPECT_FALSE(QString(s.port.boxes()[0].text)
                         .remove(s.db.file())
                         .contains(QRegularExpression(u"[A-Za-z]{3,}"_qs)))
            << c.name << " " << s.port.boxes()[0].text.toStdString();
        // Connect stays enabled so that the operator can try again.
        EXPECT_TRUE(s.window->item(u"Connect"_qs)->isEnabled()) << c.name;

        s.port.clear();
        // The retry shows the same message, prefixed with the connection error line.
        s.window->ConnectClick();
        ASSERT_EQ(s.port.boxes().size(), 1) << c.name;
        EXPECT_TRUE(
            s.port.boxes()[0].text.startsWith(u"Ошибка при подключении к источнику данных!\r\n"_qs + message))
            << c.name << " " << s.port.boxes()[0].text.toStdString();
        // The window is destroyed before the check, so anything it wrote on closing would also be
        // caught.
        s.window.reset();
        EXPECT_TRUE(s.untouched()) << c.name;
    }
}

} // namespace
