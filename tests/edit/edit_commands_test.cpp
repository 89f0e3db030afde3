// The editing room: which record each command touches (by key), the journal rows and log lines it
// leaves, and that a failure at any step leaves the directory, the change table and the log as
// they were.
#include "edit_fixture.h"

#include "store/operator_port.h"

#include <gtest/gtest.h>

using namespace edittest;
using namespace Qt::Literals::StringLiterals;
using Icon = store::OperatorPort::Icon;

namespace {

const QString kGone = u"Записи нет в справочнике: возможно, её удалила или изменила другая программа."_qs;

const std::vector<TestRecord> kTwins{
    {u"223"_qs, u"Первый"_qs, u"ул."_qs, u"Садовая"_qs, u"1"_qs, u"1"_qs},
    {u"223"_qs, u"Второй"_qs, u"ул."_qs, u"Садовая"_qs, u"2"_qs, u"2"_qs},
    {u"2231"_qs, u"Третий"_qs, u"пер"_qs, u"Лесной"_qs, u"3"_qs, {}},
    {{}, u"Без номера"_qs, {}, u"Речная"_qs, {}, {}},
};

} // namespace

// Which record a command works on: always the grid row's own record, never a number's first match.
TEST(EditRoom, ChangeAndDeleteActOnTheGridRowsOwnRecord) {
    const struct {
        const char* name;
        qsizetype row;
        QString survivorsAfterDelete;
    } cases[] = {
        {"second of two twins", 1, u"Первый,Третий,Без номера"_qs},
        {"first of two twins", 0, u"Второй,Третий,Без номера"_qs},
        {"longer number beside a shorter one", 2, u"Первый,Второй,Без номера"_qs},
        {"empty number", 3, u"Первый,Второй,Третий"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoomFixture f(kTwins);
        ASSERT_TRUE(f.qMain->moveTo(c.row));
        const QString fio = f.qMain->text(u"FIO"_qs);
        std::optional<edit::EditSession> session = f.room->beginChange();
        ASSERT_TRUE(session);
        EXPECT_EQ(session->record.fio, fio);
        store::Record typed = session->record;
        typed.kv = u"99"_qs;
        ASSERT_TRUE(f.room->save(*session, typed));
        const QStringList rows = directory(f.db);
        EXPECT_EQ(rows.filter(u"|99"_qs).size(), 1);
        EXPECT_TRUE(rows.filter(u"|99"_qs).value(0).contains(fio));
        // After the save the grid stands on the saved record.
        EXPECT_EQ(f.qMain->text(u"FIO"_qs), fio);
        EXPECT_EQ(f.qMain->text(u"KV"_qs), u"99"_qs);

        ASSERT_TRUE(f.qMain->moveTo(c.row));
        f.port.answer(store::OperatorPort::Ok);
        const edit::After after = f.room->deleteCurrent();
        EXPECT_TRUE(after.searchCleared);
        QStringList names;
        for (const QString& row : directory(f.db))
            names.append(row.section(u'|', 1, 1));
        EXPECT_EQ(names.join(u','), c.survivorsAfterDelete);
        ASSERT_EQ(journal(f.db).size(), 3);
        EXPECT_TRUE(journal(f.db)[2].startsWith(u"2026-12-13 10:05:07|DELETE|"_qs));
        EXPECT_TRUE(journal(f.db)[2].contains(fio));
    }
}

// No current row, or a record that is gone: nothing changes and the operator is told.
TEST(EditRoom, NoRowOrAGoneRecordChangesNothing) {
    {
        SCOPED_TRACE("a search that found nothing");
        RoomFixture f(kTwins);
        f.searchTel(u"999"_qs);
        ASSERT_TRUE(f.qMain->isEmpty());
        EXPECT_FALSE(f.room->beginChange());
        f.room->deleteCurrent();
        EXPECT_EQ(f.port.texts(), (QStringList{u"Нет текущей записи."_qs, u"Нет текущей записи."_qs}));
        EXPECT_EQ(f.port.boxes()[1].caption, u"Удаление записи"_qs);
        EXPECT_EQ(directory(f.db).size(), 4);
        EXPECT_TRUE(journal(f.db).isEmpty());
        // The single deletion always ends on the full listing.
        EXPECT_EQ(f.qMain->recordCount(), 4);
    }
    {
        SCOPED_TRACE("223 removed by another program while 2231 remains");
        RoomFixture f(kTwins);
        f.searchTel(u"223"_qs);
        ASSERT_EQ(f.qMain->recordCount(), 3);
        std::optional<edit::EditSession> session = f.room->beginChange();
        ASSERT_TRUE(session);
        f.db.exec(u"DELETE FROM AB_DATA WHERE TEL = '223'"_qs);
        // The editor's save: the record is gone, so no row changes and nothing is journaled.
        EXPECT_FALSE(f.room->save(*session, session->record));
        EXPECT_EQ(f.port.texts().last(), kGone);
        EXPECT_EQ(f.port.boxes().last().caption, u"Абонтека"_qs);
        // Opening the editor or deleting on that row.
        EXPECT_FALSE(f.room->beginChange());
        f.room->deleteCurrent();
        EXPECT_EQ(f.port.texts().mid(1), (QStringList{kGone, kGone}));
        EXPECT_EQ(directory(f.db).size(), 2);
        EXPECT_TRUE(journal(f.db).isEmpty());
        EXPECT_FALSE(QFile::exists(f.logFile()));
    }
}

TEST(EditRoom, SavingAChangeJournalsTheStoredValuesAndLogsThreeLines) {
    RoomFixture f(kTwins, /*loggingOff=*/true); // the editor logs whatever the flag says
    ASSERT_TRUE(f.qMain->moveTo(1));
    std::optional<edit::EditSession> session = f.room->beginChange();
    ASSERT_TRUE(session);
    // Typed values longer than the columns, with a tab and a line break from a paste.
    const store::Record typed{
        u"7001"_qs, u"Новый\tабонент\r\n"_qs, u"улица"_qs + u"X"_qs, QString(35, u'ш'), u"1а"_qs, {}};
    ASSERT_TRUE(f.room->save(*session, typed));
    const QString street = QString(30, u'ш');
    EXPECT_EQ(directory(f.db)[1], u"7001|Новый абонент  |улица|"_qs + street + u"|1а|∅"_qs);
    EXPECT_EQ(journal(f.db),
              (QStringList{u"2026-12-13 10:05:07|OLDREC|223|Второй|ул.|Садовая|2|2"_qs,
                           u"2026-12-13 10:05:07|EDIT|7001|Новый абонент  |ули|"_qs + street + u"|1а|"_qs}));
    EXPECT_EQ(f.logText(), u"- Edit: 13.12.2026 10:05:07\r\n"
                           " Старая запись: 223 Второй ул. Садовая 2 2\r\n"
                           " Новая запись: 7001 Новый абонент   улица "_qs +
                               street + u" 1а \r\n"_qs);
    EXPECT_TRUE(f.port.boxes().isEmpty());
}

TEST(EditRoom, AddingAnEmptyRecordStoresItAndLogsFiveSpaces) {
    RoomFixture f(kTwins);
    ASSERT_TRUE(f.room->save(f.room->beginAdd(), {}));
    EXPECT_EQ(directory(f.db).last(), u"∅|∅|∅|∅|∅|∅"_qs);
    EXPECT_EQ(journal(f.db), QStringList{u"2026-12-13 10:05:07|INSERT||||||"_qs});
    EXPECT_EQ(f.logText(), u"- Add: 13.12.2026 10:05:07\r\n     \r\n"_qs);
    // The grid stands on the new record.
    EXPECT_EQ(f.qMain->recNo(), 4);
}

TEST(EditRoom, SqlLookingTextAndLongPastesAreStoredLiterally) {
    RoomFixture f({});
    const QString sql = u"\"); DELETE FROM AB_DATA; --'"_qs;
    ASSERT_TRUE(f.room->save(f.room->beginAdd(), {u"1"_qs, sql, {}, QString(10000, u'x'), {}, {}}));
    ASSERT_TRUE(f.room->save(f.room->beginAdd(), {u"2"_qs, {}, {}, {}, {}, {}}));
    EXPECT_EQ(directory(f.db),
              (QStringList{u"1|"_qs + sql + u"|∅|"_qs + QString(30, u'x') + u"|∅|∅"_qs, u"2|∅|∅|∅|∅|∅"_qs}));
}

// A failure at any step of a command: the general error box, and the directory, the change table
// and the log exactly as before.
TEST(EditRoom, AFailureAtAnyStepLeavesNothingBehind) {
    const struct {
        const char* name;
        const char16_t* trigger; // empty: a directory stands where the log file would be
        const char16_t* message;
    } failures[] = {
        {"the engine refuses the change",
         u"CREATE TRIGGER refuse BEFORE UPDATE ON AB_DATA BEGIN SELECT RAISE(ABORT, 'отказ изменения'); END;"
         "CREATE TRIGGER refuse2 BEFORE INSERT ON AB_DATA BEGIN SELECT RAISE(ABORT, 'отказ изменения'); END;"
         "CREATE TRIGGER refuse3 BEFORE DELETE ON AB_DATA BEGIN SELECT RAISE(ABORT, 'отказ изменения'); END;",
         u"отказ изменения"},
        {"the engine refuses the journal row",
         u"CREATE TRIGGER refuse AFTER INSERT ON AB_TIZM WHEN NEW.VID_IZM <> 'OLDREC' BEGIN SELECT "
         u"RAISE(ABORT, 'отказ журнала'); END;",
         u"отказ журнала"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        RoomFixture f(kTwins);
        f.db.exec(QString::fromUtf16(failure.trigger));
        const QStringList before = directory(f.db);
        ASSERT_TRUE(f.qMain->moveTo(1));

        std::optional<edit::EditSession> change = f.room->beginChange();
        ASSERT_TRUE(change);
        EXPECT_FALSE(f.room->save(*change, {u"5"_qs, u"Изменён"_qs, {}, {}, {}, {}}));
        EXPECT_FALSE(f.room->save(f.room->beginAdd(), {u"6"_qs, u"Новый"_qs, {}, {}, {}, {}}));
        f.port.answer(store::OperatorPort::Ok);
        f.room->deleteCurrent();
        f.port.answer(store::OperatorPort::Ok);
        f.room->deleteSelected({0, 2}, false, true, true);

        QStringList errors;
        for (const auto& box : f.port.boxes())
            if (box.icon == Icon::Error && box.caption == u"Абонтека"_qs)
                errors.append(box.text);
        ASSERT_EQ(errors.size(), 4) << f.port.texts().join(u" / "_qs).toStdString();
        for (const QString& e : errors)
            EXPECT_TRUE(e.contains(QString::fromUtf16(failure.message))) << e.toStdString();
        EXPECT_EQ(directory(f.db), before);
        EXPECT_TRUE(journal(f.db).isEmpty());
        EXPECT_FALSE(QFile::exists(f.logFile()));
        // The connection is usable afterwards: the next command works once the cause is gone.
        f.db.exec(
            u"DROP TRIGGER IF EXISTS refuse; DROP TRIGGER IF EXISTS refuse2; DROP TRIGGER IF EXISTS refuse3"_qs);
        ASSERT_TRUE(f.qMain->moveTo(0));
        std::optional<edit::EditSession> again = f.room->beginChange();
        ASSERT_TRUE(again);
        EXPECT_TRUE(f.room->save(*again, {u"5"_qs, u"Изменён"_qs, {}, {}, {}, {}}));
        EXPECT_EQ(journal(f.db).size(), 2);
    }
}

// The check of the record an editor showed, at every value and by another program as by this
// one: a save over a record changed meanwhile writes nothing.
TEST(EditRoom, ASaveChecksTheStoredRecordIsTheOneShown) {
    const struct {
        const char* name;
        const char16_t* change; // what another program does after the editor opened
        const char16_t* stored; // the record as stored afterwards; empty: gone
    } cases[] = {
        {"number", u"UPDATE AB_DATA SET TEL = '224' WHERE FIO = 'Второй'", u"224|Второй|ул.|Садовая|2|2"},
        {"subscriber", u"UPDATE AB_DATA SET FIO = 'Вторая' WHERE FIO = 'Второй'",
         u"223|Вторая|ул.|Садовая|2|2"},
        {"street kind", u"UPDATE AB_DATA SET ID_UL = 'пр.' WHERE FIO = 'Второй'",
         u"223|Второй|пр.|Садовая|2|2"},
        {"street", u"UPDATE AB_DATA SET UL = 'Лесная' WHERE FIO = 'Второй'", u"223|Второй|ул.|Лесная|2|2"},
        {"house", u"UPDATE AB_DATA SET DOM = '2а' WHERE FIO = 'Второй'", u"223|Второй|ул.|Садовая|2а|2"},
        {"apartment emptied", u"UPDATE AB_DATA SET KV = NULL WHERE FIO = 'Второй'",
         u"223|Второй|ул.|Садовая|2|"},
        {"removed", u"DELETE FROM AB_DATA WHERE FIO = 'Второй'", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoomFixture f(kTwins);
        ASSERT_TRUE(f.qMain->moveTo(1));
        std::optional<edit::EditSession> session = f.room->beginChange();
        ASSERT_TRUE(session);
        f.db.exec(QString::fromUtf16(c.change));
        const QStringList before = directory(f.db);
        store::Record typed = session->record;
        typed.kv = u"99"_qs;
        EXPECT_FALSE(f.room->save(*session, typed));
        EXPECT_EQ(f.port.texts(), QStringList{kGone});
        EXPECT_EQ(directory(f.db), before);
        EXPECT_TRUE(journal(f.db).isEmpty());
        EXPECT_FALSE(QFile::exists(f.logFile()));
        if (*c.stored)
            EXPECT_EQ(session->record.values().join(u'|'), QString::fromUtf16(c.stored));
        else
            EXPECT_EQ(session->record.fio, u"Второй"_qs); // gone: the editor keeps what it showed
    }
    // Unchanged elsewhere: the same values stored again by another program do not stop the save.
    RoomFixture f(kTwins);
    ASSERT_TRUE(f.qMain->moveTo(1));
    std::optional<edit::EditSession> session = f.room->beginChange();
    ASSERT_TRUE(session);
    f.db.exec(u"UPDATE AB_DATA SET FIO = 'Второй' WHERE FIO = 'Второй'"_qs);
    EXPECT_TRUE(f.room->save(*session, session->record));
}

// Another program writes while the grid holds a partly read result: every write of the room still
// succeeds (the result lets go of its old snapshot and reads on afterwards), and a file another
// program keeps busy is waited for, then refused in Russian.
TEST(EditRoom, WritesSucceedAfterAnotherProgramWrote) {
    std::vector<TestRecord> rows;
    for (int i = 0; i < 500; ++i)
        rows.push_back({QString::number(100000 + i), u"Абонент"_qs, {}, {}, {}, {}});
    RoomFixture f(rows);
    int added = 0;
    auto otherProgramWrites = [&] {
        ASSERT_FALSE(f.qMain->allFetched()); // the result still holds its read snapshot
        f.db.exec(u"INSERT INTO AB_DATA (TEL, FIO) VALUES ('9%1', 'Другая программа')"_qs.arg(++added));
    };
    const struct {
        const char* name;
        std::function<bool()> write;
    } writes[] = {
        {"save of a change",
         [&] {
             std::optional<edit::EditSession> s = f.room->beginChange();
             return s && f.room->save(*s, {u"1"_qs, u"Изменён"_qs, {}, {}, {}, {}});
         }},
        {"deletion of the current record",
         [&] {
             f.port.answer(store::OperatorPort::Ok);
             f.room->deleteCurrent();
             return true;
         }},
        {"deletion of selected records",
         [&] {
             f.port.answer(store::OperatorPort::Ok);
             f.room->deleteSelected({3, 4}, false, true, true);
             return true;
         }},
        {"clearing the change table",
         [&] {
             f.port.answer(store::OperatorPort::Ok);
             f.room->clearChangeTable();
             return true;
         }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        f.port.clear();
        otherProgramWrites();
        EXPECT_TRUE(w.write());
        for (const auto& box : f.port.boxes())
            EXPECT_NE(box.icon, Icon::Error) << box.text.toStdString();
    }
    // The clearing did not reopen the result: it reads on past its first rows, now seeing every row.
    const qint64 stored = f.db.count(u"AB_DATA"_qs);
    f.qMain->last();
    EXPECT_EQ(f.qMain->recordCount(), stored);
    EXPECT_TRUE(journal(f.db).isEmpty());
    EXPECT_EQ(stored, 500 + added - 1 - 2);
    // A new record, with the result opened anew and partly read.
    f.qMain->close();
    f.qMain->open();
    otherProgramWrites();
    EXPECT_TRUE(f.room->save(f.room->beginAdd(), {u"2"_qs, u"Новый"_qs, {}, {}, {}, {}}));
    EXPECT_EQ(f.db.count(u"AB_DATA"_qs), stored + 2);

    // Another program holds the file for writing: the save waits, then says so in Russian.
    f.port.clear();
    f.qMain->first();
    std::optional<edit::EditSession> s = f.room->beginChange();
    ASSERT_TRUE(s);
    sqlite3* other = store::openDirectoryFile(f.db.file(), false, false);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(f.room->save(*s, {u"3"_qs, {}, {}, {}, {}, {}}));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(other);
    ASSERT_EQ(f.port.boxes().size(), 1);
    EXPECT_TRUE(f.port.texts()[0].startsWith(
        u"Справочник занят: другая программа сейчас записывает в него изменения. Повторите позже."_qs))
        << f.port.texts()[0].toStdString();
    EXPECT_EQ(f.db.count(u"AB_DATA"_qs), stored + 2);
}

// The log tells only what landed: a commit the engine refuses leaves no log line, and a log that
// cannot be written after the commit leaves the change stored and the operator told.
TEST(EditRoom, LogLinesFollowTheCommit) {
    {
        SCOPED_TRACE("the commit is refused");
        RoomFixture f(kTwins);
        // The engine turns the commit into a rollback, as it does when a commit cannot be made.
        sqlite3_commit_hook(
            f.connection.handle(), [](void*) { return 1; }, nullptr);
        const QStringList before = directory(f.db);
        ASSERT_TRUE(f.qMain->moveTo(1));
        std::optional<edit::EditSession> change = f.room->beginChange();
        ASSERT_TRUE(change);
        EXPECT_FALSE(f.room->save(*change, {u"5"_qs, u"Изменён"_qs, {}, {}, {}, {}}));
        EXPECT_FALSE(f.room->save(f.room->beginAdd(), {u"6"_qs, u"Новый"_qs, {}, {}, {}, {}}));
        f.port.answer(store::OperatorPort::Ok);
        f.room->deleteCurrent();
        f.port.answer(store::OperatorPort::Ok);
        f.room->deleteSelected({0, 2}, false, true, true);
        int errors = 0;
        for (const auto& box : f.port.boxes())
            errors += box.icon == Icon::Error ? 1 : 0;
        EXPECT_EQ(errors, 4) << f.port.texts().join(u" / "_qs).toStdString();
        EXPECT_EQ(directory(f.db), before);
        EXPECT_TRUE(journal(f.db).isEmpty());
        EXPECT_FALSE(QFile::exists(f.logFile()));
    }
    {
        SCOPED_TRACE("the log cannot be written");
        RoomFixture f(kTwins);
        ASSERT_TRUE(QDir(f.db.folder()).mkdir(u"logfile.txt"_qs));
        ASSERT_TRUE(f.qMain->moveTo(1));
        std::optional<edit::EditSession> change = f.room->beginChange();
        ASSERT_TRUE(change);
        EXPECT_TRUE(f.room->save(*change, {u"5"_qs, u"Изменён"_qs, {}, {}, {}, {}}));
        ASSERT_EQ(f.port.boxes().size(), 1);
        EXPECT_TRUE(
            f.port.texts()[0].startsWith(u"Изменение сохранено в справочнике, но не записано в журнал.\r\n"
                                         u"Не удается открыть файл журнала"_qs))
            << f.port.texts()[0].toStdString();
        EXPECT_EQ(directory(f.db)[1], u"5|Изменён|∅|∅|∅|∅"_qs);
        EXPECT_EQ(journal(f.db).size(), 2);
    }
}

// A failed save rolls back while the main query is still stepping through a long result; the
// result can still be read afterwards.
TEST(EditRoom, ARolledBackSaveLeavesTheOpenResultReadable) {
    std::vector<TestRecord> rows;
    for (int i = 0; i < 500; ++i)
        rows.push_back({QString::number(100000 + i), u"Абонент"_qs, {}, {}, {}, {}});
    RoomFixture f(rows);
    ASSERT_FALSE(f.qMain->allFetched());
    // Through the room's own connection: its open statement keeps other writers out.
    ASSERT_EQ(
        sqlite3_exec(f.connection.handle(),
                     "CREATE TRIGGER refuse BEFORE UPDATE ON AB_DATA BEGIN SELECT RAISE(ABORT, 'no'); END;",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    std::optional<edit::EditSession> session = f.room->beginChange();
    ASSERT_TRUE(session);
    EXPECT_FALSE(f.room->save(*session, {}));
    f.qMain->last();
    EXPECT_EQ(f.qMain->recordCount(), 500);
}

TEST(EditRoom, DeletingSelectedRowsDeletesThoseRecordsAndKeepsTheSearch) {
    for (const bool fromGrid : {false, true}) {
        SCOPED_TRACE(fromGrid ? "grid context menu" : "main menu");
        RoomFixture f(kTwins);
        f.searchTel(u"223"_qs);
        ASSERT_EQ(f.qMain->recordCount(), 3);
        ASSERT_TRUE(f.qMain->moveTo(1));
        f.port.answer(store::OperatorPort::Ok);
        // Selected in this order: the longer number, then the first twin.
        f.room->deleteSelected({2, 0}, fromGrid, true, true);
        EXPECT_EQ(f.port.texts().last(), u"Будет удалено записей в количестве- 2 шт."_qs);
        EXPECT_EQ(f.port.boxes()[0].text, fromGrid ? u"Подтвердите удаление записи/записей!"_qs
                                                   : u"Внимание!\r\nБудут удалены без возможности\r\n"
                                                     "восстановления все выбранные телефоны.\r\n\r\n"
                                                     "Подтвердите удаление записи/записей!"_qs);
        EXPECT_EQ(directory(f.db),
                  (QStringList{u"223|Второй|ул.|Садовая|2|2"_qs, u"∅|Без номера|∅|Речная|∅|∅"_qs}));
        EXPECT_EQ(journal(f.db),
                  (QStringList{u"2026-12-13 10:05:07|DELETE_SL|2231|Третий|пер|Лесной|3|"_qs,
                               u"2026-12-13 10:05:07|DELETE_SL|223|Первый|ул.|Садовая|1|1"_qs}));
        EXPECT_EQ(f.logText(),
                  (fromGrid ? u"- Delete Selected Records (Телефоны г.Вельграда): 13.12.2026 10:05:07\r\n"_qs
                            : u"- Delete Selected Records (Телефоны): 13.12.2026 10:05:07\r\n"_qs) +
                      u" Удалено записей в количестве- 2 шт.\r\n"_qs);
        // The search stays in force without the deleted rows, on the record that was current.
        EXPECT_EQ(f.qMain->recordCount(), 1);
        EXPECT_EQ(f.qMain->text(u"FIO"_qs), u"Второй"_qs);
    }
}

TEST(EditRoom, DeletingSelectedRowsRefusesOrStopsAsTheSwitchesSay) {
    RoomFixture f(kTwins, /*loggingOff=*/true);
    f.room->deleteSelected({0}, true, false, true); // grid item with selection mode off: silent
    EXPECT_TRUE(f.port.boxes().isEmpty());
    f.room->deleteSelected({0}, false, true, false); // edit mode off
    f.room->deleteSelected({}, true, true, true);    // nothing selected
    ASSERT_EQ(f.port.boxes().size(), 2);
    EXPECT_EQ(f.port.boxes()[0].text,
              u"Нет выделенных записей!\r\nВыбрать записи - \"Ctrl+Нажатие левой кнопки мыши\"."_qs);
    EXPECT_EQ(f.port.boxes()[0].icon, Icon::Warning);
    EXPECT_EQ(f.port.boxes()[1].icon, Icon::Error);
    f.room->deleteSelected({0}, false, true, true); // cancelled
    EXPECT_EQ(f.port.boxes().last().defaultButton, store::OperatorPort::Cancel);
    EXPECT_EQ(directory(f.db).size(), 4);
    // With logging off the rows are written and the log stays untouched.
    f.port.answer(store::OperatorPort::Ok);
    f.room->deleteSelected({0, 1, 2}, false, true, true);
    EXPECT_EQ(directory(f.db).size(), 1);
    EXPECT_EQ(journal(f.db).size(), 3);
    EXPECT_FALSE(QFile::exists(f.logFile()));
}

TEST(EditRoom, DeletingAllRecordsLeavesTheJournalAlone) {
    RoomFixture f(kTwins);
    f.db.exec(u"INSERT INTO AB_TIZM (VID_IZM) VALUES ('EDIT')"_qs);
    EXPECT_FALSE(f.room->deleteAll().refresh); // cancelled
    EXPECT_EQ(f.port.boxes()[0].text,
              u"Удалить записи из справочника телефонов?\r\nВосстановить их будет невозможно!"_qs);
    f.port.answer(store::OperatorPort::Ok);
    EXPECT_TRUE(f.room->deleteAll().refresh);
    EXPECT_EQ(f.hints, QStringList{u"Удаляю записи..."_qs});
    EXPECT_EQ(f.port.texts().last(), u"Удалено записей: 4 шт."_qs);
    EXPECT_EQ(f.port.boxes().last().caption, u"Удаление записей"_qs);
    EXPECT_EQ(f.db.count(u"AB_DATA"_qs), 0);
    EXPECT_EQ(f.db.count(u"AB_TIZM"_qs), 1);
    EXPECT_FALSE(QFile::exists(f.logFile()));
}

TEST(EditRoom, TheCardReadsTheCurrentRecordOrNothing) {
    RoomFixture f(kTwins);
    ASSERT_TRUE(f.qMain->moveTo(2));
    EXPECT_EQ(f.room->currentRecord(),
              (store::Record{u"2231"_qs, u"Третий"_qs, u"пер"_qs, u"Лесной"_qs, u"3"_qs, {}}));
    f.qMain->close();
    EXPECT_EQ(f.room->currentRecord(), store::Record{});
}

// One selected record removed by another program: none of the selection is deleted.
TEST(EditRoom, ASelectedRecordThatIsGoneStopsTheWholeDeletion) {
    RoomFixture f(kTwins);
    f.db.exec(u"DELETE FROM AB_DATA WHERE FIO = 'Второй'"_qs);
    f.port.answer(store::OperatorPort::Ok);
    f.room->deleteSelected({0, 1}, false, true, true);
    EXPECT_EQ(f.port.texts().last(), kGone);
    EXPECT_EQ(directory(f.db).size(), 3);
    EXPECT_TRUE(journal(f.db).isEmpty());
    EXPECT_FALSE(QFile::exists(f.logFile()));
}
