/*
 * Tests that starting the main window in a folder whose directory file is in an old format offers
 * a conversion, and checks what follows: the message boxes, the progress box, whether the database
 * is connected, and the bytes of the files. OldDirectory copies a fixture into a temporary folder
 * and builds startup options that point the window at it. Message boxes go through a scripted
 * operator port. Because the window asks and converts while it is being built, answers must be
 * scripted and ProgressBoxes created before start(). SHA-256 digests show whether the file bytes
 * stayed unchanged.
 */
#include "jet_fixture.h"
#include "support/scripted_operator.h"

#include "app/main_window.h"
#include "store/database.h"
#include "store/query.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QEvent>
#include <QFileInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace jetfixture;

namespace {

using Icon = store::OperatorPort::Icon;

// The program started in a folder whose nomerix.mdb is a copy of an old-format fixture.
struct OldDirectory {
    // The fixture's bytes are written first, then the options point at the folder. The read-only
    // check answers cd for any path, so true stands for running from a CD, and the instance check
    // always succeeds.
    explicit OldDirectory(const char* fixtureName, bool cd = false) {
        writeAll(file(), readAll(fixture(fixtureName)));
        options.programFolder = dir.path();
        options.programFile = dir.filePath(QStringLiteral("nomerix"));
        options.isReadOnlyMedia = [cd](const QString&) {
            return cd;
        };
        options.acquireInstance = [] {
            return true;
        };
        // The options keep the address of this member port, so the window must be started through
        // this same object, which owns both.
        options.port = &port;
    }
    QString file() const { return dir.filePath(QStringLiteral("nomerix.mdb")); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The whole startup exchange (question, progress, result box) happens inside this call, before
    // it returns.
    app::TFormMain& start() {
        window = std::make_unique<app::TFormMain>(options);
        window->show();
        return *window;
    }

    // Members are destroyed in reverse order, so the window goes first, before the port it points
    // to and the folder it has open.
    QTemporaryDir dir;
    ScriptedOperator port;
    app::StartupOptions options;
    std::unique_ptr<app::TFormMain> window;
};

// Records the progress boxes shown while the program starts: their titles, and the value and the
// maximum of the last one when it was hidden.
class ProgressBoxes final : public QObject {
public:
    // The filter is installed on the application, so it also sees dialogs created inside the
    // window's constructor. The destructor removes it, so it never outlives this object.
    ProgressBoxes() { qApp->installEventFilter(this); }
    ~ProgressBoxes() override { qApp->removeEventFilter(this); }
    QStringList titles;
    // Stays -1 if no progress box was hidden.
    int last = -1; // the value when the box was hidden
    int maximum = -1;

protected:
    // Only QProgressDialog objects are recorded. Returning false lets every event carry on as
    // usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QProgressDialog*>(watched);
        if (box && event->type() == QEvent::Show)
            titles.append(box->windowTitle());
        if (box && event->type() == QEvent::Hide) {
            last = box->value();
            maximum = box->maximum();
        }
        return false;
    }
};

QByteArray digest(const QString& path) {
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

TEST(MigrationWindow, AnOldDirectoryIsConvertedWhenTheOperatorAgreesAndThenOpened) {
    OldDirectory old("directory-jet4.mdb");
    const QByteArray original = digest(old.file());
    // Answers the conversion question with Ok before the window is built.
    old.port.answer(store::OperatorPort::Ok);
    ProgressBoxes boxes;
    app::TFormMain& w = old.start();

    // Before the window is shown, a progress box of its own is on the screen and reaches the end.
    EXPECT_EQ(boxes.titles, QStringList{QStringLiteral("Преобразование справочника")});
    EXPECT_EQ(boxes.last, boxes.maximum);
    EXPECT_GT(boxes.maximum, 0);

    // Checked before indexing, so a missing box fails the test instead of reading out of range.
    ASSERT_GE(old.port.boxes().size(), 2);
    const ScriptedOperator::Box& question = old.port.boxes()[0];
    EXPECT_EQ(question.text,
              QStringLiteral("Справочник %1 в формате прежней версии (Jet 4 (Access 2000–2003)).\r\n"
                             "Преобразовать его в формат этой программы? Исходный файл останется "
                             "рядом под именем nomerix.jet.mdb.")
                  .arg(old.file()));
    EXPECT_EQ(question.caption, QStringLiteral("Преобразование справочника"));
    EXPECT_EQ(question.icon, Icon::Question);
    EXPECT_EQ(question.defaultButton, store::OperatorPort::Cancel);
    EXPECT_EQ(old.port.boxes()[1].text,
              QStringLiteral("Справочник преобразован: записей 2000, записей таблицы изменений "
                             "13, версия 15.09.2006.\r\nИсходный файл сохранён под именем "
                             "nomerix.jet.mdb."));
    EXPECT_EQ(old.port.boxes()[1].icon, Icon::Information);
    // Exactly the question and the result, with every text printed if there were more.
    EXPECT_EQ(old.port.boxes().size(), 2) << old.port.texts().join(u'\n').toStdString();

    // The window opened the converted directory.
    EXPECT_TRUE(w.database().isConnected());
    w.qMain().last();
    EXPECT_EQ(w.qMain().recordCount(), 2000);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Абонтека г.Вельграда (база данных от 15.09.2006)"));
    // The conversion moved the window's progress bar over all rows of the three tables.
    ASSERT_TRUE(w.progressBar());
    // 2000 records and 13 change rows, as in the result message, plus 3 rows of the third table,
    // making 2016.
    EXPECT_EQ(w.progressBar()->maximum(), 2000 + 13 + 3);
    // The converted file replaced the original, which was moved aside under the new name with its
    // bytes unchanged.
    EXPECT_EQ(digest(old.path("nomerix.jet.mdb")), original);
}

TEST(MigrationWindow, NoLeavesEveryFileAsItWasAndRefusesTheFileAsBefore) {
    OldDirectory old("directory-ace12-v2007.accdb");
    const QByteArray original = digest(old.file());
    // Cancel declines the conversion, and the file then goes through the usual check and is
    // rejected.
    old.port.answer(store::OperatorPort::Cancel);
    app::TFormMain& w = old.start();

    ASSERT_EQ(old.port.boxes().size(), 2) << old.port.texts().join(u'\n').toStdString();
    EXPECT_TRUE(old.port.boxes()[0].text.contains(QStringLiteral("ACE (Access 2007 и новее)")));
    // Today's refusal of a file that is not a directory database.
    EXPECT_TRUE(old.port.boxes()[1].text.contains(QStringLiteral("не является базой данных справочника")))
        << old.port.boxes()[1].text.toStdString();
    EXPECT_FALSE(w.database().isConnected());
    EXPECT_EQ(digest(old.file()), original);
    // No backup or partly converted file is left beside the original.
    EXPECT_EQ(filesIn(old.dir.path()), QStringList{QStringLiteral("nomerix.mdb")});
}

TEST(MigrationWindow, ReadOnlyModeSaysTheDirectoryMustBeConvertedFirstAndWritesNothing) {
    // No answer is scripted, because in read-only mode no question may be asked.
    OldDirectory old("directory-jet4.mdb", /*cd=*/true);
    const QByteArray original = digest(old.file());
    app::TFormMain& w = old.start();

    const QStringList texts = old.port.texts();
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts[0], QStringLiteral("С CDROM программа будет работать только в режиме чтения!"));
    EXPECT_EQ(texts[1],
              QStringLiteral("Справочник %1 в формате прежней версии (Jet 4 (Access 2000–2003)). В режиме "
                             "только для чтения его нельзя преобразовать: сначала преобразуйте справочник, "
                             "запустив программу с диска, доступного для записи, или командой «nomerix-db "
                             "migrate».")
                  .arg(old.file()));
    EXPECT_EQ(old.port.boxes()[1].icon, Icon::Warning);
    // Every box is checked, so neither the read-only notice nor any later box may offer a choice.
    for (const auto& box : old.port.boxes())
        EXPECT_NE(box.icon, Icon::Question) << "nothing is offered that would write";
    EXPECT_FALSE(w.database().isConnected());
    EXPECT_EQ(digest(old.file()), original);
    EXPECT_EQ(filesIn(old.dir.path()), QStringList{QStringLiteral("nomerix.mdb")});
}

TEST(MigrationWindow, AFailedConversionIsShownAndTheFileStaysAsItWas) {
    // Conversion is accepted, but the file has no AB_DATA table, so it fails and leaves an Error
    // box with no connection.
    OldDirectory old("codepage-1251-jet3.mdb");
    const QByteArray original = digest(old.file());
    old.port.answer(store::OperatorPort::Ok);
    app::TFormMain& w = old.start();
    ASSERT_GE(old.port.boxes().size(), 2);
    EXPECT_EQ(old.port.boxes()[1].text,
              QStringLiteral("В файле %1 нет таблицы AB_DATA: это не справочник телефонов. Файл не изменён.")
                  .arg(old.file()));
    EXPECT_EQ(old.port.boxes()[1].icon, Icon::Error);
    EXPECT_FALSE(w.database().isConnected());
    EXPECT_EQ(digest(old.file()), original);
    EXPECT_EQ(filesIn(old.dir.path()), QStringList{QStringLiteral("nomerix.mdb")});
}

} // namespace
